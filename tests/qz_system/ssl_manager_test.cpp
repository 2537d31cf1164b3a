#include <gtest/gtest.h>
#include <nss.h>
#include <prio.h>
#include <prnetdb.h>
#include <ssl.h>
#include <sslproto.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/qz_test_util.h"
#include "net_test_util.h"
#include "qz_system/qz_clock.h"
#include "qz_system/qz_log_message.h"
#include "qz_system/qz_net_ssl.h"
#include "qz_system/qz_preferences.h"

namespace {

using qz::SSLManager;
using Settings = std::map<std::string, std::string>;

const char* const kInsecureProtocol = "Insecure SSL protocol refused; only TLS 1.2 and 1.3 are used.";
const char* const kInsecureCipher = "Insecure encryption refused";
const char* const kUnsupportedCipher = "Cipher is not supported with configured protocols";
const char* const kUnknownCipher = "Unknown encryption specified";
const char* const kUnknownProtocol = "Unknown SSL protocol specified.";

// Generous: only a broken handshake ever waits this long.
const PRIntervalTime kTimeout = PR_SecondsToInterval(20);

using qz_test::FirstText;
using qz_test::FirstValue;
using qz_test::TextOf;
using qz_test::ValueOf;

// (text, value) of each collected message: the value is "protocol" or
// "encryption", whichever it carries.
std::vector<std::pair<std::string, std::string>> Reports(const qz::LogMessagesCollector& collector) {
  std::vector<std::pair<std::string, std::string>> reports;
  for (const qz::LogMessage& message : *collector.GetLogMessages()) {
    std::string value = ValueOf(message, "protocol");
    if (value == "<missing>") value = ValueOf(message, "encryption");
    reports.emplace_back(TextOf(message), value);
  }
  return reports;
}

bool SendAll(PRFileDesc* socket, const std::string& text) {
  return PR_Send(socket, text.data(), static_cast<PRInt32>(text.size()), 0, kTimeout) ==
         static_cast<PRInt32>(text.size());
}

bool ReceiveExactly(PRFileDesc* socket, const std::string& expected) {
  std::string got;
  char buffer[16];
  while (got.size() < expected.size()) {
    const PRInt32 n = PR_Recv(socket, buffer, static_cast<PRInt32>(expected.size() - got.size()), 0, kTimeout);
    if (n <= 0) return false;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got == expected;
}

// A certificate store with three self-signed certificates, made once for the
// suite: "trusted-server" (CN=localhost, trusted peer), "untrusted-server"
// (same host name, no trust) and "client" (trusted peer).
class SSLManagerTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_folder = qz_test::MakeCertStoreFolder("qz_ssl_test");
    ASSERT_FALSE(s_folder.empty());
    const std::string db = " -d sql:" + s_folder;
    const std::string make = "certutil -S -x -k rsa -g 2048 -v 12 -z " + s_folder + "/noise" + db;
    const std::string commands[] = {
        "certutil -N --empty-password" + db,
        make + " -n trusted-server -s CN=localhost -t P,, -m 1001 --extSAN dns:localhost",
        make + " -n untrusted-server -s CN=localhost,O=Untrusted -t ,, -m 1002 --extSAN dns:localhost",
        make + " -n client -s CN=qz-test-client -t P,, -m 1003",
    };
    for (const std::string& command : commands) {
      ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
    }
    ASSERT_EQ(InitNss(), SECSuccess);
  }

  static void TearDownTestSuite() {
    if (NSS_IsInitialized()) {
      EXPECT_EQ(NSS_Shutdown(), SECSuccess) << "a certificate or key is still referenced";
    }
    if (!s_folder.empty()) std::system(("rm -rf " + s_folder).c_str());
  }

  static SECStatus InitNss() { return NSS_InitReadWrite(("sql:" + s_folder).c_str()); }

  void SetUp() override {
    ASSERT_TRUE(NSS_IsInitialized());
    qz::PreferenceManager::Get()->Clear();
  }
  void TearDown() override {
    SSLManager::Get().Shutdown();
    qz::PreferenceManager::Get()->Clear();
  }

