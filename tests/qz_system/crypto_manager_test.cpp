#include <cert.h>
#include <cryptohi.h>
#include <gtest/gtest.h>
#include <keyhi.h>
#include <nss.h>
#include <pk11pub.h>
#include <secoid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "net_test_util.h"
#include "qz_system/qz_crypto.h"
#include "qz_system/qz_log_message.h"
#include "qz_system/qz_preferences.h"

namespace {

using qz::CryptoManager;
using qz::QZCrypter_PKCS1;
using qz_test::FailureOf;

const char* const kNickname = "qz_encrypted_storage_certificate";

int CountCerts(const std::string& nickname) {
  CERTCertList* list = PK11_FindCertsFromNickname(nickname.c_str(), nullptr);
  if (list == nullptr) return 0;
  int count = 0;
  for (CERTCertListNode* node = CERT_LIST_HEAD(list); !CERT_LIST_END(node, list); node = CERT_LIST_NEXT(node)) {
    ++count;
  }
  CERT_DestroyCertList(list);
  return count;
}

// A fresh store without password, made once for the suite, holding besides
// what the manager makes: "other-key" (a key pair of its own) and "no-key"
// (a certificate whose key lives in another store).
class CryptoManagerTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_folder = qz_test::MakeCertStoreFolder("qz_crypto_test");
    ASSERT_FALSE(s_folder.empty());
    const std::string db = " -d sql:" + s_folder;
    const std::string other = " -d sql:" + s_folder + "/other";
    const std::string make = "certutil -S -x -k rsa -g 2048 -v 12 -z " + s_folder + "/noise";
    const std::string commands[] = {
        "certutil -N --empty-password" + db,
        make + db + " -n other-key -s CN=other-key -t ,, -m 2001",
        "mkdir " + s_folder + "/other",
        "certutil -N --empty-password" + other,
        make + other + " -n no-key -s CN=no-key -t ,, -m 2002",
        "{ certutil -L -a -n no-key" + other + " > " + s_folder + "/no-key.pem; }",
        "certutil -A -n no-key -t ,, -a -i " + s_folder + "/no-key.pem" + db,
    };
    for (const std::string& command : commands) {
      ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
    }
    ASSERT_EQ(NSS_InitReadWrite(("sql:" + s_folder).c_str()), SECSuccess);
  }

  static void TearDownTestSuite() {
    if (NSS_IsInitialized()) {
      EXPECT_EQ(NSS_Shutdown(), SECSuccess) << "a certificate or key is still referenced";
    }
    if (!s_folder.empty()) std::system(("rm -rf " + s_folder).c_str());
  }

  void SetUp() override {
    ASSERT_TRUE(NSS_IsInitialized());
    qz::PreferenceManager::Get()->Clear();
  }
  void TearDown() override { CryptoManager::Get().SetAuthCrypter({}); }

  // The manager's crypter over the default certificate, made on first use.
  static const qz::QZDecrypter& Crypter() {
    if (!CryptoManager::Get().GetAuthCrypter()) CryptoManager::Get().Initialize();
    return *CryptoManager::Get().GetAuthCrypter();
  }

  static std::string s_folder;
};

std::string CryptoManagerTest::s_folder;

TEST_F(CryptoManagerTest, InitializeMakesOneCertificateOnceAndWarnsOnce) {
  EXPECT_FALSE(CryptoManager::Get().GetAuthCrypter());
  ASSERT_EQ(CountCerts(kNickname), 0);
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Warning);
  CryptoManager::Get().Initialize();
  ASSERT_TRUE(CryptoManager::Get().GetAuthCrypter());
  CryptoManager::Get().Initialize();
  EXPECT_EQ(CountCerts(kNickname), 1);
  ASSERT_EQ(collector.GetLogMessages()->size(), 1u);
  EXPECT_EQ(qz_test::TextOf(collector.GetLogMessages()->front()),
            "The certificate store holding the key for encrypted credentials has no password");

  CERTCertificate* cert = PK11_FindCertFromNickname(kNickname, nullptr);
  ASSERT_NE(cert, nullptr);
  SECKEYPublicKey* key = CERT_ExtractPublicKey(cert);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(SECKEY_PublicKeyStrengthInBits(key), 2048u);
  EXPECT_EQ(SECOID_GetAlgorithmTag(&cert->signature), SEC_OID_PKCS1_SHA256_WITH_RSA_ENCRYPTION);
  EXPECT_EQ(SECOID_GetAlgorithmTag(&cert->signatureWrap.signatureAlgorithm), SEC_OID_PKCS1_SHA256_WITH_RSA_ENCRYPTION);
  EXPECT_STREQ(cert->subjectName, "CN=qz_encrypted_storage_certificate,O=QZ");
  // Self-signed: the signature checks with the certificate's own key.
  EXPECT_EQ(CERT_VerifySignedDataWithPublicKey(&cert->signatureWrap, key, nullptr), SECSuccess);
  SECKEY_DestroyPublicKey(key);
  CERT_DestroyCertificate(cert);

  for (const char* file : {"cert9.db", "key4.db"}) {
    struct stat info{};
    ASSERT_EQ(stat((s_folder + "/" + file).c_str(), &info), 0) << file;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
  }
}

