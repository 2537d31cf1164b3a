// Access-control items: what each kind reads from its text and how it matches
// a request; what the subjects need of a request.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_messages/qz_messages.h"
#include "qz_system/qz_access_control_items.h"
#include "qz_system/qz_log_message.h"

namespace {

using qz::Ptr;
using qz::QZAccessControlContext;
using qz::XmlQName;
namespace Match = qz::QZAccessControlMatch;

std::string Ns() { return qz::GetAccessControlNamespaceUri(); }

// An item of the section's kind `local`, read from an element holding `text`.
template <class Container>
Ptr<Container> ReadItem(const std::string& local, const std::string& text) {
  Ptr<Container> item =
      Container::CreateFromFactory(XmlQName(local, Ns(), ""), qz::Alias<qz::QZAccessControlRuleTarget>());
  item->XmlReadFromBuffer("<" + local + " xmlns='" + Ns() + "'>" + text + "</" + local + ">", "item.xml");
  return item;
}

// Any item by its section ("S", "R" or "A").
Match::Result MatchItem(char section, const std::string& local, const std::string& text,
                        const Ptr<const QZAccessControlContext>& context) {
  switch (section) {
    case 'S':
      return ReadItem<qz::QZAccessControlRuleSubject>(local, text)->Match(context);
    case 'R':
      return ReadItem<qz::QZAccessControlRuleResource>(local, text)->Match(context);
    default:
      return ReadItem<qz::QZAccessControlRuleAction>(local, text)->Match(context);
  }
}

struct Request {
  std::optional<unsigned int> ip;
  std::optional<std::string> host;
  std::optional<std::string> user;  // a token with this user name
  std::set<std::string> groups;
  std::optional<std::string> path;
  std::optional<std::string> stream;
  std::string action;
  bool secretOnly = false;  // a token with a shared secret and no user

