#ifndef QZ_SYSTEM_QZ_CRYPTO_H
#define QZ_SYSTEM_QZ_CRYPTO_H

// The cipher through which documents store credentials encrypted: the
// encrypting and decrypting interfaces, and the process-wide manager that
// holds the authentication crypter.
//
// The manager exists while the level-0 static objects do (from the
// application's initialisation to its shutdown). It holds no crypter until
// one is installed; callers must treat a missing crypter as a failure to
// encrypt or decrypt. Installing a crypter takes no lock: do it before other
// threads use the manager.

#include <string>

#include "qz_system/qz_ptr.h"
#include "qz_system/qz_raw_buffer.h"
#include "qz_system/qz_system_export.h"

struct SECKEYPrivateKeyStr;
struct SECKEYPublicKeyStr;

namespace qz {

using CryptoBuffer = WritableRawBuffer<unsigned char, unsigned int>;

// Encrypts. Implementations are immutable once set up, so one crypter may be
// used by any number of threads at once. Every operation returns false on
// failure; the output then holds what was made before the failure.
class QZ_SYSTEM_EXPORT QZEncrypter : public PtrTarget_MT {
 public:
  ~QZEncrypter() override = default;

  // The cipher bytes of the text's bytes replace the output's content.
  virtual bool Encrypt(const std::string& plain, CryptoBuffer& cipher) const = 0;
  virtual bool Encrypt(const CryptoBuffer& plain, CryptoBuffer& cipher) const = 0;
  // The cipher bytes as hexadecimal text (two digits per byte, no
  // separators) replace `cipherHex`.
  virtual bool EncryptToHex(const std::string& plain, std::string& cipherHex) const = 0;
};

// Decrypts what the same crypter encrypted.
class QZ_SYSTEM_EXPORT QZDecrypter : public QZEncrypter {
 public:
  ~QZDecrypter() override = default;

  // The plain bytes are appended to `plain`.
  virtual bool Decrypt(const CryptoBuffer& cipher, std::string& plain) const = 0;
  // The plain bytes replace the output's content.
  virtual bool Decrypt(const CryptoBuffer& cipher, CryptoBuffer& plain) const = 0;
  // Hexadecimal cipher text to plain bytes appended to `plain`; false for an
  // empty text.
  virtual bool DecryptFromHex(const std::string& cipherHex, std::string& plain) const = 0;
};

// RSA with the key pair of a certificate in the NSS store. Each block is
// encrypted with OAEP padding over SHA-256, so a 2048-bit key takes 190
// plain bytes per 256-byte cipher block; every input, the empty one too,
// gives at least one block. Immutable after Initialize: thread-safe.
class QZ_SYSTEM_EXPORT QZCrypter_PKCS1 : public QZDecrypter {
 public:
  QZCrypter_PKCS1() = default;
  ~QZCrypter_PKCS1() override;
  QZCrypter_PKCS1(const QZCrypter_PKCS1&) = delete;
  QZCrypter_PKCS1& operator=(const QZCrypter_PKCS1&) = delete;

  // Takes the keys of the certificate with the nickname (NSS must be
  // initialised). Returns true; logs and throws ExceptionType when the
  // certificate or one of its keys is missing. Until it succeeds every
  // operation returns false.
  bool Initialize(const std::string& nickname);

  bool Encrypt(const std::string& plain, CryptoBuffer& cipher) const override;
  bool Encrypt(const CryptoBuffer& plain, CryptoBuffer& cipher) const override;
  bool EncryptToHex(const std::string& plain, std::string& cipherHex) const override;
  // False for an empty input, a length that is no whole number of blocks, or
  // a block that does not decrypt with this key.
  bool Decrypt(const CryptoBuffer& cipher, std::string& plain) const override;
  bool Decrypt(const CryptoBuffer& cipher, CryptoBuffer& plain) const override;
  // Throws ExceptionType when the text is no hexadecimal.
  bool DecryptFromHex(const std::string& cipherHex, std::string& plain) const override;

  // 0 before Initialize.
  unsigned int GetPlainBlockSize() const { return m_plain_block_size; }
  unsigned int GetCipherBlockSize() const { return m_cipher_block_size; }

 private:
  SECKEYPrivateKeyStr* m_private_key = nullptr;
  SECKEYPublicKeyStr* m_public_key = nullptr;
  unsigned int m_plain_block_size = 0;
  unsigned int m_cipher_block_size = 0;
};

class QZ_SYSTEM_EXPORT CryptoManager {
 public:
  // The instance, or null outside the lifetime of the level-0 static objects.
  static CryptoManager* m_the_crypto_manager;

  // The instance; must only be called while it exists (m_the_crypto_manager
  // is not null).
  static CryptoManager& Get() { return *m_the_crypto_manager; }

  // Makes the instance (without crypter) unless there is one; Destroy drops
  // the crypter, deletes the instance and clears the pointer. Called by the
  // level-0 static object; not thread-safe.
  static void Construct();
  static void Destroy();

  // Borrowed: empty while no crypter is installed.
  PtrView<const QZDecrypter> GetAuthCrypter() const { return PtrView<const QZDecrypter>(m_auth_crypter); }
  // Installs the crypter (an empty view removes it); the manager takes a
  // reference. For tests and for set-up before other threads start.
  void SetAuthCrypter(PtrView<const QZDecrypter> crypter) { m_auth_crypter = Ptr<const QZDecrypter>(crypter); }

  // Makes the certificate named by "EncryptedStorageCertificateName" in
  // "Velmor/Server/Manager" (default "qz_encrypted_storage_certificate") in
  // the NSS store unless it is there (a 2048-bit RSA pair, self-signed with
  // SHA-256), then installs a new crypter over it. NSS must be initialised
  // with a writable store. Logs and throws ExceptionType on failure; the new
  // crypter then stays installed without keys, so that it fails every
  // operation. Not thread-safe: run before other threads use the manager.
  void Initialize();

 private:
  CryptoManager() = default;
  ~CryptoManager() = default;

  static void CreateCertIfNeeded(const std::string& nickname);
  static void GenerateAndImportCert(const std::string& nickname);

  Ptr<const QZDecrypter> m_auth_crypter;
};

// The static object (level 0) that makes the manager when the application
// initialises and destroys it at shutdown.
class QZ_SYSTEM_EXPORT CryptoManagerInitializer {
 public:
  CryptoManagerInitializer() { CryptoManager::Construct(); }
  ~CryptoManagerInitializer() { CryptoManager::Destroy(); }
  CryptoManagerInitializer(const CryptoManagerInitializer&) = delete;
  CryptoManagerInitializer& operator=(const CryptoManagerInitializer&) = delete;
};

}  // namespace qz

#endif
