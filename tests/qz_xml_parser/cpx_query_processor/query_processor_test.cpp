// The query processor, the primitive base, slots and connections, with a
// primitive kind and the window kind registered in this binary only: reading
// both forms, establishing connections, validation messages, look-ups, the
// slot-list comparisons and the registries.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/qz_test_files.h"
#include "common/qz_test_process.h"
#include "common/qz_test_util.h"
#include "qz_system/qz_log_manager.h"
#include "qz_system/qz_static_object.h"
#include "qz_system/qz_xml_writer.h"
#include "qz_xml_parser/cpx/cpx_test_util.h"
#include "qz_xml_parser/cpx_primitive_window/cpx_primitive_window.h"
#include "qz_xml_parser/cpx_query_processor/cpx_query_processor.h"
#include "qz_xml_parser/cpx_query_processor/cpx_slot_list_compare.h"

namespace {

using QpTypes = qz::CpxQueryProcessorTypes_Basic;
using QueryProcessor = qz::CpxQueryProcessor<QpTypes>;
using Primitive = qz::CpxPrimitive<QpTypes>;
using InputSlot = qz::CpxPrimitiveInputSlot<QpTypes>;
using OutputSlot = qz::CpxPrimitiveOutputSlot<QpTypes>;
using SlotConnection = qz::CpxPrimitiveSlotConnection<QpTypes>;
using Window = qz::CpxPrimitive_Window<qz::CpxWindowPrimitiveTypes_Basic>;
using qz::Ptr;
using qz::PtrView;
using qz_cpx_test::Descriptor;
using qz_cpx_test::Messages;
using qz_cpx_test::Program;

// A primitive kind of this binary only.
class TestPrimitive : public Primitive {
 public:
  TestPrimitive(const std::string& name, const qz::Alias<QueryProcessor>& parent, const qz::XmlQName& type)
      : Primitive(name, parent, type) {}
  static qz::XmlQName GetTestType() { return qz::CpxElementName("TestPrimitiveType"); }
  void GetDotRepresentation(std::string& label, std::string& attributes) const override {
    label = GetName();
    attributes = "shape=ellipse";
  }
};

}  // namespace

QZ_FACTORY_AUTO_REGISTER((::qz::CpxPrimitiveFactory<::qz::CpxQueryProcessorTypes_Basic>), TestPrimitive,
                         TestPrimitive::GetTestType())

