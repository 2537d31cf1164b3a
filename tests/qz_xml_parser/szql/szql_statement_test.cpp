// Statements of structured ZQL documents: the factory's kinds, the common
// frame (code location, comments, text, tags), the module's statement list,
// shared parts of copies and write refusals. Element order and error texts of
// single items are in the golden cases under golden/szql/.

#include "qz_xml_parser/szql/szql_statement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_system/qz_log_message.h"
#include "qz_xml_parser/szql/szql_definition_statements.h"
#include "qz_xml_parser/szql/szql_dml_statements.h"
#include "qz_xml_parser/szql/szql_execute_statements.h"
#include "qz_xml_parser/szql/szql_module.h"

namespace {

using qz::Ptr;
using namespace qz::szql;

const std::string kNs = "http://www.velmor.com/szql/2007/04/";
const std::string kFixture = std::string(QZ_GOLDEN_DIR) + "/szql/statements.xml";
const std::string kCodeLoc =
    "<CodeLoc><StartOffset>0</StartOffset><Length>1</Length><LineNum>1</LineNum><ColNum>1</ColNum></CodeLoc>";

Ptr<Module> Read(const std::string& statements) {
  Ptr<Module> module(new Module());
  module->XmlReadFromBuffer("<ZqlFile xmlns='" + kNs +
                                "' xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' Name='m'><Statements>" +
                                statements + "</Statements></ZqlFile>",
                            "doc.xml");
  return module;
}

Ptr<Module> RoundTrip(const Module& module) {
  Ptr<Module> back(new Module());
  back->XmlReadFromBuffer(module.XmlWriteToBuffer(true, "out.xml"), "out.xml");
  return back;
}

template <class Kind>
Ptr<Kind> Make(Module* module, const std::string& name) {
  return Ptr<Kind>(new Kind(name, module));
}

// The texts of every message an exception carries, innermost first.
std::vector<std::string> Texts(const qz::ExceptionType& e) {
  std::vector<std::string> texts;
  for (const qz::LogMessage& message : *e.GetMessageList()) texts.push_back(qz_test::TextOf(message));
  return texts;
}

TEST(SzqlStatementFactory, HoldsTheKindsOfThisLibraryUnderTheirOwnTypes) {
  StatementFactory* factory = StatementFactory::Get();
  ASSERT_NE(factory, nullptr);
  std::vector<std::string> keys;
  for (const qz::XmlQName& key : factory->GetKeys()) {
    EXPECT_EQ(key.GetNsUri(), kNs);
    keys.push_back(key.GetLocalName());
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"Comment", "CreateAdapter", "CreateFunction", "CreateParameter",
                                            "CreateSchema", "CreateStream", "CreateVariable", "CreateWindow",
                                            "ExecuteDatabase", "ExecuteRemoteProcedure", "Import", "InsertInto",
                                            "InsertMulti", "SetVariable", "Statement", "WindowDelete"}));

  // Every kind keeps its own type, whatever type the factory passes on.
  Ptr<Module> module(new Module("m"));
  const qz::XmlQName other = Statement_Import::GetStatementTypeAttributeName();
  for (const std::string& key : keys) {
    Statement* made = factory->Create(MakeSzqlQName(key.c_str()), "s", module.Get(), other);
    ASSERT_NE(made, nullptr) << key;
    Ptr<Statement> held(made);
    EXPECT_EQ(held->GetXsiType().GetLocalName(), key);
    EXPECT_EQ(held->GetParent(), module.Get());
  }
  EXPECT_TRUE(dynamic_cast<Statement_AttachAdapter*>(
      Statement::CreateFromFactory("s", module.Get(), MakeSzqlQName("CreateAdapter")).Get()));
  EXPECT_TRUE(dynamic_cast<Statement_Unknown*>(
      Statement::CreateFromFactory("s", module.Get(), MakeSzqlQName("Statement")).Get()));

  const qz::ExceptionType e = qz_test::Thrown(
      [&] { Statement::CreateFromFactory("s", module.Get(), qz::XmlQName("Comment", "urn:other", "")); });
  EXPECT_EQ(qz_test::FirstText(e), "can't create object with given xsi type");
  EXPECT_EQ(qz_test::FirstValue(e, "ns_uri"), "urn:other");
  EXPECT_EQ(qz_test::FirstValue(e, "local_name"), "Comment");
}

