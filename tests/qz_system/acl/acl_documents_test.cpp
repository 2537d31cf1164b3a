// Access-control lists as documents: policy sets, policies, rules and targets
// built in code and read from text; their names, effects, parent links,
// copies, subject groups, target matching and data needs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_system/qz_access_control_items.h"
#include "qz_system/qz_access_control_policies.h"
#include "qz_system/qz_log_message.h"

namespace {

using qz::Ptr;
using qz::QZAccessControlPolicy;
using qz::QZAccessControlPolicySet;
using qz::QZAccessControlRule;
using qz::QZAccessControlRuleTarget;
namespace Decisions = qz::QZAccessControlDecisions;
namespace Match = qz::QZAccessControlMatch;

std::string Ns() { return qz::GetAccessControlNamespaceUri(); }

// A target element from its three sections' contents.
std::string Target(const std::string& subjects, const std::string& resources = "<AnyResource/>",
                   const std::string& actions = "<AnyAction/>") {
  return "<Target><Subjects>" + subjects + "</Subjects><Resources>" + resources + "</Resources><Actions>" + actions +
         "</Actions></Target>";
}

// A list with one policy "p" holding the given rules.
Ptr<QZAccessControlPolicySet> ReadList(const std::string& rules) {
  Ptr<QZAccessControlPolicySet> list(new QZAccessControlPolicySet());
  list->XmlReadFromBuffer("<PolicySet xmlns='" + Ns() + "'>\n<Policy PolicyId='p'>\n" + rules + "</Policy></PolicySet>",
                          "acl.xml");
  return list;
}

const QZAccessControlRule& RuleOf(const Ptr<QZAccessControlPolicySet>& list, const char* name) {
  return *list->GetPolicyByName("p")->GetRuleByName(name);
}

// The text an item writes between its tags.
std::string ContentOf(const qz::XmlObject& item) {
  const std::string xml = item.XmlWriteToBuffer(false, "item");
  const size_t start = xml.find('>') + 1;
  return xml.substr(start, xml.find('<', start) - start);
}

// Each subject as its local name and text, group by group.
std::vector<std::vector<std::string>> Groups(const QZAccessControlRuleTarget& target) {
  std::vector<std::vector<std::string>> groups;
  for (const QZAccessControlRuleTarget::Subjects& group : target.GetSubjectGroups()) {
    groups.emplace_back();
    for (unsigned int i = 0; i < group.GetSize(); ++i) {
      const Ptr<qz::QZAccessControlRuleSubject>& subject = group.GetObjectByPos(i);
      groups.back().push_back(subject->GetXmlElementName().GetLocalName() + " " + ContentOf(*subject));
    }
  }
  return groups;
}

TEST(AclDocuments, EffectsHaveTwoTextsCompareExactly) {
  EXPECT_EQ(Decisions::StringToType("Permit"), Decisions::Permit);
  EXPECT_EQ(Decisions::StringToType("Deny"), Decisions::Deny);
  EXPECT_EQ(Decisions::TypeToString(Decisions::Permit), "Permit");
  EXPECT_EQ(Decisions::TypeToString(Decisions::Deny), "Deny");
  qz_test::QuietStderr quiet;
  for (const char* text : {"permit", "PERMIT", "Permit ", "", "NotApplicable"}) {
    const qz::ExceptionType e = qz_test::Thrown([&] { Decisions::StringToType(text); });
    EXPECT_EQ(qz_test::FirstText(e), "Bad Rule Effect \"{effect}\"");
    EXPECT_EQ(qz_test::Value(e, "effect"), text);
  }
  const qz::ExceptionType e = qz_test::Thrown([] { Decisions::TypeToString(Decisions::NotApplicable); });
  EXPECT_EQ(qz_test::Value(e, "effect"), "2");
}

TEST(AclDocuments, ARuleBuiltInCodeDeniesAndNeedsANameToBeWritten) {
  qz_test::QuietStderr quiet;
  Ptr<QZAccessControlRule> rule(new QZAccessControlRule());
  EXPECT_EQ(rule->GetEffect(), Decisions::Deny);
  EXPECT_FALSE(rule->GetTarget());
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { rule->XmlWriteToBuffer(false, "r"); })),
            "can't write required attribute");
  rule->SetName("r");
  EXPECT_EQ(rule->XmlWriteToBuffer(false, "r"), "<Rule xmlns=\"" + Ns() + "\" RuleId=\"r\" Effect=\"Deny\"/>");
  rule->SetEffect(Decisions::NotApplicable);
  EXPECT_EQ(qz_test::Value(qz_test::Thrown([&] { rule->XmlWriteToBuffer(false, "r"); }), "effect"), "2");
  rule->SetComment("why");
  rule->SetEffect(Decisions::Permit);
  EXPECT_EQ(rule->XmlWriteToBuffer(false, "r"),
            "<!--why--><Rule xmlns=\"" + Ns() + "\" RuleId=\"r\" Effect=\"Permit\"/>");
}