namespace {

const char kHead[] =
    "<Program xmlns=\"http://www.velmor.com/cpx/2004/03/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" Name=\"P\">"
    "<CompilerInfo><Item Name=\"Workspace\">ws1</Item></CompilerInfo>"
    "<TupleDescriptors><TupleDescriptor Name=\"Schema1\"><Field Name=\"Symbol\" xsi:type=\"StringFieldType\"/>"
    "</TupleDescriptor></TupleDescriptors><Modules><Module Name=\"Q\" xsi:type=\"QueryProcessorType\">";
const char kTail[] = "</Module></Modules></Program>";

// A query processor whose first primitive's output connects to the input of
// the last one; each copy of "c" carries other numbers.
const char kChain[] =
    "<TupleDescriptors><TupleDescriptor Name=\"Local\"><Field Name=\"N\" xsi:type=\"IntegerFieldType\"/>"
    "</TupleDescriptor></TupleDescriptors>"
    "<Variables><TupleDescriptor Name=\"Var\"><Field Name=\"V\" xsi:type=\"IntegerFieldType\"/></TupleDescriptor>"
    "</Variables>"
    "<Primitives>"
    "<Primitive Name=\"PassA\" xsi:type=\"TestPrimitiveType\" ProduceNegativeTuples=\"true\" Timezone=\"-3\">"
    "<OutputSlots><Slot Name=\"Out\" TupleDescriptorRef=\"schema1\">"
    "<Connection Name=\"c\" PrimitiveRef=\"B\" SlotRef=\"In\" Priority=\"2\" Timezone=\"1\"/></Slot></OutputSlots>"
    "</Primitive>"
    "<Primitive Name=\"B\" xsi:type=\"TestPrimitiveType\">"
    "<InputSlots><Slot Name=\"In\" TupleDescriptorRef=\"Local\">"
    "<Connection Name=\"c\" PrimitiveRef=\"PassA\" SlotRef=\"Out\" Priority=\"7\"/></Slot></InputSlots>"
    "</Primitive>"
    "</Primitives>";

Ptr<Program> Read(const std::string& body) {
  Ptr<Program> program(new Program());
  program->XmlReadFromBuffer(kHead + body + kTail, "plan.zqx");
  return program;
}

PtrView<QueryProcessor> Qp(const Ptr<Program>& program) {
  return PtrView<QueryProcessor>(dynamic_cast<QueryProcessor*>(program->GetModule("Q").Get()));
}

std::string Write(const Program& program, bool plain) {
  std::string text;
  {
    qz::XmlWriterContext context;
    if (plain) context.SetOption("PlainText", "false");  // present is enough
    context.Open(text, "plan.zqx");
    program.XmlWrite(context);
    context.Close();
  }
  return text;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST(QueryProcessorRead, ConnectsOneObjectIntoBothSlotsAndKeepsTheFirstCopysNumbers) {
  Ptr<Program> program = Read(kChain);
  PtrView<QueryProcessor> qp = Qp(program);
  ASSERT_TRUE(qp.Get() != nullptr);
  EXPECT_EQ(qp->GetConstConnectionsCache().GetSize(), 0u);
  PtrView<OutputSlot> out = qp->GetOutputSlot("passa", "OUT");
  PtrView<InputSlot> in = qp->GetInputSlot("b", "in");
  ASSERT_EQ(out->GetConstSlotConnections().GetSize(), 1u);
  ASSERT_EQ(in->GetConstSlotConnections().GetSize(), 1u);
  const SlotConnection* connection = out->GetConstSlotConnections().GetObjectByPos(0).Get();
  EXPECT_EQ(connection, in->GetConstSlotConnections().GetObjectByPos(0).Get());
  EXPECT_TRUE(connection->IsConnected());
  EXPECT_EQ(connection->GetPriority(), 2u);
  EXPECT_EQ(connection->GetTimezone(), 1u);
  EXPECT_EQ(connection->GetInputSlot().Get(), in.Get());
  EXPECT_EQ(connection->GetOutputSlot().Get(), out.Get());
  // The descriptors come from the query processor, then the program.
  EXPECT_EQ(in->GetTupleDescriptor()->GetName(), "Local");
  EXPECT_EQ(out->GetTupleDescriptor()->GetName(), "Schema1");
  EXPECT_EQ(qp->FindTupleDescriptor("Var").Get(), nullptr);
  EXPECT_EQ(qp->GetPrimitive("passa")->GetName(), "PassA");
  EXPECT_EQ(qp->FindPrimitive("none").Get(), nullptr);
  EXPECT_EQ(qp->GetPrimitive("passa")->GetFullName(), "ws1/P/Q/PassA");
  EXPECT_EQ(in->GetFullName(), "ws1/P/Q/B/In");
  EXPECT_EQ(static_cast<int32_t>(qp->GetPrimitive("PassA")->GetTimezone()), -3);
  EXPECT_EQ(qp->GetPrimitive("PassA")->GetOutputConnectionCount(), 1u);
  EXPECT_EQ(qp->GetInputSlotPos("B", "IN"), 0u);
  qp->EnsureValid();
}

TEST(QueryProcessorWrite, PlainAndPackedGiveTheSameTextBack) {
  Ptr<Program> program = Read(kChain);
  const std::string plain = Write(*program, true);
  EXPECT_EQ(Count(plain, "<Connection "), 2u);
  EXPECT_EQ(Count(plain, "QPData"), 0u);
  EXPECT_NE(plain.find("Timezone=\"-3\""), std::string::npos);

  const std::string packed = Write(*program, false);
  EXPECT_EQ(Count(packed, "<QPData>"), 1u);
  EXPECT_EQ(Count(packed, "Primitive"), 0u);
  Ptr<Program> again(new Program());
  again->XmlReadFromBuffer(packed, "plan.zqx");
  EXPECT_EQ(Write(*again, true), plain);

  // The second copy read wins nothing: the first one's numbers are written twice.
  EXPECT_EQ(Count(plain, "Priority=\"2\""), 2u);
}

// The packed form is plain Base64, the key's XOR stream and zlib: an
// independent decoder gives back the nested document.
TEST(QueryProcessorWrite, OutsideDecoderUnpacksQPData) {
  if (!qz_test::HaveTool("python3")) GTEST_SKIP() << "python3 is not installed";
  Ptr<Program> program = Read(kChain);
  qz_test::TempFolder folder;
  qz_test::WriteFile(folder / "plan.zqx", Write(*program, false));
  qz_test::WriteFile(folder / "key", qz::GetCpxQueryProcessorScrambleKey());
  const std::string script = std::string(QZ_GOLDEN_DIR) + "/../cpx_query_processor/unpack_qpdata.py";
  ASSERT_EQ(qz_test::Run("python3 '" + script + "' '" + (folder / "plan.zqx") + "' '" + (folder / "key") + "' > '" +
                         (folder / "out.xml") + "'"),
            0);
  const std::string nested = qz_test::ReadFile(folder / "out.xml");
  EXPECT_EQ(nested.find("<QPData"), 0u) << nested;
  EXPECT_NE(nested.find("<Primitive Name=\"PassA\""), std::string::npos) << nested;
  EXPECT_EQ(Count(nested, "<Connection "), 2u);
}

TEST(QueryProcessorWrite, EmptyQueryProcessorPacksAndReadsBackEmpty) {
  Ptr<Program> program = Read("");
  EXPECT_EQ(Write(*program, true).find("<Primitives"), std::string::npos);
  const std::string packed = Write(*program, false);
  EXPECT_EQ(Count(packed, "<QPData>"), 1u);
  Ptr<Program> again(new Program());
  again->XmlReadFromBuffer(packed, "plan.zqx");
  EXPECT_EQ(Qp(again)->GetConstPrimitives().GetSize(), 0u);
  EXPECT_EQ(Qp(again)->GetConstTupleDescriptors().GetSize(), 0u);
  // An empty element reads as an empty query processor too.
  EXPECT_EQ(Qp(Read("<QPData/>"))->GetConstPrimitives().GetSize(), 0u);
}

TEST(QueryProcessorWrite, PackedTextNeedsTheSameKey) {
  Ptr<Program> program = Read(kChain);
  const std::string packed = Write(*program, false);
  qz::SetCpxQueryProcessorScrambleKey("another key");
  Ptr<Program> again(new Program());
  const qz::ExceptionType e = qz_test::Thrown([&] { again->XmlReadFromBuffer(packed, "plan.zqx"); });
  qz::SetCpxQueryProcessorScrambleKey(qz::GetCpxQueryProcessorDefaultScrambleKey());
  EXPECT_FALSE(Messages(e).empty());
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([] { qz::SetCpxQueryProcessorScrambleKey(""); })),
            "The scramble key is empty");
  EXPECT_EQ(std::string(qz::GetCpxQueryProcessorDefaultScrambleKey()).size(), 98u);
}