TEST(SzqlStatement, DeclarationsAreTheKindsThatNameAnObject) {
  Ptr<Module> module(new Module("m"));
  const struct {
    Ptr<Statement> statement;
    bool declares;
  } rows[] = {
      {Make<Statement_Unknown>(module.Get(), "a"), false},
      {Make<Statement_Comment>(module.Get(), "b"), false},
      {Make<Statement_Import>(module.Get(), "c"), false},
      {Make<Statement_CreateSchema>(module.Get(), "d"), true},
      {Make<Statement_CreateStream>(module.Get(), "e"), true},
      {Make<Statement_CreateWindow>(module.Get(), "f"), true},
      {Make<Statement_CreateParameter>(module.Get(), "g"), true},
      {Make<Statement_CreateVariable>(module.Get(), "h"), true},
      {Make<Statement_CreateFunction>(module.Get(), "i"), true},
      {Make<Statement_AttachAdapter>(module.Get(), "j"), true},
      {Make<Statement_InsertInto>(module.Get(), "k"), false},
      {Make<Statement_InsertMulti>(module.Get(), "l"), false},
      {Make<Statement_SetVariable>(module.Get(), "m"), false},
      {Make<Statement_DeleteFromWindow>(module.Get(), "n"), false},
      {Make<Statement_ExecuteDatabase>(module.Get(), "o"), false},
      {Make<Statement_ExecuteRemoteProcedure>(module.Get(), "p"), false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.statement->IsDeclaration(), row.declares) << row.statement->GetXsiType().GetLocalName();
    EXPECT_TRUE(row.statement->GetLocalDataSources().empty());
    EXPECT_TRUE(row.statement->GetLocalDataSinks().empty());
  }
}

TEST(SzqlStatement, FixtureReadsIntoItsKindsAndRewritesToTheSameBytes) {
  Ptr<Module> module(new Module());
  module->XmlReadFromFile(kFixture);
  const std::string once = module->XmlWriteToBuffer(true, "once.xml");
  EXPECT_EQ(RoundTrip(*module)->XmlWriteToBuffer(true, "once.xml"), once);

  const Module::StatementList& statements = module->GetStatements();
  ASSERT_EQ(statements.GetSize(), 10u);
  auto statement = [&](const char* name) { return statements.GetObjectByName(name); };
  EXPECT_EQ(dynamic_cast<Statement_Import&>(*statement("statement_1")).GetFilename(), " common.zql ");
  EXPECT_EQ(statement("statement_1")->GetPreComment()->GetText(), "-- definitions shared by the pricing modules");
  EXPECT_FALSE(statement("statement_1")->GetPostComment());

  // Parts read with their statement (or module) as parent.
  const Statement& adapter = *statement("STATEMENT_8");
  EXPECT_EQ(adapter.GetPostComment()->GetParent(), &adapter);
  EXPECT_EQ(adapter.GetCodeLoc()->GetParent(), static_cast<const qz::AliasTarget*>(&adapter));
  EXPECT_EQ(adapter.GetCodeLoc()->GetLineNum(), 13u);
  EXPECT_EQ(dynamic_cast<const Statement_AttachAdapter&>(adapter).GetAdapter(), module->GetAdapter("feed"));
  EXPECT_FALSE(statement("statement_10")->GetCodeLoc()->IsValid());

  const Statement& stream = *statement("statement_4");
  ASSERT_TRUE(stream.GetNameTag());
  EXPECT_EQ(stream.GetNameTag()->GetBriefText(), "Trades");
  EXPECT_EQ(stream.GetColumnTag("PRICE")->GetFullText(), "Price per share,\n\nin cents.");
  EXPECT_EQ(stream.GetNameTag()->GetParent(), static_cast<const qz::AliasTarget*>(&stream));
  EXPECT_EQ(dynamic_cast<const Statement_CreateStream&>(stream).GetStream(), module->GetInputStream("Trades"));

  auto& schema = dynamic_cast<Statement_CreateSchema&>(*statement("statement_2"));
  EXPECT_EQ(schema.GetSchemaName(), "Trade");
  EXPECT_EQ(schema.GetSchema()->GetOrigin(), SchemaEnums::OriginCreateSchema);
  EXPECT_EQ(schema.GetSchema()->GetParent(), static_cast<qz::AliasTarget*>(&schema));
  EXPECT_EQ(schema.GetSchema()->GetColumns().GetSize(), 2u);
  EXPECT_EQ(dynamic_cast<Statement_CreateFunction&>(*statement("statement_7")).GetFunction()->GetName(), "Spread");

  EXPECT_EQ(module->GetAuthorTags().size(), 1u);
  EXPECT_EQ(module->GetModuleTag()->GetIdentifier(), "Pricing");
  EXPECT_EQ(module->GetModuleTag()->GetParent(), static_cast<qz::AliasTarget*>(module.Get()));
  EXPECT_FALSE(module->GetCategoryTag());
  EXPECT_FALSE(module->GetDescriptionTag());
}

