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

 private:
  CryptoManager() = default;
  ~CryptoManager() = default;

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