// Each body fails to read with the first message and, where given, a value.
TEST(QueryProcessorRead, Failures) {
  struct Case {
    const char* what;
    std::string body;
    const char* text;
    const char* name;
    const char* value;
  } cases[] = {
      {"inner", "<Primitives><Primitive Name=\"A\" xsi:type=\"TestPrimitiveType\"><InputSlots>"
                "<Slot Name=\"In\" TupleDescriptorRef=\"Schema1\" WindowType=\"inner\"/></InputSlots></Primitive>"
                "</Primitives>",
       "unknown window type", "window_type_name", "inner"},
      {"not a window", "<Primitives><Primitive Name=\"X\" xsi:type=\"TestPrimitiveType\"/>"
                       "<Primitive Name=\"A\" xsi:type=\"TestPrimitiveType\"><InputSlots>"
                       "<Slot Name=\"In\" TupleDescriptorRef=\"Schema1\" WindowRef=\"x\"/></InputSlots></Primitive>"
                       "</Primitives>",
       "primitive must be a window", "expected_window_name", "x"},
      {"no primitive", "<Primitives><Primitive Name=\"A\" xsi:type=\"TestPrimitiveType\"><InputSlots>"
                       "<Slot Name=\"In\" TupleDescriptorRef=\"Schema1\" WindowRef=\"W\"/></InputSlots></Primitive>"
                       "<Primitive Name=\"W\" xsi:type=\"WindowPrimitiveType\"/></Primitives>",
       "can't find named object", "name", "W"},
      {"descriptor", "<Primitives><Primitive Name=\"A\" xsi:type=\"TestPrimitiveType\"><InputSlots>"
                     "<Slot Name=\"In\" TupleDescriptorRef=\"Nope\"/></InputSlots></Primitive></Primitives>",
       "can't find tuple descriptor", "tuple_descriptor_name", "Nope"},
      {"type", "<Primitives><Primitive Name=\"A\" xsi:type=\"NoSuchPrimitiveType\"/></Primitives>",
       "can't create object with given xsi type", "local_name", "NoSuchPrimitiveType"},
      {"duplicate", "<Primitives><Primitive Name=\"X\" xsi:type=\"TestPrimitiveType\"/>"
                    "<Primitive Name=\"x\" xsi:type=\"TestPrimitiveType\"/></Primitives>",
       nullptr, nullptr, nullptr},
      {"far end", "<Primitives><Primitive Name=\"A\" xsi:type=\"TestPrimitiveType\"><OutputSlots>"
                  "<Slot Name=\"Out\" TupleDescriptorRef=\"Schema1\"><Connection Name=\"c\" PrimitiveRef=\"Z\" "
                  "SlotRef=\"In\"/></Slot></OutputSlots></Primitive></Primitives>",
       "can't find named object", "name", "Z"},
      {"packed", "<QPData>not base64 !</QPData>", nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const qz::ExceptionType e = qz_test::Thrown([&] { Read(c.body); });
    ASSERT_FALSE(Messages(e).empty()) << c.what;
    if (c.text != nullptr) {
      EXPECT_EQ(qz_test::FirstText(e), c.text) << c.what;
    }
    if (c.name != nullptr) {
      EXPECT_EQ(qz_test::FirstValue(e, c.name), c.value) << c.what;
    }
  }
  const qz::ExceptionType e = qz_test::Thrown([&] { Read(cases[4].body); });
  EXPECT_EQ(qz_test::FirstValue(e, "ns_uri"), qz::GetCpxNamespaceUri());
  EXPECT_NE(Messages(qz_test::Thrown([&] { Read(cases[5].body); }))[0].find("uplicate"), std::string::npos);
}

TEST(QueryProcessorRead, WindowsBeforeTheirSlotsAndOuterSlotsReadBack) {
  const std::string body =
      "<Primitives><Primitive Name=\"W\" xsi:type=\"WindowPrimitiveType\">"
      "<InputSlots><Slot Name=\"i\" TupleDescriptorRef=\"Schema1\"/></InputSlots>"
      "<OutputSlots><Slot Name=\"o\" TupleDescriptorRef=\"Schema1\"/></OutputSlots>"
      "<Interval xsi:type=\"DynamicViewWindowIntervalType\"/></Primitive>"
      "<Primitive Name=\"A\" xsi:type=\"TestPrimitiveType\"><InputSlots>"
      "<Slot Name=\"In\" TupleDescriptorRef=\"Schema1\" WindowRef=\"w\" WindowType=\"Inner\"/>"
      "<Slot Name=\"In2\" TupleDescriptorRef=\"Schema1\" WindowType=\"Outer\"/></InputSlots></Primitive>"
      "</Primitives>";
  Ptr<Program> program = Read(body);
  PtrView<InputSlot> in = Qp(program)->GetInputSlot("A", "In");
  EXPECT_EQ(in->GetWindow().Get(), Qp(program)->GetPrimitive("W").Get());
  EXPECT_EQ(in->GetWindowType(), InputSlot::Inner);
  EXPECT_EQ(Qp(program)->GetInputSlot("A", "In2")->GetWindowType(), InputSlot::Outer);
  const std::string plain = Write(*program, true);
  EXPECT_NE(plain.find("WindowRef=\"W\""), std::string::npos);
  EXPECT_EQ(Count(plain, "WindowType"), 1u);
  Qp(program)->EnsureValid();
}

// A plan built in memory whose slot reads a later window is refused by the
// check and by the writer: reading could not resolve it.
TEST(QueryProcessorValidate, WindowAfterItsSlotIsRefused) {
  Ptr<Program> program = Read(
      "<Primitives><Primitive Name=\"A\" xsi:type=\"TestPrimitiveType\"><InputSlots>"
      "<Slot Name=\"In\" TupleDescriptorRef=\"Schema1\"/></InputSlots></Primitive></Primitives>");
  PtrView<QueryProcessor> qp = Qp(program);
  Ptr<Primitive> window = Primitive::CreateFromFactory("W", qp.Get(), Window::GetWindowType());
  qp->GetPrimitives().AddObject(window);
  qp->GetInputSlot("A", "In")->SetWindow(PtrView<Window>(dynamic_cast<Window*>(window.Get())));
  const std::vector<std::string> expected = {"Window Reference 'W' is not valid.", "Primitive Slot 'In' is not valid.",
                                             "Primitive 'ws1/P/Q/A' is not valid.",
                                             "Query Processor 'ws1/P/Q' is not valid."};
  EXPECT_EQ(Messages(qz_test::Thrown([&] { qp->EnsureValid(); })), expected);
  EXPECT_EQ(Messages(qz_test::Thrown([&] { Write(*program, true); }))[0], expected[0]);
}

TEST(QueryProcessorValidate, MessagesRunFromTheSlotOutwards) {
  Ptr<Program> program = Read(kChain);
  Qp(program)->GetInputSlot("B", "In")->SetSlotTupleDescriptor(PtrView<const Descriptor>());
  const std::vector<std::string> expected = {"Tuple Descriptor is not specified.", "Primitive Slot 'In' is not valid.",
                                             "Primitive 'ws1/P/Q/B' is not valid.",
                                             "Query Processor 'ws1/P/Q' is not valid.", "Program 'ws1/P' is not valid."};
  EXPECT_EQ(Messages(qz_test::Thrown([&] { program->EnsureValid(); })), expected);
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { Qp(program)->GetInputSlot("B", "In")->GetTupleDescriptor(); })),
            "slot tuple descriptor is not set");
}

