// The SOAP wire format, call objects, registries and addresses.

#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <list>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/qz_test_util.h"
#include "qz_system/qz_log_message.h"
#include "qz_system/qz_log_message_xml.h"
#include "qz_system/qz_netbase_soap.h"
#include "qz_system/qz_netbase_soap_address.h"
#include "qz_system/qz_netbase_soap_format.h"
#include "qz_system/qz_preferences.h"
#include "qz_system/qz_uri_parser.h"
#include "qz_system/qz_xml_object.h"

namespace {

using qz::NetAny;
using qz::Ptr;
using qz::PtrView;
using qz::SOAPStrings;
using qz::XmlQName;

const std::string kDir = QZ_SOAP_TEST_DIR;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Compares with a golden file; QZ_UPDATE_GOLDEN=1 rewrites it instead.
void ExpectGolden(const std::string& name, const std::string& text) {
  const std::string path = kDir + "/golden/" + name;
  if (std::getenv("QZ_UPDATE_GOLDEN") != nullptr) std::ofstream(path, std::ios::binary) << text;
  EXPECT_EQ(text, ReadFile(path)) << path;
  // Well-formed for an outside checker too, when one is installed.
  if (std::system("command -v xmllint >/dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system(("xmllint --noout '" + path + "'").c_str()), 0) << path;
  }
}

XmlQName Manager(const std::string& local) { return XmlQName(local, SOAPStrings::ServiceNamespace("Manager"), ""); }

std::string Envelope(const std::string& body) {
  std::string text;
  {
    qz::XmlWriterContext context(text, std::string());
    qz::soap::WriteEnvelopeStart(context);
    context.WriteRaw(body);
    qz::soap::WriteEnvelopeEnd(context);
    context.Flush();
  }
  return text;
}

std::string Serialise(const qz::SerializableToSOAP& call) {
  std::ostringstream out;
  EXPECT_TRUE(call.ToSoap(out, 0));
  return out.str();
}

// Renders a value as "kind:value" ("<empty>" for none).
std::string Show(PtrView<NetAny> value) {
  if (!value) return "<empty>";
  int i = 0;
  unsigned int u = 0;
  bool b = false;
  std::string s;
  Ptr<qz::XmlPtrObject> d;
  if (value->GetValue(i)) return "int:" + std::to_string(i);
  if (value->GetValue(u)) return "uint:" + std::to_string(u);
  if (value->GetValue(b)) return std::string("bool:") + (b ? "true" : "false");
  if (value->GetValue(s)) return "string:" + s;
  if (value->GetValue(d)) return "document:" + d->XmlWriteToBuffer(false, std::string());
  return "other";
}

// Exposes the values of a received object.
class Reply : public qz::SOAPResponse_Generic {
 public:
  std::string Values() const {
    std::string text;
    Ptr<qz::ValueIterator> it = GetIterator();
    for (it->First(); !it->IsEnd(); it->Next()) {
      if (!text.empty()) text += ";";
      text += it->GetPair()->GetName() + "=" + Show(it->GetPair()->GetValue());
    }
    return text;
  }
  using SOAPRequest_Generic::SetProperty;
};

// Reads a response element holding `parameters` (the default namespace is
// the service's, xsi and xsd bound as in an envelope).
void ReadReply(Reply& reply, const std::string& parameters, const std::string& path = "/Manager") {
  const std::string xml = "<GetStatusResponse xmlns=\"" + SOAPStrings::ServiceNamespace("Manager") +
                          "\" xmlns:xsi=\"" + SOAPStrings::xsins + "\" xmlns:xsd=\"" + SOAPStrings::xsdns + "\">" +
                          parameters + "</GetStatusResponse>";
  qz::XmlReaderContext context(xml.data(), static_cast<unsigned int>(xml.size()), false);
  context.FindNextElement();
  reply.FromXml(context, qz::SOAPObjectFactoryKey(path, context.GetQName()));
}

std::string P(const std::string& name, const std::string& type, const std::string& text) {
  return "<" + name + " xsi:type=\"xsd:" + type + "\">" + text + "</" + name + ">";
}

// The envelope reader, its hooks recorded; the body and a Detail go through
// the SOAP object registry as the transport does.
class Parser : public qzi::BodyParsingBaseXmlIO {
 public:
  explicit Parser(std::string path = "/Manager") : m_path(std::move(path)) {}
  std::string Parse(const std::string& body) {
    SetBody(body);
    const bool answer = ParseEnvelope();
    return m_trace + (answer ? "-> true" : "-> false");
  }
  Ptr<qz::SOAPObject> object;

 protected:
  bool OnBody(qz::XmlReaderContext& context) override {
    const qz::SOAPObjectFactoryKey key(m_path, context.GetQName());
    m_trace += "body " + context.GetQName().GetLocalName() + " ";
    object = qz::SOAPObjectFactory::Get()->Create(key);
    if (!object) return false;
    object->FromXml(context, key);
    return true;
  }
  void OnFault(const std::string& code, const std::string& reason, const std::string& role) override {
    m_trace += "fault [" + code + "|" + reason + "|" + role + "] ";
  }
  bool OnFaultDetail(qz::XmlReaderContext& context) override {
    m_trace += "detail ";
    const qz::SOAPObjectFactoryKey key("/", context.GetQName());
    object = qz::SOAPObjectFactory::Get()->Create(key);
    if (!object) return false;
    object->FromXml(context, key);
    return true;
  }

 private:
  std::string m_path;
  std::string m_trace;
};

// Registers the generic response for GetStatus/Echo on /Manager while it lives.
class SoapTest : public testing::Test {
 protected:
  void SetUp() override {
    qz::PreferenceManager::Get()->Clear();
    for (const char* method : {"GetStatusResponse", "EchoResponse", "Echo"}) {
      qz::SOAPObjectFactory::Get()->Register(qz::SOAPObjectFactoryKey("/Manager", Manager(method)),
                                             qz::SOAPObjectFactory::MakeConstructor<Reply>());
    }
  }
  void TearDown() override {
    qz::PreferenceManager::Get()->Clear();
    for (const char* method : {"GetStatusResponse", "EchoResponse", "Echo"}) {
      qz::SOAPObjectFactory::Get()->Unregister(qz::SOAPObjectFactoryKey("/Manager", Manager(method)));
    }
  }
  static void SetPreferences(const std::string& body) {
    qz::PreferenceManager::Get()->Clear();
    qz::PreferenceManager::Get()->Register(new qz::PreferenceProvider_String(
        "<preferences xmlns='http://www.velmor.com/preference/2004/05'>" + body + "</preferences>", "test"));
    qz::PreferenceManager::Get()->Apply();
  }
  static std::string LogPref(const std::string& key) {
    return "<preference name=\"Velmor/Networking/SOAP/LogMethod/" + key + "\" value=\"true\"/>";
  }
};

// ---- Vocabulary and the written format

TEST_F(SoapTest, TheUrnIsTheHostOfTheSystemNamespace) {
  const std::string base = QZ_NAMESPACE_URI_BASE;
  EXPECT_EQ(std::string(SOAPStrings::qzsoapurn), "urn:" + base.substr(base.find("//") + 2));
  EXPECT_EQ(SOAPStrings::ServiceNamespace("Manager"), std::string(SOAPStrings::qzsoapurn) + ":Manager");
}

qz::Ptr<qz::SerializableToSOAP_Method> EchoCall() {
  qz::Ptr<qz::SerializableToSOAP_Method> call(new qz::SerializableToSOAP_Method(Manager("Echo"), nullptr));
  call->AddParameter("text", std::string("<&\" 'x'"));
  call->AddParameter("count", 3u);
  call->AddParameter("force", true);
  call->AddParameter("blank", std::string(" "));
  return call;
}

TEST_F(SoapTest, RequestEnvelopeIsWrittenByteForByteAndReadsBack) {
  const std::string envelope = Envelope(Serialise(*EchoCall()));
  ExpectGolden("echo_request.xml", envelope);

  Parser parser;
  EXPECT_EQ(parser.Parse(envelope), "body Echo -> true");
  const auto* reply = dynamic_cast<const Reply*>(parser.object.Get());
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->Values(), "blank=string: ;count=uint:3;force=bool:true;text=string:<&\" 'x'");
}

TEST_F(SoapTest, ACallIsSerialisedOnce) {
  qz::Ptr<qz::SerializableToSOAP_Method> call = EchoCall();
  Serialise(*call);
  std::ostringstream again;
  EXPECT_FALSE(call->ToSoap(again, 0));
  EXPECT_EQ(again.str(), "");
  EXPECT_NE(qz_test::FailureOf([&] { call->AddParameter("late", true); }), "no failure");
  // A text XML cannot carry is refused before anything is written.
  qz::Ptr<qz::SerializableToSOAP_Method> other(new qz::SerializableToSOAP_Method(Manager("Echo"), nullptr));
  EXPECT_NE(qz_test::FailureOf([&] { other->AddParameter("text", std::string("a\x01z")); }), "no failure");
  // Names that are not XML names would make a message no reader takes.
  for (const std::string bad : {"", "a b", "1st", "x:y", "<p>"}) {
    EXPECT_NE(qz_test::FailureOf([&] { other->AddParameter(bad, true); }), "no failure") << bad;
  }
  EXPECT_NE(qz_test::FailureOf([] { qz::SerializableToSOAP_Method(Manager("bad name"), nullptr); }), "no failure");
  other->AddParameter("ok", true);
  EXPECT_EQ(Serialise(*other).find("text"), std::string::npos);
}

qz::Ptr<qz::LogMessageList> TwoMessages() {
  static qz::LogMessageSite first;
  first.Prepare("first {n}", qz::LogMessageLevel::Warning, "f", "a.cpp", 1);
  static qz::LogMessageSite second;
  second.Prepare("second <{what}>", qz::LogMessageLevel::Error, "g", "b.cpp", 2);
  qz::Ptr<qz::LogMessageList> list = new qz::LogMessageList();
  list->push_back(qz::LogMessage(&first, nullptr));
  list->back()["n"] = 1;
  list->back().SetTime(0);
  list->back().SetThread(nullptr);
  list->push_back(qz::LogMessage(&second, nullptr));
  list->back()["what"] = "a&b";
  list->back().SetTime(0);
  list->back().SetThread(nullptr);
  return list;
}

TEST_F(SoapTest, FaultEnvelopeIsWrittenByteForByteAndItsDetailReadsBack) {
  const std::string detail = Serialise(qz::SerializableToSOAP_LogMessageList(TwoMessages()));
  const std::string fault = qz::soap::MakeFaultEnvelope(detail, "Receiver", "bad <&\" input", "");
  ExpectGolden("fault.xml", fault);

  Parser parser("/any/where");
  EXPECT_EQ(parser.Parse(fault), "fault [Receiver|bad <&\" input|] detail -> true");
  const auto* diagnostics = dynamic_cast<const qz::SOAPObject_Diagnostics*>(parser.object.Get());
  ASSERT_NE(diagnostics, nullptr);
  ASSERT_TRUE(diagnostics->GetLogMessageList());
  ASSERT_EQ(diagnostics->GetLogMessageList()->size(), 2u);
  EXPECT_EQ(qz_test::ValueOf(diagnostics->GetLogMessageList()->back(), "what"), "a&b");

  // A fault without detail or role has neither element.
  const std::string bare = qz::soap::MakeFaultEnvelope("", "Sender", "r", "");
  EXPECT_EQ(bare.find("Detail"), std::string::npos);
  EXPECT_EQ(bare.find("Role"), std::string::npos);
  EXPECT_EQ(Parser().Parse(bare), "fault [Sender|r|] -> true");
  EXPECT_EQ(Parser().Parse(qz::soap::MakeFaultEnvelope("", "Sender", "r", "the role")),
            "fault [Sender|r|the role] -> true");
  EXPECT_NE(qz_test::FailureOf([] { qz::soap::MakeFaultEnvelope("", "not a name", "r", ""); }), "no failure");
}

TEST_F(SoapTest, DiagnosticsReadOneDetailAndIgnoreLaterReads) {
  const std::string detail = Serialise(qz::SerializableToSOAP_LogMessageList(TwoMessages()));
  const std::string xml = "<d:Detail xmlns:d=\"" + std::string(SOAPStrings::envns) + "\">" + detail + "</d:Detail>";
  qz::Ptr<qz::SOAPObject> object(qz::SOAPObjectFactory::Get()->Create(
      qz::SOAPObjectFactoryKey("/", XmlQName("Detail", SOAPStrings::envns, "SOAP-ENV"))));
  ASSERT_TRUE(object);
  auto* diagnostics = dynamic_cast<qz::SOAPObject_Diagnostics*>(object.Get());
  ASSERT_NE(diagnostics, nullptr);
  for (int round = 0; round < 2; ++round) {
    qz::XmlReaderContext context(xml.data(), static_cast<unsigned int>(xml.size()), false);
    context.FindNextElement();
    diagnostics->FromXml(context, qz::SOAPObjectFactoryKey("/", context.GetQName()));
  }
  PtrView<qz::LogMessageList> first = diagnostics->GetLogMessageList();
  EXPECT_EQ(first->size(), 2u);
  // Only under "/": an endpoint's own path does not find it.
  EXPECT_FALSE(qz::SOAPObjectFactory::Get()->Create(
      qz::SOAPObjectFactoryKey("/Manager", XmlQName("Detail", SOAPStrings::envns, ""))));
}

// ---- Reading envelopes

TEST_F(SoapTest, EnvelopeShapes) {
  const std::string env = SOAPStrings::envns;
  auto envelope = [&](const std::string& inside) {
    return "<e:Envelope xmlns:e=\"" + env + "\">" + inside + "</e:Envelope>";
  };
  const std::string echo = "<Echo xmlns=\"" + SOAPStrings::ServiceNamespace("Manager") + "\"/>";
  auto fault = [&](const std::string& inside) { return envelope("<e:Body><e:Fault>" + inside + "</e:Fault></e:Body>"); };
  const std::string code = "<e:Code><e:Value>e:Sender</e:Value></e:Code>";
  const std::string reason = "<e:Reason><e:Text xml:lang=\"en\">why</e:Text></e:Reason>";
  struct Case {
    std::string what, body, trace;
  } cases[] = {
      {"plain body", envelope("<e:Body>" + echo + "</e:Body>"), "body Echo -> true"},
      {"header skipped whole", envelope("<e:Header><e:Body/><x>1</x></e:Header><e:Body>" + echo + "</e:Body>"),
       "body Echo -> true"},
      {"no body", envelope(echo), "-> false"},
      {"empty body", envelope("<e:Body/>"), "-> false"},
      {"not an envelope", "<Envelope/>", "-> false"},
      {"SOAP 1.1 namespace",
       "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body>" + echo + "</e:Body></e:Envelope>",
       "-> false"},
      {"unregistered body", envelope("<e:Body><Other/></e:Body>"), "body Other -> false"},
      {"fault", fault(code + reason), "fault [Sender|why|] -> true"},
      {"subcode", fault("<e:Code><e:Value>a:Receiver</e:Value><e:Subcode><e:Value xmlns:b=\"urn:b\">b:Overloaded"
                        "</e:Value><e:Subcode><e:Value>e:Deeper</e:Value></e:Subcode></e:Subcode></e:Code>" +
                        reason),
       "fault [Receiver:Overloaded|why|] -> true"},
      {"subcode without value", fault("<e:Code><e:Value>e:Sender</e:Value><e:Subcode/></e:Code>" + reason),
       "-> false"},
      {"node skipped, role read", fault(code + reason + "<e:Node>n<x/></e:Node><e:Role>r</e:Role>"),
       "fault [Sender|why|r] -> true"},
      {"no code", fault(reason), "-> false"},
      {"code without value", fault("<e:Code/>" + reason), "-> false"},
      {"no reason", fault(code), "-> false"},
      {"reason without text", fault(code + "<e:Reason/>"), "-> false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Parser parser;
    EXPECT_EQ(parser.Parse(c.body), c.trace);
  }
}

// ---- Reading parameters

TEST_F(SoapTest, ParameterTable) {
  struct Case {
    std::string what, parameters, values;
  } cases[] = {
      {"boolean 1", P("b", "boolean", "1"), "b=bool:true"},
      {"boolean true", P("b", "boolean", "true"), "b=bool:true"},
      {"boolean 0 and false", P("b", "boolean", "0") + P("c", "boolean", "false"), "b=bool:false;c=bool:false"},
      {"int with trailing text", P("i", "int", "12abc"), "i=int:12"},
      {"int with blanks and sign", P("i", "int", " -7"), "i=int:-7"},
      {"unsigned at its top", P("u", "unsignedInt", "4294967295"), "u=uint:4294967295"},
      {"string escapes intact", P("s", "string", "&lt;&amp;&quot;"), "s=string:<&\""},
      {"empty string", "<s xsi:type=\"xsd:string\"/>", "s=string:"},
      {"no type stores nothing", "<n>1</n>" + P("a", "int", "1"), "a=int:1"},
      {"unknown type skipped whole, nested same name ignored",
       P("a", "int", "1") + "<x xsi:type=\"xsd:date\">" + P("a", "int", "2") + "</x>" + P("b", "int", "3"),
       "a=int:1;b=int:3"},
      {"type outside the schema", "<a xsi:type=\"foo:int\" xmlns:foo=\"urn:foo\">5</a>", ""},
      {"duplicates keep the last", P("a", "int", "1") + P("a", "string", "x"), "a=string:x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reply reply;
    ReadReply(reply, c.parameters);
    EXPECT_EQ(reply.Values(), c.values);
    EXPECT_TRUE(reply.WasRead());
  }
}

TEST_F(SoapTest, UnparsableParametersFailTheReadAndKeepEarlierValues) {
  struct Case {
    std::string type, text, message;
  } cases[] = {
      {"boolean", "yes", "SOAP bool parameter value"},
      {"int", "abc", "SOAP invalid int parameter value"},
      {"int", "99999999999", "SOAP invalid int parameter value"},
      {"unsignedInt", "-1", "SOAP invalid unsigned integer parameter value"},
      {"unsignedInt", "+1", "SOAP invalid unsigned integer parameter value"},
      {"unsignedInt", "4294967296", "SOAP invalid unsigned integer parameter value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + " " + c.text);
    Reply reply;
    qz::ExceptionType e = qz_test::Thrown([&] { ReadReply(reply, P("first", "int", "1") + P("p", c.type, c.text)); });
    EXPECT_EQ(qz_test::FirstText(e), c.message);
    EXPECT_EQ(qz_test::Value(e, "value"), c.text);
    EXPECT_EQ(qz_test::Value(e, "node"), "p {" + SOAPStrings::ServiceNamespace("Manager") + "}");
    EXPECT_EQ(reply.Values(), "first=int:1");
  }
}

TEST_F(SoapTest, ResponseReturnValueAndSharedCopies) {
  Reply reply;
  ReadReply(reply, P("return", "unsignedInt", "7"));
  EXPECT_EQ(Show(reply.GetReturnValue()), "uint:7");
  Reply none;
  ReadReply(none, P("other", "int", "1"));
  EXPECT_FALSE(none.GetReturnValue());

  // A copy shares the values: what is set later through the original shows.
  Reply copy(reply);
  reply.SetProperty("later", qz::NetAnyWrapper<std::string>::Create("x"));
  EXPECT_EQ(Show(copy.GetProperty("later")), "string:x");
  EXPECT_FALSE(copy.GetProperty("absent"));

  qz::QZAccessControlContext context;
  context.SetIP(0x7F000001u);
  reply.SetAccessControlContext(&context);
  ASSERT_TRUE(reply.GetAccessControlContext());
  EXPECT_NE(reply.GetAccessControlContext().Get(), &context);
  reply.SetAccessControlContext(nullptr);
  EXPECT_FALSE(reply.GetAccessControlContext());
}

// ---- Arrays of strings

TEST_F(SoapTest, ArraysOfStrings) {
  const std::vector<std::list<std::string>> lists = {{}, {""}, {"a", "<&\"", " "}};
  for (const auto& list : lists) {
    const std::string text = qz::QZSOAPWriteArrayOfStrings(list);
    std::list<std::string> read = {"stale"};
    EXPECT_TRUE(qz::QZSOAPParseArrayOfStrings(text, read)) << text;
    EXPECT_EQ(read, list) << text;
  }
  EXPECT_EQ(qz::QZSOAPWriteArrayOfStrings({}), "<array/>");
  EXPECT_EQ(qz::QZSOAPWriteArrayOfStrings({"a", "b"}), "<array><item>a</item><item>b</item></array>");
  for (const std::string bad : {"<list><item>a</item></list>", "<array><item>", "<!DOCTYPE array []><array/>", ""}) {
    std::list<std::string> kept = {"kept"};
    EXPECT_FALSE(qz::QZSOAPParseArrayOfStrings(bad, kept)) << bad;
    EXPECT_EQ(kept, std::list<std::string>{"kept"});
  }
  EXPECT_NE(qz_test::FailureOf([] { qz::QZSOAPWriteArrayOfStrings({"a\x02"}); }), "no failure");
}

// ---- Registries

// A small document class standing for a status report.
class StatusDoc : public qz::XmlPtrObject {
 public:
  static XmlQName GetElementName() { return XmlQName("Status", "urn:test", ""); }
  XmlQName GetXmlElementName() const override { return GetElementName(); }
  std::string state, password;

 protected:
  void DoReadAttributes(qz::XmlReaderContext& context) override {
    state = context.ReadAttribute(XmlQName("state", "", ""), "");
    password = context.ReadAttribute(XmlQName("password", "", ""), "");
  }
  // Whatever it holds is passed over (the reader still walks it).
  void DoReadContent(qz::XmlReaderContext& context) override { context.SkipThisElement(); }
  void DoWriteAttributes(qz::XmlWriterContext& context) const override {
    context.WriteAttribute(XmlQName("state", "", ""), state);
    context.WriteAttribute(XmlQName("password", "", ""), password);
  }
};

TEST_F(SoapTest, ObjectKeysUseThePathTailAndIgnorePrefixes) {
  qz::SOAPObjectFactory* factory = qz::SOAPObjectFactory::Get();
  const XmlQName prefixed("GetStatusResponse", SOAPStrings::ServiceNamespace("Manager"), "m");
  struct Case {
    std::string path;
    XmlQName name;
    bool found;
  } cases[] = {
      {"/Manager", Manager("GetStatusResponse"), true},
      {"/x/y/Manager", Manager("GetStatusResponse"), true},
      {"/Manager", prefixed, true},
      {"Manager", Manager("GetStatusResponse"), false},
      {"/Manager/", Manager("GetStatusResponse"), false},
      {"/Other", Manager("GetStatusResponse"), false},
      {"/Manager", Manager("GetStatus"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.name.ToString());
    Ptr<qz::SOAPObject> object(factory->Create(qz::SOAPObjectFactoryKey(c.path, c.name)));
    EXPECT_EQ(static_cast<bool>(object), c.found);
  }
  EXPECT_EQ(qz::SOAPObjectFactoryKey("/a/b/Manager", prefixed).GetPathTail(), "/Manager");
  EXPECT_EQ(qz::SOAPObjectFactoryKey("Manager", prefixed).GetPathTail(), "Manager");
}

TEST_F(SoapTest, ARegisteredDocumentClassMakesTheReturnADocument) {
  const qz::SOAPXmlObjectFactoryKey key("/Manager", Manager("GetStatusResponse"), "return");
  qz::SOAPXmlObjectFactory::Get()->Register(key, qz::SOAPXmlObjectFactory::MakeConstructor<StatusDoc>());
  const std::string document = "&lt;Status xmlns=\"urn:test\" state=\"up\" password=\"\"/&gt;";
  Reply reply;
  ReadReply(reply, P("return", "string", document) + P("note", "string", document), "/remote/Manager");
  qz::SOAPXmlObjectFactory::Get()->Unregister(key);

  Ptr<qz::XmlPtrObject> status;
  ASSERT_TRUE(reply.GetReturnValue() && reply.GetReturnValue()->GetValue(status));
  ASSERT_NE(dynamic_cast<StatusDoc*>(status.Get()), nullptr);
  EXPECT_EQ(dynamic_cast<StatusDoc*>(status.Get())->state, "up");
  // Another parameter of the same reply stays a string.
  EXPECT_EQ(Show(reply.GetProperty("note")), "string:<Status xmlns=\"urn:test\" state=\"up\" password=\"\"/>");
}

// ---- Logging

TEST_F(SoapTest, MethodLogging) {
  {
    qz::SerializableToSOAP_Method quiet(Manager("Echo"), nullptr);
    quiet.AddParameter("count", 5u);
    EXPECT_FALSE(quiet.HasLogInfo());
    EXPECT_EQ(quiet.GetLogMessage(), "Echo {" + SOAPStrings::ServiceNamespace("Manager") + "}()");
  }
  SetPreferences(LogPref("ALL"));
  {
    qz::SerializableToSOAP_Method call(Manager("Echo"), nullptr);
    call.AddParameter("force", true);
    call.AddParameter("count", 5u);
    EXPECT_TRUE(call.HasLogInfo());
    EXPECT_EQ(call.GetLogMessage(), "Echo {" + SOAPStrings::ServiceNamespace("Manager") + "}(count -> 5,force -> true)");
  }
  {
    StatusDoc doc;
    doc.state = "up";
    doc.password = "hunter2";
    qz::SerializableToSOAP_Method call(Manager("Login"), nullptr);
    call.AddParameter("Password", std::string("hunter2"));
    call.AddParameter("apiToken", std::string("t0k"));
    call.AddParameter("doc", doc);
    const std::string log = call.GetLogMessage();
    EXPECT_NE(log.find("Password -> ***"), std::string::npos) << log;
    EXPECT_NE(log.find("apiToken -> ***"), std::string::npos) << log;
    EXPECT_NE(log.find("password=\"***\""), std::string::npos) << log;
    EXPECT_NE(log.find("state=\"up\""), std::string::npos) << log;
    EXPECT_EQ(log.find("hunter2"), std::string::npos) << log;
    // The wire still carries the values.
    EXPECT_NE(Serialise(call).find("hunter2"), std::string::npos);
  }
  // One method's own key.
  SetPreferences(LogPref("Echo"));
  EXPECT_TRUE(qz::SerializableToSOAP_Method(Manager("Echo"), nullptr).HasLogInfo());
  EXPECT_FALSE(qz::SerializableToSOAP_Method(Manager("Other"), nullptr).HasLogInfo());
}

TEST_F(SoapTest, ReceivedObjectsLogByName) {
  Reply reply;
  reply.EnableLogging();
  reply.SetName("Echo");
  ReadReply(reply, P("b", "string", "x") + P("a", "int", "2") + P("secretKey", "string", "s") +
                       P("doc", "string", "&lt;d token='t' x='1'/&gt;"));
  EXPECT_TRUE(reply.HasLogInfo());
  EXPECT_EQ(reply.GetLogInfo(), "Echo(a -> 2, b -> x, doc -> <d token='***' x='1'/>, secretKey -> ***)");
  Reply quiet;
  ReadReply(quiet, P("a", "int", "2"));
  EXPECT_FALSE(quiet.HasLogInfo());
}

// ---- Addresses and parameters

bool Less(const NetAny& a, const NetAny& b) { return a < b; }

TEST_F(SoapTest, AddressesAndParameters) {
  Ptr<qz::SOAP_Address> address(new qz::SOAP_Address("http://h:1/Manager"));
  EXPECT_EQ(address->GetPath(), "/Manager");
  EXPECT_EQ(address->GetHostname(), "h");
  EXPECT_EQ(address->GetUriPort(), 1);
  EXPECT_EQ(address->ToString(), Ptr<qz::HTTP_Address>(new qz::HTTP_Address("http://h:1/Manager"))->ToString());
  EXPECT_EQ(qz::SOAPObjectFactoryKey(address->GetPath(), Manager("x")).GetPathTail(), "/Manager");

  Ptr<qz::SOAP_Address> same(new qz::SOAP_Address("http://h:1/Manager"));
  Ptr<qz::SOAP_Address> other(new qz::SOAP_Address("http://h:1/Other"));
  Ptr<qz::SOAP_Address> copy(new qz::SOAP_Address(*address));
  EXPECT_FALSE(Less(*address, *same));
  EXPECT_FALSE(Less(*same, *address));
  EXPECT_FALSE(Less(*address, *copy));
  EXPECT_NE(Less(*address, *other), Less(*other, *address));
  Ptr<qz::HTTP_Address> http(new qz::HTTP_Address("http://h:1/Manager"));
  const NetAny& asAny = *address;
  EXPECT_FALSE(asAny.LessThan(*http).m_valid);
  EXPECT_EQ(copy->GetHTTPAddress().Get(), address->GetHTTPAddress().Get());

  Ptr<qz::SOAP_ConnectParameters> bare(new qz::SOAP_ConnectParameters());
  EXPECT_EQ(bare->ToString(), "NULL");
  Ptr<qz::SOAP_ConnectParameters> withHttp(new qz::SOAP_ConnectParameters());
  withHttp->httpParameters = new qz::HTTP_ConnectParameters();
  withHttp->call = Ptr<qz::SerializableToSOAP>(EchoCall().Get());
  EXPECT_EQ(withHttp->ToString(), withHttp->httpParameters->ToString());
  EXPECT_TRUE(Less(*bare, *withHttp));
  EXPECT_FALSE(Less(*withHttp, *bare));
  // The call takes no part in the order; copies share what they wrap.
  Ptr<qz::SOAP_ConnectParameters> sameHttp(new qz::SOAP_ConnectParameters(*withHttp));
  sameHttp->call = new qz::SerializableToSOAP_Basic("<x/>");
  EXPECT_FALSE(Less(*withHttp, *sameHttp));
  EXPECT_FALSE(Less(*sameHttp, *withHttp));
  EXPECT_EQ(sameHttp->httpParameters.Get(), withHttp->httpParameters.Get());

  Ptr<qz::SOAP_ListenParameters> listen(new qz::SOAP_ListenParameters());
  EXPECT_EQ(listen->ToString(), "SOAP LISTEN: NULL");
  listen->httpParameters = new qz::HTTP_ListenParameters();
  EXPECT_EQ(listen->ToString(), "SOAP LISTEN: " + listen->httpParameters->ToString());
  EXPECT_FALSE(static_cast<const NetAny&>(*listen).LessThan(*bare).m_valid);
}

TEST_F(SoapTest, PreparedTextsAndLogListsSerialise) {
  EXPECT_EQ(Serialise(qz::SerializableToSOAP_Basic("<x/>")), "<x/>");
  EXPECT_EQ(qz::SerializableToSOAP_Basic("<x/>").GetName(), "Basic");
  EXPECT_EQ(Serialise(qz::SerializableToSOAP_LogMessageList(PtrView<qz::LogMessageList>())), "");
  qz::ExceptionType e = qz_test::Thrown([] { qz::soap::MakeFaultEnvelope("", "", "r", ""); });
  const std::string text = Serialise(qz::SerializableToSOAP_LogMessageList(e));
  EXPECT_NE(text.find("LogMessageList"), std::string::npos);
}

// ---- Hostile input

long MaxRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

std::string Deep(const std::string& name, int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "<" + name + ">";
  for (int i = 0; i < depth; ++i) text += "</" + name + ">";
  return text;
}

TEST_F(SoapTest, HostileEnvelopesAreRefused) {
  const std::string env = SOAPStrings::envns;
  const std::string open = "<e:Envelope xmlns:e=\"" + env + "\"><e:Body>";
  const std::string close = "</e:Body></e:Envelope>";
  // A string parameter holding a document nested 10,000 deep, for a
  // parameter whose document class is registered.
  std::string nested = "<Status xmlns=\"urn:test\">" + Deep("Status", 10000) + "</Status>";
  std::string escaped;
  for (char c : nested) escaped += c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
  struct Case {
    std::string what, body, prefix;
  } cases[] = {
      {"billion laughs", ReadFile(kDir + "/hostile/billion_laughs.xml"), "SOAP message must not carry a DOCTYPE"},
      {"external entity", ReadFile(kDir + "/hostile/external_entity.xml"), "SOAP message must not carry a DOCTYPE"},
      {"SOAP 1.1 envelope", ReadFile(kDir + "/hostile/soap11_envelope.xml"), "not a SOAP 1.2 envelope"},
      {"malformed UTF-8", ReadFile(kDir + "/hostile/malformed_utf8.xml"), "can't read from xmlReader"},
      {"100,000 nested elements",
       open + "<GetStatusResponse xmlns=\"" + SOAPStrings::ServiceNamespace("Manager") + "\">" + Deep("x", 100000) +
           "</GetStatusResponse>" + close,
       "can't read from xmlReader"},
      {"nested document in a string",
       open + "<GetStatusResponse xmlns=\"" + SOAPStrings::ServiceNamespace("Manager") + "\" xmlns:xsi=\"" +
           SOAPStrings::xsins + "\" xmlns:xsd=\"" + SOAPStrings::xsdns + "\">" + P("return", "string", escaped) +
           "</GetStatusResponse>" + close,
       "can't read from xmlReader"},
  };
  const qz::SOAPXmlObjectFactoryKey key("/Manager", Manager("GetStatusResponse"), "return");
  qz::SOAPXmlObjectFactory::Get()->Register(key, qz::SOAPXmlObjectFactory::MakeConstructor<StatusDoc>());
  const long before = MaxRssKb();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.body.empty());
    Parser parser;
    std::string outcome;
    try {
      const std::string trace = parser.Parse(c.body);
      outcome = trace == "-> false" ? "not a SOAP 1.2 envelope" : "accepted: " + trace;
    } catch (const qz::ExceptionType& e) {
      outcome = qz_test::FirstText(e);
    }
    EXPECT_EQ(outcome.substr(0, c.prefix.size()), c.prefix) << outcome;
    // The local file's text never reaches a reply.
    if (parser.object) {
      EXPECT_EQ(dynamic_cast<const Reply*>(parser.object.Get())->Values().find("root:"), std::string::npos);
    }
  }
  qz::SOAPXmlObjectFactory::Get()->Unregister(key);
  EXPECT_LT(MaxRssKb() - before, 16 * 1024);
}

}  // namespace
