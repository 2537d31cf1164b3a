// The credentials a program carries: the clear-text and the encrypted token,
// which writer option writes which, the tokens that are ignored, the
// failures of the crypter and Copy's route. Documents whose reading fails
// are golden cases (golden/program/credentials_*).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_xml_parser/cpx/cpx_program_credentials.h"
#include "qz_xml_parser/cpx/cpx_test_util.h"
#include "qz_xml_parser/qz_test_crypter.h"

namespace {

using namespace qz_cpx_test;
using qz::Ptr;
using qz::PtrView;
using qz::QZAuthenticationToken;
using Token = Ptr<const QZAuthenticationToken>;

const char kEncrypted[] = "WriteCredentialsEncrypted";
const char kClear[] = "WriteCredentialsNonEncrypted";

Ptr<Program> NewProgram(const std::string& workspace, const std::string& name, const std::string& version) {
  Ptr<Program> program(new Program(name));
  program->SetWorkspaceName(workspace);
  if (!version.empty()) program->SetVersionString(version);
  return program;
}

Token NewToken(const std::string& user, const std::string& password) {
  return Token(new QZAuthenticationToken(user, password));
}

// The content of the first <tag>...</tag>, "<none>" without one, "" for <tag/>.
std::string ElementText(const std::string& xml, const std::string& tag) {
  const std::string empty = "<" + tag + "/>";
  const std::string open = "<" + tag + ">";
  const size_t at = xml.find(open);
  if (at == std::string::npos) return xml.find(empty) == std::string::npos ? "<none>" : "";
  const size_t from = at + open.size();
  return xml.substr(from, xml.find("</" + tag + ">", from) - from);
}

// A program document of that workspace, name and version holding one
// credentials element.
std::string Document(const std::string& workspace, const std::string& name, const std::string& version,
                     const std::string& element, const std::string& text) {
  Ptr<Program> program = NewProgram(workspace, name, version);
  std::string xml = program->XmlWriteToBuffer(false, "out");
  const std::string token = "<" + element + ">" + text + "</" + element + ">";
  const size_t end = xml.rfind("</Program>");
  return xml.substr(0, end) + token + xml.substr(end);
}

// Reads the document into a program that already holds `before`.
Ptr<Program> ReadInto(const std::string& xml, Token before) {
  Ptr<Program> program(new Program());
  program->SetCredentials(PtrView<const QZAuthenticationToken>(before));
  program->XmlReadFromBuffer(xml, "p.zqx");
  return program;
}

// Every message as written with all its values.
std::vector<std::string> AllTexts(const qz::LogMessagesCollector& collector) {
  std::vector<std::string> texts;
  for (const qz::LogMessage& message : *collector.GetLogMessages()) {
    texts.push_back(message.WriteMessageAndValues(qz::LogMessageDetailsLevel::Full, false));
  }
  return texts;
}

std::vector<std::string> TextsAt(const qz::LogMessagesCollector& collector, qz::LogMessageLevel level) {
  std::vector<std::string> texts;
  for (const qz::LogMessage& message : *collector.GetLogMessages()) {
    if (message.GetSite()->GetLevel() == level) texts.push_back(qz_test::TextOf(message));
  }
  return texts;
}

TEST(AuthenticationToken, FieldsAreAbsentOrPresent) {
  QZAuthenticationToken none;
  EXPECT_FALSE(none.GetUser().has_value());
  EXPECT_FALSE(none.GetPassword().has_value());
  EXPECT_FALSE(none.GetSharedSecret().has_value());
  QZAuthenticationToken pair("", "");
  EXPECT_EQ(pair.GetUser(), std::optional<std::string>(""));
  EXPECT_EQ(pair.GetPassword(), std::optional<std::string>(""));
  EXPECT_FALSE(pair.GetSharedSecret().has_value());

  QZAuthenticationToken secret;
  secret.SetSharedSecret("s");
  pair = secret;  // absent fields become absent
  EXPECT_FALSE(pair.GetUser().has_value());
  EXPECT_EQ(pair.GetSharedSecret(), std::optional<std::string>("s"));
}

TEST(ProgramCredentials, ClearTextTokenEscapesAndReadsBack) {
  struct Case {
    const char* user;
    const char* password;
    const char* token;
  } cases[] = {
      {"bob:smith", "p w!", "^QZUC:bob%3asmith:p%20w%21:QZUC$"},
      {"", "", "^QZUC:::QZUC$"},  // present but empty
      {"a_1", "+%:", "^QZUC:a_1:%2b%25%3a:QZUC$"},
      {"\xc3\xa9t\xc3\xa9", "x", "^QZUC:%c3%a9t%c3%a9:x:QZUC$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    Ptr<Program> program = NewProgram("ws1", "P", "");
    Token token = NewToken(c.user, c.password);
    program->SetCredentials(PtrView<const QZAuthenticationToken>(token));
    EXPECT_EQ(program->GetCredentials().Get(), token.Get());
    const std::string xml = WrittenWith(*program, {kClear});
    EXPECT_EQ(ElementText(xml, "CTToken"), c.token);

    Ptr<Program> back = ReadInto(xml, Token());
    ASSERT_TRUE(back->GetCredentials().Get() != nullptr);
    EXPECT_EQ(back->GetCredentials()->GetUser(), std::optional<std::string>(c.user));
    EXPECT_EQ(back->GetCredentials()->GetPassword(), std::optional<std::string>(c.password));
    EXPECT_FALSE(back->GetCredentials()->GetSharedSecret().has_value());
  }
}

TEST(ProgramCredentials, WriterOptionsChooseTheForm) {
  qz_test::TestCrypter* crypter = new qz_test::TestCrypter();
  Ptr<const qz::QZDecrypter> held(crypter);
  qz_test::ScopedAuthCrypter installed{PtrView<const qz::QZDecrypter>(held)};
  Ptr<Program> program = NewProgram("ws1", "P", "");
  program->SetCredentials(PtrView<const QZAuthenticationToken>(NewToken("u", "p")));

  const std::string none = WrittenWith(*program, {});
  EXPECT_EQ(ElementText(none, "CTToken"), "<none>");
  EXPECT_EQ(ElementText(none, "CRToken"), "<none>");
  const std::string both = WrittenWith(*program, {kClear, kEncrypted});
  EXPECT_EQ(ElementText(both, "CTToken"), "<none>");
  EXPECT_NE(ElementText(both, "CRToken"), "<none>");
  EXPECT_EQ(both.find("QZUC"), std::string::npos);

  // Between the descriptors and the modules.
  SmallPlan plan;
  plan.program->SetCredentials(PtrView<const QZAuthenticationToken>(NewToken("u", "p")));
  const std::string full = WrittenWith(*plan.program, {kClear});
  EXPECT_LT(full.find("</TupleDescriptors>"), full.find("<CTToken>"));
  EXPECT_LT(full.find("</CTToken>"), full.find("<Modules>"));
  EXPECT_EQ(ReadInto(full, Token())->GetCredentials()->GetUser(), std::optional<std::string>("u"));
}

TEST(ProgramCredentials, TokensNotAcceptedChangeNothing) {
  const char* texts[] = {
      "",                             // empty
      "^QZUC:u:p:x:QZUC$",            // five pieces
      "^QZUC:u:QZUC$",                // three
      "^qzuc:u:p:QZUC$",              // marker in another case
      "^QZUC:u:p:qzuc$",
      "QZUC:u:p:QZUC$",
  };
  Token before = NewToken("old", "secret");
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ReadInto(Document("ws1", "P", "", "CTToken", text), before)->GetCredentials().Get(), before.Get());
    EXPECT_EQ(ReadInto(Document("ws1", "P", "", "CTToken", text), Token())->GetCredentials().Get(), nullptr);
  }
  // An accepted one replaces what the program held.
  Ptr<Program> replaced = ReadInto(Document("ws1", "P", "", "CTToken", "^QZUC:new:x:QZUC$"), before);
  EXPECT_EQ(replaced->GetCredentials()->GetUser(), std::optional<std::string>("new"));
}

