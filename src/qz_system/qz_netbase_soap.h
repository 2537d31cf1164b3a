#ifndef QZ_SYSTEM_QZ_NETBASE_SOAP_H
#define QZ_SYSTEM_QZ_NETBASE_SOAP_H

// SOAP call objects and the two registries by which received elements become
// typed objects.
//
// Serialisable side: what a sender hands to the transport (a method call, a
// prepared text, a fault's log messages). Object side: what a receiver builds
// from an element (generic request/response holding named values, the
// diagnostics of a fault's Detail).
//
// Objects are counted (atomic) but take no locks: one thread builds or fills
// an object before anyone else sees it. The registries are filled by static
// objects at load and read afterwards; changing them while others create
// objects is not supported.

#include <map>
#include <ostream>
#include <string>

#include "qz_system/qz_access_control.h"
#include "qz_system/qz_exception.h"
#include "qz_system/qz_factory.h"
#include "qz_system/qz_log_message.h"
#include "qz_system/qz_named_values.h"
#include "qz_system/qz_netbase_soap_format.h"
#include "qz_system/qz_ptr.h"
#include "qz_system/qz_system_export.h"
#include "qz_system/qz_xml_object.h"
#include "qz_system/qz_xml_qname.h"
#include "qz_system/qz_xml_reader.h"
#include "qz_system/qz_xml_writer.h"

namespace qz {

// Something that writes a message body.
class QZ_SYSTEM_EXPORT SerializableToSOAP : public PtrTarget_MT {
 public:
  SerializableToSOAP() = default;
  SerializableToSOAP(const SerializableToSOAP&) : PtrTarget_MT() {}
  SerializableToSOAP& operator=(const SerializableToSOAP&) { return *this; }
  virtual ~SerializableToSOAP() = default;

  // Writes the body text; false when the stream failed. The second argument
  // is unused (callers pass 0).
  virtual bool ToSoap(std::ostream& stream, unsigned long unused) const = 0;
  virtual bool HasLogInfo() const { return false; }
  virtual std::string GetLogMessage() const { return std::string(); }
  virtual std::string GetName() const = 0;
  // The caller's credentials (possibly empty); the view borrows from this object.
  virtual PtrView<const QZAuthenticationToken> GetCredentials() const { return PtrView<const QZAuthenticationToken>(); }
};

// A prepared text.
class QZ_SYSTEM_EXPORT SerializableToSOAP_Basic : public SerializableToSOAP {
 public:
  explicit SerializableToSOAP_Basic(const std::string& text) : m_text(text) {}
  bool ToSoap(std::ostream& stream, unsigned long unused) const override;
  std::string GetName() const override { return "Basic"; }

 private:
  std::string m_text;
};

// A list of log messages (the detail of a fault): one LogMessageList element.
class QZ_SYSTEM_EXPORT SerializableToSOAP_LogMessageList : public SerializableToSOAP {
 public:
  explicit SerializableToSOAP_LogMessageList(PtrView<LogMessageList> list) : m_list(list) {}
  // The exception's message list, shared.
  explicit SerializableToSOAP_LogMessageList(const ExceptionType& exception) : m_list(exception.GetMessageList()) {}
  SerializableToSOAP_LogMessageList(const SerializableToSOAP_LogMessageList& other)
      : SerializableToSOAP(other), m_list(other.m_list) {}
  SerializableToSOAP_LogMessageList& operator=(const SerializableToSOAP_LogMessageList& other) {
    m_list = other.m_list;
    return *this;
  }
  // False when writing throws (nothing escapes).
  bool ToSoap(std::ostream& stream, unsigned long unused) const override;
  std::string GetName() const override { return "LogMessageList"; }