// Two primitives joined in memory; "c" established only through the cache
// path fails validation, a clash leaves the links as they were.
struct Built {
  Ptr<Program> program = Read(kChain);
  PtrView<QueryProcessor> qp = Qp(program);
  Ptr<Primitive> c = Primitive::CreateFromFactory("C", qp.Get(), TestPrimitive::GetTestType());
  Built() {
    c->GetInputSlots().AddObject(Ptr<InputSlot>(new InputSlot("In", c.Get())));
    c->GetInputSlot("In")->SetSlotTupleDescriptor(qz::PtrView<const Descriptor>(
        program->GetTupleDescriptors().GetObjectByName("Schema1").Get()));
    qp->GetPrimitives().AddObject(c);
  }
};

TEST(SlotConnection, NeverEstablishedFailsValidation) {
  Built built;
  Ptr<SlotConnection> c(new SlotConnection("c", built.qp.Get()));
  const std::vector<std::string> expected = {"Connection is not specified.", "Slot Connection 'c' is not valid."};
  EXPECT_EQ(Messages(qz_test::Thrown([&] { c->EnsureValid(); })), expected);
  // Written, it has no far end to name.
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] {
              std::string text;
              qz::XmlWriterContext context(text, "c.xml");
              c->XmlWrite(context);
            })),
            "can't write required attribute");
}

