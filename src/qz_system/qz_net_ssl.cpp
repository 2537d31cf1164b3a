#include "qz_system/qz_net_ssl.h"

#include <cert.h>
#include <keyhi.h>
#include <nss.h>
#include <pk11pub.h>
#include <prio.h>
#include <secasn1.h>
#include <secitem.h>
#include <ssl.h>
#include <sslproto.h>

#include "qz_system/qz_lock.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_os.h"
#include "qz_system/qz_preferences.h"
#include "qz_system/qz_static_object.h"
#include "qz_system/qz_string.h"
#include "qz_system/qz_string_conv.h"

// Runs an NSS call that answers SECStatus; on failure logs `text` with the
// NSPR error as "Reason" and throws. Each use is a log site of its own.
#define QZ_SSL_REQUIRE(call, text)                                                      \
  do {                                                                                  \
    if ((call) != SECSuccess) {                                                         \
      QZ_LOG_THROW(this, text, Error) { log["Reason"] = ::qz::GetNsprErrorText(); }      \
    }                                                                                   \
  } while (false)

namespace qz {

namespace {

const char* const kSslSection = "Velmor/Security/SSL";

// The only protocol family spoken: TLS, from 1.2 on.
constexpr int kSpokenProtocols = SSLManager::Protocol_TLS;

StaticObject<SSLManagerInitializer> g_ssl_manager(0);

// TLS 1.3 suites are numbered 0x1301 and up.
bool IsTls13Suite(PRUint16 suite) { return (suite & 0xFF00) == 0x1300; }

}  // namespace

// The names are those the settings have always used. Weak rows (RC4, export,
// single DES, null, Fortezza) are known so that a setting naming them reads,
// but they are never enabled.
const SSLManager::CipherDef SSLManager::cipher_defs[] = {
    {"rc4_128", 0xFF01, Protocol_SSL2, true},
    {"rc2_128", 0xFF03, Protocol_SSL2, false},
    {"des_ede3_192", 0xFF07, Protocol_SSL2, false},
    {"des_64", 0xFF06, Protocol_SSL2, true},
    {"rc4_40", 0xFF02, Protocol_SSL2, true},
    {"rc2_40", 0xFF04, Protocol_SSL2, true},
    {"fortezza_fortezza_sha", 0x001D, Protocol_SSL3 | Protocol_TLS, true},
    {"fortezza_rc4_sha", 0x001E, Protocol_SSL3 | Protocol_TLS, true},
    {"fortezza_null_sha", 0x001C, Protocol_SSL3 | Protocol_TLS, true},
    {"rsa_rc4_128_md5", 0x0004, Protocol_SSL3 | Protocol_TLS, true},
    {"rsa_rc4_128_sha", 0x0005, Protocol_SSL3 | Protocol_TLS, true},
    {"rsa_fips_des_ede3_sha", 0xFEFF, Protocol_SSL3 | Protocol_TLS, false},
    {"rsa_des_ede3_sha", 0x000A, Protocol_SSL3 | Protocol_TLS, false},
    {"rsa_fips_des_sha", 0xFEFE, Protocol_SSL3 | Protocol_TLS, true},
    {"rsa_des_sha", 0x0009, Protocol_SSL3 | Protocol_TLS, true},
    {"rsa_1024_rc4_56_sha", 0x0064, Protocol_SSL3 | Protocol_TLS, true},
    {"rsa_1024_des_cbc_sha", 0x0062, Protocol_SSL3 | Protocol_TLS, true},
    {"rsa_rc4_40_md5", 0x0003, Protocol_SSL3 | Protocol_TLS, true},
    {"rsa_rc2_40_md5", 0x0006, Protocol_SSL3 | Protocol_TLS, true},
    {"dhe_rsa_aes_256_sha", 0x0039, Protocol_SSL3 | Protocol_TLS, false},
    {"dhe_dss_aes_256_sha", 0x0038, Protocol_SSL3 | Protocol_TLS, false},
    {"rsa_aes_256_sha", 0x0035, Protocol_SSL3 | Protocol_TLS, false},
    {"dhe_rsa_aes_128_sha", 0x0033, Protocol_SSL3 | Protocol_TLS, false},
    {"dhe_dss_aes_128_sha", 0x0032, Protocol_SSL3 | Protocol_TLS, false},
    {"rsa_aes_128_sha", 0x002F, Protocol_SSL3 | Protocol_TLS, false},
    {"dhe_rsa_des_ede3_sha", 0x0016, Protocol_SSL3 | Protocol_TLS, false},
    {"dhe_dss_des_ede3_sha", 0x0013, Protocol_SSL3 | Protocol_TLS, false},
    {"dhe_rsa_des_sha", 0x0015, Protocol_SSL3 | Protocol_TLS, true},
    {"dhe_dss_des_sha", 0x0012, Protocol_SSL3 | Protocol_TLS, true},
    {"rsa_null_sha", 0x0002, Protocol_SSL3 | Protocol_TLS, true},
    {"rsa_null_md5", 0x0001, Protocol_SSL3 | Protocol_TLS, true},
    {nullptr, 0, 0, false},
};

std::atomic<SSLManager*> SSLManager::m_the_ssl_manager{nullptr};

SSLManager& SSLManager::Get() {
  SSLManager* manager = m_the_ssl_manager.load(std::memory_order_acquire);
  if (manager == nullptr) QZ_LOG_THROW(nullptr, "The SSL manager does not exist", Error) {}
  return *manager;
}

void SSLManager::Construct() { delete m_the_ssl_manager.exchange(new SSLManager(), std::memory_order_acq_rel); }

void SSLManager::Destroy() { delete m_the_ssl_manager.exchange(nullptr, std::memory_order_acq_rel); }

SSLManager::~SSLManager() { Shutdown(); }

void SSLManager::Initialize() {
  QZ_SSL_REQUIRE(NSS_SetDomesticPolicy(), "Could not set cipher export policy. All ciphers are disabled.");

  // Before the settings, so that a failure there still leaves NSS's session
  // caches (and their locks) set up for the client sockets.
  if (!m_session_cache_configured) {
    if (SSL_ConfigServerSessionIDCache(0, 0, 0, nullptr) == SECSuccess) {
      m_session_cache_configured = true;
      m_session_cache_closed.store(false, std::memory_order_release);
    } else {
      QZ_LOG(this, "Could not establish SSL SessionID cache. Performance will be impaired.", Warning) {
        log["Reason"] = GetNsprErrorText();
      }
    }
  }
  m_shut_down.store(false, std::memory_order_release);

  Preference<bool> enable(kSslSection, "EnableSSL", false);
  m_enabled.store(enable.Get(), std::memory_order_release);
  if (IsEnableSSL()) {
    InitializeServerProperties();
    InitializeClientProperties();
  }
}

void SSLManager::Shutdown() {
  Lock<Mutex> lock(m_lock);
  if (m_shut_down.exchange(true, std::memory_order_acq_rel)) return;
  m_enabled.store(false, std::memory_order_release);
  m_client_properties_loaded.store(false, std::memory_order_release);
  m_server_properties_loaded.store(false, std::memory_order_release);
  if (m_server_model != nullptr) PR_Close(m_server_model);
  m_server_model = nullptr;
  if (m_server_private_key) SECKEY_DestroyPrivateKey(m_server_private_key);
  if (m_client_private_key) SECKEY_DestroyPrivateKey(m_client_private_key);
  if (m_server_certificate) CERT_DestroyCertificate(m_server_certificate);
  if (m_client_certificate) CERT_DestroyCertificate(m_client_certificate);
  m_server_private_key = m_client_private_key = nullptr;
  m_server_certificate = m_client_certificate = nullptr;
  // The session caches hold peer certificates and keys too, and NSS refuses
  // to shut down while any is referenced. The client cache goes first: once
  // the server cache is shut down, NSS cannot use its client cache either
  // until the server cache is configured again or NSS restarts.
  if (NSS_IsInitialized() && !m_session_cache_closed.load(std::memory_order_acquire)) SSL_ClearSessionCache();
  if (m_session_cache_configured) {
    SSL_ShutdownServerSessionIDCache();
    m_session_cache_configured = false;
    m_session_cache_closed.store(true, std::memory_order_release);
  }
}

void SSLManager::RequireRunning() const {
  if (m_shut_down.load(std::memory_order_acquire) || m_session_cache_closed.load(std::memory_order_acquire)) {
    QZ_LOG_THROW(this, "The SSL manager is shut down; no SSL socket can be made before it is initialised again",
                 Error) {}
  }
}

void SSLManager::LoadIdentity(const std::string& name, bool server, CERTCertificate*& certificate_slot,
                              SECKEYPrivateKey*& key_slot) const {
  CERTCertificate* certificate = FindCertificate(name);
  if (certificate == nullptr) {
    const std::string reason = GetNsprErrorText();
    if (server) {
      QZ_LOG_THROW(this, "Could not locate server certificate.", Error) {
        log["Name"] = name;
        log["Reason"] = reason;
      }
    }
    QZ_LOG_THROW(this, "Could not locate client certificate", Error) {
      log["Name"] = name;
      log["Reason"] = reason;
    }
  }
  SECKEYPrivateKey* key = PK11_FindKeyByAnyCert(certificate, nullptr);
  if (key == nullptr) {
    const std::string reason = GetNsprErrorText();
    CERT_DestroyCertificate(certificate);
    if (server) {
      QZ_LOG_THROW(this, "Invalid server certificate - could not obtain private key.", Error) {
        log["Name"] = name;
        log["Reason"] = reason;
      }
    }
    QZ_LOG_THROW(this, "Invalid client certificate - could not obtain private key.", Error) {
      log["Name"] = name;
      log["Reason"] = reason;
    }
  }
  if (key_slot) SECKEY_DestroyPrivateKey(key_slot);
  if (certificate_slot) CERT_DestroyCertificate(certificate_slot);
  certificate_slot = certificate;
  key_slot = key;
}

void SSLManager::InitializeServerProperties() {
  if (m_server_properties_loaded.load(std::memory_order_acquire)) return;
  Lock<Mutex> lock(m_lock);
  if (m_server_properties_loaded.load(std::memory_order_relaxed)) return;

  const std::string name = Preference<std::string>(kSslSection, "ServerCertificate", "").Get();
  if (!name.empty()) LoadIdentity(name, true, m_server_certificate, m_server_private_key);
  m_verify_client_certificate = Preference<bool>(kSslSection, "ClientAuthenticate", false).Get();
  m_server_protocols = ParseProtocols(Preference<std::string>(kSslSection, "AcceptProtocol", "").Get());
  m_server_ciphers = ParseCiphers(Preference<std::string>(kSslSection, "AcceptEncryption", "").Get(), m_server_protocols);
  m_server_properties_loaded.store(true, std::memory_order_release);
}

void SSLManager::InitializeClientProperties() {
  if (m_client_properties_loaded.load(std::memory_order_acquire)) return;
  Lock<Mutex> lock(m_lock);
  if (m_client_properties_loaded.load(std::memory_order_relaxed)) return;

  const std::string name = Preference<std::string>(kSslSection, "ClientCertificate", "").Get();
  if (!name.empty()) LoadIdentity(name, false, m_client_certificate, m_client_private_key);
  // A client checks its server unless told not to.
  m_verify_server_certificate = Preference<bool>(kSslSection, "ServerAuthenticate", true).Get();
  m_client_protocols = ParseProtocols(Preference<std::string>(kSslSection, "UseProtocol", "").Get());
  m_client_ciphers = ParseCiphers(Preference<std::string>(kSslSection, "UseEncryption", "").Get(), m_client_protocols);
  m_client_properties_loaded.store(true, std::memory_order_release);
}

int SSLManager::ParseProtocols(const std::string& list) const {
  int protocols = 0;
  for (const std::string& piece : Split(list, ",", true)) {
    if (piece.empty()) continue;
    if (CaseInsensitiveEqual(piece, "TLS")) {
      protocols |= Protocol_TLS;
    } else if (CaseInsensitiveEqual(piece, "SSL2") || CaseInsensitiveEqual(piece, "SSL3")) {
      QZ_LOG(this, "Insecure SSL protocol refused; only TLS 1.2 and 1.3 are used.", Warning) { log["protocol"] = piece; }
    } else {
      QZ_LOG(this, "Unknown SSL protocol specified.", Warning) { log["protocol"] = piece; }
    }
  }
  return protocols;
}

std::vector<int> SSLManager::ParseCiphers(const std::string& list, int protocols) const {
  const int usable = protocols == 0 ? kSpokenProtocols : (protocols & kSpokenProtocols);
  std::vector<int> ciphers;
  for (const std::string& piece : Split(list, ",", true)) {
    const std::string name = ToLower(piece);
    if (name.empty()) continue;
    const CipherDef* cipher = GetCipherFromString(name);
    if (cipher == nullptr) {
      QZ_LOG(this, "Unknown encryption specified", Warning) { log["encryption"] = piece; }
    } else if ((cipher->protocols & usable) == 0) {
      QZ_LOG(this, "Cipher is not supported with configured protocols", Warning) { log["encryption"] = piece; }
    } else if (cipher->weak) {
      QZ_LOG(this, "Insecure encryption refused", Warning) { log["encryption"] = piece; }
    } else {
      ciphers.push_back(cipher->suite);
    }
  }
  return ciphers;
}

const SSLManager::CipherDef* SSLManager::GetCipherFromString(const std::string& name) {
  for (const CipherDef* cipher = cipher_defs; cipher->name != nullptr; ++cipher) {
    if (name == cipher->name) return cipher;
  }
  return nullptr;
}

void SSLManager::SetSocketProtocols(PRFileDesc* socket, int /*protocols*/) const {
  // Whatever the settings name, nothing older than TLS 1.2 is offered or accepted.
  const SSLVersionRange range = {SSL_LIBRARY_VERSION_TLS_1_2, SSL_LIBRARY_VERSION_TLS_1_3};
  QZ_SSL_REQUIRE(SSL_VersionRangeSet(socket, &range), "Could not set TLS option");
}

void SSLManager::SetSocketCiphers(PRFileDesc* socket, const std::vector<int>& ciphers) const {
  if (ciphers.empty()) return;
  const PRUint16 count = SSL_GetNumImplementedCiphers();
  for (PRUint16 i = 0; i < count; ++i) {
    // The list can only name TLS 1.2 suites. The TLS 1.3 ones (all strong)
    // stay as NSS has them: without them a TLS 1.3 peer finds no common suite.
    if (IsTls13Suite(SSL_ImplementedCiphers[i])) continue;
    QZ_SSL_REQUIRE(SSL_CipherPrefSet(socket, SSL_ImplementedCiphers[i], PR_FALSE), "Could not disable cipher");
  }
  for (int suite : ciphers) QZ_SSL_REQUIRE(SSL_CipherPrefSet(socket, suite, PR_TRUE), "Could not enable cipher");
}

CERTCertificate* SSLManager::FindCertificate(const std::string& name) {
  CERTCertificate* certificate = PK11_FindCertFromNickname(name.c_str(), nullptr);
  if (certificate != nullptr) return certificate;
  CERTCertDBHandle* database = CERT_GetDefaultCertDB();
  if (database == nullptr) return nullptr;
  // By subject: the ASCII name in its DER form.
  CERTName* subject = CERT_AsciiToName(name.c_str());
  if (subject == nullptr) return nullptr;
  SECItem* der = SEC_ASN1EncodeItem(nullptr, nullptr, subject, SEC_ASN1_GET(CERT_NameTemplate));
  CERT_DestroyName(subject);
  if (der == nullptr) return nullptr;
  certificate = CERT_FindCertByName(database, der);
  SECITEM_FreeItem(der, PR_TRUE);
  return certificate;
}

PRFileDesc* SSLManager::GetClientSocket(const std::string& hostName) {
  if (hostName.empty()) return nullptr;
  RequireRunning();
  InitializeClientProperties();
  PRFileDesc* tcp = PR_NewTCPSocket();
  if (tcp == nullptr) return nullptr;

  PRFileDesc* ssl = nullptr;
  try {
    ssl = SSL_ImportFD(nullptr, tcp);
    if (ssl == nullptr) {
      QZ_LOG_THROW(this, "Could not import socket into SSL layer", Error) { log["Reason"] = GetNsprErrorText(); }
    }
    QZ_SSL_REQUIRE(SSL_OptionSet(ssl, SSL_SECURITY, PR_TRUE), "Could not set SSL security");
    QZ_SSL_REQUIRE(SSL_OptionSet(ssl, SSL_HANDSHAKE_AS_CLIENT, PR_TRUE), "Could not set SSL handshake");
    SetSocketProtocols(ssl, m_client_protocols);
    SetSocketCiphers(ssl, m_client_ciphers);
    QZ_SSL_REQUIRE(SSL_AuthCertificateHook(ssl, AuthCertificateCallback, this), "SSL_AuthCertificateHook");
    QZ_SSL_REQUIRE(SSL_BadCertHook(ssl, BadCertificateCallback, this), "SSL_BadCertHook");
    QZ_SSL_REQUIRE(SSL_GetClientAuthDataHook(ssl, ClientAuthDataCallback, this), "SSL_GetClientAuthDataHook");
    QZ_SSL_REQUIRE(SSL_SetURL(ssl, hostName.c_str()), "SSL_SetURL");
  } catch (const ExceptionType&) {
    // The SSL layer, once imported, owns the TCP socket and closes it with itself.
    PR_Close(ssl != nullptr ? ssl : tcp);
    return nullptr;
  }
  return ssl;
}

PRFileDesc* SSLManager::MakeServerModel() {
  Lock<Mutex> lock(m_lock);
  if (m_server_model != nullptr) return m_server_model;
  PRFileDesc* tcp = PR_NewTCPSocket();
  if (tcp == nullptr) {
    QZ_LOG_THROW(this, "Could not import socket into SSL layer", Error) { log["Reason"] = GetNsprErrorText(); }
  }
  PRFileDesc* model = SSL_ImportFD(nullptr, tcp);
  if (model == nullptr) {
    const std::string reason = GetNsprErrorText();
    PR_Close(tcp);
    QZ_LOG_THROW(this, "Could not import socket into SSL layer", Error) { log["Reason"] = reason; }
  }
  try {
    const PRBool verify = m_verify_client_certificate ? PR_TRUE : PR_FALSE;
    QZ_SSL_REQUIRE(SSL_OptionSet(model, SSL_SECURITY, PR_TRUE), "Could not set SSL security");
    QZ_SSL_REQUIRE(SSL_OptionSet(model, SSL_HANDSHAKE_AS_SERVER, PR_TRUE), "Could not set SSL handshake");
    QZ_SSL_REQUIRE(SSL_OptionSet(model, SSL_REQUEST_CERTIFICATE, verify), "Could not set SSL request certificate");
    QZ_SSL_REQUIRE(SSL_OptionSet(model, SSL_REQUIRE_CERTIFICATE, verify), "Could not set SSL require certificate");
    SetSocketProtocols(model, m_server_protocols);
    SetSocketCiphers(model, m_server_ciphers);
    QZ_SSL_REQUIRE(SSL_AuthCertificateHook(model, AuthCertificateCallback, this), "SSL_AuthCertificateHook");
    QZ_SSL_REQUIRE(SSL_BadCertHook(model, BadCertificateCallback, this), "SSL_BadCertHook");
    // The certificate's own key type decides the key exchanges it serves.
    QZ_SSL_REQUIRE(SSL_ConfigServerCert(model, m_server_certificate, m_server_private_key, nullptr, 0),
                   "Could not configure secure server access.");
  } catch (const ExceptionType&) {
    PR_Close(model);
    throw;
  }
  m_server_model = model;
  return model;
}

PRFileDesc* SSLManager::GetServerSocket(PRFileDesc* accepted) {
  RequireRunning();
  if (!IsEnableSSL()) QZ_LOG_THROW(this, "Internal error: SSL server request when SSL is not enabled", Error) {}
  InitializeServerProperties();
  if (accepted == nullptr) return nullptr;

  PRFileDesc* ssl = nullptr;
  try {
    // Every accepted socket copies one configured model: configuring the
    // server's certificate per socket costs more than the handshake itself.
    PRFileDesc* model = MakeServerModel();
    ssl = SSL_ImportFD(model, accepted);
    if (ssl == nullptr) {
      QZ_LOG_THROW(this, "Could not import socket into SSL layer", Error) { log["Reason"] = GetNsprErrorText(); }
    }
    QZ_SSL_REQUIRE(SSL_ResetHandshake(ssl, PR_TRUE), "SSL_ResetHandshake");
  } catch (const ExceptionType&) {
    PR_Close(ssl != nullptr ? ssl : accepted);
    return nullptr;
  }
  return ssl;
}

SECStatus SSLManager::AuthCertificateCallback(void* arg, PRFileDesc* socket, PRBool checkSignature, PRBool isServer) {
  const auto* manager = static_cast<const SSLManager*>(arg);
  // A server checks its client's certificate, a client its server's.
  const bool check = isServer ? manager->m_verify_client_certificate : manager->m_verify_server_certificate;
  if (!check) return SECSuccess;
  return SSL_AuthCertificate(CERT_GetDefaultCertDB(), socket, checkSignature, isServer);
}

SECStatus SSLManager::BadCertificateCallback(void* arg, PRFileDesc* /*socket*/) {
  QZ_LOG(arg, "Bad certificate", Warning) { log["Reason"] = GetNsprErrorText(); }
  return SECFailure;
}

SECStatus SSLManager::ClientAuthDataCallback(void* arg, PRFileDesc* /*socket*/, CERTDistNames* /*caNames*/,
                                             CERTCertificate** certificate, SECKEYPrivateKey** key) {
  const auto* manager = static_cast<const SSLManager*>(arg);
  if (manager->m_client_certificate == nullptr || manager->m_client_private_key == nullptr) return SECFailure;
  *certificate = CERT_DupCertificate(manager->m_client_certificate);
  *key = SECKEY_CopyPrivateKey(manager->m_client_private_key);
  return SECSuccess;
}

}  // namespace qz