TEST(ProgramCredentials, MalformedEscapesThrow) {
  struct Case {
    const char* text;
    const char* failure;
  } cases[] = {
      {"^QZUC:bob%zz:p:QZUC$", "invalid url encoding (not hex digit)"},
      {"^QZUC:bob:p%2:QZUC$", "invalid url encoding (length)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    qz_test::QuietStderr quiet;
    EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { ReadInto(Document("ws1", "P", "", "CTToken", c.text), Token()); })),
              c.failure);
  }
}

TEST(ProgramCredentials, EncryptedTokenIsBoundToItsProgramAndVersion) {
  Ptr<const qz::QZDecrypter> crypter(new qz_test::TestCrypter());
  qz_test::ScopedAuthCrypter installed{PtrView<const qz::QZDecrypter>(crypter)};
  // A name with ":" and a version that UrlEscape changes.
  Ptr<Program> program = NewProgram("ws1", "a:b", "5.1 beta");
  program->SetCredentials(PtrView<const QZAuthenticationToken>(NewToken("bob:smith", "p w!")));
  const std::string token = ElementText(WrittenWith(*program, {kEncrypted}), "CRToken");
  ASSERT_NE(token, "<none>");
  EXPECT_EQ(token.find("bob"), std::string::npos);

  Ptr<Program> back = ReadInto(Document("ws1", "a:b", "5.1 beta", "CRToken", token), Token());
  ASSERT_TRUE(back->GetCredentials().Get() != nullptr);
  EXPECT_EQ(back->GetCredentials()->GetUser(), std::optional<std::string>("bob:smith"));
  EXPECT_EQ(back->GetCredentials()->GetPassword(), std::optional<std::string>("p w!"));

  struct Other {
    const char* workspace;
    const char* name;
    const char* version;
  } others[] = {{"ws1", "c", "5.1 beta"}, {"ws2", "a:b", "5.1 beta"}, {"ws1", "a:b", "5.2"},
                {"ws1", "a:b", ""},       {"ws1", "A:B", "5.1 beta"}, {"ws1:a", "b", "5.1 beta"}};
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Debug2);
  for (const Other& o : others) {
    SCOPED_TRACE(std::string(o.workspace) + "/" + o.name + " " + o.version);
    EXPECT_EQ(ReadInto(Document(o.workspace, o.name, o.version, "CRToken", token), Token())->GetCredentials().Get(),
              nullptr);
  }
  EXPECT_TRUE(TextsAt(collector, qz::LogMessageLevel::Error).empty());
}