  // Replaces the settings of "Velmor/Security/SSL" and forgets what the
  // manager loaded from the earlier ones.
  static void Use(const Settings& settings) {
    SSLManager::Get().Shutdown();
    std::string body;
    for (const auto& [key, value] : settings) {
      body += "<preference name=\"Velmor/Security/SSL/" + key + "\" value=\"" + value + "\"/>";
    }
    qz::PreferenceManager* store = qz::PreferenceManager::Get();
    store->Clear();
    store->Register(new qz::PreferenceProvider_String(
        "<preferences xmlns='http://www.velmor.com/preference/2004/05'>" + body + "</preferences>", "ssl test"));
    store->Apply();
  }

  // One connection over loopback: the server side on a thread of its own.
  // True when both handshakes succeed and a request and its answer pass.
  static bool Exchange() {
    PRFileDesc* listener = PR_NewTCPSocket();
    PRNetAddr address;
    PR_InitializeNetAddr(PR_IpAddrLoopback, 0, &address);
    if (listener == nullptr || PR_Bind(listener, &address) != PR_SUCCESS || PR_Listen(listener, 1) != PR_SUCCESS ||
        PR_GetSockName(listener, &address) != PR_SUCCESS) {
      ADD_FAILURE() << "cannot listen on loopback";
      if (listener) PR_Close(listener);
      return false;
    }

    bool served = false;
    std::thread server([listener, &served] {
      PRNetAddr peer;
      PRFileDesc* accepted = PR_Accept(listener, &peer, kTimeout);
      if (accepted == nullptr) return;
      PRFileDesc* ssl = SSLManager::Get().GetServerSocket(accepted);
      if (ssl == nullptr) return;
      served = SSL_ForceHandshakeWithTimeout(ssl, kTimeout) == SECSuccess && ReceiveExactly(ssl, "ping") &&
               SendAll(ssl, "pong");
      PR_Close(ssl);
    });

    bool answered = false;
    PRFileDesc* client = SSLManager::Get().GetClientSocket("localhost");
    if (client != nullptr) {
      answered = PR_Connect(client, &address, kTimeout) == PR_SUCCESS &&
                 SSL_ForceHandshakeWithTimeout(client, kTimeout) == SECSuccess && SendAll(client, "ping") &&
                 ReceiveExactly(client, "pong");
      PR_Close(client);
    } else {
      // Let the server's accept end.
      PRFileDesc* plain = PR_NewTCPSocket();
      PR_Connect(plain, &address, kTimeout);
      PR_Close(plain);
    }
    server.join();
    PR_Close(listener);
    return answered && served;
  }

  static std::string s_folder;
};

std::string SSLManagerTest::s_folder;

