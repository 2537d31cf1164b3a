// The visual flow vocabulary and the three kind factories, from start-up to
// shutdown. Reading errors of the typed lists are golden cases (golden/vf/).

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_system/qz_log_manager.h"
#include "qz_system/qz_static_object.h"
#include "qz_xml_parser/visualflow/vf_test_types.h"

namespace {

using namespace vf_test;  // NOLINT: the instances' short names
using qz::Ptr;
using qz::VfQNameFor;
using qz::XmlQName;

const std::string kVfNs = "http://www.velmor.com/vf/2005/06/";

TEST(VfQNameFor, NamesElementsAndTypesInTheFlowNamespaceAndAttributesInNone) {
  const struct {
    const XmlQName& name;
    const char* local;
    bool element;
  } names[] = {
      {VfQNameFor::GetFlowGraph(), "FlowGraph", true},
      {VfQNameFor::GetStatementsList(), "Statements", true},
      {VfQNameFor::GetStatement(), "Statement", true},
      {VfQNameFor::GetTextBlocksList(), "TextBlocks", true},
      {VfQNameFor::GetTextBlock(), "TextBlock", true},
      {VfQNameFor::GetSourcesList(), "Sources", true},
      {VfQNameFor::GetSource(), "Source", true},
      {VfQNameFor::GetSinksList(), "Sinks", true},
      {VfQNameFor::GetSink(), "Sink", true},
      {VfQNameFor::GetStreamsList(), "Streams", true},
      {VfQNameFor::GetStream(), "Stream", true},
      {VfQNameFor::GetAdaptersList(), "Adapters", true},
      {VfQNameFor::GetAdapter(), "Adapter", true},
      {VfQNameFor::GetStatementQueryType(), "StatementQuery", true},
      {VfQNameFor::GetStatementCreateWindowType(), "StatementCreateWindow", true},
      {VfQNameFor::GetStatementCreateSchemaType(), "StatementCreateSchema", true},
      {VfQNameFor::GetStatementCreateStreamType(), "StatementCreateStream", true},
      {VfQNameFor::GetStatementCreateAdapterType(), "StatementCreateAdapter", true},
      {VfQNameFor::GetStatementCreateParameterType(), "StatementCreateParameter", true},
      {VfQNameFor::GetStatementCommentType(), "StatementComment", true},
      {VfQNameFor::GetStatementDeleteType(), "StatementDelete", true},
      {VfQNameFor::GetStatementSetVariableType(), "StatementSetVariable", true},
      {VfQNameFor::GetStatementExecDBType(), "StatementExecDB", true},
      {VfQNameFor::GetTextBlockQueryType(), "TextBlockQuery", true},
      {VfQNameFor::GetTextBlockDefinitionType(), "TextBlockDefinition", true},
      {VfQNameFor::GetTextBlockLeadCommentType(), "TextBlockLeadComment", true},
      {VfQNameFor::GetTextBlockTrailCommentType(), "TextBlockTrailComment", true},
      {VfQNameFor::GetTextBlockDeleteType(), "TextBlockDelete", true},
      {VfQNameFor::GetTextBlockSetVariableType(), "TextBlockSetVariable", true},
      {VfQNameFor::GetTextBlockExecDBType(), "TextBlockExecDB", true},
      {VfQNameFor::GetStreamInputType(), "StreamInput", true},
      {VfQNameFor::GetStreamOutputType(), "StreamOutput", true},
      {VfQNameFor::GetStreamLocalType(), "StreamLocal", true},
      {VfQNameFor::GetStartOffsetAttribute(), "StartOffset", false},
      {VfQNameFor::GetServiceNameAttribute(), "ServiceName", false},
      {VfQNameFor::GetSinkNameAttribute(), "SinkName", false},
      {VfQNameFor::GetSourceTypeAttribute(), "SourceType", false},
      {VfQNameFor::GetStreamNameAttribute(), "StreamName", false},
      {VfQNameFor::GetEnabledAttribute(), "Enabled", false},
      {VfQNameFor::GetWindowNameAttribute(), "WindowName", false},
      {VfQNameFor::GetSchemaNameAttribute(), "SchemaName", false},
      {VfQNameFor::GetDirectionAttribute(), "Direction", false},
      {VfQNameFor::GetStartLineNumberAttribute(), "StartLineNumber", false},
      {VfQNameFor::GetPolicyStartOffsetAttribute(), "PolicyStartOffset", false},
      {VfQNameFor::GetPolicyStartLineNumberAttribute(), "PolicyStartLineNumber", false},
  };
  EXPECT_EQ(std::size(names), 45u);
  for (const auto& row : names) {
    EXPECT_EQ(row.name.GetLocalName(), row.local);
    EXPECT_EQ(row.name.GetNsUri(), row.element ? kVfNs : "") << row.local;
    EXPECT_EQ(row.name.GetPrefix(), "") << row.local;
  }
  // The getters hand out the exported members themselves.
  EXPECT_EQ(&VfQNameFor::GetStatementQueryType(), &VfQNameFor::StatementQueryType);
}

// One row per registration: the factory it lives in, its key, and a check
// that an object is of the registered class.
struct KindRow {
  const char* family;
  const XmlQName& key;
  std::function<bool(const qz::XmlPtrObject*)> isKind;
};

template <class K>
std::function<bool(const qz::XmlPtrObject*)> Is() {
  return [](const qz::XmlPtrObject* object) { return dynamic_cast<const K*>(object) != nullptr; };
}

std::vector<KindRow> Registrations() {
  return {
      {"statement", VfQNameFor::GetStatementQueryType(), Is<qz::CplFlowStatementQuery<Basic>>()},
      {"statement", VfQNameFor::GetStatementCreateWindowType(), Is<qz::CplFlowStatementCreateWindow<Basic>>()},
      {"statement", VfQNameFor::GetStatementCreateSchemaType(), Is<qz::CplFlowStatementCreateSchema<Basic>>()},
      {"statement", VfQNameFor::GetStatementCreateStreamType(), Is<qz::CplFlowStatementCreateStream<Basic>>()},
      {"statement", VfQNameFor::GetStatementCreateAdapterType(), Is<qz::CplFlowStatementCreateAdapter<Basic>>()},
      {"statement", VfQNameFor::GetStatementCreateParameterType(),
       Is<qz::CplFlowStatementCreateParameter<Basic>>()},
      {"statement", VfQNameFor::GetStatementCommentType(), Is<qz::CplFlowStatementComment<Basic>>()},
      {"statement", VfQNameFor::GetStatementDeleteType(), Is<qz::CplFlowStatementDelete<Basic>>()},
      {"statement", VfQNameFor::GetStatementSetVariableType(), Is<qz::CplFlowStatementSetVariable<Basic>>()},
      {"statement", VfQNameFor::GetStatementExecDBType(), Is<qz::CplFlowStatementExecDB<Basic>>()},
      {"text block", VfQNameFor::GetTextBlockQueryType(), Is<qz::CplFlowTextBlockQuery<Basic>>()},
      {"text block", VfQNameFor::GetTextBlockDefinitionType(), Is<qz::CplFlowTextBlockDefn<Basic>>()},
      {"text block", VfQNameFor::GetTextBlockLeadCommentType(), Is<qz::CplFlowTextBlockLeadComment<Basic>>()},
      {"text block", VfQNameFor::GetTextBlockTrailCommentType(), Is<qz::CplFlowTextBlockTrailComment<Basic>>()},
      {"text block", VfQNameFor::GetTextBlockDeleteType(), Is<qz::CplFlowTextBlockDelete<Basic>>()},
      {"text block", VfQNameFor::GetTextBlockSetVariableType(), Is<qz::CplFlowTextBlockSetVariable<Basic>>()},
      {"text block", VfQNameFor::GetTextBlockExecDBType(), Is<qz::CplFlowTextBlockExecDB<Basic>>()},
      {"stream", VfQNameFor::GetStreamInputType(), Is<qz::CplFlowStreamInput<Basic>>()},
      {"stream", VfQNameFor::GetStreamOutputType(), Is<qz::CplFlowStreamOutput<Basic>>()},
      {"stream", VfQNameFor::GetStreamLocalType(), Is<qz::CplFlowStreamLocal<Basic>>()},
  };
}

// What each factory makes under the key, as the typed lists ask for it; null
// when the key is not registered there.
Ptr<qz::XmlPtrObject> Make(const std::string& family, const XmlQName& key, Graph* graph, Statement* statement) {
  if (family == "statement") {
    return Ptr<qz::XmlPtrObject>(qz::Factory<Statement, XmlQName>::Get()->Create(key, "x", graph, key));
  }
  if (family == "text block") {
    return Ptr<qz::XmlPtrObject>(qz::Factory<TextBlock, XmlQName>::Get()->Create(key, "x", statement, key));
  }
  return Ptr<qz::XmlPtrObject>(qz::Factory<Stream, XmlQName>::Get()->Create(key, "x", graph, key));
}

TEST(VfFactories, EachOfTheTwentyKeysMakesItsClassCarryingTheKey) {
  Ptr<Graph> graph(new Graph("noname"));
  Ptr<Statement> statement(Statement::CreateFromFactory("s", graph.Get(), VfQNameFor::GetStatementCommentType()));
  const std::vector<KindRow> rows = Registrations();
  ASSERT_EQ(rows.size(), 20u);
  for (const KindRow& row : rows) {
    SCOPED_TRACE(row.key.GetLocalName());
    Ptr<qz::XmlPtrObject> made = Make(row.family, row.key, graph.Get(), statement.Get());
    ASSERT_TRUE(made);
    EXPECT_TRUE(row.isKind(made.Get()));
    // The three families' objects carry their key as xsi type, their name
    // and a link to the parent they were made for.
    if (auto* s = dynamic_cast<Statement*>(made.Get())) {
      EXPECT_EQ(s->GetXsiType(), row.key);
      EXPECT_EQ(s->GetName(), "x");
      EXPECT_EQ(s->GetParent(), graph.Get());
    } else if (auto* t = dynamic_cast<TextBlock*>(made.Get())) {
      EXPECT_EQ(t->GetXsiType(), row.key);
      EXPECT_EQ(t->GetParent(), statement.Get());
    } else {
      auto* stream = dynamic_cast<Stream*>(made.Get());
      ASSERT_NE(stream, nullptr);
      EXPECT_EQ(stream->GetXsiType(), row.key);
      EXPECT_EQ(stream->GetParent(), graph.Get());
    }
    // No other family knows the key.
    for (const char* other : {"statement", "text block", "stream"}) {
      if (other != std::string(row.family)) {
        EXPECT_FALSE(Make(other, row.key, graph.Get(), statement.Get())) << other;
      }
    }
  }
}

TEST(VfFactories, UnknownTypeFailsWithItsNamespaceAndLocalName) {
  Ptr<Graph> graph(new Graph("noname"));
  const XmlQName elsewhere("StatementQuery", "urn:elsewhere", "");
  const qz::ExceptionType e =
      qz_test::Thrown([&] { Statement::CreateFromFactory("s", graph.Get(), elsewhere); });
  EXPECT_EQ(qz_test::FirstText(e), "can't create object with given xsi type");
  EXPECT_EQ(qz_test::FirstValue(e, "ns_uri"), "urn:elsewhere");
  EXPECT_EQ(qz_test::FirstValue(e, "local_name"), "StatementQuery");
}

TEST(VfFactories, ALaterRegistrationReplacesTheEarlierOne) {
  auto* factory = qz::CplFlowTextBlockFactory<Basic>::Get();
  ASSERT_EQ(factory, (qz::Factory<TextBlock, XmlQName>::Get()));
  const XmlQName& key = VfQNameFor::GetTextBlockQueryType();
  factory->Register(key, factory->MakeConstructor<qz::CplFlowTextBlockDefn<Basic>>());
  Ptr<TextBlock> made(factory->Create(key, "b", nullptr, key));
  factory->Register(key, factory->MakeConstructor<qz::CplFlowTextBlockQuery<Basic>>());
  Ptr<TextBlock> restored(factory->Create(key, "b", nullptr, key));
  EXPECT_NE(dynamic_cast<qz::CplFlowTextBlockDefn<Basic>*>(made.Get()), nullptr);
  EXPECT_NE(dynamic_cast<qz::CplFlowTextBlockQuery<Basic>*>(restored.Get()), nullptr);
}

// Destroyed at shutdown after the libraries' registrations (same level, lower
// address: the program lies below its shared libraries) and before any
// factory (level -500): records what the factories still hold then.
bool g_factories_present = false;
int g_keys_left = -1;
struct ShutdownProbe {
  ~ShutdownProbe() {
    auto* statements = qz::CplFlowStatementFactory<Basic>::Get();
    auto* blocks = qz::CplFlowTextBlockFactory<Basic>::Get();
    auto* streams = qz::CplFlowStreamFactory<Basic>::Get();
    g_factories_present = statements && blocks && streams;
    if (!g_factories_present) return;
    g_keys_left = 0;
    for (const KindRow& row : Registrations()) {
      g_keys_left += statements->Find(row.key) || blocks->Find(row.key) || streams->Find(row.key) ? 1 : 0;
    }
  }
};
qz::StaticObject<ShutdownProbe> g_probe(-499);

TEST(VfFactoriesDeathTest, ShutdownRemovesEveryRegistrationBeforeTheFactories) {
  // A fresh process: a forked child would lack the log manager's thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        qz::LogManager::Get().Shutdown();
        qz::StaticObjectManager::Shutdown();
        std::_Exit(!g_factories_present ? 2 : g_keys_left == 0 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_NE(qz::CplFlowStatementFactory<Basic>::Get(), nullptr) << "only the child shut down";
}

}  // namespace