TEST(ProgramCredentials, EncryptionFailureThrows) {
  qz_test::TestCrypter* failing = new qz_test::TestCrypter();
  failing->SetFailing(true);
  Ptr<const qz::QZDecrypter> failingHeld(failing);
  Ptr<Program> program = NewProgram("ws1", "P", "");
  program->SetCredentials(PtrView<const QZAuthenticationToken>(NewToken("u", "p")));
  for (PtrView<const qz::QZDecrypter> crypter :
       {PtrView<const qz::QZDecrypter>(failingHeld), PtrView<const qz::QZDecrypter>()}) {
    qz_test::ScopedAuthCrypter installed{crypter};
    qz_test::QuietStderr quiet;
    EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { WrittenWith(*program, {kEncrypted}); })),
              "Unable to write program credentials.  Encryption failed.");
  }
}

TEST(ProgramCredentials, DecryptionFailureIsLoggedAndKeepsTheCredentials) {
  Ptr<const qz::QZDecrypter> crypter(new qz_test::TestCrypter());
  std::string token;
  {
    qz_test::ScopedAuthCrypter installed{PtrView<const qz::QZDecrypter>(crypter)};
    Ptr<Program> program = NewProgram("ws1", "P", "");
    program->SetCredentials(PtrView<const QZAuthenticationToken>(NewToken("u", "p")));
    token = ElementText(WrittenWith(*program, {kEncrypted}), "CRToken");
  }
  struct Case {
    const char* what;
    PtrView<const qz::QZDecrypter> crypter;
    std::string text;
  } cases[] = {
      {"no crypter", PtrView<const qz::QZDecrypter>(), token},
      {"not its cipher text", PtrView<const qz::QZDecrypter>(crypter), "00FF"},
      {"no hexadecimal text", PtrView<const qz::QZDecrypter>(crypter), "xyz"},
  };
  Token before = NewToken("old", "secret");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qz_test::ScopedAuthCrypter installed{c.crypter};
    qz_test::QuietStderr quiet;
    qz::LogMessagesCollector collector(qz::LogMessageLevel::Error);
    Ptr<Program> back = ReadInto(Document("ws1", "P", "", "CRToken", c.text), before);
    EXPECT_EQ(back->GetCredentials().Get(), before.Get());
    EXPECT_EQ(TextsAt(collector, qz::LogMessageLevel::Error),
              std::vector<std::string>{"Unable to parse program credentials.  Decryption failed."});
  }
}