TEST_F(SSLManagerTest, ClientSettingsBecomeSocketOptions) {
  struct Case {
    const char* protocols;
    const char* ciphers;
    std::set<int> enabled;  // empty: NSS's defaults stay
    std::vector<std::pair<std::string, std::string>> reports;
  };
  const Case cases[] = {
      {"", "", {}, {}},
      {"TLS", "RSA_AES_128_SHA, rc4_128", {0x002F}, {{kUnsupportedCipher, "rc4_128"}}},
      {"",
       " rsa_aes_256_sha,bogus ,, dhe_rsa_aes_128_sha,rsa_aes_256_sha",
       {0x0035, 0x0033},
       {{kUnknownCipher, "bogus"}}},
      {"tls",
       "rsa_null_md5,RSA_RC4_128_SHA,rsa_des_sha,fortezza_null_sha,rsa_rc2_40_md5,rsa_des_ede3_sha",
       {0x000A},
       {{kInsecureCipher, "rsa_null_md5"},
        {kInsecureCipher, "RSA_RC4_128_SHA"},
        {kInsecureCipher, "rsa_des_sha"},
        {kInsecureCipher, "fortezza_null_sha"},
        {kInsecureCipher, "rsa_rc2_40_md5"}}},
      {"ssl3, tls", "", {}, {{kInsecureProtocol, "ssl3"}}},
      {"SSL2,SSL4,TLS",
       "rc2_128",
       {},
       {{kInsecureProtocol, "SSL2"}, {kUnknownProtocol, "SSL4"}, {kUnsupportedCipher, "rc2_128"}}},
  };
  qz_test::QuietStderr quiet;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.protocols) + " / " + c.ciphers);
    Use({{"UseProtocol", c.protocols}, {"UseEncryption", c.ciphers}});
    SSLManager::Get().Initialize();  // SSL off: the client settings load on first use
    qz::LogMessagesCollector collector(qz::LogMessageLevel::Warning);
    PRFileDesc* socket = SSLManager::Get().GetClientSocket("localhost");
    ASSERT_NE(socket, nullptr);
    EXPECT_EQ(Reports(collector), c.reports);

    SSLVersionRange range{};
    ASSERT_EQ(SSL_VersionRangeGet(socket, &range), SECSuccess);
    EXPECT_EQ(range.min, SSL_LIBRARY_VERSION_TLS_1_2);
    EXPECT_EQ(range.max, SSL_LIBRARY_VERSION_TLS_1_3);
    for (PRUint16 i = 0; i < SSL_GetNumImplementedCiphers(); ++i) {
      const PRUint16 suite = SSL_ImplementedCiphers[i];
      PRBool on = PR_FALSE;
      PRBool byDefault = PR_FALSE;
      ASSERT_EQ(SSL_CipherPrefGet(socket, suite, &on), SECSuccess);
      ASSERT_EQ(SSL_CipherPrefGetDefault(suite, &byDefault), SECSuccess);
      // A list picks the TLS 1.2 suites only; TLS 1.3 ones keep their defaults.
      const bool listed = !c.enabled.empty() && (suite & 0xFF00) != 0x1300;
      const bool expected = listed ? c.enabled.count(suite) > 0 : byDefault != PR_FALSE;
      EXPECT_EQ(on != PR_FALSE, expected) << std::hex << suite;
    }
    PR_Close(socket);
  }
}

TEST_F(SSLManagerTest, ServerSettingsRefuseTheSameWeakChoices) {
  Use({{"EnableSSL", "true"},
       {"ServerCertificate", "trusted-server"},
       {"AcceptProtocol", "SSL3,TLS"},
       {"AcceptEncryption", "rsa_rc4_128_md5,rsa_aes_128_sha"}});
  qz_test::QuietStderr quiet;
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Warning);
  SSLManager::Get().Initialize();
  const std::vector<std::pair<std::string, std::string>> expected = {{kInsecureProtocol, "SSL3"},
                                                                     {kInsecureCipher, "rsa_rc4_128_md5"}};
  EXPECT_EQ(Reports(collector), expected);
  // The one suite left is still one both ends can use.
  EXPECT_TRUE(Exchange());
}

TEST_F(SSLManagerTest, DisabledSslStillServesClients) {
  Use({{"EnableSSL", "false"}, {"ServerCertificate", "no-such-certificate"}});
  SSLManager::Get().Initialize();  // loads no certificate, so the bad name does not matter
  EXPECT_FALSE(SSLManager::Get().IsEnableSSL());

  qz_test::QuietStderr quiet;
  PRFileDesc* accepted = PR_NewTCPSocket();
  qz::ExceptionType e = qz_test::Thrown([accepted] { SSLManager::Get().GetServerSocket(accepted); });
  EXPECT_EQ(FirstText(e), "Internal error: SSL server request when SSL is not enabled");
  PR_Close(accepted);  // still the caller's

  EXPECT_EQ(SSLManager::Get().GetClientSocket(""), nullptr);
  PRFileDesc* client = SSLManager::Get().GetClientSocket("localhost");
  EXPECT_NE(client, nullptr);
  if (client) PR_Close(client);
}

