// Tuple keys and the objects locator in memory (their documents are golden
// cases under golden/keys/).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_xml_parser/expression/expression_test_documents.h"

namespace {

using qz::CpxTupleDescriptor_Basic;
using qz::Ptr;
using qz::PtrView;
using qz_expression_test::Key;
using qz_expression_test::Locator;
using qz_expression_test::MakeDescriptor;
using qz_test::FirstText;
using qz_test::FirstValue;
using qz_test::Thrown;

// A locator over a descriptor list of its own.
class ListLocator : public Locator {
 public:
  qz::CpxTupleDescriptorList descriptors;
  PtrView<CpxTupleDescriptor_Basic> FindTupleDescriptor(const std::string& name) const override {
    return descriptors.FindObjectByName(name);
  }
};

// A key over the descriptor with the fields (name, ascending).
Ptr<Key> MakeKey(PtrView<const CpxTupleDescriptor_Basic> descriptor,
                 std::initializer_list<std::pair<const char*, bool>> fields) {
  Ptr<Key> key(new Key());
  key->SetTupleDescriptor(descriptor);
  for (const auto& [name, ascending] : fields) key->AddField(name, ascending);
  return key;
}

// The texts and values of the Info messages logged while it runs.
struct Logged {
  int result = 0;
  std::vector<std::string> texts;
  std::vector<std::string> orders;  // "order/other_order"
};
Logged CompareLogged(const Ptr<Key>& a, const Ptr<Key>& b) {
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Info);
  Logged logged;
  logged.result = a->Compare(b);
  for (const qz::LogMessage& message : *collector.GetLogMessages()) {
    logged.texts.push_back(qz_test::TextOf(message));
    if (qz_test::ValueOf(message, "order") != "<missing>") {
      logged.orders.push_back(qz_test::ValueOf(message, "order") + "/" + qz_test::ValueOf(message, "other_order"));
    }
  }
  return logged;
}

const char* const kTypesDiffer = "tuple fields do not match";
const char* const kOrdersDiffer = "tuple field sort orders do not match";

TEST(TupleKey, CompareLooksAtTypesCountAndOrdersNeverNames) {
  auto orders =
      MakeDescriptor("Orders", {{"id", "IntegerFieldType"}, {"sym", "StringFieldType"}, {"t", "TimeFieldType"}});
  auto trades = MakeDescriptor("Trades", {{"n", "IntegerFieldType"}, {"name", "StringFieldType"}});
  auto two = MakeKey(orders, {{"id", true}, {"sym", true}});
  auto three = MakeKey(orders, {{"id", true}, {"sym", true}, {"t", true}});
  auto otherNames = MakeKey(trades, {{"n", true}, {"name", true}});
  auto firstDescending = MakeKey(trades, {{"n", false}, {"name", true}});
  auto swapped = MakeKey(trades, {{"name", true}, {"n", true}});
  Ptr<Key> none1(new Key()), none2(new Key());

  const struct {
    const char* what;
    Ptr<Key> a, b;
    int result;
    std::vector<std::string> texts;
    std::vector<std::string> orders;
  } cases[] = {
      {"fewer fields", two, three, 1, {}, {}},
      {"more fields", three, two, -1, {}, {}},
      {"other names, same shape", two, otherNames, 0, {}, {}},
      {"this ascending, other descending", two, firstDescending, 1, {kOrdersDiffer}, {"ASC/DESC"}},
      {"this descending, other ascending", firstDescending, two, -1, {kOrdersDiffer}, {"DESC/ASC"}},
      {"integer before string", two, swapped, 1, {kTypesDiffer}, {}},
      {"string after integer", swapped, two, -1, {kTypesDiffer}, {}},
      {"no fields, no descriptors", none1, none2, 0, {}, {}},
  };
  for (const auto& c : cases) {
    const Logged logged = CompareLogged(c.a, c.b);
    EXPECT_EQ(logged.result, c.result) << c.what;
    EXPECT_EQ(logged.texts, c.texts) << c.what;
    EXPECT_EQ(logged.orders, c.orders) << c.what;
  }
  // The type order is the field comparison's.
  EXPECT_EQ(two->Compare(swapped), orders->GetTupleFieldObject(0)->Compare(trades->GetTupleFieldObject(1)));
}

