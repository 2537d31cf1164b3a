#ifndef QZ_SYSTEM_QZ_HTTP_KEYS_H
#define QZ_SYSTEM_QZ_HTTP_KEYS_H

// Names shared by the HTTP and SOAP layers and the messaging library: header
// fields, the pseudo-keys under which a request or response carries the parts
// of its first line and its raw header text (prefix "_QZ__ ", ending in a
// blank, so no real header field can collide), and the SOAP call values.
// Constant from library load to unload; read from any thread.

#include <string>

#include "qz_system/qz_system_export.h"

namespace qz {

struct QZ_SYSTEM_EXPORT HTTPKeys {
  static const std::string HTTP_VERSION_MAJOR;
  static const std::string HTTP_VERSION_MINOR;
  static const std::string REQ_METHOD;
  static const std::string REQ_PATH;
  static const std::string REQ_HEADERS;
  static const std::string REQ_HEADER_TEXT;
  static const std::string RSP_CODE;
  static const std::string RSP_REASON;
  static const std::string RSP_HEADERS;
  static const std::string RSP_HEADER_TEXT;
  static const std::string HOST;
  static const std::string SERVER;
  static const std::string DATE;
  static const std::string CONNECTION;
  static const std::string CONTENT_TYPE;
  static const std::string CONTENT_LENGTH;
  static const std::string USER_AGENT;
  static const std::string TEXT_XML;
  // Credential headers.
  static const std::string X_QZ_USERNAME;
  static const std::string X_QZ_PASSWORD;
  static const std::string X_QZ_SHAREDSECRET;
  static const std::string X_QZ_CLIENTID;
  // Headers of the reliable-queue protocol.
  static const std::string X_QZRQ_AcknowledgeProcessed;
  static const std::string X_QZRQ_AcknowledgeReceived;
  static const std::string X_QZRQ_AtMost;
  static const std::string X_QZRQ_AvailableCount;
  static const std::string X_QZRQ_Cookie;
  static const std::string X_QZRQ_FirstAvailable;
  static const std::string X_QZRQ_FirstMessage;
  static const std::string X_QZRQ_KeepFor;
  static const std::string X_QZRQ_KeepForHint;
  static const std::string X_QZRQ_MessageCount;
  static const std::string X_QZRQ_SendAtMost;
  static const std::string X_QZRQ_SourceID;
  static const std::string X_QZRQ_StartingAt;
  static const std::string X_QZRQ_Timeout;
  static const std::string X_QZRQ_ConnectionState;
  static const std::string X_QZRQ_WaitUntilProcessed;
};

struct QZ_SYSTEM_EXPORT SOAPKeys {
  static const std::string SOAP_RESPONSE_OBJECT;
  static const std::string SOAP_FAULT_CODE;
  static const std::string SOAP_FAULT_STRING;
  static const std::string SOAP_FAULT_ACTOR;
  static const std::string SOAP_FAULT_DETAIL;
  static const std::string SOAP_SERVER_FAULT_CODE;
  static const std::string SOAP_SERVER_FAULT_STRING;
  static const std::string SOAP_SERVER_FAULT_ROLE;
  static const std::string SOAP_SERVER_FAULT_DETAIL;
  static const std::string SOAP_REQUEST_OBJECT;
  static const std::string SOAP_SERVER_RESPONSE;
  // The header field, not a value name.
  static const std::string SOAP_ACTION;
};

}  // namespace qz

#endif
