// The database joiner, its SQL statement and chunks: the validity chains
// from a chunk out to the joiner, the remote-procedure rules it inherits,
// writing without a statement, shared statements and chunk kinds made by
// the registry. Round trips and read failures are golden cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_xml_parser/cpx_primitive_dbjoiner/cpx_primitive_dbjoiner.h"
#include "qz_xml_parser/cpx_primitives/primitives_test_util.h"

namespace {

using namespace qz_primitive_test;  // NOLINT
using qz::Ptr;
using qz::PtrView;
using Types = qz::CpxDBJoinerPrimitiveTypes_Basic;
using DBJoiner = qz::CpxPrimitive_DBJoiner<Types>;
using Statement = qz::CpxDBJoinerSQLStatement<Types>;
using Chunk = qz::CpxDBJoinerSQLChunk<Types>;
using TextChunk = qz::CpxDBJoinerSQLChunk_Text<Types>;
using BindChunk = qz::CpxDBJoinerSQLChunk_FieldBindVar<Types>;

// Descriptors In (Id integer, Name string) and Out (Total float, Id
// integer, Name string), and the primitives given.
std::string DbPlanText(const std::string& primitives) {
  return "<Program xmlns=\"http://www.velmor.com/cpx/2004/03/\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" Name=\"P\">"
         "<CompilerInfo><Item Name=\"Workspace\">ws1</Item></CompilerInfo><TupleDescriptors>"
         "<TupleDescriptor Name=\"In\"><Field Name=\"Id\" xsi:type=\"IntegerFieldType\"/>"
         "<Field Name=\"Name\" xsi:type=\"StringFieldType\"/></TupleDescriptor>"
         "<TupleDescriptor Name=\"Out\"><Field Name=\"Total\" xsi:type=\"FloatFieldType\"/>"
         "<Field Name=\"Id\" xsi:type=\"IntegerFieldType\"/><Field Name=\"Name\" xsi:type=\"StringFieldType\"/>"
         "</TupleDescriptor></TupleDescriptors><Modules><Module Name=\"Q\" xsi:type=\"QueryProcessorType\">"
         "<Primitives>" +
         primitives + "</Primitives></Module></Modules></Program>";
}

std::string TextXml(const std::string& text) {
  return "<SQLChunk xsi:type=\"TextDBJoinerSQLChunkType\" Text=\"" + text + "\"/>";
}
std::string BindXml(const std::string& var, const std::string& field) {
  return "<SQLChunk xsi:type=\"FieldBindVarDBJoinerSQLChunkType\" VarName=\"" + var + "\" FieldRef=\"" + field +
         "\"/>";
}

// A database joiner D; `statement` is its whole "SQLStatement" element ("" for none).
std::string DbXml(const std::string& slots, const std::string& statement) {
  return "<Primitive Name=\"D\" xsi:type=\"DBJoinerPrimitiveType\" ServiceName=\"crm\">" + slots + statement +
         "</Primitive>";
}
std::string StatementXml(const std::string& chunks) {
  return "<SQLStatement><SQLChunks>" + chunks + "</SQLChunks></SQLStatement>";
}

struct OneJoiner {
  Ptr<Program> program;
  DBJoiner* joiner = nullptr;
  explicit OneJoiner(const std::string& xml) : program(ReadPlan(DbPlanText(xml))) {
    joiner = dynamic_cast<DBJoiner*>(Qp(program)->GetPrimitive("D").Get());
    EXPECT_NE(joiner, nullptr);
  }
};

const std::string kValid = StatementXml(TextXml("SELECT total FROM orders WHERE id = ") + BindXml("id", "id"));

TEST(DBJoinerKind, TheJoinerAndBothChunkKindsAreRegistered) {
  EXPECT_EQ(DBJoiner::GetDBJoinerType().GetLocalName(), "DBJoinerPrimitiveType");
  EXPECT_EQ(DBJoiner::GetSQLStatementName().GetLocalName(), "SQLStatement");
  EXPECT_EQ(Statement::GetSQLChunksListName().GetLocalName(), "SQLChunks");
  EXPECT_EQ(Chunk::GetElementName().GetLocalName(), "SQLChunk");
  Ptr<Primitive> made = Primitive::CreateFromFactory("d", qz::Alias<QueryProcessor>(), DBJoiner::GetDBJoinerType());
  DBJoiner* joiner = dynamic_cast<DBJoiner*>(made.Get());
  ASSERT_NE(joiner, nullptr);
  EXPECT_FALSE(joiner->HasSQLStatement());
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { joiner->GetSQLStatement(); })), "sql statement is not set");

  for (const qz::XmlQName& type : {TextChunk::GetSQLChunkType(), BindChunk::GetSQLChunkType()}) {
    SCOPED_TRACE(type.GetLocalName());
    EXPECT_EQ(type.GetNsUri(), "http://www.velmor.com/cpx/2004/03/");
    Ptr<Chunk> chunk = Chunk::CreateFromFactory(nullptr, type);
    ASSERT_TRUE(chunk.Get() != nullptr);
    EXPECT_EQ(chunk->GetXsiType().GetLocalName(), type.GetLocalName());
    EXPECT_EQ(dynamic_cast<TextChunk*>(chunk.Get()) != nullptr, type.GetLocalName() == "TextDBJoinerSQLChunkType");
  }
  const qz::ExceptionType e = qz_test::Thrown([] { Chunk::CreateFromFactory(nullptr, qz::CpxElementName("X")); });
  EXPECT_EQ(qz_test::FirstText(e), "can't create object with given xsi type");

  // Built without arguments: no parent, the kind's own type.
  Ptr<TextChunk> text(new TextChunk());
  Ptr<BindChunk> bind(new BindChunk());
  EXPECT_FALSE(text->HasParent());
  EXPECT_EQ(text->GetXsiType().GetLocalName(), "TextDBJoinerSQLChunkType");
  EXPECT_EQ(bind->GetXsiType().GetLocalName(), "FieldBindVarDBJoinerSQLChunkType");
  EXPECT_TRUE(Ptr<Chunk>(new Chunk())->GetXsiType().GetLocalName().empty());

  std::string label, attributes;
  joiner->SetSynchronous(true);
  joiner->GetDotRepresentation(label, attributes);
  EXPECT_EQ(label, "d\\nSynchronous");
  EXPECT_EQ(attributes, "shape=invtrapezium");
}

