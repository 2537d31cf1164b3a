#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <thread>
#include <vector>

#include "qz_malloc_build_info.h"
#include "qz_messages_build_info.h"
#include "qz_system_build_info.h"

namespace {

// The eight build functions of one library.
struct BuildInfo {
  const char* library;
  int (*version)();
  const char* (*versionString)();
  const char* (*fullVersionString)();
  const char* (*label)();
  const char* (*id)();
  const char* (*date)();
  const char* (*user)();
  const char* (*module)();
  const char* expectedModule;
};

#define QZ_BUILD_INFO(name)                                                                                  \
  BuildInfo {                                                                                                \
    "qz_" #name "_lib", &qz_##name##_get_build_version, &qz_##name##_get_build_version_string,                \
        &qz_##name##_get_full_build_version_string, &qz_##name##_get_build_label, &qz_##name##_get_build_id, \
        &qz_##name##_get_build_date, &qz_##name##_get_build_user, &qz_##name##_get_build_module, "qz_" #name \
  }

const BuildInfo kLibraries[] = {QZ_BUILD_INFO(system), QZ_BUILD_INFO(malloc), QZ_BUILD_INFO(messages)};

#undef QZ_BUILD_INFO

void PrintTo(const BuildInfo& info, std::ostream* os) { *os << info.library; }

bool AllDigits(const std::string& s) {
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// The compiler part of the label, as the compiler building this test sees itself.
std::string ThisCompiler() {
#if defined(__clang__)
  return "clang" + std::to_string(__clang_major__);
#elif defined(__GNUC__)
  return "gcc" + std::to_string(__GNUC__);
#else
  return "";
#endif
}

class BuildInformation : public testing::TestWithParam<BuildInfo> {};

TEST_P(BuildInformation, VersionAndModule) {
  const BuildInfo& b = GetParam();
  EXPECT_EQ(b.version(), 85);
  EXPECT_STREQ(b.versionString(), "1.0.0");
  EXPECT_STREQ(b.module(), b.expectedModule);
}

TEST_P(BuildInformation, DateIsFourteenDigitsOfAValidMoment) {
  const std::string date = GetParam().date();
  ASSERT_EQ(date.size(), 14u) << date;
  ASSERT_TRUE(AllDigits(date)) << date;
  const int month = std::stoi(date.substr(4, 2)), day = std::stoi(date.substr(6, 2));
  const int hour = std::stoi(date.substr(8, 2)), minute = std::stoi(date.substr(10, 2));
  const int second = std::stoi(date.substr(12, 2));
  EXPECT_GE(std::stoi(date.substr(0, 4)), 2000);
  EXPECT_TRUE(month >= 1 && month <= 12) << date;
  EXPECT_TRUE(day >= 1 && day <= 31) << date;
  EXPECT_LT(hour, 24) << date;
  EXPECT_LT(minute, 60) << date;
  EXPECT_LT(second, 61) << date;
}

TEST_P(BuildInformation, IdIsTheBuildDayAndItsNumber) {
  const BuildInfo& b = GetParam();
  const std::string id = b.id();
  EXPECT_EQ(id, std::string(b.date()).substr(0, 8) + ".1");
}

TEST_P(BuildInformation, FullVersionIsVersionAndIdInParentheses) {
  const BuildInfo& b = GetParam();
  EXPECT_EQ(std::string(b.fullVersionString()), std::string(b.versionString()) + " (" + b.id() + ")");
}

TEST_P(BuildInformation, LabelNamesPlatformCompilerAndFlavour) {
  const BuildInfo& b = GetParam();
  const std::string label = b.label();
  // <os>-<cpu>_<compiler><major>.<flavour>
  const auto dash = label.find('-');
  const auto dot = label.rfind('.');
  const auto underscore = label.rfind('_', dot);
  ASSERT_TRUE(dash != std::string::npos && dot != std::string::npos && underscore != std::string::npos &&
              dash < underscore && underscore < dot)
      << label;
  const std::string m[] = {label, label.substr(0, dash), label.substr(dash + 1, underscore - dash - 1),
                           label.substr(underscore + 1, dot - underscore - 1), label.substr(dot + 1)};
#if defined(__linux__)
  EXPECT_EQ(m[1], "linux");
#endif
#if defined(__x86_64__)
  EXPECT_EQ(m[2], "amd64");
#elif defined(__aarch64__)
  EXPECT_EQ(m[2], "arm64");
#endif
  EXPECT_EQ(m[3], ThisCompiler());
  const std::string flavour = m[4];
  EXPECT_TRUE(flavour == "release" || flavour == "debug" || flavour == "relwithdebinfo" || flavour == "minsizerel")
      << flavour;
  if (flavour == "release") {
    EXPECT_STREQ(b.user(), "") << "release builds name no user";
  }
}

INSTANTIATE_TEST_SUITE_P(Libraries, BuildInformation, testing::ValuesIn(kLibraries),
                         [](const testing::TestParamInfo<BuildInfo>& info) {
                           return std::string(info.param.expectedModule);
                         });

TEST(BuildInformation, LibrariesOfOneBuildAgreeOnAllButTheModule) {
  const BuildInfo& first = kLibraries[0];
  for (const BuildInfo& b : kLibraries) {
    SCOPED_TRACE(b.library);
    EXPECT_EQ(b.version(), first.version());
    EXPECT_STREQ(b.versionString(), first.versionString());
    EXPECT_STREQ(b.fullVersionString(), first.fullVersionString());
    EXPECT_STREQ(b.label(), first.label());
    EXPECT_STREQ(b.id(), first.id());
    EXPECT_STREQ(b.date(), first.date());
    EXPECT_STREQ(b.user(), first.user());
  }
}

TEST(BuildInformation, ValuesAreStaticAndTheSameOnEveryThread) {
  // The strings live in static storage: the same pointer on every call.
  auto snapshot = [] {
    std::vector<const void*> all;
    for (const BuildInfo& b : kLibraries) {
      for (auto fn : {b.versionString, b.fullVersionString, b.label, b.id, b.date, b.user, b.module}) {
        all.push_back(fn());
      }
    }
    return all;
  };
  const std::vector<const void*> here = snapshot();
  EXPECT_EQ(snapshot(), here);
  std::vector<const void*> there;
  std::thread([&] { there = snapshot(); }).join();
  EXPECT_EQ(there, here);
}

}  // namespace
