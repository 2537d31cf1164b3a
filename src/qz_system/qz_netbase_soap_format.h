#ifndef QZ_SYSTEM_QZ_NETBASE_SOAP_FORMAT_H
#define QZ_SYSTEM_QZ_NETBASE_SOAP_FORMAT_H

// The SOAP 1.2 wire format of remote calls: the vocabulary, the envelope
// around a message body, fault envelopes, the envelope reader and the
// string-array helpers. Everything goes through the XML writer and reader
// contexts; only a finished fragment (a method element, a fault detail) is
// inserted raw.
//
// The functions are stateless and reentrant; a reader belongs to its thread.

#include <list>
#include <string>

#include "qz_system/qz_system_export.h"
#include "qz_system/qz_xml_qname.h"
#include "qz_system/qz_xml_reader.h"
#include "qz_system/qz_xml_writer.h"

namespace qz {

// The names and namespaces of the format. Classes that use them derive from it.
struct QZ_SYSTEM_EXPORT SOAPStrings {
  static const char* const envns;   // the SOAP 1.2 envelope namespace
  static const char* const envenc;  // the SOAP 1.2 encoding
  static const char* const xsins;   // XML Schema instance
  static const char* const xsdns;   // XML Schema
  static const char* const xsi;     // "xsi"
  static const char* const xsd;     // "xsd"
  static const char* const soap_env;
  static const char* const soap_enc;
  static const char* const soap_type;
  static const char* const xsd_boolean;
  static const char* const xsd_integer;  // "xsd:int"
  static const char* const xsd_unsignedInt;
  static const char* const xsd_string;
  // "urn:" and the host of the system's namespace base; the SOAPAction value
  // and the service namespaces ("<qzsoapurn>:Manager") start with it.
  static const char* const qzsoapurn;

  // The namespace of a service's methods and responses.
  static std::string ServiceNamespace(const std::string& service);
};

// An `array` element of `item`s, one per string in order. Throws when a
// string holds text XML cannot carry (nothing would read it back).
QZ_SYSTEM_EXPORT std::string QZSOAPWriteArrayOfStrings(const std::list<std::string>& strings);
// Replaces `strings` with the items of an `array` text and answers true;
// false (the list untouched) for malformed XML, a DOCTYPE, or another first
// element. Never throws.
QZ_SYSTEM_EXPORT bool QZSOAPParseArrayOfStrings(const std::string& text, std::list<std::string>& strings);

// Throws "SOAP message must not carry a DOCTYPE" when the text's prolog holds
// a document type declaration (SOAP forbids one; it is also where entity
// expansion and outside loads come from), and "SOAP message is not an XML
// document" when the text does not begin with markup (after an optional
// UTF-8 byte order mark and blanks).
QZ_SYSTEM_EXPORT void SOAPRefuseDoctype(const char* data, size_t size);

namespace soap {

// Ends the current element with `text` as its content; a text of blanks
// alone is marked xml:space="preserve" so that readers keep it.
QZ_SYSTEM_EXPORT void WriteTextAndEnd(XmlWriterContext& context, const std::string& text);

// The `Envelope` start tag (SOAP-ENV, encoding, xsi and xsd declared) and the
// `Body` start tag.
QZ_SYSTEM_EXPORT void WriteEnvelopeStart(XmlWriterContext& context);
// Ends `Body`, then `Envelope`.
QZ_SYSTEM_EXPORT void WriteEnvelopeEnd(XmlWriterContext& context);
// A whole fault envelope: code as SOAP-ENV:<code>, reason, the role when not
// empty, the detail (raw XML) when not empty. Throws for a code that is not an
// XML name or a reason or role that XML cannot carry.
QZ_SYSTEM_EXPORT std::string MakeFaultEnvelope(const std::string& detail, const std::string& code,
                                               const std::string& reason, const std::string& role);

}  // namespace soap
}  // namespace qz

namespace qzi {

// The envelope reader of a message body. A subclass collects the body text
// (SetBody) and answers the hooks. Not thread-safe.
class QZ_SYSTEM_EXPORT BodyParsingBaseXmlIO : public qz::SOAPStrings {
 public:
  virtual ~BodyParsingBaseXmlIO() = default;

  void SetBody(std::string body) { m_body = std::move(body); }
  const std::string& GetBody() const { return m_body; }

  // Reads the collected body. False, with no hook called, for a document that
  // is no envelope, has no Body, or a Fault missing Code/Value/Reason/Text or
  // a Subcode without Value; otherwise what the hooks answer (true after a
  // fault without Detail). Throws the reader's errors (malformed XML, entity
  // budget, depth) and the DOCTYPE refusal.
  bool ParseEnvelope();

 protected:
  // The reader stands on the element inside Body.
  virtual bool OnBody(qz::XmlReaderContext& context) = 0;
  // code is "<local>" or "<local>:<subcode local>".
  virtual void OnFault(const std::string& code, const std::string& reason, const std::string& role) = 0;
  // The reader stands on the Detail start tag.
  virtual bool OnFaultDetail(qz::XmlReaderContext& context) = 0;

 private:
  bool ParseFault(qz::XmlReaderContext& context);
  std::string m_body;
};

}  // namespace qzi

#endif