TEST(AclDocuments, NamesAreXmlNamesUniqueWithoutRegardToCase) {
  for (const char* name : {"", "a", ":a", "_a", "a.b", "a-b"}) EXPECT_TRUE(QZAccessControlRule::IsNameValid(name)) << name;
  qz_test::QuietStderr quiet;
  for (const char* name : {"1x", "-a", "a b", ".a"}) {
    EXPECT_FALSE(QZAccessControlRule::IsNameValid(name)) << name;
    const qz::ExceptionType e = qz_test::Thrown([&] { ReadList(std::string("<Rule RuleId='") + name + "' Effect='Deny'/>"); });
    EXPECT_EQ(qz_test::FirstText(e), "malformed name");
    EXPECT_EQ(qz_test::Value(e, "name"), name);
  }
  const qz::ExceptionType e =
      qz_test::Thrown([] { ReadList("<Rule RuleId='r1' Effect='Deny'/>\n<Rule RuleId='R1' Effect='Deny'/>\n"); });
  EXPECT_EQ(qz_test::FirstText(e), "Duplicate object: '{name}' at line {line} in file {file}");
  EXPECT_EQ(qz_test::Value(e, "name"), "R1");
  EXPECT_EQ(qz_test::Value(e, "line"), "4");
  EXPECT_EQ(qz_test::Value(e, "file"), "acl.xml");

  const Ptr<QZAccessControlPolicySet> list = ReadList("<Rule RuleId='r1' Effect='Permit'/>\n<Rule RuleId='r2' Effect='Deny'/>\n");
  QZAccessControlPolicy& policy = const_cast<QZAccessControlPolicy&>(*list->GetPolicyByName("P"));
  EXPECT_EQ(list->GetPolicyByName("P")->GetName(), "p");
  EXPECT_EQ(policy.GetRuleByName("R1")->GetEffect(), Decisions::Permit);
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Trace);
  EXPECT_FALSE(policy.GetRuleByName("r3"));
  EXPECT_TRUE(collector.GetLogMessages()->empty());
  // A rename reaches the index only through the list.
  const Ptr<QZAccessControlRule> rule = policy.GetRules().GetObjectByPos(1);
  rule->SetName("renamed");
  EXPECT_EQ(policy.GetRuleByName("r2").Get(), rule.Get());
  EXPECT_FALSE(policy.GetRuleByName("renamed"));
  policy.GetRules().RenameObject("r2", "renamed");
  EXPECT_EQ(policy.GetRuleByName("RENAMED").Get(), rule.Get());
}

TEST(AclDocuments, ReadElementsKnowWhereTheyComeFrom) {
  const Ptr<QZAccessControlPolicySet> list = ReadList("<!-- c -->\n<Rule RuleId='r' Effect='Deny'>" + Target("<AnySubject/>") +
                                                      "</Rule>\n");
  const QZAccessControlRule& rule = RuleOf(list, "r");
  EXPECT_EQ(rule.GetSourceFileUri(), "acl.xml");
  EXPECT_EQ(rule.GetSourceFileLine(), 4u);
  EXPECT_EQ(rule.GetSourceFileColumn(), 0u);
  EXPECT_EQ(rule.GetComment(), "");
  EXPECT_EQ(rule.GetTarget()->GetParent(), &rule);
  EXPECT_EQ(rule.GetParent(), list->GetPolicyByName("p").Get());
  EXPECT_FALSE(list->HasParent());
  qz_test::QuietStderr quiet;
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { list->GetParent(); })), "parent object is not set");
}