TEST(DBJoinerValidity, MessagesRunFromTheInnermostObjectToTheJoiner) {
  const std::string last = "2202 DBJoiner Primitive 'ws1/P/Q/D' is not valid.";
  const std::string statement = "2201 DBJoiner SQL Statement is not valid.";
  struct Row {
    const char* what;
    std::string xml;
    std::vector<std::string> chain;  // empty: valid
  };
  const std::vector<Row> rows = {
      {"text and a bind variable, field in another case", DbXml(Slots({"In"}, {"Out"}), kValid), {}},
      {"two chunks on one variable and field",
       DbXml(Slots({"In"}, {}), StatementXml(BindXml("v", "Id") + BindXml("v", "Id"))), {}},
      {"text chunks only, no input slot needed by them",
       DbXml(Slots({"In"}, {"Out"}), StatementXml(TextXml("SELECT 1"))), {}},
      {"a bind variable naming no input field",
       DbXml(Slots({"In"}, {"Out"}), StatementXml(TextXml("x") + BindXml("v", "Missing"))),
       {"can't find named object", "2201 SQL Chunk FieldRef is not valid.", statement, last}},
      {"no statement", DbXml(Slots({"In"}, {"Out"}), ""), {"2203 SQL Statement is not specified.", last}},
      {"no chunks element", DbXml(Slots({"In"}, {"Out"}), "<SQLStatement/>"),
       {"2203 SQL Chunks List is not specified.", statement, last}},
      {"an empty chunks element", DbXml(Slots({"In"}, {"Out"}), "<SQLStatement><SQLChunks/></SQLStatement>"),
       {"2203 SQL Chunks List is not specified.", statement, last}},
      {"a remote-procedure rule first", DbXml(Slots({"In", "In"}, {"Out"}), kValid),
       {"2207 Primitive 'ws1/P/Q/D' has incorrect number of input tuples (expected: 1, actual: 2).",
        "2202 RpcJoiner Primitive 'ws1/P/Q/D' is not valid.", last}},
      {"the output rule inherited", DbXml(Slots({"In"}, {"In", "In"}), kValid),
       {"2208 Incorrect number primitive's output tuples (expected: 1, actual: 2).",
        "2202 RpcJoiner Primitive 'ws1/P/Q/D' is not valid.", last}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    OneJoiner plan(row.xml);
    ExpectChain([&] { plan.joiner->EnsureValid(); }, row.chain);
  }
  OneJoiner missing(DbXml(Slots({"In"}, {"Out"}), StatementXml(BindXml("v", "Missing"))));
  EXPECT_EQ(qz_test::Value(qz_test::Thrown([&] { missing.joiner->EnsureValid(); }), "name"), "Missing");
}

TEST(DBJoinerChunks, ChunksChangedInMemoryAreCheckedInOrder) {
  struct Row {
    const char* what;
    const char* text;  // nullptr: a bind chunk
    const char* var;
    const char* field;
    std::vector<std::string> chain;
  };
  const std::vector<Row> rows = {
      {"empty text", "", nullptr, nullptr,
       {"2203 Text SQL Chunk is not specified.", "2201 Text SQL Chunk is not valid."}},
      {"empty variable name, the field not looked at", nullptr, "", "Missing",
       {"2203 FieldBindVar SQL Chunk FieldRef is not specified.", "2201 SQL Chunk FieldRef is not valid."}},
      {"empty field reference", nullptr, "v", "",
       {"2203 FieldBindVar SQL Chunk FieldRef is not specified.", "2201 SQL Chunk FieldRef is not valid."}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    OneJoiner plan(DbXml(Slots({"In"}, {"Out"}), kValid));
    const auto& chunks = plan.joiner->GetSQLStatement()->GetSQLChunks();
    if (row.text != nullptr) {
      dynamic_cast<TextChunk&>(*chunks.GetObjectByPos(0)).SetText(row.text);
    } else {
      auto& bind = dynamic_cast<BindChunk&>(*chunks.GetObjectByPos(1));
      bind.SetVarName(row.var);
      bind.SetFieldRef(row.field);
    }
    std::vector<std::string> chain = row.chain;
    chain.push_back("2201 DBJoiner SQL Statement is not valid.");
    ExpectChain([&] { plan.joiner->GetSQLStatement()->EnsureValid(); }, chain);
  }
  // A bind chunk checked on its own needs the joiner's one input slot.
  OneJoiner plan(DbXml(Slots({"In", "In"}, {"Out"}), kValid));
  const auto& bind = plan.joiner->GetSQLStatement()->GetConstSQLChunks().GetObjectByPos(1);
  ExpectChain([&] { bind->EnsureValid(); },
              {"exactly one input slot is expected", "2201 SQL Chunk FieldRef is not valid."});
  // Without a statement above it, a bind chunk has no joiner.
  Ptr<BindChunk> orphan(new BindChunk());
  orphan->SetVarName("v");
  orphan->SetFieldRef("Id");
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { orphan->EnsureValid(); })), "parent object is not set");
}

