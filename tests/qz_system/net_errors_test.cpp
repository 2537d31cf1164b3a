#include <gtest/gtest.h>
#include <prerror.h>

#include <string>

#include "qz_system/qz_net_errors.h"
#include "qz_system/qz_os.h"

namespace {

using qz::NsprErrorMap;

const NsprErrorMap& Map() { return NsprErrorMap::Get(); }

bool HasText(int code) { return Map().GetErrorText(code).rfind("Error code: ", 0) != 0; }

TEST(NsprErrorMapTest, ExistsWhileTheStaticObjectsDo) {
  ASSERT_NE(NsprErrorMap::Find(), nullptr);
  EXPECT_EQ(NsprErrorMap::Find(), &NsprErrorMap::Get());
}

TEST(NsprErrorMapTest, TextsOfTheThreeLibraries) {
  const std::pair<int, const char*> cases[] = {
      {-6000, "Memory allocation attempt failed"},
      {-5990, "I/O operation timed out"},
      {-5981, "Connection refused by peer"},
      {-5961, "TCP connection reset by peer"},
      {-5960, "Unused"},
      {-5942, "Directory is full.  No additional filenames may be added"},
      {-5925, "Placeholder for the end of the list"},
      {-8192, "An I/O error occurred during security authorization."},
      {-8191, "security library failure."},
      {-8181, "Peer's Certificate has expired."},
      {-8179, "Peer's Certificate issuer is not recognized."},
      {-8048, "Invalid OCSP signing certificate in OCSP response."},
      {-12288, "Unable to communicate securely.  Peer does not support high-grade encryption."},
      {-12276,
       "Unable to communicate securely with peer: requested domain name does not match the server's certificate."},
      {-12186, "Peer does not permit renegotiation of SSL security parameters."},
      // Outside the table: the fallback, minus sign included.
      {-12283, "Error code: -12283"},
      {-12278, "Error code: -12278"},
      {-12275, "Error code: -12275"},
      {-12185, "Error code: -12185"},
      {-8047, "Error code: -8047"},
      {-6001, "Error code: -6001"},
      {-5924, "Error code: -5924"},
      {0, "Error code: 0"},
      {42, "Error code: 42"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(Map().GetErrorText(code), text) << code;
}

TEST(NsprErrorMapTest, EveryCodeOfTheThreeRangesHasItsText) {
  int count = 0;
  for (int code = -6000; code <= -5925; ++code) EXPECT_TRUE(HasText(code)) << code;
  for (int code = -8192; code <= -8048; ++code) EXPECT_TRUE(HasText(code)) << code;
  for (int code = -12288; code <= -12186; ++code) {
    if (code != -12283 && code != -12278 && code != -12275) {
      EXPECT_TRUE(HasText(code)) << code;
    }
  }
  for (int code = -13000; code <= 0; ++code) count += HasText(code) ? 1 : 0;
  EXPECT_EQ(count, 321);
}

TEST(NsprErrorMapTest, SslErrorsAreTheTwoBlocksOfAThousand) {
  const std::pair<int, bool> cases[] = {
      {-8192, true},  {-8000, true},   {-7193, true},   {-7192, false}, {-8193, false},
      {-12288, true}, {-12185, true},  {-11289, true},  {-11288, false}, {-12289, false},
      {-6000, false}, {-5961, false},  {0, false},      {8192, false},
  };
  for (const auto& [code, ssl] : cases) EXPECT_EQ(Map().IsSslError(code), ssl) << code;
}

// The "Reason" of every network message comes from the map.
TEST(NsprErrorMapTest, NsprErrorTextUsesTheMap) {
  const std::pair<int, const char*> cases[] = {
      {-12276,
       "Unable to communicate securely with peer: requested domain name does not match the server's certificate. "
       "(-12276,5)"},
      {-8179, "Peer's Certificate issuer is not recognized. (-8179,5)"},
      {-1234, "Error code: -1234 (-1234,5)"},
  };
  for (const auto& [code, text] : cases) {
    PR_SetError(code, 5);
    EXPECT_EQ(qz::GetNsprErrorText(), text);
  }
  PR_SetError(0, 0);
}

}  // namespace
