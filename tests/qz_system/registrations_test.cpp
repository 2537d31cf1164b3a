// What the system library registers at load: the products of its factories
// under their keys, and its named constants.

#include <string>
#include <typeinfo>

#include <gtest/gtest.h>

#include "qz_system/cpx_tuple.h"
#include "qz_system/cpx_tuple_descriptor.h"
#include "qz_system/cpx_tuple_field.h"
#include "qz_system/cpx_tuple_serializers.h"
#include "qz_system/qz_access_control_items.h"
#include "qz_system/qz_crypto.h"
#include "qz_system/qz_factory.h"
#include "qz_system/qz_http_keys.h"
#include "qz_system/qz_log_manager.h"
#include "qz_system/qz_logging_writers.h"
#include "qz_system/qz_message.h"
#include "qz_system/qz_msg_bundle.h"
#include "qz_system/qz_msg_parser_bin.h"
#include "qz_system/qz_msg_parser_csv.h"
#include "qz_system/qz_msg_parser_regex.h"
#include "qz_system/qz_msg_parser_xml.h"
#include "qz_system/qz_nbio.h"
#include "qz_system/qz_net_buffer.h"
#include "qz_system/qz_netbase_http.h"
#include "qz_system/qz_netbase_soap.h"
#include "qz_system/qz_netbase_tcp4.h"