 private:
  Ptr<LogMessageList> m_list;
};

// One outgoing method call: the method element written as parameters are
// added. Serialised once (ToSoap closes the element).
class QZ_SYSTEM_EXPORT SerializableToSOAP_Method : public SerializableToSOAP, public SOAPStrings {
 public:
  // `methodName`: local name = method, namespace = the service namespace.
  // Logging is on when "Velmor/Networking/SOAP/LogMethod" sets "ALL" or the
  // method's own key. Throws when the name cannot be written.
  SerializableToSOAP_Method(const XmlQName& methodName, PtrView<const QZAuthenticationToken> credentials);
  SerializableToSOAP_Method(const SerializableToSOAP_Method&) = delete;
  SerializableToSOAP_Method& operator=(const SerializableToSOAP_Method&) = delete;
  ~SerializableToSOAP_Method() override;

  // Each writes one parameter element; a text XML cannot carry throws and
  // writes nothing. Names whose lower case holds "password", "secret" or
  // "token" are logged as "***".
  void AddParameter(const std::string& name, bool value);
  void AddParameter(const std::string& name, unsigned int value);
  void AddParameter(const std::string& name, const std::string& value);
  void AddParameter(const std::string& name, const char* value) { AddParameter(name, std::string(value)); }
  // The document's XML text as a string parameter; its credential attributes
  // are logged as "***".
  void AddParameter(const std::string& name, const XmlObject& value);

  // Ends the method element and writes it; false when the stream failed or
  // the call was already serialised.
  bool ToSoap(std::ostream& stream, unsigned long unused) const override;
  bool HasLogInfo() const override { return m_logging; }
  // "<method> {<namespace>}(a -> 1,b -> x)", entries by name.
  std::string GetLogMessage() const override;
  std::string GetName() const override { return m_method.GetLocalName(); }
  PtrView<const QZAuthenticationToken> GetCredentials() const override { return m_credentials; }

  // Whether "Velmor/Networking/SOAP/LogMethod" logs this method.
  static bool IsMethodLogged(const XmlQName& methodName);
  // Whether a parameter of this name is logged as "***".
  static bool IsSecretName(const std::string& name);

 private:
  void WriteParameter(const std::string& name, const char* type, const std::string& text, const std::string& logText);

  mutable std::string m_text;
  mutable XmlWriterContext m_writer;
  bool m_logging;
  XmlQName m_method;
  std::map<std::string, std::string> m_log;
  Ptr<const QZAuthenticationToken> m_credentials;
  mutable bool m_closed = false;
};

class SOAPObjectFactoryKey;

// Something a receiver builds from an element.
class QZ_SYSTEM_EXPORT SOAPObject : public PtrTarget_MT {
 public:
  virtual ~SOAPObject() = default;
  // Reads the element the reader stands on. Throws on unreadable content.
  virtual void FromXml(XmlReaderContext& context, const SOAPObjectFactoryKey& key) = 0;
  virtual bool HasLogInfo() const { return false; }
  virtual std::string GetLogInfo() const { return std::string(); }
  // The dynamic class's name as the run-time type information spells it.
  virtual std::string GetName() const;
};

// The log messages of a fault's Detail. Reads one Detail; later reads do nothing.
class QZ_SYSTEM_EXPORT SOAPObject_Diagnostics : public SOAPObject, public SOAPStrings {
 public:
  // The reader stands on Detail (else it throws); leaves it past Detail's end.
  void FromXml(XmlReaderContext& context, const SOAPObjectFactoryKey& key) override;
  // Empty until read.
  PtrView<LogMessageList> GetLogMessageList() const { return m_list; }

 private:
  Ptr<LogMessageList> m_list;
};

// A received element's parameters as named values.
class QZ_SYSTEM_EXPORT SOAPRequest_Generic : public SOAPObject, public SOAPStrings {
 public:
  // Copies share the values and the context; flags, name and log map are copied.
  SOAPRequest_Generic(const SOAPRequest_Generic& other);
  SOAPRequest_Generic& operator=(const SOAPRequest_Generic& other);
  ~SOAPRequest_Generic() override;

