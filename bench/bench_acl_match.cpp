// Matching requests against access-control lists: one Match of each item
// kind, and the target walk over a 100-rule list that no rule's target
// matches (every target is asked), beside hash look-ups of the same keys (the
// limit: what a list that needed no walk at all would cost). Goal: at most
// 1 us per 100-rule walk on one core. The regular-expression kinds are
// reported on their own.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "qz_system/qz_access_control_items.h"
#include "qz_system/qz_access_control_policies.h"
#include "qz_system/qz_log_manager.h"
#include "qz_system/qz_static_object.h"

namespace {

using qz::Ptr;

std::string Ns() { return qz::GetAccessControlNamespaceUri(); }

Ptr<const qz::QZAccessControlContext> MakeContext() {
  Ptr<qz::QZAccessControlContext> context(new qz::QZAccessControlContext());
  context->SetIP(0xC0A80107);  // 192.168.1.7
  context->SetHostname("ws12.example.com");
  context->SetCredentials(Ptr<const qz::QZAuthenticationToken>(new qz::QZAuthenticationToken("alice", "pw")));
  context->SetUserGroups({"admins", "ops"});
  context->SetHttpPath("/status");
  context->SetWorkspace("prod");
  context->SetProject("billing");
  context->SetStream("orders.eu");
  context->SetAction("Read");
  return context;
}

template <class Container>
void BM_Match(benchmark::State& state, const char* kind, const char* text) {
  Ptr<Container> item = Container::CreateFromFactory(qz::XmlQName(kind, Ns(), ""),
                                                     qz::Alias<qz::QZAccessControlRuleTarget>());
  std::string xml = "<";
  xml.append(kind).append(" xmlns='").append(Ns()).append("'>").append(text).append("</").append(kind).append(">");
  item->XmlReadFromBuffer(xml, "bench");
  const Ptr<const qz::QZAccessControlContext> context = MakeContext();
  for (auto _ : state) benchmark::DoNotOptimize(item->Match(context));
}

// A list of 100 rules whose targets name an address, an address range, a
// user, a group, two resources and two actions; none admits the bench's
// request. With `thorough`, every part but the actions admits it, so each
// target asks eight items before it answers No; otherwise the address range
// refuses it, and each target asks two.
Ptr<qz::QZAccessControlPolicySet> HundredRules(bool thorough) {
  std::string text = "<PolicySet xmlns='" + Ns() + "'><Policy PolicyId='p'>";
  for (int i = 0; i < 100; ++i) {
    const std::string n = std::to_string(i);
    text += "<Rule RuleId='r" + n + "' Effect='Permit'><Target><Subjects><IP>10.1.0." + n + "</IP><IPRange>" +
            (thorough ? "192.168." : "10.2.") + n +
            ".0/16</IPRange><User>alice</User><Group>ops</Group></Subjects><Resources><Server/><AnyResource/>"
            "</Resources><Actions><Write/><Connect/></Actions></Target></Rule>";
  }
  text += "</Policy></PolicySet>";
  Ptr<qz::QZAccessControlPolicySet> list(new qz::QZAccessControlPolicySet());
  list->XmlReadFromBuffer(text, "bench");
  return list;
}

void BM_HundredRuleTargetWalk(benchmark::State& state) {
  const Ptr<qz::QZAccessControlPolicySet> list = HundredRules(state.range(0) != 0);
  const qz::QZAccessControlPolicy::Rules& rules = list->GetPolicyByName("p")->GetRules();
  const Ptr<const qz::QZAccessControlContext> context = MakeContext();
  for (auto _ : state) {
    int matched = 0;
    for (unsigned int i = 0; i < rules.GetSize(); ++i) {
      matched += rules.GetObjectByPos(i)->GetTarget()->Match(context) == qz::QZAccessControlMatch::Yes;
    }
    benchmark::DoNotOptimize(matched);
  }
  state.counters["rules"] = rules.GetSize();
}
// 0: each target refused by its address group; 1: each asks eight items.
BENCHMARK(BM_HundredRuleTargetWalk)->ArgName("thorough")->Arg(0)->Arg(1);

// The same keys (address, user, group, action) looked up in hash tables.
void BM_HashLookupOfTheSameKeys(benchmark::State& state) {
  std::unordered_map<unsigned int, int> addresses;
  std::unordered_map<std::string, int> users;
  std::unordered_set<std::string> actions = {"Write", "Connect"};
  for (int i = 0; i < 100; ++i) addresses[0x0A010000u + i] = i;
  users["alice"] = 0;
  const Ptr<const qz::QZAccessControlContext> context = MakeContext();
  for (auto _ : state) {
    int found = addresses.count(*context->GetIP()) != 0;
    found += users.count(*context->GetCredentials()->GetUser()) != 0;
    found += actions.count(context->GetAction()) != 0;
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_HashLookupOfTheSameKeys);

}  // namespace

int main(int argc, char** argv) {
  qz::StaticObjectManager::Initialize();
  qz::LogManager::Get().Initialize();
  using Subject = qz::QZAccessControlRuleSubject;
  using Resource = qz::QZAccessControlRuleResource;
  using Action = qz::QZAccessControlRuleAction;
  const struct {
    char section;
    const char* kind;
    const char* text;
  } kinds[] = {
      {'S', "AnySubject", ""},     {'S', "IP", "192.168.1.7"}, {'S', "IPRange", "192.168.0.0/16"},
      {'S', "User", "alice"},      {'S', "Group", "ops"},      {'R', "AnyResource", ""},
      {'R', "Server", ""},         {'A', "AnyAction", ""},     {'A', "GetStatus", ""},
      {'A', "Connect", ""},        {'A', "CreateDestroy", ""}, {'A', "StartStop", ""},
      {'A', "Read", ""},           {'A', "Write", ""},
      // The regular-expression kinds.
      {'S', "Hostname", "ws[0-9]+\\.example\\.com"}, {'R', "HttpPath", "/status"}, {'R', "Workspace", "prod"},
      {'R', "Project", "bill.*"},  {'R', "Stream", "orders\\..*"},
  };
  for (const auto& k : kinds) {
    const std::string name = std::string("BM_Match/") + k.kind;
    if (k.section == 'S') benchmark::RegisterBenchmark(name.c_str(), BM_Match<Subject>, k.kind, k.text);
    if (k.section == 'R') benchmark::RegisterBenchmark(name.c_str(), BM_Match<Resource>, k.kind, k.text);
    if (k.section == 'A') benchmark::RegisterBenchmark(name.c_str(), BM_Match<Action>, k.kind, k.text);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  qz::StaticObjectManager::Shutdown();
  return 0;
}
