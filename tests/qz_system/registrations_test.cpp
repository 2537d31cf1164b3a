// What the system library registers at load: the products of its factories
// under their keys, and its named constants.

#include <string>
#include <typeinfo>

#include <gtest/gtest.h>

#include "qz_system/qz_factory.h"
#include "qz_system/qz_http_keys.h"
#include "qz_system/qz_log_manager.h"
#include "qz_system/qz_logging_writers.h"
#include "qz_system/qz_message.h"
#include "qz_system/qz_msg_bundle.h"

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
void ExpectMessageRegistered(const std::string& name) {
  SCOPED_TRACE(name);
  qz::Ptr<qz::Message> by_name(qz::MessageFactoryByName::Get()->Create(name, nullptr, 5));
  qz::Ptr<qz::Message> by_magic(qz::MessageFactoryByMagic::Get()->Create(C::MAGIC_NUMBER, nullptr, 5));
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

}  // namespace
