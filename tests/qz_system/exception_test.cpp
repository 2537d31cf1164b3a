#include "qz_system/qz_exception.h"

#include <gtest/gtest.h>

#include "qz_messages/qz_messages.h"
#include "qz_system/qz_logging.h"

namespace {

// Sites prepared by hand, as a log statement would prepare its own.
struct Sites {
  qz::LogMessageSite open_file;  // catalogue 1101 at Error
  qz::LogMessageSite literal;    // literal text, code 0
  Sites() {
    open_file.Prepare(QZ_GENERIC_CANT_OPEN_FILE, qz::LogMessageLevel::Error, "void f()", "src/a.cpp", 10);
    literal.Prepare("context: {Reason}", qz::LogMessageLevel::Error, "void g()", "src/b.cpp", 20);
  }
};

qz::LogMessage OpenFailed(const Sites& sites, const char* file, const char* reason) {
  qz::LogMessage message(&sites.open_file, nullptr);
  message["Filename"] = file;
  message["Reason"] = reason;
  return message;
}

TEST(ExceptionType, EmptyAndTextOnly) {
  qz::ExceptionType empty;
  EXPECT_STREQ(empty.what(), "");
  EXPECT_EQ(empty.GetErrorCode(), 0u);
  EXPECT_TRUE(empty.GetMessageW().empty());
  EXPECT_TRUE(empty.GetVarValueMap().empty());

  qz::ExceptionType text("Fatal Diagnostic");
  EXPECT_STREQ(text.what(), "Fatal Diagnostic");
  EXPECT_EQ(text.GetErrorCode(), 0u);
  EXPECT_TRUE(text.GetMessageList()->empty());  // created on demand, never null
  EXPECT_STREQ(text.what(), "Fatal Diagnostic");
}

TEST(ExceptionType, MessagesJoinedByLineFeedAndFirstCodeCounts) {
  Sites sites;
  qz::ExceptionType e;
  e.AddMessage(OpenFailed(sites, "a.txt", "denied"));
  qz::LogMessage context(&sites.literal, nullptr);
  context["Reason"] = "while loading";
  e.AddMessage(context);
  EXPECT_STREQ(e.what(),
               "Error Q1101: Can not open file 'a.txt' ('denied').\n"
               "Error: context: while loading");
  EXPECT_EQ(e.GetErrorCode(), 1101u);
  EXPECT_EQ(e.GetVarValueMap().at("Reason"), "while loading");  // the later value wins
  EXPECT_EQ(e.GetVarValueMap().at("Filename"), "a.txt");
}

TEST(ExceptionType, LiteralFirstMessageHasNoCode) {
  Sites sites;
  qz::ExceptionType e;
  qz::LogMessage context(&sites.literal, nullptr);
  e.AddMessage(context);
  e.AddMessage(OpenFailed(sites, "a.txt", "denied"));
  EXPECT_EQ(e.GetErrorCode(), 0u);
}

TEST(ExceptionType, TextIsFixedByTheFirstWhat) {
  Sites sites;
  qz::ExceptionType e(OpenFailed(sites, "one", "r1"));
  std::string first = e.what();
  e.AddMessage(OpenFailed(sites, "two", "r2"));
  EXPECT_EQ(first, e.what());
  EXPECT_EQ(e.GetMessageList()->size(), 2u);
}

TEST(ExceptionType, CopiesShareTheListButNotTheValues) {
  Sites sites;
  qz::ExceptionType original(OpenFailed(sites, "one", "r1"));
  qz::ExceptionType copy(original);
  original.AddMessage(OpenFailed(sites, "two", "r2"));
  EXPECT_EQ(copy.GetMessageList()->size(), 2u);
  EXPECT_EQ(copy.GetVarValueMap().at("Filename"), "one");
  EXPECT_EQ(original.GetVarValueMap().at("Filename"), "two");
  EXPECT_NE(std::string(copy.what()).find("two"), std::string::npos);
}

TEST(ExceptionType, AssignmentAndSelfAssignment) {
  Sites sites;
  qz::ExceptionType a(OpenFailed(sites, "a", "r"));
  qz::ExceptionType b("plain");
  b = a;
  EXPECT_STREQ(b.what(), a.what());
  EXPECT_EQ(b.GetErrorCode(), 1101u);
  qz::ExceptionType& same = a;
  a = same;
  EXPECT_EQ(a.GetErrorCode(), 1101u);
  EXPECT_EQ(a.GetVarValueMap().at("Filename"), "a");
}

TEST(ExceptionType, FromListUsesTheListItself) {
  Sites sites;
  qz::Ptr<qz::LogMessageList> list(new qz::LogMessageList);
  list->push_back(OpenFailed(sites, "x", "y"));
  qz::ExceptionType e{qz::PtrView<qz::LogMessageList>(list)};
  EXPECT_EQ(e.GetMessageList().Get(), list.Get());
  EXPECT_TRUE(e.GetVarValueMap().empty());
  EXPECT_EQ(e.GetErrorCode(), 1101u);
}

TEST(ExceptionType, ThrownByALogSiteCaughtAsStdException) {
  try {
    QZ_LOG_THROW(nullptr, QZ_GENERIC_CANT_READ_FILE, Error) {
      log["Filename"] = "data.bin";
      log["Reason"] = "eof";
    }
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Error Q1102: Can not read from file 'data.bin' ('eof').");
    const auto* ours = dynamic_cast<const qz::ExceptionType*>(&e);
    ASSERT_NE(ours, nullptr);
    EXPECT_EQ(ours->GetErrorCode(), 1102u);
    return;
  }
  FAIL() << "nothing thrown";
}

TEST(ExceptionType, ThrowMoreEnrichesAndRethrowsOnRequest) {
  qz::ExceptionType caught("base");
  QZ_LOG_THROW_MORE(nullptr, "step {Step} failed", Error, caught, false) { log["Step"] = 1; }
  EXPECT_EQ(caught.GetMessageList()->size(), 1u);
  EXPECT_EQ(caught.GetVarValueMap().at("Step"), "1");
  try {
    QZ_LOG_THROW_MORE(nullptr, "step {Step} failed", Error, caught, true) { log["Step"] = 2; }
    FAIL() << "not rethrown";
  } catch (const qz::ExceptionType& again) {
    EXPECT_EQ(again.GetMessageList()->size(), 2u);
    EXPECT_STREQ(again.what(), "Error: step 1 failed\nError: step 2 failed");
  }
}

}  // namespace
