#include "qz_system/qz_crypto.h"

#include <cert.h>
#include <cryptohi.h>
#include <keyhi.h>
#include <pk11pub.h>
#include <pkcs11t.h>
#include <prtime.h>
#include <secasn1.h>
#include <secoid.h>

#include <algorithm>
#include <cstdint>
#include <exception>

#include "qz_system/qz_exception.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_os.h"
#include "qz_system/qz_preferences.h"
#include "qz_system/qz_static_object.h"
#include "qz_system/qz_string.h"

namespace qz {

namespace {

const char* const kManagerSection = "Velmor/Server/Manager";
const char* const kDefaultNickname = "qz_encrypted_storage_certificate";
const unsigned int kKeyBits = 2048;
const unsigned long kPublicExponent = 65537;

// OAEP with SHA-256 for hash and mask, no label.
struct OaepParams {
  CK_RSA_PKCS_OAEP_PARAMS params{CKM_SHA256, CKG_MGF1_SHA256, CKZ_DATA_SPECIFIED, nullptr, 0};
  SECItem item{siBuffer, reinterpret_cast<unsigned char*>(&params), sizeof(params)};
};

// 2 * hash length + 2 bytes of padding per block.
const unsigned int kOaepOverhead = 2 * 32 + 2;

}  // namespace

QZCrypter_PKCS1::~QZCrypter_PKCS1() {
  if (m_private_key != nullptr) SECKEY_DestroyPrivateKey(m_private_key);
  if (m_public_key != nullptr) SECKEY_DestroyPublicKey(m_public_key);
}

bool QZCrypter_PKCS1::Initialize(const std::string& nickname) {
  CERTCertificate* cert = PK11_FindCertFromNickname(nickname.c_str(), nullptr);
  if (cert == nullptr) {
    QZ_LOG_THROW(this, "Encrypter/Decrypter could not locate certificate needed for cryptographic operations", Error) {
      log["Certificate"] = nickname;
      log["Reason"] = GetNsprErrorText();
    }
  }
  SECKEYPrivateKey* privateKey = PK11_FindKeyByAnyCert(cert, nullptr);
  if (privateKey == nullptr) {
    const std::string reason = GetNsprErrorText();
    CERT_DestroyCertificate(cert);
    QZ_LOG_THROW(this, "Decrypter could not get private key needed for decryption", Error) {
      log["Certificate"] = nickname;
      log["Reason"] = reason;
    }
  }
  SECKEYPublicKey* publicKey = CERT_ExtractPublicKey(cert);
  const std::string reason = publicKey == nullptr ? GetNsprErrorText() : std::string();
  CERT_DestroyCertificate(cert);
  const unsigned int strength = publicKey == nullptr ? 0 : SECKEY_PublicKeyStrength(publicKey);
  if (publicKey == nullptr || strength <= kOaepOverhead) {
    SECKEY_DestroyPrivateKey(privateKey);
    if (publicKey != nullptr) SECKEY_DestroyPublicKey(publicKey);
    QZ_LOG_THROW(this, "Encrypter/Decrypter could not get public key needed for cryptographic operations", Error) {
      log["Certificate"] = nickname;
      log["Reason"] = publicKey == nullptr ? reason : std::string("key too short");
    }
  }
  m_private_key = privateKey;
  m_public_key = publicKey;
  m_cipher_block_size = strength;
  m_plain_block_size = strength - kOaepOverhead;
  return true;
}

bool QZCrypter_PKCS1::Encrypt(const CryptoBuffer& plain, CryptoBuffer& cipher) const {
  if (m_public_key == nullptr) return false;
  const unsigned int size = plain.GetSize();
  const unsigned int blocks = size == 0 ? 1 : (size + m_plain_block_size - 1) / m_plain_block_size;
  cipher.Clear();
  cipher.SetCapacity(blocks * m_cipher_block_size);
  OaepParams oaep;
  unsigned int offset = 0;
  do {
    const unsigned int piece = std::min(m_plain_block_size, size - offset);
    const unsigned int at = cipher.GetSize();
    cipher.Resize(at + m_cipher_block_size);
    unsigned int written = 0;
    if (PK11_PubEncrypt(m_public_key, CKM_RSA_PKCS_OAEP, &oaep.item, cipher.GetData() + at, &written,
                        m_cipher_block_size, plain.GetData() + offset, piece, nullptr) != SECSuccess ||
        written != m_cipher_block_size) {
      cipher.Resize(at);
      return false;
    }
    offset += piece;
  } while (offset < size);
  return true;
}

bool QZCrypter_PKCS1::Encrypt(const std::string& plain, CryptoBuffer& cipher) const {
  CryptoBuffer input;
  input.Append(reinterpret_cast<const unsigned char*>(plain.data()), static_cast<unsigned int>(plain.size()));
  return Encrypt(input, cipher);
}

bool QZCrypter_PKCS1::EncryptToHex(const std::string& plain, std::string& cipherHex) const {
  CryptoBuffer cipher;
  if (!Encrypt(plain, cipher)) return false;
  const uint32_t room = GetToHexStringSize(cipher.GetSize(), 0, 0);
  std::string text(room, '\0');
  text.resize(ToHexString(cipher.GetData(), cipher.GetSize(), text.data(), room, 0, 0));
  cipherHex = std::move(text);
  return true;
}

bool QZCrypter_PKCS1::Decrypt(const CryptoBuffer& cipher, CryptoBuffer& plain) const {
  if (m_private_key == nullptr || m_public_key == nullptr || cipher.GetSize() == 0) return false;
  // Only whole blocks are ever written; anything else is foreign input.
  if (cipher.GetSize() % m_cipher_block_size != 0) return false;
  const unsigned int blocks = cipher.GetSize() / m_cipher_block_size;
  plain.Clear();
  plain.SetCapacity(blocks * m_plain_block_size);
  OaepParams oaep;
  for (unsigned int block = 0; block < blocks; ++block) {
    const unsigned int at = plain.GetSize();
    plain.Resize(at + m_cipher_block_size);
    unsigned int written = 0;
    const SECStatus status =
        PK11_PrivDecrypt(m_private_key, CKM_RSA_PKCS_OAEP, &oaep.item, plain.GetData() + at, &written,
                         m_cipher_block_size, cipher.GetData() + block * m_cipher_block_size, m_cipher_block_size);
    plain.Resize(at + (status == SECSuccess ? written : 0));
    if (status != SECSuccess || written > m_plain_block_size) return false;
    // Only the empty text encrypts to a block without bytes, and alone.
    if (written == 0 && blocks != 1) return false;
  }
  return true;
}

bool QZCrypter_PKCS1::Decrypt(const CryptoBuffer& cipher, std::string& plain) const {
  CryptoBuffer output;
  if (!Decrypt(cipher, output)) return false;
  plain.append(reinterpret_cast<const char*>(output.GetData()), output.GetSize());
  return true;
}

bool QZCrypter_PKCS1::DecryptFromHex(const std::string& cipherHex, std::string& plain) const {
  if (cipherHex.empty()) return false;
  CryptoBuffer cipher(static_cast<unsigned int>(cipherHex.size() / 2 + 1));
  cipher.Resize(FromHexString(cipherHex.c_str(), cipher.GetData(), cipher.GetCapacity()));
  return Decrypt(cipher, plain);
}

CryptoManager* CryptoManager::m_the_crypto_manager = nullptr;

void CryptoManager::Construct() {
  if (m_the_crypto_manager == nullptr) m_the_crypto_manager = new CryptoManager();
}

void CryptoManager::Destroy() {
  delete m_the_crypto_manager;
  m_the_crypto_manager = nullptr;
}

void CryptoManager::Initialize() {
  const std::string nickname =
      Preference<std::string>(kManagerSection, "EncryptedStorageCertificateName", kDefaultNickname).Get();
  CreateCertIfNeeded(nickname);
  Ptr<QZCrypter_PKCS1> crypter(new QZCrypter_PKCS1());
  m_auth_crypter = Ptr<const QZDecrypter>(crypter.Get());
  crypter->Initialize(nickname);
}

void CryptoManager::CreateCertIfNeeded(const std::string& nickname) {
  CERTCertificate* cert = PK11_FindCertFromNickname(nickname.c_str(), nullptr);
  if (cert != nullptr) {
    CERT_DestroyCertificate(cert);
    return;
  }
  GenerateAndImportCert(nickname);
}

namespace {

// Every NSS object the certificate's making obtains, released once.
struct CertMaking {
  PK11SlotInfo* slot = nullptr;
  SECKEYPublicKey* publicKey = nullptr;
  SECKEYPrivateKey* privateKey = nullptr;
  CERTSubjectPublicKeyInfo* keyInfo = nullptr;
  CERTName* name = nullptr;
  CERTCertificateRequest* request = nullptr;
  CERTValidity* validity = nullptr;
  CERTCertificate* cert = nullptr;
  PK11SlotInfo* importSlot = nullptr;