TEST(SzqlStatement, CodeLocationNumbersAreUnsigned32BitDecimals) {
  auto readLength = [](const std::string& text) {
    Ptr<Module> module = Read("<Statement Name='s' xsi:type='Comment'><CodeLoc><StartOffset>3</StartOffset><Length>" +
                              text + "</Length><LineNum>1</LineNum><ColNum>1</ColNum></CodeLoc><Text/></Statement>");
    return module->GetStatements().GetObjectByPos(0)->GetCodeLoc()->GetLength();
  };
  EXPECT_EQ(readLength(" 17 "), 17u);
  EXPECT_EQ(readLength("017"), 17u);
  EXPECT_EQ(readLength("\n4294967295\t"), CodeLoc::kUnset);
  for (const char* bad : {"-1", "+5", "0x10", "1.0", "", "4294967296", "1 2"}) {
    const qz::ExceptionType e = qz_test::Thrown([&] { readLength(bad); });
    EXPECT_EQ(Texts(e), (std::vector<std::string>{"The value '{Value}' is not expected for type '{Type}'",
                                                  "Invalid element content value"}))
        << "'" << bad << "'";
    EXPECT_EQ(qz_test::FirstValue(e, "Value"), bad);
    EXPECT_EQ(qz_test::FirstValue(e, "Type"), "uint32");
  }

  // A failed read keeps the numbers read before the failure.
  Ptr<CodeLoc> location(new CodeLoc());
  qz_test::Thrown([&] {
    location->XmlReadFromBuffer("<CodeLoc xmlns='" + kNs +
                                    "'><StartOffset>8</StartOffset><Length>9</Length><LineNum>x</LineNum>"
                                    "<ColNum>1</ColNum></CodeLoc>",
                                "loc.xml");
  });
  EXPECT_EQ(location->GetStartOffset(), 8u);
  EXPECT_EQ(location->GetLength(), 9u);
  EXPECT_EQ(location->GetLineNum(), CodeLoc::kUnset);
}

TEST(SzqlStatement, CodeLocationsStartUnsetOrFromTheCompilersBestLocation) {
  Ptr<CodeLoc> unset(new CodeLoc());
  EXPECT_FALSE(unset->IsValid());
  EXPECT_NE(unset->XmlWriteToBuffer(false, "loc.xml").find("<ColNum>4294967295</ColNum>"), std::string::npos);
  unset->SetStartOffset(0);
  unset->SetLength(0);
  unset->SetLineNum(0);
  EXPECT_FALSE(unset->IsValid());
  unset->SetColumnNum(0);
  EXPECT_TRUE(unset->IsValid());

  qz::CodeLoc_set locations;
  locations.Insert(qz::CodeLoc(0, 9, 4, 100, 1, "a.zql", "ws", "/a.zql"));
  locations.Insert(qz::CodeLoc(3, 5, 12, 40, 1, "a.zql", "ws", "/a.zql"));
  Ptr<CodeLoc> good(new CodeLoc(locations));
  EXPECT_EQ(good->GetLineNum(), 3u);
  EXPECT_EQ(good->GetColumnNum(), 5u);
  EXPECT_EQ(good->GetLength(), 12u);
  EXPECT_EQ(good->GetStartOffset(), 40u);
}