TEST(DBJoinerWriting, RefusesAJoinerWithoutStatementAndTextsThatWouldNotReadBack) {
  OneJoiner plan(DbXml(Slots({"In"}, {"Out"}), ""));
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { plan.program->XmlWriteToBuffer(false, "plan.zqx"); })),
            "sql statement is not set");

  OneJoiner control(DbXml(Slots({"In"}, {"Out"}), kValid));
  auto& text = dynamic_cast<TextChunk&>(*control.joiner->GetSQLStatement()->GetSQLChunks().GetObjectByPos(0));
  text.SetText("a\x02");
  qz::ExceptionType e = qz_test::Thrown([&] { control.program->XmlWriteToBuffer(false, "plan.zqx"); });
  EXPECT_EQ(qz_test::FirstValue(e, "part"), "text");
  text.SetText("");
  e = qz_test::Thrown([&] { control.program->XmlWriteToBuffer(false, "plan.zqx"); });
  EXPECT_EQ(qz_test::FirstText(e), "can't write required attribute");
}

TEST(DBJoinerCopies, ShareTheStatementWhichLosesItsParentWithTheSource) {
  Ptr<DBJoiner> copy;
  {
    OneJoiner plan(DbXml(Slots({"In"}, {"Out"}), kValid));
    copy = Ptr<DBJoiner>(new DBJoiner(*plan.joiner));
    ASSERT_EQ(copy->GetSQLStatement().Get(), plan.joiner->GetSQLStatement().Get());
    Ptr<TextChunk> more(new TextChunk(qz::Alias<Statement>(copy->GetSQLStatement().Get())));
    more->SetText(" LIMIT 1");
    copy->GetSQLStatement()->GetSQLChunks().AddObject(Ptr<Chunk>(more.Get()));
    EXPECT_EQ(plan.joiner->GetSQLStatement()->GetConstSQLChunks().GetSize(), 3u);
    EXPECT_EQ(copy->GetSQLStatement()->GetParent(), plan.joiner);
    // A copied statement shares the chunks too.
    Ptr<Statement> statement(new Statement(*plan.joiner->GetSQLStatement()));
    EXPECT_EQ(statement->GetConstSQLChunks().Compare(plan.joiner->GetSQLStatement()->GetConstSQLChunks()), 0);
    // SetSQLStatement shares the one given.
    Ptr<Statement> other(new Statement());
    plan.joiner->SetSQLStatement(PtrView<Statement>(other.Get()));
    EXPECT_EQ(plan.joiner->GetSQLStatement().Get(), other.Get());
    plan.joiner->SetSQLStatement(PtrView<Statement>(copy->GetSQLStatement().Get()));
  }
  EXPECT_FALSE(copy->GetSQLStatement()->HasParent());
  const auto& bind = copy->GetSQLStatement()->GetConstSQLChunks().GetObjectByPos(1);
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { bind->EnsureValid(); })), "parent object is not set");
}

}  // namespace