TEST_F(SSLManagerTest, MissingCertificatesAreReportedByName) {
  struct Case {
    Settings settings;
    bool viaInitialize;  // else through GetClientSocket
    const char* text;
    const char* name;
  };
  const Case cases[] = {
      {{{"EnableSSL", "true"}, {"ServerCertificate", "no-such-server"}},
       true,
       "Could not locate server certificate.",
       "no-such-server"},
      {{{"EnableSSL", "true"}, {"ClientCertificate", "CN=nobody"}}, true, "Could not locate client certificate",
       "CN=nobody"},
      {{{"ClientCertificate", "no-such-client"}}, false, "Could not locate client certificate", "no-such-client"},
  };
  qz_test::QuietStderr quiet;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Use(c.settings);
    if (!c.viaInitialize) SSLManager::Get().Initialize();
    auto call = [&c] {
      if (c.viaInitialize) {
        SSLManager::Get().Initialize();
      } else {
        SSLManager::Get().GetClientSocket("localhost");
      }
    };
    qz::ExceptionType e = qz_test::Thrown(call);
    EXPECT_EQ(FirstText(e), c.text);
    EXPECT_EQ(FirstValue(e, "Name"), c.name);
    EXPECT_NE(FirstValue(e, "Reason"), "<missing>");
    // Nothing was marked loaded: the next use tries, and fails, again.
    EXPECT_EQ(FirstText(qz_test::Thrown(call)), c.text);
  }
}

TEST_F(SSLManagerTest, UnimplementedSuiteFailsTheSocket) {
  Use({{"UseEncryption", "rsa_fips_des_ede3_sha"}});
  SSLManager::Get().Initialize();
  qz_test::QuietStderr quiet;
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Error);
  EXPECT_EQ(SSLManager::Get().GetClientSocket("localhost"), nullptr);
  ASSERT_FALSE(collector.GetLogMessages()->empty());
  EXPECT_EQ(TextOf(collector.GetLogMessages()->back()), "Could not enable cipher");
  EXPECT_NE(ValueOf(collector.GetLogMessages()->back(), "Reason"), "<missing>");
}

TEST_F(SSLManagerTest, HandshakesFollowTheAuthenticationSettings) {
  struct Case {
    const char* what;
    Settings settings;
    bool connects;
    bool badCertificate;  // the client reports "Bad certificate"
  };
  const Case cases[] = {
      {"trusted server, checked by default", {{"ServerCertificate", "trusted-server"}}, true, false},
      {"certificate found by subject name", {{"ServerCertificate", "CN=localhost"}}, true, false},
      {"untrusted server, checked by default", {{"ServerCertificate", "untrusted-server"}}, false, true},
      {"untrusted server, check switched off",
       {{"ServerCertificate", "untrusted-server"}, {"ServerAuthenticate", "false"}},
       true,
       false},
      {"client certificate required, none loaded",
       {{"ServerCertificate", "trusted-server"}, {"ClientAuthenticate", "true"}},
       false,
       false},
      {"client certificate required and presented",
       {{"ServerCertificate", "trusted-server"}, {"ClientAuthenticate", "true"}, {"ClientCertificate", "client"}},
       true,
       false},
  };
  qz_test::QuietStderr quiet;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Settings settings = c.settings;
    settings["EnableSSL"] = "true";
    Use(settings);
    SSLManager::Get().Initialize();
    ASSERT_TRUE(SSLManager::Get().IsEnableSSL());
    qz::LogMessagesCollector collector(qz::LogMessageLevel::Warning);
    EXPECT_EQ(Exchange(), c.connects);
    bool badCertificate = false;
    for (const qz::LogMessage& message : *collector.GetLogMessages()) {
      if (TextOf(message) == "Bad certificate") badCertificate = ValueOf(message, "Reason") != "<missing>";
    }
    EXPECT_EQ(badCertificate, c.badCertificate);
  }
}