  Request& WithIp(unsigned int value) { return ip = value, *this; }
  Request& WithHost(const std::string& value) { return host = value, *this; }
  Request& WithUser(const std::string& value) { return user = value, *this; }
  Request& WithGroups(const std::set<std::string>& value) { return groups = value, *this; }
  Request& WithPath(const std::string& value) { return path = value, *this; }
  // Also the workspace and the project.
  Request& WithStream(const std::string& value) { return stream = value, *this; }
  Request& WithAction(const std::string& value) { return action = value, *this; }
  Request& WithSecretOnly() { return secretOnly = true, *this; }
};

unsigned int Ip(unsigned int a, unsigned int b, unsigned int c, unsigned int d) {
  return a << 24 | b << 16 | c << 8 | d;
}

Ptr<const QZAccessControlContext> Context(const Request& r) {
  Ptr<QZAccessControlContext> context(new QZAccessControlContext());
  if (r.ip) context->SetIP(*r.ip);
  if (r.host) context->SetHostname(*r.host);
  if (r.user) context->SetCredentials(Ptr<const qz::QZAuthenticationToken>(new qz::QZAuthenticationToken(*r.user, "pw")));
  if (r.secretOnly) {
    Ptr<qz::QZAuthenticationToken> token(new qz::QZAuthenticationToken());
    token->SetSharedSecret("s");
    context->SetCredentials(token);
  }
  context->SetUserGroups(r.groups);
  if (r.path) context->SetHttpPath(*r.path);
  if (r.stream) {
    context->SetStream(*r.stream);
    context->SetWorkspace(*r.stream);
    context->SetProject(*r.stream);
  }
  context->SetAction(r.action);
  return context;
}

TEST(AclItems, MatchRequestsByKind) {
  struct Case {
    char section;
    const char* kind;
    const char* text;
    Request request;
    Match::Result expected;
  };
  const Case cases[] = {
      {'S', "AnySubject", "", Request(), Match::Yes},
      {'S', "IP", "10.0.0.1", Request().WithIp(Ip(10, 0, 0, 1)), Match::Yes},
      {'S', "IP", "10.0.0.1", Request().WithIp(Ip(10, 0, 0, 2)), Match::No},
      {'S', "IP", "10.0.0.1", Request(), Match::No},
      {'S', "IPRange", "10.0.0.1-10.0.0.9", Request().WithIp(Ip(10, 0, 0, 1)), Match::Yes},
      {'S', "IPRange", "10.0.0.1-10.0.0.9", Request().WithIp(Ip(10, 0, 0, 9)), Match::Yes},
      {'S', "IPRange", "10.0.0.1-10.0.0.9", Request().WithIp(Ip(10, 0, 0, 10)), Match::No},
      {'S', "IPRange", "10.0.0.1-10.0.0.9", Request().WithIp(Ip(10, 0, 0, 0)), Match::No},
      {'S', "IPRange", "10.0.0.1-10.0.0.9", Request(), Match::No},
      {'S', "IPRange", "192.168.0.0/16", Request().WithIp(Ip(192, 168, 255, 255)), Match::Yes},
      {'S', "Hostname", "ws[0-9]+", Request().WithHost("WS12"), Match::Yes},
      {'S', "Hostname", "ws[0-9]+", Request().WithHost("WS12X"), Match::No},
      {'S', "Hostname", "ws[0-9]+", Request(), Match::No},
      {'S', "User", "alice", Request().WithUser("alice"), Match::Yes},
      {'S', "User", "alice", Request().WithUser("Alice"), Match::No},
      {'S', "User", "alice", Request().WithGroups({"alice"}), Match::No},
      {'S', "User", "alice", Request().WithSecretOnly(), Match::No},
      {'S', "Group", "ops", Request().WithGroups({"admins", "ops"}), Match::Yes},
      {'S', "Group", "ops", Request().WithGroups({"Ops"}), Match::No},
      {'S', "Group", "ops", Request().WithUser("ops"), Match::No},
      {'R', "AnyResource", "", Request(), Match::Yes},
      {'R', "Server", "", Request().WithAction("Connect"), Match::Yes},
      {'R', "Server", "", Request().WithAction("connect"), Match::No},
      {'R', "HttpPath", "/status", Request().WithPath("/STATUS"), Match::Yes},
      {'R', "HttpPath", "/status", Request().WithPath("/status/x"), Match::No},
      {'R', "HttpPath", "/status", Request().WithPath("x/status"), Match::No},
      {'R', "HttpPath", "/status", Request(), Match::No},
      {'R', "Stream", "orders\\..*", Request().WithStream("ORDERS.eu"), Match::Yes},
      {'R', "Stream", "orders\\..*", Request().WithStream("orders"), Match::No},
      {'R', "Workspace", "prod", Request().WithStream("Prod"), Match::Yes},
      {'R', "Workspace", "prod", Request().WithStream("prod2"), Match::No},
      {'R', "Project", "b.*", Request().WithStream("billing"), Match::Yes},
      {'R', "Project", "b.*", Request().WithPath("billing"), Match::No},
      {'R', "Project", "", Request().WithStream(""), Match::Yes},  // present but empty
      {'A', "AnyAction", "", Request(), Match::Yes},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchItem(c.section, c.kind, c.text, Context(c.request)), c.expected) << c.kind << " " << c.text;
  }
}

TEST(AclItems, EachActionMatchesItsOwnNameOnly) {
  const std::vector<std::string> actions = {"GetStatus", "Connect", "CreateDestroy", "StartStop", "Read", "Write"};
  for (const std::string& kind : actions) {
    for (const std::string& action : {std::string("GetStatus"), std::string("Connect"), std::string("CreateDestroy"),
                                      std::string("StartStop"), std::string("Read"), std::string("Write"),
                                      std::string("read"), std::string("")}) {
      EXPECT_EQ(MatchItem('A', kind, "", Context(Request().WithAction(action))), kind == action ? Match::Yes : Match::No)
          << kind << " / " << action;
    }
  }
}