TEST(SzqlStatement, StatementListKeepsNamesUniqueAndPositionsIndexed) {
  Ptr<Module> module(new Module("m"));
  Module::StatementList& list = module->GetStatements();
  for (const char* name : {"statement_1", "statement_2", "statement_3"}) {
    list.AddObject(Make<Statement_Unknown>(module.Get(), name));
  }
  auto positions = [&] {
    std::vector<unsigned int> at;
    for (const char* name : {"statement_1", "statement_2", "statement_3"}) at.push_back(list.GetObjectPosByName(name));
    return at;
  };
  const std::vector<unsigned int> before = positions();
  const Ptr<Statement> first = list.GetObjectByPos(0);

  const struct {
    const char* what;
    std::function<void()> change;
  } refused[] = {
      {"add of a name differing in case", [&] { list.AddObject(Make<Statement_Comment>(module.Get(), "STATEMENT_1")); }},
      {"insert of a held name", [&] { list.InsertObject(0, Make<Statement_Comment>(module.Get(), "Statement_3")); }},
      {"replace by a name held elsewhere",
       [&] { list.ReplaceObject(0, Make<Statement_Comment>(module.Get(), "statement_2")); }},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(qz_test::FirstText(qz_test::Thrown(c.change)), "Duplicate object: '{name}' at line {line} in file {file}")
        << c.what;
    EXPECT_EQ(list.GetSize(), 3u) << c.what;
    EXPECT_EQ(positions(), before) << c.what;
    EXPECT_EQ(list.GetObjectByPos(0), first) << c.what;
  }

  list.InsertObject(0, Make<Statement_Comment>(module.Get(), "statement_0"));
  EXPECT_EQ(positions(), (std::vector<unsigned int>{1, 2, 3}));
  list.RemoveObject(0);
  EXPECT_EQ(positions(), before);

  Ptr<Statement> same = Make<Statement_Comment>(module.Get(), "STATEMENT_1");
  EXPECT_EQ(list.ReplaceObject(0, same), first);
  EXPECT_EQ(list.GetObjectByName("statement_1"), same);
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { list.GetObjectByPos(3); })), "index out of range");
}

TEST(SzqlStatement, CopiesSharePartsAndSetCodeLocReparents) {
  Ptr<Module> module =
      Read("<Statement Name='s' xsi:type='CreateWindow'>" + kCodeLoc +
           "<Comment Type='Before'>b</Comment><Comment Type='After'>a</Comment><Text>t</Text>"
           "<Tags><Tag><Name>name</Name></Tag></Tags><Name>w</Name></Statement>");
  auto& source = dynamic_cast<Statement_CreateWindow&>(*module->GetStatements().GetObjectByPos(0));
  Ptr<Statement_CreateWindow> copy(new Statement_CreateWindow(source));
  Ptr<Statement_CreateWindow> assigned(new Statement_CreateWindow("other", module.Get()));
  *assigned = source;
  for (const Statement* other : {static_cast<const Statement*>(copy.Get()), static_cast<const Statement*>(assigned.Get())}) {
    EXPECT_EQ(other->GetName(), "s");
    EXPECT_EQ(other->GetCodeLoc(), source.GetCodeLoc());
    EXPECT_EQ(other->GetPreComment(), source.GetPreComment());
    EXPECT_EQ(other->GetPostComment(), source.GetPostComment());
    EXPECT_EQ(other->GetNameTag(), source.GetNameTag());
    EXPECT_EQ(other->GetNameTag()->GetParent(), static_cast<qz::AliasTarget*>(&source)) << "nothing re-parented";
  }
  EXPECT_EQ(assigned->GetWindowName(), "w");
  copy->GetCodeLoc()->SetLineNum(42);
  EXPECT_EQ(source.GetCodeLoc()->GetLineNum(), 42u);
  copy->GetTagList().RemoveAllObjects();
  EXPECT_EQ(source.GetTagList().GetSize(), 1u);

  // SetCodeLoc takes the location over, even from another statement; null is
  // refused and the location stays.
  copy->SetCodeLoc(source.GetCodeLoc());
  EXPECT_EQ(source.GetCodeLoc()->GetParent(), static_cast<qz::AliasTarget*>(copy.Get()));
  const Ptr<CodeLoc> held = copy->GetCodeLoc();
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { copy->SetCodeLoc(Ptr<CodeLoc>()); })),
            "code location is required");
  EXPECT_EQ(copy->GetCodeLoc(), held);
}

