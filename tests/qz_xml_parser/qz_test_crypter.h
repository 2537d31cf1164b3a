#ifndef QZ_TESTS_QZ_XML_PARSER_QZ_TEST_CRYPTER_H
#define QZ_TESTS_QZ_XML_PARSER_QZ_TEST_CRYPTER_H

// A reversible crypter for tests of documents that store credentials
// encrypted, and a guard that installs one as the crypto manager's
// authentication crypter.
//
// Cipher bytes: every plain byte XOR 0x5A, then one check byte, so that text
// the crypter did not make is refused. SetFailing(true) makes every
// operation fail. Not secure; not thread-safe to switch while in use.

#include <atomic>
#include <string>

#include "qz_system/qz_crypto.h"

namespace qz_test {

class TestCrypter : public qz::QZDecrypter {
 public:
  void SetFailing(bool failing) { m_failing = failing; }

  bool Encrypt(const std::string& plain, qz::CryptoBuffer& cipher) const override {
    if (m_failing) return false;
    cipher.Clear();
    unsigned char check = 0xA5;
    for (char c : plain) {
      const unsigned char byte = static_cast<unsigned char>(c) ^ 0x5A;
      cipher.Append(&byte, 1);
      check = static_cast<unsigned char>(check + byte);
    }
    cipher.Append(&check, 1);
    return true;
  }
  bool Encrypt(const qz::CryptoBuffer& plain, qz::CryptoBuffer& cipher) const override {
    return Encrypt(std::string(reinterpret_cast<const char*>(plain.GetData()), plain.GetSize()), cipher);
  }
  bool EncryptToHex(const std::string& plain, std::string& cipherHex) const override {
    qz::CryptoBuffer cipher;
    if (!Encrypt(plain, cipher)) return false;
    static const char kHex[] = "0123456789ABCDEF";
    cipherHex.clear();
    for (unsigned int i = 0; i < cipher.GetSize(); ++i) {
      cipherHex += kHex[cipher.GetData()[i] >> 4];
      cipherHex += kHex[cipher.GetData()[i] & 0x0F];
    }
    return true;
  }

  bool Decrypt(const qz::CryptoBuffer& cipher, std::string& plain) const override {
    if (m_failing || cipher.GetSize() == 0) return false;
    std::string text;
    unsigned char check = 0xA5;
    for (unsigned int i = 0; i + 1 < cipher.GetSize(); ++i) {
      text += static_cast<char>(cipher.GetData()[i] ^ 0x5A);
      check = static_cast<unsigned char>(check + cipher.GetData()[i]);
    }
    if (check != cipher.GetData()[cipher.GetSize() - 1]) return false;
    plain += text;
    return true;
  }
  bool Decrypt(const qz::CryptoBuffer& cipher, qz::CryptoBuffer& plain) const override {
    std::string text;
    if (!Decrypt(cipher, text)) return false;
    plain.Clear();
    plain.Append(reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned int>(text.size()));
    return true;
  }
  bool DecryptFromHex(const std::string& cipherHex, std::string& plain) const override {
    if (cipherHex.empty() || cipherHex.size() % 2 != 0) return false;
    qz::CryptoBuffer cipher;
    for (size_t i = 0; i < cipherHex.size(); i += 2) {
      const int high = Digit(cipherHex[i]);
      const int low = Digit(cipherHex[i + 1]);
      if (high < 0 || low < 0) return false;
      const unsigned char byte = static_cast<unsigned char>(high * 16 + low);
      cipher.Append(&byte, 1);
    }
    return Decrypt(cipher, plain);
  }

 private:
  static int Digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  }

  std::atomic<bool> m_failing{false};
};

// Installs the crypter (or none, for an empty pointer) while it lives; puts
// back the one installed before.
class ScopedAuthCrypter {
 public:
  explicit ScopedAuthCrypter(qz::PtrView<const qz::QZDecrypter> crypter)
      : m_previous(qz::CryptoManager::Get().GetAuthCrypter()) {
    qz::CryptoManager::Get().SetAuthCrypter(crypter);
  }
  ~ScopedAuthCrypter() { qz::CryptoManager::Get().SetAuthCrypter(qz::PtrView<const qz::QZDecrypter>(m_previous)); }
  ScopedAuthCrypter(const ScopedAuthCrypter&) = delete;
  ScopedAuthCrypter& operator=(const ScopedAuthCrypter&) = delete;

 private:
  qz::Ptr<const qz::QZDecrypter> m_previous;
};

}  // namespace qz_test

#endif