  ~CertMaking() {
    if (importSlot != nullptr) PK11_FreeSlot(importSlot);
    if (cert != nullptr) CERT_DestroyCertificate(cert);
    if (validity != nullptr) CERT_DestroyValidity(validity);
    if (request != nullptr) CERT_DestroyCertificateRequest(request);
    if (name != nullptr) CERT_DestroyName(name);
    if (keyInfo != nullptr) SECKEY_DestroySubjectPublicKeyInfo(keyInfo);
    if (privateKey != nullptr) SECKEY_DestroyPrivateKey(privateKey);
    if (publicKey != nullptr) SECKEY_DestroyPublicKey(publicKey);
    if (slot != nullptr) PK11_FreeSlot(slot);
  }
};

#define QZ_CRYPTO_REQUIRE(ok, text)                                            \
  do {                                                                         \
    if (!(ok)) {                                                               \
      QZ_LOG_THROW(nullptr, text, Error) { log["Reason"] = GetNsprErrorText(); } \
    }                                                                          \
  } while (false)

void MakeCert(CertMaking& m, const std::string& nickname) {
  m.slot = PK11_GetInternalKeySlot();
  QZ_CRYPTO_REQUIRE(m.slot != nullptr, "failure opening internal key slot");
  if (PK11_NeedUserInit(m.slot)) {
    QZ_CRYPTO_REQUIRE(PK11_InitPin(m.slot, nullptr, "") == SECSuccess, "failed to initialize internal key slot");
  }
  // Nothing supplies a store password; whoever can read the store files can
  // use the key.
  if (!PK11_NeedLogin(m.slot)) {
    QZ_LOG(nullptr, "The certificate store holding the key for encrypted credentials has no password", Warning) {}
  }
  if (!PK11_IsLoggedIn(m.slot, nullptr)) {
    QZ_CRYPTO_REQUIRE(PK11_Authenticate(m.slot, PR_TRUE, nullptr) == SECSuccess,
                      "internal key slot authentication failed");
  }
  PK11RSAGenParams params{static_cast<int>(kKeyBits), kPublicExponent};
  m.privateKey = PK11_GenerateKeyPair(m.slot, CKM_RSA_PKCS_KEY_PAIR_GEN, &params, &m.publicKey, PR_TRUE, PR_TRUE,
                                      nullptr);
  QZ_CRYPTO_REQUIRE(m.privateKey != nullptr && m.publicKey != nullptr, "failure generating key pair");
  m.keyInfo = SECKEY_CreateSubjectPublicKeyInfo(m.publicKey);
  QZ_CRYPTO_REQUIRE(m.keyInfo != nullptr, "unable to create subject public key");
  m.name = CERT_AsciiToName(("CN=" + nickname + ", O=QZ").c_str());
  QZ_CRYPTO_REQUIRE(m.name != nullptr, "invalid data in certificate description");
  m.request = CERT_CreateCertificateRequest(m.name, m.keyInfo, nullptr);
  QZ_CRYPTO_REQUIRE(m.request != nullptr, "unable to make certificate request");
  const PRTime now = PR_Now();
  PRExplodedTime until;
  PR_ExplodeTime(now, PR_GMTParameters, &until);
  until.tm_year += 10;
  m.validity = CERT_CreateValidity(now, PR_ImplodeTime(&until));
  QZ_CRYPTO_REQUIRE(m.validity != nullptr, "error creating certificate validity");
  const unsigned long serial = static_cast<unsigned long>(static_cast<uint64_t>(now) & 0xFFFFFFFFu);
  m.cert = CERT_CreateCertificate(serial, &m.request->subject, m.validity, m.request);
  QZ_CRYPTO_REQUIRE(m.cert != nullptr, "error while generating certificate");
  const SECOidTag algorithm = SEC_OID_PKCS1_SHA256_WITH_RSA_ENCRYPTION;
  QZ_CRYPTO_REQUIRE(SECOID_SetAlgorithmID(m.cert->arena, &m.cert->signature, algorithm, nullptr) == SECSuccess,
                    "unable to set signature algorithm id");
  SECItem der{siBuffer, nullptr, 0};
  QZ_CRYPTO_REQUIRE(SEC_ASN1EncodeItem(m.cert->arena, &der, m.cert, SEC_ASN1_GET(CERT_CertificateTemplate)) != nullptr,
                    "error encoding certificate");
  auto* signedDer = static_cast<SECItem*>(PORT_ArenaZAlloc(m.cert->arena, sizeof(SECItem)));
  QZ_CRYPTO_REQUIRE(signedDer != nullptr, "unable to allocate DER certificate");
  QZ_CRYPTO_REQUIRE(SEC_DerSignData(m.cert->arena, signedDer, der.data, static_cast<int>(der.len), m.privateKey,
                                    algorithm) == SECSuccess,
                    "can't sign encoded certificate data");
  m.cert->derCert = *signedDer;
  m.importSlot = PK11_ImportDERCertForKey(&m.cert->derCert, const_cast<char*>(nickname.c_str()), nullptr);
  QZ_CRYPTO_REQUIRE(m.importSlot != nullptr, "unable to install certificate");
}

}  // namespace

void CryptoManager::GenerateAndImportCert(const std::string& nickname) {
  std::string reason;
  try {
    CertMaking making;
    MakeCert(making, nickname);
    return;
  } catch (const std::exception& e) {
    reason = e.what();
  } catch (...) {
    reason = "Unhandled exception";
  }
  QZ_LOG_THROW(nullptr, "Error while generating certificate", Error) { log["Reason"] = reason; }
}

namespace {
StaticObject<CryptoManagerInitializer> g_crypto_manager(0);
}  // namespace

}  // namespace qz