TEST(TupleKey, FieldsArePositionsResolvedIgnoringCase) {
  auto orders = MakeDescriptor("Orders", {{"Id", "IntegerFieldType"}, {"Sym", "StringFieldType"}});
  Ptr<Key> key = MakeKey(orders, {{"SYM", false}, {"id", true}, {"sym", true}});
  ASSERT_EQ(key->GetFieldsSize(), 3u);
  EXPECT_EQ(key->GetConstFields()[0], Key::KeyField(1, false));
  EXPECT_EQ(key->GetConstFields()[1], Key::KeyField(0, true));
  EXPECT_EQ(key->GetConstFields()[2], Key::KeyField(1, true));
  EXPECT_EQ(key->GetField(0)->GetName(), "Sym");

  // References are named as the descriptor names the fields.
  Key::FieldRefList references;
  key->CopyFields(references);
  ASSERT_EQ(references.GetSize(), 3u);
  EXPECT_EQ(references.GetObjectByPos(0)->GetName(), "Sym");
  EXPECT_FALSE(references.GetObjectByPos(0)->IsAscending());
  EXPECT_FALSE(references.GetObjectByPos(0)->HasParent());

  // An unknown name changes nothing; SetFields keeps what it added before it.
  qz_test::QuietStderr quiet;
  const qz::ExceptionType e = Thrown([&] { key->AddField("price", true); });
  EXPECT_EQ(FirstText(e), "can't find named object");
  EXPECT_EQ(FirstValue(e, "name"), "price");
  EXPECT_EQ(key->GetFieldsSize(), 3u);
  Key::FieldRefList partly;
  partly.AddObject(Ptr<Key::CpxTupleKeyFieldRef>(new Key::CpxTupleKeyFieldRef("id", false)));
  partly.AddObject(Ptr<Key::CpxTupleKeyFieldRef>(new Key::CpxTupleKeyFieldRef("price", true)));
  Thrown([&] { key->SetFields(partly); });
  ASSERT_EQ(key->GetFieldsSize(), 1u);
  EXPECT_EQ(key->GetConstFields()[0], Key::KeyField(0, false));

  // A position the descriptor no longer has.
  key->SetTupleDescriptor(MakeDescriptor("Short", {}));
  const qz::ExceptionType stale = Thrown([&] { key->GetField(0); });
  EXPECT_EQ(FirstText(stale), "index out of range");
  EXPECT_EQ(FirstValue(stale, "index"), "0");
}

TEST(TupleKey, WithoutDescriptorOnlyCountsAndCopiesWork) {
  Ptr<Key> key(new Key());
  EXPECT_TRUE(key->IsEmpty());
  Ptr<Key> copy(new Key(*key));
  EXPECT_EQ(copy->GetFieldsSize(), 0u);
  qz_test::QuietStderr quiet;
  Key::FieldRefList references;
  for (auto use : std::vector<std::function<void()>>{
           [&] { key->GetTupleDescriptor(); },
           [&] { key->AddField("id", true); },
           [&] { key->CopyFields(references); },
           [&] { key->XmlWriteToBuffer(false, "k.xml"); },
       }) {
    EXPECT_EQ(FirstText(Thrown(use)), "tuple descriptor is not set");
  }
  const qz::ExceptionType e = Thrown([&] { key->EnsureValid(); });
  EXPECT_EQ(e.GetErrorCode(), 2203u);
  EXPECT_THAT(e.what(), testing::EndsWith("Tuple Descriptor is not specified."));
}

// A descriptor whose own check fails.
class BrokenDescriptor : public CpxTupleDescriptor_Basic {
 public:
  using CpxTupleDescriptor_Basic::CpxTupleDescriptor_Basic;
  void EnsureValid() const override {
    QZ_LOG_THROW(this, "descriptor check failed", Error) {}
  }
};

TEST(TupleKey, AnInvalidDescriptorMakesTheKeyInvalidInOneException) {
  Ptr<BrokenDescriptor> broken(new BrokenDescriptor("B"));
  Ptr<Key> key(new Key());
  key->SetTupleDescriptor(broken);
  qz_test::QuietStderr quiet;
  const qz::ExceptionType e = Thrown([&] { key->EnsureValid(); });
  std::vector<std::string> texts;
  for (const qz::LogMessage& message : *e.GetMessageList()) texts.push_back(qz_test::TextOf(message));
  EXPECT_EQ(texts, (std::vector<std::string>{"descriptor check failed", "{ObjectType} is not valid."}));
  EXPECT_EQ(qz_test::ValueOf(e.GetMessageList()->back(), "ObjectType"), "Tuple Key");

  key->SetTupleDescriptor(MakeDescriptor("Fine", {}));
  key->EnsureValid();
}

TEST(ObjectsLocator, ChildrenLoseTheirParentWithTheLocatorOnly) {
  auto first = std::make_unique<ListLocator>();
  auto second = std::make_unique<ListLocator>();
  first->descriptors.AddObject(MakeDescriptor("ORDERS", {{"id", "IntegerFieldType"}}));
  EXPECT_EQ(first->FindTupleDescriptor("orders").Get(), first->descriptors.GetObjectByPos(0).Get());
  EXPECT_FALSE(first->FindTupleDescriptor("trades"));

  Ptr<Key> ofFirst(new Key(first.get()));
  Ptr<Key> ofSecond(new Key(second.get()));
  // Assigning or copying a locator moves no alias.
  *second = *first;
  auto copy = std::make_unique<ListLocator>(*first);
  copy.reset();
  EXPECT_EQ(ofFirst->GetParent(), first.get());
  EXPECT_EQ(ofSecond->GetParent(), second.get());

  first.reset();
  EXPECT_FALSE(ofFirst->HasParent());
  qz_test::QuietStderr quiet;
  EXPECT_EQ(FirstText(Thrown([&] { ofFirst->GetParent(); })), "parent object is not set");
  EXPECT_EQ(ofSecond->GetParent(), second.get());
  EXPECT_TRUE(ofSecond->GetParent()->FindTupleDescriptor("Orders"));
}

}  // namespace
