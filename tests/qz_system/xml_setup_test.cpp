#include "qz_system/qz_xml_setup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlmemory.h>

#include <clocale>
#include <map>
#include <string>
#include <thread>

#include "qz_malloc/qz_malloc.h"
#include "qz_system/qz_exception.h"
#include "qz_system/qz_log_message.h"

namespace {

using testing::HasSubstr;
using testing::Not;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

std::map<std::string, std::string> ValuesOf(const xmlError& error) {
  qz::LogMessage message;
  qz::AddXmlErrorValues(message, &error);
  std::map<std::string, std::string> values;
  for (const auto& [name, value] : message.GetValues()) values[name] = value.str();
  return values;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(XmlSetup, LibraryAllocatesFromTheSharedAllocator) {
  xmlFreeFunc freeFunction = nullptr;
  xmlMallocFunc mallocFunction = nullptr;
  xmlReallocFunc reallocFunction = nullptr;
  xmlStrdupFunc strdupFunction = nullptr;
  ASSERT_EQ(xmlMemGet(&freeFunction, &mallocFunction, &reallocFunction, &strdupFunction), 0);
  EXPECT_EQ(freeFunction, &QZMemoryFuncFree);
  EXPECT_EQ(mallocFunction, &QZMemoryFuncMalloc);
  EXPECT_EQ(reallocFunction, &QZMemoryFuncRealloc);
  EXPECT_EQ(strdupFunction, &QZMemoryFuncStrdup);

  // A document's strings come from the shared heap, so other code may free them
  // with the shared allocator's free.
  xmlDocPtr document = xmlReadMemory("<a>text</a>", 11, nullptr, nullptr, 0);
  ASSERT_NE(document, nullptr);
  xmlChar* content = xmlNodeGetContent(xmlDocGetRootElement(document));
  EXPECT_GE(QZMemoryFuncAllocSize(content), 5u);
  QZMemoryFuncFree(content);
  xmlFreeDoc(document);
}

TEST(XmlSetup, HandlersAndLineNumbersOnThisThreadAndOnLaterThreads) {
  const auto check = [] {
    EXPECT_EQ(xmlGenericError, &qz::XmlErrorHandler);
    EXPECT_EQ(xmlStructuredError, &qz::XmlStructuredErrorHandler);
    EXPECT_EQ(xmlLineNumbersDefaultValue, 1);
  };
  check();
  std::thread(check).join();
}

// A parse error is logged with its position wherever the parse runs; the
// file name comes with its URL escapes undone.
TEST(XmlSetup, MalformedDocumentIsLoggedOnEveryThread) {
  const auto parse = [] {
    const char text[] = "<a>\n  <b></a>";
    xmlDocPtr document = xmlReadMemory(text, sizeof text - 1, "dir/a%20b.xml", nullptr, 0);
    EXPECT_EQ(document, nullptr);
    xmlFreeDoc(document);
  };
  CaptureStderr();
  parse();
  std::thread(parse).join();
  const std::string log = GetCapturedStderr();
  EXPECT_GE(Count(log, "libxml2 error"), 2u) << log;
  EXPECT_EQ(Count(log, "domain='parser'"), Count(log, "libxml2 error")) << log;
  EXPECT_THAT(log, HasSubstr("level='fatal'"));
  EXPECT_THAT(log, HasSubstr("level-code='3'"));
  EXPECT_THAT(log, HasSubstr("file='dir/a b.xml'"));
  EXPECT_THAT(log, HasSubstr("line='2'"));
  EXPECT_THAT(log, Not(HasSubstr("column='0'")));
}

TEST(XmlErrorValues, TenValuesByField) {
  xmlNodePtr element = xmlNewNode(nullptr, BAD_CAST "item");
  xmlAttrPtr attribute = xmlNewProp(element, BAD_CAST "id", BAD_CAST "7");
  xmlNodePtr text = xmlNewText(BAD_CAST "words");

  struct Case {
    const char* what;
    int domain;
    int level;
    const char* message;
    const char* file;
    void* node;
    std::map<std::string, std::string> expected;
  };
  const Case cases[] = {
      {"parser error on an element", 1, 3, "bad\n", "a%20b.xml", element,
       {{"message", "bad\n"}, {"domain-code", "1"}, {"domain", "parser"}, {"level-code", "3"}, {"level", "fatal"},
        {"file", "a b.xml"}, {"element", "item"}}},
      {"tree domain has no name, plus sign in file", 2, 1, "m", "a+b.xml", nullptr,
       {{"domain-code", "2"}, {"domain", ""}, {"level", "warning"}, {"file", "a b.xml"}, {"element", ""}}},
      // Only levels libxml2 produces: another value is no xmlErrorLevel.
      {"validity error on an attribute, no message or file", 23, 2, nullptr, nullptr, attribute,
       {{"message", ""}, {"domain", "validity"}, {"level-code", "2"}, {"level", "error"}, {"file", ""}, {"element", ""}}},
      {"domain past the table", 24, 2, "m", nullptr, text,
       {{"domain-code", "24"}, {"domain", ""}, {"level", "error"}, {"element", ""}}},
      {"negative numbers", -1, 0, "m", nullptr, nullptr, {{"domain-code", "-1"}, {"domain", ""}, {"level", "none"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    xmlError error{};
    error.domain = c.domain;
    error.code = 76;
    error.level = static_cast<xmlErrorLevel>(c.level);
    error.message = const_cast<char*>(c.message);
    error.file = const_cast<char*>(c.file);
    error.line = 12;
    error.int2 = 34;
    error.node = c.node;
    const auto values = ValuesOf(error);
    EXPECT_EQ(values.size(), 10u);
    EXPECT_EQ(values.at("error-code"), "76");
    EXPECT_EQ(values.at("line"), "12");
    EXPECT_EQ(values.at("column"), "34");
    for (const auto& [name, value] : c.expected) EXPECT_EQ(values.at(name), value) << name;
  }
  xmlFreeNode(text);
  xmlFreeNode(element);
}

TEST(XmlErrorValues, NullErrorOrCodeZeroAddsNothingAndLogsNothing) {
  xmlError error{};
  error.domain = 1;
  error.level = XML_ERR_FATAL;
  EXPECT_TRUE(ValuesOf(error).empty());
  qz::LogMessage message;
  qz::AddXmlErrorValues(message, nullptr);
  EXPECT_TRUE(message.GetValues().empty());

  CaptureStderr();
  qz::XmlStructuredErrorHandler(nullptr, &error);
  qz::XmlStructuredErrorHandler(nullptr, nullptr);
  EXPECT_EQ(GetCapturedStderr(), "");
}

// A malformed escape in the file name fails the values; the handler, called
// from inside libxml2, drops its message instead of letting the failure out.
TEST(XmlErrorValues, BadEscapeInFileNameThrowsButNotFromTheHandler) {
  xmlError error{};
  error.domain = 1;
  error.code = 5;
  error.level = XML_ERR_ERROR;
  error.file = const_cast<char*>("50%.xml");
  EXPECT_THROW(ValuesOf(error), qz::ExceptionType);

  CaptureStderr();
  EXPECT_NO_THROW(qz::XmlStructuredErrorHandler(nullptr, &error));
  const std::string log = GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("invalid url encoding"));
  EXPECT_THAT(log, Not(HasSubstr("libxml2 error")));
}

TEST(XmlErrorNames, DomainsAndLevels) {
  const std::map<long, std::string> domains = {{0, ""},         {1, "parser"},   {2, ""},      {3, "namespace"},
                                               {8, "i/o"},      {9, ""},         {10, ""},     {11, "xinclude"},
                                               {14, "regexp"},  {15, ""},        {16, "schemas parser"},
                                               {19, "relax-ng validity"},        {22, "xslt"}, {23, "validity"},
                                               {24, ""},        {-1, ""}};
  for (const auto& [number, name] : domains) EXPECT_EQ(qz::XmlErrorDomainName(number), name) << number;
  const std::map<long, std::string> levels = {{-1, ""}, {0, "none"}, {1, "warning"}, {2, "error"}, {3, "fatal"}, {4, ""}};
  for (const auto& [number, name] : levels) EXPECT_EQ(qz::XmlErrorLevelName(number), name) << number;
}

TEST(XmlGenericErrors, LongTextIsCutTo1023Characters) {
  const std::string text(2000, 'x');
  CaptureStderr();
  qz::XmlErrorHandler(nullptr, "%s", text.c_str());
  const std::string log = GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("libxml2 error"));
  EXPECT_THAT(log, HasSubstr("message='" + std::string(1023, 'x') + "'"));
  EXPECT_EQ(Count(log, "libxml2 error"), 1u);
}

TEST(XmlGenericErrors, NumbersIgnoreTheProgramsLocale) {
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  if (std::setlocale(LC_ALL, "de_DE.utf8") == nullptr) GTEST_SKIP() << "no German locale installed";
  CaptureStderr();
  qz::XmlErrorHandler(nullptr, "value %.1f of %d\n", 1.5, 1000);
  const std::string log = GetCapturedStderr();
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_THAT(log, HasSubstr("message='value 1.5 of 1000\n'"));
}

}  // namespace