TEST(AclItems, AddressesAndRangesKeepTheirTextAndNumbers) {
  using IPItem = qz::QZAccessControlRuleSubjectItem<qz::QZAccessControlRuleSubjects::IP>;
  using RangeItem = qz::QZAccessControlRuleSubjectItem<qz::QZAccessControlRuleSubjects::IPRange>;
  const Ptr<qz::QZAccessControlRuleSubject> ip = ReadItem<qz::QZAccessControlRuleSubject>("IP", "10.0.0.1");
  EXPECT_EQ(dynamic_cast<const IPItem&>(*ip).GetKind().address, 0x0A000001u);
  struct Case {
    const char* text;
    unsigned int low;
    unsigned int high;
  };
  const Case cases[] = {
      {"10.0.0.0/8", Ip(10, 0, 0, 0), Ip(10, 255, 255, 255)},
      {"192.168.1.77/24", Ip(192, 168, 1, 0), Ip(192, 168, 1, 255)},
      {"10.1.2.3/32", Ip(10, 1, 2, 3), Ip(10, 1, 2, 3)},
      {"10.1.2.3/0", Ip(10, 1, 2, 3), Ip(10, 1, 2, 3)},
      {"10.0.0.9 - 10.0.0.1", Ip(10, 0, 0, 1), Ip(10, 0, 0, 9)},
  };
  for (const Case& c : cases) {
    const Ptr<qz::QZAccessControlRuleSubject> range = ReadItem<qz::QZAccessControlRuleSubject>("IPRange", c.text);
    const auto& kind = dynamic_cast<const RangeItem&>(*range).GetKind();
    EXPECT_EQ(kind.low, c.low) << c.text;
    EXPECT_EQ(kind.high, c.high) << c.text;
    EXPECT_EQ(kind.GetText(), c.text);
  }
}

TEST(AclItems, BadAddressesAndRangesFailWithTheirReasonFirst) {
  const std::string mask = QZ_GENERIC_INVALID_IP_ADDRESS_MASK_SIZE().GetMessageText();
  const std::string octet = QZ_GENERIC_INVALID_IP_ADDRESS_OCTET().GetMessageText();
  const std::string range = QZ_GENERIC_INVALID_IP_ADDRESS_RANGE().GetMessageText();
  struct Case {
    const char* kind;
    const char* text;
    std::vector<std::string> messages;  // innermost first
  };
  const Case cases[] = {
      {"IPRange", "10.0.0.1/33", {mask, "Could not parse ACL Item IPRange"}},
      {"IPRange", "256.0.0.1 - 10.0.0.2", {octet, "Could not parse ACL Item IPRange"}},
      {"IPRange", "10.0.0.1", {range, "Could not parse ACL Item IPRange"}},
      {"IPRange", "10.0.0", {"Could not parse ACL Item IPRange"}},
      {"IPRange", "", {"Could not parse ACL Item IPRange"}},
      {"IP", "10.0.0.256", {"Could not parse ACL Item IP"}},
      {"IP", "abc", {"Could not parse ACL Item IP"}},
      {"IP", "10.1", {"Could not parse ACL Item IP"}},
      {"IP", "::1", {"Could not parse ACL Item IP"}},
      {"IP", " 10.0.0.1", {"Could not parse ACL Item IP"}},
  };
  for (const Case& c : cases) {
    qz_test::QuietStderr quiet;
    const qz::ExceptionType e = qz_test::Thrown([&] { ReadItem<qz::QZAccessControlRuleSubject>(c.kind, c.text); });
    std::vector<std::string> texts;
    for (const qz::LogMessage& message : *e.GetMessageList()) texts.push_back(qz_test::TextOf(message));
    EXPECT_EQ(texts, c.messages) << c.text;
  }
  qz_test::QuietStderr quiet;
  const qz::ExceptionType e =
      qz_test::Thrown([] { ReadItem<qz::QZAccessControlRuleSubject>("IPRange", "256.0.0.1 - 10.0.0.2"); });
  EXPECT_EQ(qz_test::FirstValue(e, "ip"), "256.0.0.1 - 10.0.0.2");
}

TEST(AclItems, BadExpressionsFailWithTheirPosition) {
  for (const char* kind : {"Hostname", "Stream"}) {
    qz_test::QuietStderr quiet;
    const qz::ExceptionType e = qz_test::Thrown([&] {
      if (std::string(kind) == "Hostname") {
        ReadItem<qz::QZAccessControlRuleSubject>(kind, "ab[c");
      } else {
        ReadItem<qz::QZAccessControlRuleResource>(kind, "ab[c");
      }
    });
    EXPECT_EQ(qz_test::FirstText(e), "Invalid regular expressions found while parsing Access Control Item");
    EXPECT_EQ(qz_test::FirstValue(e, "position"), "4") << kind;  // where the library noticed the open set
    EXPECT_NE(qz_test::FirstValue(e, "error_text"), "") << kind;
  }
}

