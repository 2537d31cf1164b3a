#include "qz_system/qz_uri_parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "qz_system/qz_exception.h"
#include "common/qz_test_util.h"

namespace {

using qz_test::Thrown;

using qz::UriParser;
using Parts = std::vector<std::string>;

Parts PartsOf(const UriParser& u) {
  auto list = u.GetPathFromRootParts();
  return Parts(list.begin(), list.end());
}

constexpr const char* kRelativeInUri = "Error: Relative path can not be specified in URI";

// One text through the parser: the members it yields (after a failure, the
// members left in place) and its two text forms.
struct ParseCase {
  const char* text;
  const char* scheme;
  const char* host;
  int port;
  const char* root;
  Parts parts;
  const char* local;  // Format_Local; unused when parsing fails
  const char* uri;    // Format_Uri, or kRelativeInUri when that form fails
  const char* error = nullptr;  // what parsing throws, if it does
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << "'" << c.text << "'"; }

class UriParsing : public testing::TestWithParam<ParseCase> {};

TEST_P(UriParsing, MembersAndTextForms) {
  const ParseCase& c = GetParam();
  UriParser u;
  u.SetScheme("old");  // parsing replaces the whole value
  u.SetHostnameAndPort("old:99");
  if (c.error) {
    EXPECT_STREQ(Thrown([&] { u.FromString(c.text); }).what(), c.error);
  } else {
    u.FromString(c.text);
  }
  EXPECT_EQ(u.GetScheme(), c.scheme);
  EXPECT_EQ(u.GetHostname(), c.host);
  EXPECT_EQ(u.GetUriPort(), c.port);
  EXPECT_EQ(u.GetPathRoot(), c.root);
  EXPECT_EQ(PartsOf(u), c.parts);
  if (c.error) return;

  EXPECT_EQ(u.ToString(UriParser::Format_Local), c.local);
  if (c.uri == kRelativeInUri) {
    EXPECT_STREQ(Thrown([&] { u.GetUri(); }).what(), kRelativeInUri);
    return;
  }
  EXPECT_EQ(u.ToString(UriParser::Format_Uri), c.uri);
  EXPECT_EQ(u.GetUri(), c.uri);
  // The URI form parses back to the same value, unless a port has no host to
  // carry it.
  if (c.port == 0 || *c.host != '\0') {
    UriParser again(c.uri);
    EXPECT_EQ(again.Compare(u), 0) << "from '" << c.uri << "'";
  }
}

const ParseCase kParseCases[] = {
    {"C:\\dir\\file.txt", "", "", 0, "C:/", {"dir", "file.txt"}, "C:/dir/file.txt", "file:///C:/dir/file.txt"},
    {"c:", "", "", 0, "c:/", {}, "c:/", "file:///c:/"},
    {"C:\\", "", "", 0, "C:/", {}, "C:/", "file:///C:/"},
    {"C:foo", "", "", 0, "", {"C:foo"}, "C:foo", kRelativeInUri},
    {"C://dir", "", "", 0, "C:/", {"", "dir"}, "C://dir", "file:///C://dir"},
    {"/C:/x", "", "", 0, "C:/", {"x"}, "C:/x", "file:///C:/x"},
    {"1:/x", "", "", 0, "", {"1:", "x"}, "1:/x", kRelativeInUri},  // a drive is a letter
    {"\\\\server\\share\\x", "", "", 0, "//server/", {"share", "x"}, "//server/share/x", "file://///server/share/x"},
    {"\\\\server\\", "", "", 0, "//server/", {}, "//server/", "file://///server/"},
    {"//C:/x", "", "", 0, "//C:/", {"x"}, "//C:/x", "file://///C:/x"},
    {"/", "", "", 0, "/", {}, "/", "file:///"},
    {"\\/\\", "", "", 0, "/", {}, "/", "file:///"},
    {"///x", "", "", 0, "/", {"x"}, "/x", "file:///x"},
    {"/usr/x", "", "", 0, "/", {"usr", "x"}, "/usr/x", "file:///usr/x"},
    {"/a/", "", "", 0, "/", {"a", ""}, "/a/", "file:///a/"},
    {"", "", "", 0, "", {}, "", kRelativeInUri},
    {"a/b/", "", "", 0, "", {"a", "b", ""}, "a/b/", kRelativeInUri},
    {"a\\b", "", "", 0, "", {"a", "b"}, "a/b", kRelativeInUri},
    {"abc://host:8080/a/b?x=1", "abc", "host", 8080, "/", {"a", "b?x=1"}, "abc://host:8080/a/b?x=1",
     "abc://host:8080/a/b?x=1"},
    {"abc://host", "abc", "host", 0, "/", {}, "abc://host/", "abc://host/"},
    {"abc://host/", "abc", "host", 0, "/", {}, "abc://host/", "abc://host/"},
    {"abc://host//x", "abc", "host", 0, "/", {"", "x"}, "abc://host//x", "abc://host//x"},
    {"abc://Ho\\st/a\\b", "abc", "Ho\\st", 0, "/", {"a", "b"}, "abc://Ho\\st/a/b", "abc://Ho\\st/a/b"},
    {"abc://h/C:/x", "abc", "h", 0, "C:/", {"x"}, "abc://h/C:/x", "abc://h/C:/x"},
    {"abc://h/%20#f", "abc", "h", 0, "/", {"%20#f"}, "abc://h/%20#f", "abc://h/%20#f"},
    {"file:///C:/x", "file", "", 0, "C:/", {"x"}, "C:/x", "file:///C:/x"},
    {"file:///tmp/x", "file", "", 0, "/", {"tmp", "x"}, "/tmp/x", "file:///tmp/x"},
    {"file://srv/tmp/x", "file", "srv", 0, "/", {"tmp", "x"}, "/tmp/x", "file://srv/tmp/x"},
    {"FILE:///C:/x", "FILE", "", 0, "C:/", {"x"}, "FILE:///C:/x", "FILE:///C:/x"},
    {"file:/x", "", "", 0, "", {"file:", "x"}, "file:/x", kRelativeInUri},
    {"mailto:x", "", "", 0, "", {"mailto:x"}, "mailto:x", kRelativeInUri},
    {"x://h/y", "", "", 0, "x:/", {"", "h", "y"}, "x://h/y", "file:///x://h/y"},
    {"abc://:8080/x", "abc", "", 8080, "/", {"x"}, "abc:///x", "abc:///x"},
    {"abc://h:0/x", "abc", "h", 0, "/", {"x"}, "abc://h/x", "abc://h/x"},
    // Failures: the members parsed so far stay.
    {"file://C:/x", "file", "", 0, "", {}, nullptr, nullptr, "Error: Invalid hostname:port format 'C:'"},
    {"abc://h:/x", "abc", "", 0, "", {}, nullptr, nullptr, "Error: Invalid hostname:port format 'h:'"},
    {"abc://h:+80/x", "abc", "h", 80, "", {}, nullptr, nullptr, "Error: Invalid hostname:port format in 'h:+80'"},
    {"abc://h: 80/x", "abc", "h", 80, "", {}, nullptr, nullptr, "Error: Invalid hostname:port format in 'h: 80'"},
    {"abc://h:-1/x", "abc", "", 0, "", {}, nullptr, nullptr, "Error: Port '-1' can not be less than zero."},
    {"abc://h:80a/x", "abc", "", 0, "", {}, nullptr, nullptr,
     "Error: The value '80a' is not expected for type 'int32'"},
    {"abc://h:99999999999/x", "abc", "", 0, "", {}, nullptr, nullptr,
     "Error: The value '99999999999' is not expected for type 'int32'"},
};

INSTANTIATE_TEST_SUITE_P(Table, UriParsing, testing::ValuesIn(kParseCases));

TEST(UriParser, ParsedFailuresCarryTheirNamedValues) {
  qz::ExceptionType port = Thrown([] { UriParser("abc://h:-1/x"); });
  EXPECT_EQ(port.GetVarValueMap().at("Port"), "-1");
  qz::ExceptionType format = Thrown([] { UriParser("abc://h:+80/x"); });
  EXPECT_EQ(format.GetVarValueMap().at("HostnamePort"), "h:+80");
  qz::ExceptionType number = Thrown([] { UriParser("abc://h:80a/x"); });
  EXPECT_EQ(number.GetVarValueMap().at("Type"), "int32");
  EXPECT_EQ(number.GetVarValueMap().at("Value"), "80a");
}

TEST(UriParser, SettersRejectBadValuesAndKeepTheOldOnes) {
  UriParser u("abc://h:80/x");
  qz::ExceptionType scheme = Thrown([&] { u.SetScheme("x"); });
  EXPECT_STREQ(scheme.what(), "Error: URI Scheme 'x' can not be shorter than 2 characters");
  EXPECT_EQ(scheme.GetVarValueMap().at("Scheme"), "x");
  EXPECT_EQ(u.GetScheme(), "abc");
  u.SetScheme("");  // the empty scheme is a plain path's
  EXPECT_FALSE(u.HasScheme());

  EXPECT_STREQ(Thrown([&] { u.SetUriPort(-5); }).what(), "Error: Port '-5' can not be less than zero.");
  EXPECT_EQ(u.GetUriPort(), 80);
  EXPECT_STREQ(Thrown([&] { u.SetHostnameAndPort("g:"); }).what(), "Error: Invalid hostname:port format 'g:'");
  EXPECT_EQ(u.GetHostname(), "h");
  EXPECT_EQ(u.GetUriPort(), 80);

  u.SetHostnameAndPort("other");  // no colon: the port stays
  EXPECT_EQ(u.GetHostnameAndPort(), "other:80");
  u.SetHostnameAndPort(":81");
  EXPECT_EQ(u.GetHostname(), "");
  EXPECT_EQ(u.GetUriPort(), 81);
  EXPECT_EQ(u.GetHostnameAndPort(), "");  // no host, no port shown
  u.SetHostname("h2");
  EXPECT_EQ(u.GetHostnameAndPort(), "h2:81");
  u.SetUriPort(0);
  EXPECT_FALSE(u.HasPort());
  EXPECT_EQ(u.GetHostnameAndPort(), "h2");
}

TEST(UriParser, EmptinessAndPathPieces) {
  UriParser u;
  EXPECT_TRUE(u.IsEmpty());
  EXPECT_FALSE(u.HasUri());
  EXPECT_EQ(u.ToString(UriParser::Format_Local), "");

  u.SetScheme("http");
  EXPECT_FALSE(u.IsEmpty());
  EXPECT_FALSE(u.HasUri());  // a scheme alone is not enough
  u.SetHostname("h");
  EXPECT_TRUE(u.HasUri());
  EXPECT_FALSE(u.HasPath());

  u.SetPath("\\\\srv\\a\\b.txt");  // the path changes, scheme and host stay
  EXPECT_EQ(u.GetScheme(), "http");
  EXPECT_EQ(u.GetHostname(), "h");
  EXPECT_TRUE(u.IsAbsolutePath());
  EXPECT_EQ(u.GetPathRoot(), "//srv/");
  EXPECT_EQ(u.GetPathFromRoot(), "a/b.txt");
  EXPECT_EQ(u.GetPath(), "//srv/a/b.txt");

  u.SetPathFromRoot({"x", "y"});  // the root stays
  EXPECT_EQ(u.GetPath(), "//srv/x/y");
  u.SetPathRoot("anything");
  EXPECT_EQ(u.GetPath(), "anythingx/y");
  u.SetPathRoot("");
  EXPECT_TRUE(u.IsRelativePath());
  EXPECT_TRUE(u.HasPathFromRoot());

  u.Clear();
  EXPECT_TRUE(u.IsEmpty());
  EXPECT_EQ(u.GetUriPort(), 0);

  UriParser portOnly;
  portOnly.SetUriPort(5);
  EXPECT_FALSE(portOnly.IsEmpty());
}

TEST(UriParser, CopiesAreIndependent) {
  UriParser a("abc://h:1/x/y");
  UriParser b(a);
  UriParser c;
  c = a;
  b.SetPath("z");
  c.SetHostname("other");
  EXPECT_EQ(a.GetUri(), "abc://h:1/x/y");
  EXPECT_EQ(b.GetPath(), "z");
  EXPECT_EQ(c.GetUri(), "abc://other:1/x/y");
}

TEST(UriParser, Normalize) {
  struct Case {
    const char* text;
    const char* normalized;
    bool isNormalized;  // afterwards
  } cases[] = {
      {"/a/./b/../c/", "/a/c", true},
      {"a/../../b", "../b", false},
      {"a/b/..", "a", true},
      {"./", "", true},
      {"/../a", "/../a", false},
      {"C:/a/../..", "C:/..", false},
      {"a//b", "a/b", true},
      {"../../a/..", "../..", false},
      {"abc://h/a/../b", "abc://h/b", true},
  };
  for (const Case& c : cases) {
    UriParser u(c.text);
    u.Normalize();
    EXPECT_EQ(u.ToString(UriParser::Format_Local), c.normalized) << c.text;
    EXPECT_EQ(u.IsNormalized(), c.isNormalized) << c.text;
    EXPECT_EQ(UriParser(c.text, true).ToString(UriParser::Format_Local), c.normalized) << c.text;
  }
  EXPECT_FALSE(UriParser("a/./b").IsNormalized());
  EXPECT_FALSE(UriParser("a//b").IsNormalized());
  EXPECT_TRUE(UriParser("/a/b").IsNormalized());
}

TEST(UriParser, Extensions) {
  struct Case {
    const char* text;
    bool has;
    const char* extension;
    const char* replacement;
    const char* after;
  } cases[] = {
      {"a.txt", true, "txt", "xml", "a.xml"},
      {"a.txt", true, "txt", "", "a"},
      {"a", false, "", "xml", "a.xml"},
      {"/d.x/a.tar.gz", true, "gz", "bz2", "/d.x/a.tar.bz2"},
      {"/d.x/a", false, "", "", "/d.x/a"},
      {"a.", true, "", "c", "a.c"},
      {"/", false, "", "xml", "/"},  // no parts: nothing happens
      {"", false, "", "xml", ""},
  };
  for (const Case& c : cases) {
    UriParser u(c.text);
    EXPECT_EQ(u.HasFilenameExtension(), c.has) << c.text;
    EXPECT_EQ(u.GetFilenameExtension(), c.extension) << c.text;
    u.SetFilenameExtension(c.replacement);
    EXPECT_EQ(u.ToString(UriParser::Format_Local), c.after) << c.text << " with '" << c.replacement << "'";
  }
}

TEST(UriParser, ParentAndChild) {
  struct Case {
    const char* text;
    const char* parent;
  } parents[] = {
      {"C:\\dir\\file.txt", "C:/dir"}, {"/a/b/", "/a"}, {"file.txt", ""},        {"/", "/"},
      {"C:/", "C:/"},                  {"abc://h/a/b", "abc://h/a"},             {"/a/b/../c", "/a"},
      {"/home/user/.config", "/home/user"},
  };
  for (const Case& c : parents) {
    EXPECT_EQ(UriParser(c.text).GetParentUri().ToString(UriParser::Format_Local), c.parent) << c.text;
    EXPECT_EQ(qz::GetParentFolderPath(c.text), c.parent) << c.text;
  }

  UriParser folder("abc://h:8/a/");
  UriParser child = folder.GetChildUri(std::string("x/../y"));
  EXPECT_EQ(child.GetUri(), "abc://h:8/a//x/../y");  // appended as they are, not normalised
  EXPECT_EQ(folder.GetChildUri(UriParser("other://g/z")).GetUri(), "other://g/z");  // an absolute child wins
  UriParser relativeWithScheme;
  relativeWithScheme.SetScheme("zz");
  relativeWithScheme.SetPathFromRoot({"q"});
  EXPECT_EQ(folder.GetChildUri(relativeWithScheme).GetUri(), "abc://h:8/a//q");  // its scheme is ignored
}

TEST(UriParser, RelativeUri) {
  struct Case {
    const char* from;
    const char* to;
    bool onlyBelow;
    const char* expected;  // Format_Local of the result
  } cases[] = {
      {"/a/b", "/a/c/d", false, "../c/d"},
      {"/a", "/a/c/d", false, "c/d"},
      {"/a", "/a/c/d", true, "c/d"},
      {"/a/b", "/a/c/d", true, "/a/c/d"},  // not below: the target itself
      {"/a/b", "/a/b", true, ""},
      {"/a/b/c", "/a", false, "../.."},
      {"abc://h/a", "ABC://h/a/b", false, "b"},     // schemes compare without case
      {"abc://H/a", "abc://h/a/b", false, "abc://h/a/b"},  // host names exactly
      {"abc://h:1/a", "abc://h:2/a/b", false, "abc://h:2/a/b"},
      {"C:/a", "c:/a/b", false, "c:/a/b"},          // roots exactly
      {"/home/User", "/home/user/x", false, "../user/x"},  // parts exactly
      {"/a", "file:///a/b", false, "b"},             // no scheme is "file"
      {"/a/b", "/a/b/../c", false, "../c"},          // the string target is normalised
  };
  for (const Case& c : cases) {
    UriParser from(c.from);
    std::string result = from.GetRelativeUri(std::string(c.to), c.onlyBelow).ToString(UriParser::Format_Local);
    EXPECT_EQ(result, c.expected) << c.from << " -> " << c.to;
  }
  UriParser rel = UriParser("/a/b").GetRelativeUri(UriParser("/a/c"), false);
  EXPECT_TRUE(rel.IsRelativePath());
  EXPECT_FALSE(rel.HasScheme());
}

int Sign(int v) { return (v > 0) - (v < 0); }

TEST(UriParser, Comparison) {
  struct Case {
    const char* a;
    const char* b;
    int exact;            // Compare, LocalOSCompare (file names are case-sensitive here)
    int caseInsensitive;  // CaseInsensitiveCompare
  } cases[] = {
      {"/x", "file:///x", 0, 0},
      {"/x", "File:///x", 0, 0},
      {"C:/A", "c:/a", -1, 0},
      {"/a/B", "/a/b", -1, 0},
      {"/a", "/a/b", -1, -1},
      {"/a/b", "/a", 1, 1},
      {"abc://h:80/x", "abc://h:81/x", -1, -1},
      {"abc://HOST/x", "abc://host/x", 0, 0},  // host names never by case
      {"abc://h/x", "abd://a/x", -1, -1},      // the scheme decides first
      {"a/b", "/a/b", -1, -1},                 // roots: "" before "/"
      {"/a/b", "/a/b", 0, 0},
  };
  for (const Case& c : cases) {
    UriParser a(c.a), b(c.b);
    EXPECT_EQ(Sign(a.Compare(b)), c.exact) << c.a << " vs " << c.b;
    EXPECT_EQ(Sign(b.Compare(a)), -c.exact) << c.b << " vs " << c.a;
    EXPECT_EQ(Sign(a.LocalOSCompare(b)), c.exact) << c.a << " vs " << c.b;
    EXPECT_EQ(Sign(a.CaseInsensitiveCompare(b)), c.caseInsensitive) << c.a << " vs " << c.b;
    EXPECT_EQ(a == b, c.exact == 0);
    EXPECT_EQ(a != b, c.exact != 0);
    EXPECT_EQ(a < b, c.exact < 0);
    EXPECT_EQ(a <= b, c.exact <= 0);
    EXPECT_EQ(a > b, c.exact > 0);
    EXPECT_EQ(a >= b, c.exact >= 0);
  }
}

TEST(UriParser, SchemesIgnoringSecure) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"http", "https", true}, {"https", "http", true}, {"http", "HTTPS", false}, {"HTTP", "http", true},
      {"", "FILE", true},      {"", "http", false},     {"ftp", "ftps", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UriParser::CompareSchemesIgnoreSecure(c.a, c.b) == 0, c.equal) << c.a << " vs " << c.b;
  }
}