TEST(SlotConnection, FailedEstablishmentLeavesTheLinksAndDisconnectTouchesOnlyItself) {
  Built built;
  // "c" already joins PassA/Out to B/In; another "C" from PassA/Out to C/In clashes.
  Ptr<SlotConnection> other(new SlotConnection("C", built.qp.Get()));
  const qz::ExceptionType e = qz_test::Thrown([&] { other->Connect("C", "In", "PassA", "Out"); });
  EXPECT_EQ(qz_test::FirstText(e), "connection with this name already exist but only in the output slot");
  EXPECT_EQ(qz_test::FirstValue(e, "input_slot"), "ws1/P/Q/C/In");
  EXPECT_FALSE(other->IsConnected());
  other->Disconnect();  // nothing to remove: the established "c" stays
  EXPECT_EQ(built.qp->GetOutputSlot("PassA", "Out")->GetConstSlotConnections().GetSize(), 1u);

  // Reconnecting the real one moves its input end; it survives holding only by the lists.
  PtrView<SlotConnection> real = built.qp->GetInputSlot("B", "In")->GetConstSlotConnections().GetObjectByPos(0);
  real->ReconnectInputSlot(built.qp->GetInputSlot("C", "In"));
  EXPECT_EQ(built.qp->GetInputSlot("B", "In")->GetConstSlotConnections().GetSize(), 0u);
  EXPECT_EQ(built.qp->GetInputSlot("C", "In")->GetConstSlotConnections().GetObjectByPos(0).Get(), real.Get());
  EXPECT_EQ(built.qp->GetOutputSlot("PassA", "Out")->GetConstSlotConnections().GetObjectByPos(0).Get(), real.Get());
  EXPECT_EQ(real->GetInputPrimitive().Get(), built.c.Get());
}