TEST(AclDocuments, CopiesShareChildrenAndParents) {
  Ptr<QZAccessControlPolicySet> list = ReadList("<Rule RuleId='r' Effect='Permit'>" + Target("<User>u</User>") + "</Rule>\n");
  Ptr<const QZAccessControlRule> rule = list->GetPolicyByName("p")->GetRuleByName("r");
  Ptr<QZAccessControlRule> copy(new QZAccessControlRule(*rule));
  EXPECT_EQ(copy->GetParent(), rule->GetParent());
  EXPECT_EQ(copy->GetTarget().Get(), rule->GetTarget().Get());
  EXPECT_EQ(copy->GetEffect(), Decisions::Permit);

  Ptr<QZAccessControlRuleTarget> target(new QZAccessControlRuleTarget(*rule->GetTarget()));
  EXPECT_EQ(target->GetSubjectGroups()[0].GetObjectByPos(0).Get(),
            rule->GetTarget()->GetSubjectGroups()[0].GetObjectByPos(0).Get());

  Ptr<QZAccessControlPolicySet> setCopy(new QZAccessControlPolicySet(*list));
  EXPECT_EQ(setCopy->GetPolicies().Compare(list->GetPolicies()), 0);
  EXPECT_EQ(setCopy->GetDataNeeded().Get(), list->GetDataNeeded().Get());

  // The policy goes while its rule lives on: the rule has no parent any more.
  setCopy.Reset();
  list.Reset();
  EXPECT_FALSE(rule->HasParent());
  EXPECT_FALSE(copy->HasParent());
}

TEST(AclDocuments, SubjectsAreGroupedByCategory) {
  struct Case {
    std::string subjects;
    std::vector<std::vector<std::string>> groups;
  };
  const Case cases[] = {
      {"<User>a</User><IP>10.0.0.1</IP><User>b</User><Group>g</Group>",
       {{"IP 10.0.0.1"}, {"User a", "User b"}, {"Group g"}}},
      {"<Hostname>h</Hostname><IPRange>10.0.0.0/8</IPRange><IP>10.0.0.1</IP>", {{"Hostname h", "IPRange 10.0.0.0/8", "IP 10.0.0.1"}}},
      {"<User>a</User><AnySubject/><IP>10.0.0.1</IP>", {{"AnySubject "}}},
      {"<AnySubject/><AnySubject/>", {{"AnySubject "}}},
      {"<Group>g</Group>", {{"Group g"}}},
  };
  for (const Case& c : cases) {
    const Ptr<QZAccessControlPolicySet> list = ReadList("<Rule RuleId='r' Effect='Deny'>" + Target(c.subjects) + "</Rule>");
    EXPECT_EQ(Groups(*RuleOf(list, "r").GetTarget()), c.groups) << c.subjects;
  }
}

unsigned int Ip(unsigned int a, unsigned int b, unsigned int c, unsigned int d) {
  return a << 24 | b << 16 | c << 8 | d;
}

// Subjects of one group are alternatives, every group and the resources and
// actions are required.
TEST(AclDocuments, TargetsMatchWhenEveryPartHasAMatchingItem) {
  struct Request {
    unsigned int ip;
    const char* user;  // null: no credentials
    const char* action;
  };
  struct Case {
    std::string subjects;
    std::string resources;
    std::string actions;
    Request request;
    Match::Result expected;
  };
  const Case cases[] = {
      {"<IP>10.0.0.1</IP><IPRange>192.168.0.0/16</IPRange>", "<AnyResource/>", "<AnyAction/>",
       {Ip(192, 168, 3, 4), nullptr, "Read"}, Match::Yes},
      {"<IP>10.0.0.1</IP><IPRange>192.168.0.0/16</IPRange>", "<AnyResource/>", "<AnyAction/>",
       {Ip(10, 0, 0, 2), nullptr, "Read"}, Match::No},
      {"<IP>10.0.0.1</IP><User>u</User>", "<AnyResource/>", "<AnyAction/>", {Ip(10, 0, 0, 1), "u", "Read"}, Match::Yes},
      {"<IP>10.0.0.1</IP><User>u</User>", "<AnyResource/>", "<AnyAction/>", {Ip(10, 0, 0, 1), nullptr, "Read"},
       Match::No},
      {"<IP>10.0.0.1</IP><User>u</User>", "<AnyResource/>", "<AnyAction/>", {Ip(10, 0, 0, 9), "u", "Read"}, Match::No},
      {"<AnySubject/><User>u</User>", "<AnyResource/>", "<AnyAction/>", {Ip(10, 0, 0, 9), nullptr, "Read"}, Match::Yes},
      {"<AnySubject/>", "<Server/>", "<Read/><Write/>", {0, nullptr, "Write"}, Match::No},
      {"<AnySubject/>", "<Server/><AnyResource/>", "<Read/><Write/>", {0, nullptr, "Write"}, Match::Yes},
      {"<AnySubject/>", "<AnyResource/>", "<Read/><Write/>", {0, nullptr, "Connect"}, Match::No},
      // A match that gives up decides nothing by itself...
      {"<Hostname>(a*)*b</Hostname>", "<AnyResource/>", "<AnyAction/>", {0, nullptr, "Read"}, Match::Failed},
      // ...another item of its group may still match, and a part that does
      // not match makes the rule not apply.
      {"<Hostname>(a*)*b</Hostname><IP>0.0.0.0</IP>", "<AnyResource/>", "<AnyAction/>", {0, nullptr, "Read"},
       Match::Yes},
      {"<Hostname>(a*)*b</Hostname>", "<AnyResource/>", "<Connect/>", {0, nullptr, "Read"}, Match::No},
  };
  for (const Case& c : cases) {
    const Ptr<QZAccessControlPolicySet> list =
        ReadList("<Rule RuleId='r' Effect='Deny'>" + Target(c.subjects, c.resources, c.actions) + "</Rule>");
    Ptr<qz::QZAccessControlContext> context(new qz::QZAccessControlContext());
    context->SetIP(c.request.ip);
    context->SetHostname(std::string(10240, 'a'));
    if (c.request.user != nullptr) {
      context->SetCredentials(Ptr<const qz::QZAuthenticationToken>(new qz::QZAuthenticationToken(c.request.user, "")));
    }
    context->SetAction(c.request.action);
    EXPECT_EQ(RuleOf(list, "r").GetTarget()->Match(context), c.expected)
        << c.subjects << " | " << c.resources << " | " << c.actions << " | " << c.request.action;
  }
  // A target never read puts no condition on the requester and matches no
  // resource.
  Ptr<QZAccessControlRuleTarget> empty(new QZAccessControlRuleTarget(nullptr));
  EXPECT_EQ(empty->Match(Ptr<const qz::QZAccessControlContext>(new qz::QZAccessControlContext())), Match::No);
}