TEST(ProgramCredentials, TokenWithoutPasswordIsDroppedWithOneWarning) {
  QZAuthenticationToken* token = new QZAuthenticationToken();
  token->SetUser("bob");
  token->SetSharedSecret("s3cr3t-shared");
  Token held(token);
  Ptr<Program> program = NewProgram("ws1", "P", "");
  program->SetCredentials(PtrView<const QZAuthenticationToken>(held));

  qz_test::QuietStderr quiet;
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Trace);
  const std::string xml = WrittenWith(*program, {kClear});
  EXPECT_EQ(ElementText(xml, "CTToken"), "");
  EXPECT_EQ(xml.find("s3cr3t"), std::string::npos);
  EXPECT_EQ(ReadInto(xml, Token())->GetCredentials().Get(), nullptr);
  Ptr<Program> copy = program->Copy(true, true);
  EXPECT_EQ(copy->GetCredentials().Get(), nullptr);

  const std::vector<std::string> warnings = TextsAt(collector, qz::LogMessageLevel::Warning);
  ASSERT_EQ(warnings.size(), 2u);  // one for the document, one for the copy
  for (const std::string& text : AllTexts(collector)) {
    EXPECT_EQ(text.find("s3cr3t"), std::string::npos) << text;
  }
  bool named = false;
  for (const std::string& text : AllTexts(collector)) named = named || text.find("ws1/P") != std::string::npos;
  EXPECT_TRUE(named);
}

TEST(ProgramCredentials, CopyKeepsUserAndPasswordWithoutWritingThem) {
  SmallPlan plan;
  QZAuthenticationToken* token = new QZAuthenticationToken("bob:smith", "pa55-w0rd");
  token->SetSharedSecret("shared");
  plan.program->SetCredentials(PtrView<const QZAuthenticationToken>(Token(token)));

  qz::LogMessagesCollector collector(qz::LogMessageLevel::Trace);
  Ptr<Program> copy = plan.program->Copy(true, true);
  ASSERT_TRUE(copy->GetCredentials().Get() != nullptr);
  EXPECT_NE(copy->GetCredentials().Get(), plan.program->GetCredentials().Get());
  EXPECT_EQ(copy->GetCredentials()->GetUser(), std::optional<std::string>("bob:smith"));
  EXPECT_EQ(copy->GetCredentials()->GetPassword(), std::optional<std::string>("pa55-w0rd"));
  EXPECT_FALSE(copy->GetCredentials()->GetSharedSecret().has_value());
  EXPECT_EQ(copy->GetConstModules().GetSize(), 1u);
  EXPECT_FALSE(collector.GetLogMessages()->empty());  // traced, so the check below sees something
  for (const std::string& text : AllTexts(collector)) {
    EXPECT_EQ(text.find("pa55"), std::string::npos) << text;
  }

  // A member-wise copy shares the token.
  Ptr<Program> shared(new Program(*plan.program));
  EXPECT_EQ(shared->GetCredentials().Get(), plan.program->GetCredentials().Get());
}

TEST(ProgramCredentials, ColonSeparatedPieces) {
  struct Case {
    const char* text;
    std::vector<std::string> pieces;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a:", {"a"}},
      {":a", {"", "a"}},
      {"a::b", {"a", "", "b"}},
      {"a:b:", {"a", "b"}},
      {":", {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> pieces{"kept"};
    qz::SplitCpxColonList(c.text, pieces);
    std::vector<std::string> expected{"kept"};
    expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
    EXPECT_EQ(pieces, expected);
  }
}

}  // namespace