TEST(AbsoluteFilename, AgainstAFolder) {
  struct Case {
    const char* folder;
    const char* filename;
    const char* expected;
  } cases[] = {
      {"C:/dir", "x.txt", "C:/dir/x.txt"},
      {"C:/dir", "../y", "C:/y"},
      {"C:/dir", "D:/z", "D:/z"},
      {"C:\\a\\b", "c\\d", "C:/a/b/c/d"},
      {"C:/dir", "", "C:/dir"},
      {"", "x", "x"},
      {"/home/u", "../../../x", "/../x"},
      {"abc://h/a", "b/c", "abc://h/a/b/c"},
      {"/home/u/", "./x/../y.txt", "/home/u/y.txt"},
      {"/home/u", "/etc/./hosts", "/etc/hosts"},
      {"/home/u", "file:///tmp/x", "/tmp/x"},
      {"/home/u", "Docs/A.txt", "/home/u/Docs/A.txt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qz::GetAbsoluteFilename(c.folder, c.filename), c.expected) << c.folder << " + " << c.filename;
  }
}

TEST(FolderSeparator, IsTheSlashHere) {
  EXPECT_EQ(qz::GetFolderSeparator(), '/');
  EXPECT_EQ(qz::CustomizeFolderSeparator("C:\\a/b\\c"), "C:/a/b/c");
  EXPECT_EQ(qz::CustomizeFolderSeparator(""), "");
}

TEST(NamespaceUris, OneHostFamilyPathsAndStablePointers) {
  struct Case {
    const char* (*getter)();
    const char* path;
  } cases[] = {
      {qz::GetCplNamespaceUri, "/cpl/2004/04/"}, {qz::GetCpxNamespaceUri, "/cpx/2004/03/"},
      {qz::GetAdlNamespaceUri, "/adl/2005/07/"}, {qz::GetUdfNamespaceUri, "/udf/2005/04/"},
      {qz::GetVfNamespaceUri, "/vf/2005/06/"},   {qz::GetSzqlNamespaceUri, "/szql/2007/04/"},
  };
  const std::string base = QZ_NAMESPACE_URI_BASE;
  ASSERT_EQ(base.rfind("http://", 0), 0u);
  for (const Case& c : cases) {
    const char* uri = c.getter();
    EXPECT_EQ(uri, c.getter());
    EXPECT_EQ(std::string(uri), base + c.path);
    UriParser parsed{std::string(uri)};
    EXPECT_EQ(parsed.GetScheme(), "http");
    EXPECT_EQ("http://" + parsed.GetHostname(), base);
  }
}

}  // namespace
