#ifndef QZ_SYSTEM_QZ_NET_SSL_H
#define QZ_SYSTEM_QZ_NET_SSL_H

// The process-wide SSL manager: reads the SSL settings of
// "Velmor/Security/SSL", loads the server and client certificates with their
// private keys from the NSS certificate store, and wraps TCP sockets into NSS
// SSL sockets (a new client socket, or an accepted server socket).
//
// Only TLS 1.2 and 1.3 are ever spoken. Protocol and cipher settings that name
// SSL2, SSL3 or a weak cipher (RC4, export, single DES, null, Fortezza) are
// refused with a warning; the rest of the setting applies. A cipher list
// chooses the TLS 1.2 suites; the TLS 1.3 suites stay as NSS has them. A
// client checks the server's certificate unless "ServerAuthenticate" is false.
//
// Threads: GetClientSocket and GetServerSocket may run on any thread at once;
// each side's settings load once, under the manager's lock, and are only read
// afterwards. Initialize runs on the start-up thread after NSS is initialised;
// Shutdown at process end, before NSS is shut down.
//
// Failures are logged at level Error and thrown as qz::ExceptionType, except
// where a socket operation says it returns null.

#include <prtypes.h>
#include <seccomon.h>

#include <atomic>
#include <string>
#include <vector>

#include "qz_system/qz_locks.h"
#include "qz_system/qz_system_export.h"

struct PRFileDesc;
struct CERTCertificateStr;
struct SECKEYPrivateKeyStr;
struct CERTDistNamesStr;

namespace qz {

class QZ_SYSTEM_EXPORT SSLManager {
 public:
  // Protocol bits of the settings.
  enum Protocol { Protocol_SSL2 = 1, Protocol_SSL3 = 2, Protocol_TLS = 4 };

  // One row of the cipher table: a setting's name, the NSS suite number, the
  // protocols the suite may be used with, and whether it is too weak to be
  // enabled. The table ends with a row without name.
  struct CipherDef {
    const char* name;
    int suite;
    int protocols;
    bool weak;
  };
  static const CipherDef cipher_defs[];

  SSLManager(const SSLManager&) = delete;
  SSLManager& operator=(const SSLManager&) = delete;

  // The singleton; outside the static objects' lifetime it logs and throws.
  static SSLManager& Get();

  // Sets NSS's cipher policy, configures the server session cache (a failure
  // there is only a warning), reads "EnableSSL" and, when enabled, loads the
  // server and then the client settings. Throws on the other failures.
  void Initialize();
  bool IsEnableSSL() const { return m_enabled.load(std::memory_order_acquire); }
  // IsEnableSSL of the singleton, or false while there is none (before the
  // static objects are made or after they are gone). Never logs or throws.
  static bool IsEnableSSLIfExists() {
    const SSLManager* manager = m_the_ssl_manager.load(std::memory_order_acquire);
    return manager != nullptr && manager->IsEnableSSL();
  }

  // A new TCP socket set up as an SSL client of `hostName` (its certificate
  // name is checked when the server's certificate is). Null for an empty host
  // name, or when the socket cannot be made or set up (the reason is logged).
  // Throws when the client settings cannot be loaded, and after Shutdown. The
  // caller owns the socket and connects it like a plain one.
  PRFileDesc* GetClientSocket(const std::string& hostName);
  // Wraps an accepted socket as an SSL server socket that owns it. Null for a
  // null socket, or when set-up fails (the socket is then closed, the reason
  // logged). Throws when SSL is not enabled, the server settings cannot be
  // loaded, or after Shutdown; the socket is then not touched.
  PRFileDesc* GetServerSocket(PRFileDesc* accepted);

  // Releases the certificates and keys, empties and closes NSS's session
  // caches, switches SSL off and forgets both sides' settings. NSS can shut
  // down only after this. Until Initialize runs again no socket can be made
  // (GetClientSocket and GetServerSocket throw). A second call does nothing.
  void Shutdown();

 private:
  friend class SSLManagerInitializer;

  SSLManager() = default;
  ~SSLManager();

  static void Construct();
  static void Destroy();

  // Throws after Shutdown, until Initialize.
  void RequireRunning() const;
  void InitializeClientProperties();
  void InitializeServerProperties();
  // The configured socket every accepted socket is imported from, made on
  // first use under the lock; throws with the configuration's texts.
  PRFileDesc* MakeServerModel();
  // Finds the named certificate and its private key and puts them in the
  // slots (releasing what they held); throws with the role's texts.
  void LoadIdentity(const std::string& name, bool server, CERTCertificateStr*& certificate_slot,
                    SECKEYPrivateKeyStr*& key_slot) const;
  int ParseProtocols(const std::string& list) const;
  std::vector<int> ParseCiphers(const std::string& list, int protocols) const;
  static const CipherDef* GetCipherFromString(const std::string& name);
  void SetSocketProtocols(PRFileDesc* socket, int protocols) const;
  void SetSocketCiphers(PRFileDesc* socket, const std::vector<int>& ciphers) const;
  static CERTCertificateStr* FindCertificate(const std::string& name);

  // NSS's certificate hooks; `arg` is the manager.
  static SECStatus AuthCertificateCallback(void* arg, PRFileDesc* socket, PRBool checkSignature, PRBool isServer);
  static SECStatus BadCertificateCallback(void* arg, PRFileDesc* socket);
  static SECStatus ClientAuthDataCallback(void* arg, PRFileDesc* socket, CERTDistNamesStr* caNames,
                                          CERTCertificateStr** certificate, SECKEYPrivateKeyStr** key);

  std::atomic<bool> m_enabled{false};
  Mutex m_lock;  // guards loading either side's settings
  std::atomic<bool> m_client_properties_loaded{false};
  std::atomic<bool> m_server_properties_loaded{false};
  bool m_verify_server_certificate = true;
  bool m_verify_client_certificate = false;
  int m_client_protocols = 0;
  int m_server_protocols = 0;
  std::vector<int> m_client_ciphers;
  std::vector<int> m_server_ciphers;
  CERTCertificateStr* m_server_certificate = nullptr;
  CERTCertificateStr* m_client_certificate = nullptr;
  SECKEYPrivateKeyStr* m_server_private_key = nullptr;
  SECKEYPrivateKeyStr* m_client_private_key = nullptr;
  PRFileDesc* m_server_model = nullptr;  // guarded by m_lock; closed by Shutdown
  bool m_session_cache_configured = false;  // start-up thread only
  // Set by Shutdown; Initialize clears it.
  std::atomic<bool> m_shut_down{false};
  // The server session cache was shut down and not configured again: NSS's
  // client session cache is unusable too (its lock is gone) until then.
  std::atomic<bool> m_session_cache_closed{false};

  static std::atomic<SSLManager*> m_the_ssl_manager;
};

// The static object (level 0) that makes and frees the manager.
class QZ_SYSTEM_EXPORT SSLManagerInitializer {
 public:
  SSLManagerInitializer() { SSLManager::Construct(); }
  SSLManagerInitializer(const SSLManagerInitializer&) = delete;
  SSLManagerInitializer& operator=(const SSLManagerInitializer&) = delete;
  virtual ~SSLManagerInitializer() { SSLManager::Destroy(); }
};

}  // namespace qz

#endif