  // Reads the parameters of "int", "unsignedInt", "boolean" and "string"
  // type; an element of any other type is skipped whole. A later parameter of
  // a name replaces the earlier. An unparsable number or boolean throws
  // ("SOAP invalid int parameter value", "SOAP invalid unsigned integer
  // parameter value", "SOAP bool parameter value"); earlier values stay.
  void FromXml(XmlReaderContext& context, const SOAPObjectFactoryKey& key) override;

  void EnableLogging() { m_logging = true; }
  void SetName(const std::string& name) { m_name = name; }
  PtrView<QZAccessControlContext> GetAccessControlContext() const { return m_context; }
  // Holds a copy of the context; an empty view releases the one held.
  void SetAccessControlContext(PtrView<const QZAccessControlContext> context);

  bool HasLogInfo() const override { return m_logging; }
  // "<name>(a -> 2, b -> x)", entries by name.
  std::string GetLogInfo() const override;
  std::string GetName() const override { return m_name; }

  // The value of a parameter; empty when absent.
  PtrView<NetAny> GetProperty(const std::string& name) const;
  PtrView<NetAny> FindProp(const std::string& name) const { return GetProperty(name); }
  bool WasRead() const { return m_read; }

 protected:
  SOAPRequest_Generic();
  void AddValue(const NameValuePair& pair);
  PtrView<NetAny> SetProperty(const std::string& name, Ptr<NetAny> value);
  // Over a copy of the values: later changes do not disturb it.
  Ptr<ValueIterator> GetIterator() const;

 private:
  // The document class registered for a string parameter, parsed from `text`; empty when none.
  static Ptr<NetAny> ParseDocumentParameter(const SOAPObjectFactoryKey& key, const std::string& parameter,
                                            const std::string& text);

  Ptr<NameValueSet> m_values;
  bool m_read = false;
  bool m_logging = false;
  std::string m_name;
  Ptr<QZAccessControlContext> m_context;
  std::map<std::string, std::string> m_log;
};

// A received response: its "return" parameter is the return value.
class QZ_SYSTEM_EXPORT SOAPResponse_Generic : public SOAPRequest_Generic {
 public:
  SOAPResponse_Generic() = default;
  SOAPResponse_Generic(const SOAPResponse_Generic& other) = default;
  SOAPResponse_Generic& operator=(const SOAPResponse_Generic& other) = default;
  void FromXml(XmlReaderContext& context, const SOAPObjectFactoryKey& key) override;
  // Empty when the reply had no "return".
  Ptr<NetAny> GetReturnValue() const { return m_return; }

 private:
  Ptr<NetAny> m_return;
};

// Registry key of SOAP objects: the path's tail from its last "/" (or the
// whole path without one) and the element name (prefix ignored).
class QZ_SYSTEM_EXPORT SOAPObjectFactoryKey {
 public:
  SOAPObjectFactoryKey(const std::string& path, const XmlQName& elementName);
  virtual ~SOAPObjectFactoryKey() = default;
  SOAPObjectFactoryKey(const SOAPObjectFactoryKey&) = default;
  SOAPObjectFactoryKey& operator=(const SOAPObjectFactoryKey&) = default;

  const std::string& GetPathTail() const { return m_path_tail; }
  const XmlQName& GetElementName() const { return m_element_name; }
  bool operator<(const SOAPObjectFactoryKey& other) const;

 private:
  XmlQName m_element_name;
  std::string m_path_tail;
};

// Registry key of the document classes carried by string parameters.
class QZ_SYSTEM_EXPORT SOAPXmlObjectFactoryKey {
 public:
  SOAPXmlObjectFactoryKey(const std::string& path, const XmlQName& elementName, const std::string& parameter)
      : m_path(path), m_element_name(elementName), m_parameter(parameter) {}
  bool operator<(const SOAPXmlObjectFactoryKey& other) const;

 private:
  std::string m_path;
  XmlQName m_element_name;
  std::string m_parameter;
};

using SOAPObjectFactory = Factory_0<SOAPObject, SOAPObjectFactoryKey>;
using SOAPXmlObjectFactory = Factory_0<XmlPtrObject, SOAPXmlObjectFactoryKey>;

}  // namespace qz

#endif