TEST(AclItems, NamesWithBlanksAroundAreKeptAndWarnedAbout) {
  using UserItem = qz::QZAccessControlRuleSubjectItem<qz::QZAccessControlRuleSubjects::User>;
  qz_test::QuietStderr quiet;
  for (const char* text : {"\n  alice\n", " bob", "carol\t"}) {
    qz::LogMessagesCollector collector(qz::LogMessageLevel::Warning);
    const Ptr<qz::QZAccessControlRuleSubject> user = ReadItem<qz::QZAccessControlRuleSubject>("User", text);
    EXPECT_EQ(dynamic_cast<const UserItem&>(*user).GetKind().GetText(), text);
    ASSERT_EQ(collector.GetLogMessages()->size(), 1u) << text;
    const qz::LogMessage& warning = collector.GetLogMessages()->front();
    EXPECT_EQ(warning.GetLevel(), qz::LogMessageLevel::Warning);
    EXPECT_EQ(qz_test::ValueOf(warning, "item"), "User");
    EXPECT_EQ(qz_test::ValueOf(warning, "line"), "1");
    EXPECT_EQ(qz_test::ValueOf(warning, "file"), "item.xml");
  }
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Warning);
  ReadItem<qz::QZAccessControlRuleSubject>("Group", "a b");
  EXPECT_TRUE(collector.GetLogMessages()->empty());
}

// A pattern whose match would take for ever fails the match; no exception
// leaves Match.
TEST(AclItems, AMatchThatGivesUpFailsInsteadOfThrowing) {
  const Ptr<const QZAccessControlContext> context = Context(Request().WithHost(std::string(10240, 'a')));
  const Ptr<qz::QZAccessControlRuleSubject> item = ReadItem<qz::QZAccessControlRuleSubject>("Hostname", "(a*)*b");
  Match::Result result = Match::Yes;
  EXPECT_NO_THROW(result = item->Match(context));
  EXPECT_EQ(result, Match::Failed);
}

TEST(AclItems, CopiesShareTheCompiledExpression) {
  using WorkspaceItem =
      qz::QZAccessControlRuleItem<qz::QZAccessControlRuleResource, qz::QZAccessControlRuleResources::Workspace>;
  Ptr<qz::QZAccessControlRuleResource> source = ReadItem<qz::QZAccessControlRuleResource>("Workspace", "pr[o]d");
  Ptr<WorkspaceItem> copy(new WorkspaceItem(dynamic_cast<const WorkspaceItem&>(*source)));
  source.Reset();
  EXPECT_EQ(copy->GetKind().GetText(), "pr[o]d");
  EXPECT_EQ(copy->Match(Context(Request().WithStream("PROD"))), Match::Yes);
  EXPECT_EQ(copy->XmlWriteToBuffer(false, "copy.xml"), "<Workspace xmlns=\"" + Ns() + "\">pr[o]d</Workspace>");
}

TEST(AclItems, SubjectsAddTheirNeedsUntilNothingMoreCanBeNeeded) {
  Ptr<qz::QZAccessControlListDataNeeded> needs(new qz::QZAccessControlListDataNeeded());
  const auto add = [&](const char* kind, const char* text) {
    ReadItem<qz::QZAccessControlRuleSubject>(kind, text)->GetDataNeeded(needs);
    return std::vector<bool>{needs->needHostname, needs->needCredentials, needs->complete};
  };
  EXPECT_EQ(add("IP", "10.0.0.1"), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(add("AnySubject", ""), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(add("Hostname", "h"), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(add("User", "u"), (std::vector<bool>{true, true, false}));
  EXPECT_EQ(add("IPRange", "10.0.0.0/8"), (std::vector<bool>{true, true, true}));
  needs = new qz::QZAccessControlListDataNeeded();
  EXPECT_EQ(add("Group", "g"), (std::vector<bool>{false, true, false}));
}

TEST(AclItems, ElementsWithoutContentAreWrittenEmpty) {
  const auto empty = [](const char* kind) { return "<" + std::string(kind) + " xmlns=\"" + Ns() + "\"/>"; };
  EXPECT_EQ(ReadItem<qz::QZAccessControlRuleSubject>("AnySubject", "text")->XmlWriteToBuffer(false, "x"),
            empty("AnySubject"));
  EXPECT_EQ(ReadItem<qz::QZAccessControlRuleResource>("Server", "")->XmlWriteToBuffer(false, "x"), empty("Server"));
  EXPECT_EQ(ReadItem<qz::QZAccessControlRuleAction>("Read", "<!-- c -->")->XmlWriteToBuffer(false, "x"),
            empty("Read"));
}

}  // namespace