TEST(Slot, PrioritiesChangeTheSharedConnections) {
  Built built;
  Ptr<SlotConnection> second(new SlotConnection("d", built.qp.Get()));
  second->SetPriority(7);
  second->Connect("C", "In", "PassA", "Out");
  PtrView<OutputSlot> out = built.qp->GetOutputSlot("PassA", "Out");
  EXPECT_EQ(out->GetMinPriority(), 2u);
  EXPECT_EQ(out->GetMaxPriority(), 7u);
  out->SetAtLeastPriority(5);
  EXPECT_EQ(built.qp->GetInputSlot("B", "In")->GetMinPriority(), 5u);
  out->SetAtMostPriority(6);
  EXPECT_EQ(out->GetMaxPriority(), 6u);
  EXPECT_EQ(built.qp->GetPrimitive("PassA")->GetOutputConnectionCount(), 2u);
  EXPECT_EQ(built.qp->GetInputSlot("C", "In")->GetMinPriority(), 6u);
  EXPECT_EQ(Ptr<InputSlot>(new InputSlot("lone", static_cast<Primitive*>(nullptr)))->GetMaxPriority(), 0u);
}

TEST(Primitive, DefaultsWriteOnlyNameAndType) {
  Ptr<Program> program = Read("<Primitives><Primitive Name=\"A\" xsi:type=\"TestPrimitiveType\" Timezone=\"0\" "
                              "SynchronizerRef=\"\"/></Primitives>");
  PtrView<Primitive> a = Qp(program)->GetPrimitive("A");
  EXPECT_TRUE(a->IsProducePositiveTuples());
  EXPECT_TRUE(a->IsConsumePositiveTuples());
  EXPECT_FALSE(a->IsProduceNegativeTuples());
  EXPECT_FALSE(a->IsPersistent());
  const std::string plain = Write(*program, true);
  EXPECT_NE(plain.find("<Primitive Name=\"A\" xsi:type=\"TestPrimitiveType\"/>"), std::string::npos) << plain;
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { a->GetInputSlot(0u); })), "index out of range");
}

