#include "qz_system/qz_http_keys.h"

namespace qz {

const std::string HTTPKeys::HTTP_VERSION_MAJOR = "_QZ__ HTTP_VERSION_MAJOR";
const std::string HTTPKeys::HTTP_VERSION_MINOR = "_QZ__ HTTP_VERSION_MINOR";
const std::string HTTPKeys::REQ_METHOD = "_QZ__ REQ_METHOD";
const std::string HTTPKeys::REQ_PATH = "_QZ__ REQ_PATH";
const std::string HTTPKeys::REQ_HEADERS = "_QZ__ REQ_HEADERS";
const std::string HTTPKeys::REQ_HEADER_TEXT = "_QZ__ REQ_HEADER_TEXT";
const std::string HTTPKeys::RSP_CODE = "_QZ__ RSP_CODE";
const std::string HTTPKeys::RSP_REASON = "_QZ__ RSP_REASON";
const std::string HTTPKeys::RSP_HEADERS = "_QZ__ RSP_HEADERS";
const std::string HTTPKeys::RSP_HEADER_TEXT = "_QZ__ RSP_HEADER_TEXT";
const std::string HTTPKeys::HOST = "Host";
const std::string HTTPKeys::SERVER = "Server";
const std::string HTTPKeys::DATE = "Date";
const std::string HTTPKeys::CONNECTION = "Connection";
const std::string HTTPKeys::CONTENT_TYPE = "Content-Type";
const std::string HTTPKeys::CONTENT_LENGTH = "Content-Length";
const std::string HTTPKeys::USER_AGENT = "User-Agent";
const std::string HTTPKeys::TEXT_XML = "text/xml";
const std::string HTTPKeys::X_QZ_USERNAME = "X-QZ-Username";
const std::string HTTPKeys::X_QZ_PASSWORD = "X-QZ-Password";
const std::string HTTPKeys::X_QZ_SHAREDSECRET = "X-QZ-SharedSecret";
const std::string HTTPKeys::X_QZ_CLIENTID = "X-QZ-ClientID";
const std::string HTTPKeys::X_QZRQ_AcknowledgeProcessed = "X-QZRQ-AcknowledgeProcessed";
const std::string HTTPKeys::X_QZRQ_AcknowledgeReceived = "X-QZRQ-AcknowledgeReceived";
const std::string HTTPKeys::X_QZRQ_AtMost = "X-QZRQ-AtMost";
const std::string HTTPKeys::X_QZRQ_AvailableCount = "X-QZRQ-AvailableCount";
const std::string HTTPKeys::X_QZRQ_Cookie = "X-QZRQ-Cookie";
const std::string HTTPKeys::X_QZRQ_FirstAvailable = "X-QZRQ-FirstAvailable";
const std::string HTTPKeys::X_QZRQ_FirstMessage = "X-QZRQ-FirstMessage";
const std::string HTTPKeys::X_QZRQ_KeepFor = "X-QZRQ-KeepFor";
const std::string HTTPKeys::X_QZRQ_KeepForHint = "X-QZRQ-KeepForHint";
const std::string HTTPKeys::X_QZRQ_MessageCount = "X-QZRQ-MessageCount";
const std::string HTTPKeys::X_QZRQ_SendAtMost = "X-QZRQ-SendAtMost";
const std::string HTTPKeys::X_QZRQ_SourceID = "X-QZRQ-SourceID";
const std::string HTTPKeys::X_QZRQ_StartingAt = "X-QZRQ-StartingAt";
const std::string HTTPKeys::X_QZRQ_Timeout = "X-QZRQ-Timeout";
const std::string HTTPKeys::X_QZRQ_ConnectionState = "X-QZRQ-ConnectionState";
const std::string HTTPKeys::X_QZRQ_WaitUntilProcessed = "X-QZRQ-WaitUntilProcessed";
const std::string SOAPKeys::SOAP_RESPONSE_OBJECT = "SOAP_RESPONSE_OBJECT";
const std::string SOAPKeys::SOAP_FAULT_CODE = "SOAP_FAULT_CODE";
const std::string SOAPKeys::SOAP_FAULT_STRING = "SOAP_FAULT_STRING";
const std::string SOAPKeys::SOAP_FAULT_ACTOR = "SOAP_FAULT_ACTOR";
const std::string SOAPKeys::SOAP_FAULT_DETAIL = "SOAP_FAULT_DETAIL";
const std::string SOAPKeys::SOAP_SERVER_FAULT_CODE = "SOAP_SERVER_FAULT_CODE";
const std::string SOAPKeys::SOAP_SERVER_FAULT_STRING = "SOAP_SERVER_FAULT_STRING";
const std::string SOAPKeys::SOAP_SERVER_FAULT_ROLE = "SOAP_SERVER_FAULT_ROLE";
const std::string SOAPKeys::SOAP_SERVER_FAULT_DETAIL = "SOAP_SERVER_FAULT_DETAIL";
const std::string SOAPKeys::SOAP_REQUEST_OBJECT = "SOAP_REQUEST_OBJECT";
const std::string SOAPKeys::SOAP_SERVER_RESPONSE = "SOAP_SERVER_RESPONSE";
const std::string SOAPKeys::SOAP_ACTION = "SOAPAction";

}  // namespace qz