TEST(SzqlTags, TextsJoinParagraphsAndLookupsMatchKindAndIdentifier) {
  Ptr<Module> module(new Module("m"));
  Ptr<Statement> statement = Make<Statement_Comment>(module.Get(), "s");
  auto addTag = [&](const char* kind, const char* identifier, std::vector<std::string> paragraphs) {
    Ptr<Tag> tag(new Tag(statement.Get()));
    tag->SetTagName(kind);
    tag->SetIdentifier(identifier);
    for (const std::string& text : paragraphs) {
      Ptr<TagParagraph> paragraph(new TagParagraph(tag.Get()));
      paragraph->SetText(text);
      tag->GetParagraphList().AddObject(paragraph);
    }
    statement->GetTagList().AddObject(tag);
    return tag;
  };
  const Ptr<Tag> none = addTag("description", "", {});
  const Ptr<Tag> two = addTag("Column", "price", {"A", "B"});
  const Ptr<Tag> emptyId = addTag("column", "", {"C"});
  addTag("name", "price", {"D"});
  EXPECT_EQ(none->GetBriefText(), "");
  EXPECT_EQ(none->GetFullText(), "");
  EXPECT_EQ(two->GetBriefText(), "A");
  EXPECT_EQ(two->GetFullText(), "A\n\nB");
  EXPECT_EQ(emptyId->GetFullText(), "C");
  EXPECT_EQ(two->GetTagName(), "column");

  EXPECT_EQ(statement->GetColumnTag("PRICE").Get(), two.Get());
  EXPECT_FALSE(statement->GetColumnTag(""));
  EXPECT_FALSE(statement->GetColumnTag("volume"));
  EXPECT_EQ(statement->GetColumnTags().size(), 2u);
  EXPECT_EQ(statement->GetDescriptionTag().Get(), none.Get());

  // Of two tags of one kind, the one of higher address, on every call and
  // whichever stands first.
  const Ptr<Tag> second = addTag("NAME", "", {"E"});
  const Tag* higher = std::max(second.Get(), statement->GetTagList().GetObjectByPos(3).Get());
  for (int call = 0; call < 3; ++call) EXPECT_EQ(statement->GetNameTag().Get(), higher);
  EXPECT_TRUE(module->GetAuthorTags().empty());
  EXPECT_FALSE(module->GetModuleTag());

  // A copied tag shares its paragraphs, not its list.
  Ptr<Tag> copy(new Tag(*two));
  copy->GetParagraphList().GetObjectByPos(0)->SetText("changed");
  copy->GetParagraphList().AddObject(Ptr<TagParagraph>(new TagParagraph(copy.Get())));
  EXPECT_EQ(two->GetFullText(), "changed\n\nB");
  EXPECT_EQ(copy->GetParagraphList().GetObjectByPos(2)->GetParent(), copy.Get());
  EXPECT_EQ(two->GetParagraphList().GetObjectByPos(0)->GetParent(), two.Get());
}

TEST(SzqlStatement, WritingRefusesWhatCouldNotBeReadBack) {
  const struct {
    const char* what;
    std::function<void(Module&, Statement&)> spoil;
    const char* error;
  } cases[] = {
      {"empty name", [](Module&, Statement& s) { s.SetName(""); }, "can't write required attribute"},
      {"name that is no XML Name", [](Module&, Statement& s) { s.SetName("two words"); }, "malformed name"},
      {"text with a control character", [](Module&, Statement& s) { s.SetStatementText("a\x01"); },
       "text is not XML character data"},
      {"comment text not UTF-8",
       [](Module&, Statement& s) {
         Ptr<AttachedComment> comment(new AttachedComment(&s));
         comment->SetCommentType(AttachedComment::CommentBefore);
         comment->SetText("\xFF");
         s.SetPreComment(comment);
       },
       "text is not XML character data"},
      {"pre-comment of type After",
       [](Module&, Statement& s) {
         Ptr<AttachedComment> comment(new AttachedComment(&s));
         comment->SetCommentType(AttachedComment::CommentAfter);
         s.SetPreComment(comment);
       },
       "attached comment does not fit its place"},
      {"post-comment of type 0",
       [](Module&, Statement& s) { s.SetPostComment(Ptr<AttachedComment>(new AttachedComment(&s))); },
       "attached comment does not fit its place"},
      {"paragraph with NUL",
       [](Module&, Statement& s) {
         Ptr<Tag> tag(new Tag(&s));
         Ptr<TagParagraph> paragraph(new TagParagraph(tag.Get()));
         paragraph->SetText(std::string("a\0b", 3));
         tag->GetParagraphList().AddObject(paragraph);
         s.GetTagList().AddObject(tag);
       },
       "text is not XML character data"},
      {"module name that is no XML Name", [](Module& m, Statement&) { m.SetName("1st"); }, "malformed name"},
  };
  for (const auto& c : cases) {
    Ptr<Module> module(new Module("m"));
    Ptr<Statement> statement = Make<Statement_Comment>(module.Get(), "s");
    module->GetStatements().AddObject(statement);
    EXPECT_NO_THROW(module->XmlWriteToBuffer(false, "out.xml")) << c.what;
    c.spoil(*module, *statement);
    EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { module->XmlWriteToBuffer(false, "out.xml"); })), c.error)
        << c.what;
  }
}

}  // namespace