TEST(SlotLists, CompareWithDescriptorsAndWithEachOther) {
  Built built;
  PtrView<Primitive> b = built.qp->GetPrimitive("B");
  Primitive::TupleDescriptorsList copies;
  b->CopyInputSlotTupleDescriptors(copies);
  ASSERT_EQ(copies.GetSize(), 1u);
  EXPECT_EQ(copies.GetObjectByPos(0)->GetName(), "In");
  EXPECT_EQ(qz::CompareSlotListTupleDescriptors(b->GetConstInputSlots(), copies), 0);
  Primitive::TupleDescriptorsList none;
  EXPECT_EQ(qz::CompareSlotListTupleDescriptors(b->GetConstInputSlots(), none), -1);
  EXPECT_EQ(qz::CompareSlotListTupleDescriptors(b->GetConstOutputSlots(), copies), 1);
  EXPECT_EQ(qz::CompareSlotListTupleDescriptors(b->GetConstOutputSlots(), none), 0);
  // B reads Local, C reads Schema1: different descriptors.
  EXPECT_NE(qz::CompareSlotListsTupleDescriptors(b->GetConstInputSlots(), built.c->GetConstInputSlots()), 0);
  EXPECT_EQ(qz::CompareSlotListsTupleDescriptors(b->GetConstInputSlots(), b->GetConstInputSlots()), 0);
  EXPECT_TRUE(qz::CheckSlotListTupleDescriptors(b->GetConstInputSlots(), b->GetInputSlot(0u)->GetTupleDescriptor()));
  EXPECT_FALSE(
      qz::CheckSlotListTupleDescriptors(b->GetConstInputSlots(), built.c->GetInputSlot(0u)->GetTupleDescriptor()));
}

TEST(QueryProcessorCopy, SharesPrimitives) {
  Ptr<Program> program = Read(kChain);
  Ptr<QueryProcessor> copy(new QueryProcessor(*Qp(program)));
  EXPECT_EQ(copy->GetPrimitive("B").Get(), Qp(program)->GetPrimitive("B").Get());
  EXPECT_EQ(copy->GetPrimitive("B")->GetParent(), Qp(program).Get());
}

TEST(Registries, HoldTheLibrarysKindsAfterStartUp) {
  std::vector<std::string> modules;
  for (const qz::XmlQName& key : qz::GetCpxModuleRegistry()->GetKeys()) modules.push_back(key.GetLocalName());
  EXPECT_EQ(modules, (std::vector<std::string>{"AdapterType", "JavaAdapterType", "QueryProcessorType"}));
  EXPECT_TRUE(qz::GetCpxPrimitiveRegistry()->Find(TestPrimitive::GetTestType()));
  EXPECT_EQ(qz::GetCpxWindowIntervalRegistry()->GetKeys().size(), 7u);
  EXPECT_EQ(qz::GetCpxWindowIndexRegistry()->GetKeys().size(), 0u);
  // The library's 21 primitive kinds, and this binary's test kind.
  size_t primitives = 0;
  for (const qz::XmlQName& key : qz::GetCpxPrimitiveRegistry()->GetKeys()) {
    if (key.GetLocalName() != "TestPrimitiveType") ++primitives;
  }
  EXPECT_EQ(primitives, 21u);
  std::vector<std::string> chunks;
  for (const qz::XmlQName& key : qz::GetCpxDBJoinerSQLChunkRegistry()->GetKeys()) chunks.push_back(key.GetLocalName());
  std::sort(chunks.begin(), chunks.end());
  EXPECT_EQ(chunks, (std::vector<std::string>{"FieldBindVarDBJoinerSQLChunkType", "TextDBJoinerSQLChunkType"}));
  const auto contexts = qz::GetCpxShredderContextRegistry()->GetKeys();
  ASSERT_EQ(contexts.size(), 1u);
  EXPECT_EQ(contexts.begin()->GetLocalName(), "XmlShredderContextType");
}

// Run only by the test below, in a fresh process of this binary: it shuts the
// frame down itself (the tear-down's second shutdown does nothing).
TEST(Registries, DISABLED_ShutDownInThisProcess) {
  ASSERT_EQ(qz::GetCpxModuleRegistry()->GetKeys().size(), 3u);
  qz::LogManager::Get().Shutdown();
  qz::StaticObjectManager::Shutdown();
  EXPECT_EQ(qz::GetCpxModuleRegistry(), nullptr);
  EXPECT_EQ(qz::GetCpxPrimitiveRegistry(), nullptr);
  EXPECT_EQ(qz::GetCpxWindowIntervalRegistry(), nullptr);
}

TEST(Registries, AreGoneAfterShutdown) {
  qz_test::ChildProcess child({"/proc/self/exe", "--gtest_also_run_disabled_tests",
                               "--gtest_filter=Registries.DISABLED_ShutDownInThisProcess"});
  ASSERT_TRUE(child.Started());
  EXPECT_EQ(child.ExitCode(), 0) << child.Output();
}

}  // namespace