TEST_F(CryptoManagerTest, NicknameComesFromThePreference) {
  qz::PreferenceManager* store = qz::PreferenceManager::Get();
  store->Register(new qz::PreferenceProvider_String(
      "<preferences xmlns='http://www.velmor.com/preference/2004/05'><preference "
      "name=\"Velmor/Server/Manager/EncryptedStorageCertificateName\" value=\"other-key\"/></preferences>",
      "crypto test"));
  store->Apply();
  const int before = CountCerts(kNickname);
  CryptoManager::Get().Initialize();
  EXPECT_EQ(CountCerts("other-key"), 1);
  EXPECT_EQ(CountCerts(kNickname), before);
  std::string hex;
  EXPECT_TRUE(CryptoManager::Get().GetAuthCrypter()->EncryptToHex("x", hex));
  store->Clear();
}

TEST_F(CryptoManagerTest, SizesAndRoundTrips) {
  const qz::QZDecrypter& crypter = Crypter();
  std::mt19937 random(62);
  struct Case {
    size_t plain;
    size_t hex;
  };
  for (const Case& c : {Case{0, 512}, Case{1, 512}, Case{190, 512}, Case{191, 1024}, Case{380, 1024},
                        Case{381, 1536}, Case{10000, 53 * 512}}) {
    std::string plain(c.plain, '\0');
    for (char& ch : plain) ch = static_cast<char>(random());
    std::string hex;
    ASSERT_TRUE(crypter.EncryptToHex(plain, hex)) << c.plain;
    EXPECT_EQ(hex.size(), c.hex) << c.plain;
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << c.plain;
    std::string back;
    ASSERT_TRUE(crypter.DecryptFromHex(hex, back)) << c.plain;
    EXPECT_EQ(back, plain) << c.plain;
  }
  // Randomised padding: the same text never gives the same cipher twice.
  std::string first, second;
  ASSERT_TRUE(crypter.EncryptToHex("secret", first));
  ASSERT_TRUE(crypter.EncryptToHex("secret", second));
  EXPECT_NE(first, second);
  // Lower case and blanks read as well; the output is appended to.
  std::string lower;
  for (char ch : first) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  std::string out = "user:";
  ASSERT_TRUE(crypter.DecryptFromHex(lower.substr(0, 8) + " " + lower.substr(8), out));
  EXPECT_EQ(out, "user:secret");
}

TEST_F(CryptoManagerTest, BadCipherTexts) {
  const qz::QZDecrypter& crypter = Crypter();
  std::string hex;
  ASSERT_TRUE(crypter.EncryptToHex(std::string(300, 'a'), hex));
  QZCrypter_PKCS1 other;
  ASSERT_TRUE(other.Initialize("other-key"));
  std::string out = "kept";
  EXPECT_FALSE(crypter.DecryptFromHex("", out));
  EXPECT_FALSE(other.DecryptFromHex(hex, out)) << "another key";
  EXPECT_FALSE(crypter.DecryptFromHex(hex.substr(0, 510), out)) << "short of a block";
  EXPECT_FALSE(crypter.DecryptFromHex(hex + "00", out)) << "a byte past the blocks";
  std::string flipped = hex;
  flipped[700] = flipped[700] == '0' ? '1' : '0';
  EXPECT_FALSE(crypter.DecryptFromHex(flipped, out)) << "changed second block";
  EXPECT_EQ(out, "kept");
  EXPECT_NE(FailureOf([&] { crypter.DecryptFromHex("zz", out); }), "no failure");
  EXPECT_NE(FailureOf([&] { crypter.DecryptFromHex("ABC", out); }), "no failure");

  // A crypter without keys fails every operation.
  QZCrypter_PKCS1 empty;
  qz::CryptoBuffer cipher, plain;
  EXPECT_FALSE(empty.EncryptToHex("x", hex));
  EXPECT_FALSE(empty.Encrypt(plain, cipher));
  EXPECT_FALSE(empty.DecryptFromHex("00", out));
}

TEST_F(CryptoManagerTest, InitializeFailures) {
  struct Case {
    const char* nickname;
    const char* text;
  };
  for (const Case& c : {Case{"no-such-certificate",
                             "Encrypter/Decrypter could not locate certificate needed for cryptographic operations"},
                        Case{"no-key", "Decrypter could not get private key needed for decryption"}}) {
    QZCrypter_PKCS1 crypter;
    const qz::ExceptionType e = qz_test::Thrown([&] { crypter.Initialize(c.nickname); });
    EXPECT_EQ(qz_test::FirstText(e), c.text);
    EXPECT_EQ(qz_test::FirstValue(e, "Certificate"), c.nickname);
    EXPECT_NE(qz_test::FirstValue(e, "Reason"), "<missing>");
    std::string hex;
    EXPECT_FALSE(crypter.EncryptToHex("x", hex));
  }
}

}  // namespace