// Both ends through one TCP transport, SSL asked for by the parameters.
TEST_F(SSLManagerTest, TheTcpTransportSpeaksSslOnBothSidesAndChecksTheServersName) {
  struct Case {
    const char* what;
    const char* serverCertificate;
    const char* host;  // what the client connects to
    bool clientCertificateRequired;
    bool talks;
    bool badCertificate;  // logged by the client
  };
  const Case cases[] = {
      {"the certificate names the host", "trusted-server", "localhost", false, true, false},
      {"the certificate names another host", "trusted-server", "127.0.0.1", false, false, true},
      {"the issuer is unknown", "untrusted-server", "localhost", false, false, true},
      {"a client certificate is required and none given", "trusted-server", "localhost", true, false, false},
  };
  std::signal(SIGPIPE, SIG_IGN);
  qz_test::QuietStderr quiet;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Use({{"EnableSSL", "true"},
         {"ServerCertificate", c.serverCertificate},
         {"ClientAuthenticate", c.clientCertificateRequired ? "true" : "false"}});
    SSLManager::Get().Initialize();
    qz::Ptr<qzi::NetBase_TCP4> transport(new qzi::NetBase_TCP4());
    ASSERT_TRUE(transport->IsEventThread());
    qz::LogMessagesCollector collector(qz::LogMessageLevel::Warning);
    {
      qz_test::Listener server(*transport, true);
      qz::Ptr<qz::IPV4_ListenParameters> listen(new qz::IPV4_ListenParameters());
      listen->useSSL = true;
      transport->Listen(&server, new qz::IPV4_Address(0x7F000001, 0), listen);
      qz::Ptr<qz::IPV4_Address> address = transport->GetListenAddress(&server);
      ASSERT_TRUE(address);

      qz_test::Listener client(*transport);
      qz::Ptr<qz::IPV4_ConnectParameters> connect(new qz::IPV4_ConnectParameters());
      connect->useSSL = true;
      transport->Connect(&client, new qz::IPV4_Address(c.host, address->GetPort()), connect);
      const int64_t end = qz::QZ_Now() + 10000000;
      bool said = false;
      auto done = [&] {
        if (client.readers.empty()) return false;
        qz_test::Reader& reader = client.Last();
        if (!said) {
          reader.connection->Send(qz_test::Bytes("ping"));
          said = true;
        }
        return reader.received == "ping" || !reader.reports.empty();
      };
      while (!done() && qz::QZ_Now() < end) transport->ConsumeEvents();
      ASSERT_FALSE(client.readers.empty());
      EXPECT_EQ(client.Last().received == "ping", c.talks);
      EXPECT_EQ(client.Last().reports.empty(), c.talks);
      EXPECT_TRUE(client.failures.empty());
      EXPECT_TRUE(server.failures.empty());
    }
    transport->Shutdown();
    transport.Reset();
    bool badCertificate = false;
    for (const qz::LogMessage& message : *collector.GetLogMessages()) {
      badCertificate |= TextOf(message) == "Bad certificate";
    }
    EXPECT_EQ(badCertificate, c.badCertificate);
  }
}

TEST_F(SSLManagerTest, ShutdownReleasesEveryReferenceSoNssCanClose) {
  Use({{"EnableSSL", "true"},
       {"ServerCertificate", "trusted-server"},
       {"ClientAuthenticate", "true"},
       {"ClientCertificate", "client"}});
  SSLManager::Get().Initialize();
  ASSERT_TRUE(Exchange());

  SSLManager::Get().Shutdown();
  EXPECT_FALSE(SSLManager::Get().IsEnableSSL());
  {
    qz_test::QuietStderr quiet;
    EXPECT_EQ(FirstText(qz_test::Thrown([] { SSLManager::Get().GetClientSocket("localhost"); })),
              "The SSL manager is shut down; no SSL socket can be made before it is initialised again");
  }
  EXPECT_EQ(NSS_Shutdown(), SECSuccess);
  ASSERT_EQ(InitNss(), SECSuccess);

  // Everything loads again on the next start.
  SSLManager::Get().Initialize();
  EXPECT_TRUE(Exchange());
}

}  // namespace