namespace {

using WriterFactory = qz::Factory_2<qz::LogWriter, std::string, const std::string&, qz::LogMessageLevel>;
using LayoutFactory = qz::Factory_0<qz::LogLayout, std::string>;

TEST(Registrations, LogWritersAndLayoutsAreFoundByType) {
  for (const char* key : {"__QZInternal_Counter", "StdErr", "File", "MappedFile", "Debugger", "SysLog"}) {
    EXPECT_TRUE(WriterFactory::Get()->Find(key)) << key;
  }
  for (const char* key : {"Text", "Xml"}) {
    qz::Ptr<qz::LogLayout> layout(LayoutFactory::Get()->Create(key));
    ASSERT_TRUE(layout) << key;
  }
  qz::Ptr<qz::LogLayout> text(LayoutFactory::Get()->Create("Text"));
  EXPECT_EQ(typeid(*text), typeid(qz::LogLayout_Text));
  EXPECT_FALSE(LayoutFactory::Get()->Find("Html"));
}

template <class C>
void ExpectMessageRegistered(const std::string& name, qz::PtrView<const qz::ControlMessage> descriptor = nullptr) {
  SCOPED_TRACE(name);
  qz::Ptr<qz::Message> by_name(qz::MessageFactoryByName::Get()->Create(name, descriptor, 5));
  qz::Ptr<qz::Message> by_magic(qz::MessageFactoryByMagic::Get()->Create(C::MAGIC_NUMBER, descriptor, 5));
  ASSERT_TRUE(by_name);
  ASSERT_TRUE(by_magic);
  EXPECT_EQ(typeid(*by_name), typeid(C));
  EXPECT_EQ(typeid(*by_magic), typeid(C));
}

TEST(Registrations, EveryControlMessageUnderItsNameAndItsMagicNumber) {
  ExpectMessageRegistered<qz::ControlMessage_StartBundle>("StartBundle");
  ExpectMessageRegistered<qz::ControlMessage_EndBundle>("EndBundle");
  ExpectMessageRegistered<qz::ControlMessage_CompositeBundle>("CompositeBundle");
  ExpectMessageRegistered<qz::ControlMessage_Reset>("Reset");
  ExpectMessageRegistered<qz::ControlMessage_Heartbeat>("Heartbeat");
  ExpectMessageRegistered<qz::ControlMessage_Marker>("Marker");
  ExpectMessageRegistered<qz::ControlMessage_StartWindowDump>("StartWindowDump");
  ExpectMessageRegistered<qz::ControlMessage_EndWindowDump>("EndWindowDump");
  ExpectMessageRegistered<qz::ControlMessage_Tracer>("Tracer");
}

TEST(Registrations, TuplesAndTheirDescriptor) {
  qz::Ptr<qz::ControlMessage> descriptor(qz::Factory_0<qz::ControlMessage, unsigned int>::Get()->Create(0x67676767u));
  ASSERT_TRUE(descriptor);
  EXPECT_EQ(typeid(*descriptor), typeid(qz::CpxTupleDescriptor));
  // A tuple is made for its descriptor.
  ExpectMessageRegistered<qz::CpxTuple_Writable>("Tuple", descriptor);
  EXPECT_EQ(qz::CpxTuple::MAGIC_NUMBER, 0x57575757u);
  for (const qz::XmlQName& type :
       {qz::CpxTupleFieldTypes::BlobFieldType(), qz::CpxTupleFieldTypes::BooleanFieldType(),
        qz::CpxTupleFieldTypes::FloatFieldType(), qz::CpxTupleFieldTypes::IntegerFieldType(),
        qz::CpxTupleFieldTypes::IntervalD2SFieldType(), qz::CpxTupleFieldTypes::LongFieldType(),
        qz::CpxTupleFieldTypes::StringFieldType(), qz::CpxTupleFieldTypes::TimeFieldType(),
        qz::CpxTupleFieldTypes::XmlFieldType()}) {
    EXPECT_TRUE(qz::CpxTupleFieldFactory::Get()->Find(type)) << type.GetLocalName();
  }
}

template <class Base, class C>
void ExpectFormat(const std::string& key) {
  SCOPED_TRACE(key);
  qz::Ptr<Base> product(qz::Factory_0<Base, std::string>::Get()->Create(key));
  ASSERT_TRUE(product);
  EXPECT_EQ(typeid(*product), typeid(C));
}

// A parser and a serializer of one format share its key; there is no
// regular-expression serializer.
TEST(Registrations, StreamFormatsByName) {
  ExpectFormat<qz::MessageStreamParser, qz::MessageStreamParser_Native>("NATIVE");
  ExpectFormat<qz::MessageStreamParser, qz::MessageStreamParser_CSV>("CSV");
  ExpectFormat<qz::MessageStreamParser, qz::MessageStreamParser_Regex>("REGEX");
  ExpectFormat<qz::MessageStreamParser, qz::MessageStreamParser_XML>("XML");
  ExpectFormat<qz::MessageStreamSerializer, qz::MessageStreamSerializer_Native>("NATIVE");
  ExpectFormat<qz::MessageStreamSerializer, qz::MessageStreamSerializer_CSV>("CSV");
  ExpectFormat<qz::MessageStreamSerializer, qz::MessageStreamSerializer_XML>("XML");
  using SerializerFactory = qz::Factory_0<qz::MessageStreamSerializer, std::string>;
  EXPECT_FALSE(SerializerFactory::Get()->Find("REGEX"));
}

TEST(Registrations, HttpAndSoapKeys) {
  // Pseudo-keys end their prefix in a blank so no header field can match.
  EXPECT_EQ(qz::HTTPKeys::REQ_METHOD, "_QZ__ REQ_METHOD");
  EXPECT_EQ(qz::HTTPKeys::RSP_HEADER_TEXT, "_QZ__ RSP_HEADER_TEXT");
  EXPECT_EQ(qz::HTTPKeys::CONTENT_LENGTH, "Content-Length");
  EXPECT_EQ(qz::HTTPKeys::X_QZ_SHAREDSECRET, "X-QZ-SharedSecret");
  EXPECT_EQ(qz::HTTPKeys::X_QZRQ_AcknowledgeProcessed, "X-QZRQ-AcknowledgeProcessed");
  EXPECT_EQ(qz::HTTPKeys::X_QZRQ_WaitUntilProcessed, "X-QZRQ-WaitUntilProcessed");
  EXPECT_EQ(qz::SOAPKeys::SOAP_SERVER_FAULT_ROLE, "SOAP_SERVER_FAULT_ROLE");
  EXPECT_EQ(qz::SOAPKeys::SOAP_ACTION, "SOAPAction");
}

// Transports by name and by the kinds they serve, and buffer pools by name.
TEST(Registrations, NetworkRegistries) {
  EXPECT_NE((qz::Factory<qz::NetBase, std::string>::Get()), nullptr);
  EXPECT_NE((qz::Factory<qz::NetBase, qz::NetFactoryKey>::Get()), nullptr);
  for (const char* key : {"BASIC", "RAW"}) EXPECT_TRUE(qz::NetBufferPool::Get(key)) << key;

  qz::Ptr<qz::NetBase> stack = qz::NetBase::Get(std::string("BASIC"));
  ASSERT_TRUE(stack);
  EXPECT_EQ(typeid(*stack), typeid(qzi::NetBase_Selector));
  stack->Shutdown();
  using Key = qz::NetFactoryKey;
  for (const Key& key : {Key::Of<qz::IPV4_Address, qz::IPV4_ConnectParameters>(),
                         Key::Of<qz::IPV4_Address, qz::IPV4_ListenParameters>(), Key::Of<qz::IPV4_Address>()}) {
    qz::Ptr<qz::NetBase> tcp = qz::NetBase::Get(key);
    ASSERT_TRUE(tcp) << key.GetParametersType().name();
    EXPECT_EQ(typeid(*tcp), typeid(qzi::NetBase_TCP4));
  }
  qz::Ptr<qz::NetBase> controller = qz::NetBase::Get(std::string("CONTROLLER"));
  ASSERT_TRUE(controller);
  EXPECT_EQ(typeid(*controller), typeid(qzi::NetBase_TCP4));
  for (const Key& key : {Key::Of<qz::HTTP_Address, qz::HTTP_ConnectParameters>(),
                         Key::Of<qz::HTTP_Address, qz::HTTP_ListenParameters>(), Key::Of<qz::HTTP_Address>()}) {
    qz::Ptr<qz::NetBase> http = qz::NetBase::Get(key);
    ASSERT_TRUE(http) << key.GetParametersType().name();
    EXPECT_EQ(typeid(*http), typeid(qzi::NetBase_HTTP));
  }
}

// The SOAP registries, one each however they are named, and the diagnostics
// of every fault's Detail under "/".
TEST(Registrations, SoapRegistries) {
  using Objects = qz::Factory<qz::SOAPObject, qz::SOAPObjectFactoryKey>;
  using Documents = qz::Factory<qz::XmlPtrObject, qz::SOAPXmlObjectFactoryKey>;
  ASSERT_NE(Objects::Get(), nullptr);
  EXPECT_EQ(Objects::Get(), (qz::Factory_0<qz::SOAPObject, qz::SOAPObjectFactoryKey, qz::NoOpMutex>::Get()));
  ASSERT_NE(Documents::Get(), nullptr);
  EXPECT_EQ(Documents::Get(), (qz::Factory_0<qz::XmlPtrObject, qz::SOAPXmlObjectFactoryKey, qz::NoOpMutex>::Get()));
  const qz::Ptr<qz::SOAPObject> detail(
      Objects::Get()->Create(qz::SOAPObjectFactoryKey("/", qz::XmlQName("Detail", qz::SOAPStrings::envns, ""))));
  ASSERT_TRUE(detail);
  EXPECT_EQ(typeid(*detail), typeid(qz::SOAPObject_Diagnostics));
  // Counted SOAP objects travel as connection properties.
  qz::Ptr<qz::NetAny> value = qz::NetAnyWrapper<qz::Ptr<qz::SOAPObject>>::Create(detail);
  qz::Ptr<qz::SOAPObject> back;
  ASSERT_TRUE(value->GetValue(back));
  EXPECT_EQ(back.Get(), detail.Get());
}

// Each access-control item kind in its own section's factory only, making
// its own class under its element name.
template <class Item>
void ExpectAclItem(const char* section) {
  const qz::XmlQName name = Item::GetElementName();
  SCOPED_TRACE(name.GetLocalName());
  const std::string s(section);
  EXPECT_EQ(static_cast<bool>(qz::QZAccessControlSubjectFactory::Get()->Find(name)), s == "Subjects");
  EXPECT_EQ(static_cast<bool>(qz::QZAccessControlResourceFactory::Get()->Find(name)), s == "Resources");
  EXPECT_EQ(static_cast<bool>(qz::QZAccessControlActionFactory::Get()->Find(name)), s == "Actions");
  using Container = typename Item::ContainerType;
  const qz::Ptr<Container> first = Container::CreateFromFactory(name, qz::Alias<qz::QZAccessControlRuleTarget>());
  const qz::Ptr<Container> second = Container::CreateFromFactory(name, qz::Alias<qz::QZAccessControlRuleTarget>());
  ASSERT_TRUE(first);
  EXPECT_EQ(typeid(*first), typeid(Item));
  EXPECT_NE(first.Get(), second.Get());
}

TEST(Registrations, AccessControlItemsInTheirSections) {
  namespace S = qz::QZAccessControlRuleSubjects;
  namespace R = qz::QZAccessControlRuleResources;
  namespace A = qz::QZAccessControlRuleActions;
  ExpectAclItem<qz::QZAccessControlRuleSubjectItem<S::AnySubject>>("Subjects");
  ExpectAclItem<qz::QZAccessControlRuleSubjectItem<S::IP>>("Subjects");
  ExpectAclItem<qz::QZAccessControlRuleSubjectItem<S::IPRange>>("Subjects");
  ExpectAclItem<qz::QZAccessControlRuleSubjectItem<S::Hostname>>("Subjects");
  ExpectAclItem<qz::QZAccessControlRuleSubjectItem<S::User>>("Subjects");
  ExpectAclItem<qz::QZAccessControlRuleSubjectItem<S::Group>>("Subjects");
  using qz::QZAccessControlRuleItem;
  using qz::QZAccessControlRuleResource;
  using qz::QZAccessControlRuleAction;
  ExpectAclItem<QZAccessControlRuleItem<QZAccessControlRuleResource, R::AnyResource>>("Resources");
  ExpectAclItem<QZAccessControlRuleItem<QZAccessControlRuleResource, R::Server>>("Resources");
  ExpectAclItem<QZAccessControlRuleItem<QZAccessControlRuleResource, R::HttpPath>>("Resources");
  ExpectAclItem<QZAccessControlRuleItem<QZAccessControlRuleResource, R::Workspace>>("Resources");
  ExpectAclItem<QZAccessControlRuleItem<QZAccessControlRuleResource, R::Project>>("Resources");
  ExpectAclItem<QZAccessControlRuleItem<QZAccessControlRuleResource, R::Stream>>("Resources");
  ExpectAclItem<QZAccessControlRuleItem<QZAccessControlRuleAction, A::AnyAction>>("Actions");
  ExpectAclItem<QZAccessControlRuleItem<QZAccessControlRuleAction, A::GetStatus>>("Actions");
  ExpectAclItem<QZAccessControlRuleItem<QZAccessControlRuleAction, A::Connect>>("Actions");
  ExpectAclItem<QZAccessControlRuleItem<QZAccessControlRuleAction, A::CreateDestroy>>("Actions");
  ExpectAclItem<QZAccessControlRuleItem<QZAccessControlRuleAction, A::StartStop>>("Actions");
  ExpectAclItem<QZAccessControlRuleItem<QZAccessControlRuleAction, A::Read>>("Actions");
  ExpectAclItem<QZAccessControlRuleItem<QZAccessControlRuleAction, A::Write>>("Actions");
  // Exactly these: nineteen keys in all.
  EXPECT_EQ(qz::QZAccessControlSubjectFactory::Get()->GetKeys().size() +
                qz::QZAccessControlResourceFactory::Get()->GetKeys().size() +
                qz::QZAccessControlActionFactory::Get()->GetKeys().size(),
            19u);
}

}  // namespace

TEST(Registrations, CryptoManagerLivesWithoutCrypter) {
  ASSERT_NE(qz::CryptoManager::m_the_crypto_manager, nullptr);
  EXPECT_FALSE(qz::CryptoManager::Get().GetAuthCrypter());
}