TEST(AclDocuments, AListKnowsWhatItsSubjectsNeed) {
  struct Case {
    std::string rules;
    std::vector<bool> needs;  // host name, credentials, complete
  };
  const auto rule = [](const char* name, const std::string& subjects) {
    return std::string("<Rule RuleId='") + name + "' Effect='Deny'>" + Target(subjects) + "</Rule>\n";
  };
  const Case cases[] = {
      {"", {false, false, false}},
      {"<Rule RuleId='r' Effect='Deny'/>", {false, false, false}},
      {rule("r", "<Hostname>h</Hostname>"), {true, false, false}},
      {rule("r", "<User>u</User>"), {false, true, false}},
      {rule("r", "<Group>g</Group><IP>10.0.0.1</IP>"), {false, true, false}},
      {rule("r", "<AnySubject/><User>u</User><Hostname>h</Hostname>"), {false, false, false}},
      {rule("r", "<User>u</User>") + rule("s", "<Hostname>h</Hostname>"), {true, true, false}},
      // Users come after host names: both needs are known when the group is reached.
      {rule("r", "<User>u</User><Hostname>h</Hostname><IP>10.0.0.1</IP>"), {true, true, false}},
      {rule("r", "<Group>g</Group><User>u</User><Hostname>h</Hostname>"), {true, true, true}},
  };
  for (const Case& c : cases) {
    const Ptr<QZAccessControlPolicySet> list = ReadList(c.rules);
    const qz::PtrView<qz::QZAccessControlListDataNeeded> needs = list->GetDataNeeded();
    ASSERT_TRUE(needs);
    EXPECT_EQ((std::vector<bool>{needs->needHostname, needs->needCredentials, needs->complete}), c.needs) << c.rules;
  }
  Ptr<QZAccessControlPolicySet> empty(new QZAccessControlPolicySet());
  EXPECT_FALSE(empty->GetDataNeeded());
  empty->XmlReadFromBuffer("<PolicySet xmlns='" + Ns() + "'/>", "empty.xml");
  ASSERT_TRUE(empty->GetDataNeeded());
  EXPECT_FALSE(empty->GetDataNeeded()->complete);
}

// A list the manager is told to hold for tests needs host names, as its rule
// has a host-name subject.
TEST(AclDocuments, TheManagersTestListNeedsHostNames) {
  qz::AccessControlManager& manager = qz::AccessControlManager::Get();
  manager.SetHostnameNeededForTesting(true);
  EXPECT_TRUE(manager.NeedsHostname());
  manager.SetHostnameNeededForTesting(false);
  EXPECT_FALSE(manager.NeedsHostname());
}

}  // namespace
