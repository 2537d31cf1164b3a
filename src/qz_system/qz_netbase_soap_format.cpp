#include "qz_system/qz_netbase_soap_format.h"

#include <cstring>
#include <exception>

#include "qz_system/qz_logging.h"

namespace qz {

const char* const SOAPStrings::envns = "http://www.w3.org/2003/05/soap-envelope";
const char* const SOAPStrings::envenc = "http://www.w3.org/2003/05/soap-encoding";
const char* const SOAPStrings::xsins = "http://www.w3.org/2001/XMLSchema-instance";
const char* const SOAPStrings::xsdns = "http://www.w3.org/2001/XMLSchema";
const char* const SOAPStrings::xsi = "xsi";
const char* const SOAPStrings::xsd = "xsd";
const char* const SOAPStrings::soap_env = "SOAP-ENV";
const char* const SOAPStrings::soap_enc = "SOAP-ENC";
const char* const SOAPStrings::soap_type = "type";
const char* const SOAPStrings::xsd_boolean = "xsd:boolean";
const char* const SOAPStrings::xsd_integer = "xsd:int";
const char* const SOAPStrings::xsd_unsignedInt = "xsd:unsignedInt";
const char* const SOAPStrings::xsd_string = "xsd:string";
const char* const SOAPStrings::qzsoapurn = "urn:www.velmor.com";

std::string SOAPStrings::ServiceNamespace(const std::string& service) { return std::string(qzsoapurn) + ':' + service; }

namespace {

const XmlQName kArray("array", "", "");
const XmlQName kItem("item", "", "");

XmlQName Env(const char* local) { return XmlQName(local, SOAPStrings::envns, SOAPStrings::soap_env); }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Past the blanks, comments and processing instructions of the prolog; the
// position of the first other markup, or `size` when the text ends first.
size_t SkipProlog(const char* data, size_t size, size_t at) {
  while (at < size) {
    if (IsBlank(data[at])) {
      ++at;
    } else if (size - at >= 4 && std::memcmp(data + at, "<!--", 4) == 0) {
      const char* end = static_cast<const char*>(memmem(data + at + 4, size - at - 4, "-->", 3));
      if (end == nullptr) return size;
      at = static_cast<size_t>(end - data) + 3;
    } else if (size - at >= 2 && std::memcmp(data + at, "<?", 2) == 0) {
      const char* end = static_cast<const char*>(memmem(data + at + 2, size - at - 2, "?>", 2));
      if (end == nullptr) return size;
      at = static_cast<size_t>(end - data) + 2;
    } else {
      break;
    }
  }
  return at;
}

}  // namespace

void SOAPRefuseDoctype(const char* data, size_t size) {
  size_t at = size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
  while (at < size && IsBlank(data[at])) ++at;
  if (at >= size || data[at] != '<') {
    QZ_LOG_THROW(nullptr, "SOAP message is not an XML document", Error) {}
  }
  at = SkipProlog(data, size, at);
  if (size - at >= 9 && std::memcmp(data + at, "<!DOCTYPE", 9) == 0) {
    QZ_LOG_THROW(nullptr, "SOAP message must not carry a DOCTYPE", Error) {}
  }
}

std::string QZSOAPWriteArrayOfStrings(const std::list<std::string>& strings) {
  std::string text;
  {
    XmlWriterContext context(text, std::string());
    context.WriteStartElement(kArray);
    for (const std::string& item : strings) {
      context.WriteStartElement(kItem);
      soap::WriteTextAndEnd(context, item);
    }
    context.WriteEndElement(std::string());
    context.Flush();
  }
  return text;
}

bool QZSOAPParseArrayOfStrings(const std::string& text, std::list<std::string>& strings) {
  try {
    SOAPRefuseDoctype(text.data(), text.size());
    XmlReaderContext context(text.data(), static_cast<unsigned int>(text.size()), false);
    context.FindNextElement();
    if (!context.IsStartElement(kArray)) return false;
    std::list<std::string> items;
    if (!context.IsEndElement()) {
      context.FindNextElement();
      while (context.IsStartElement(kItem)) {
        items.push_back(context.ReadElementContent());
        context.FindNextElement();
      }
    }
    strings.swap(items);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

namespace soap {

void WriteTextAndEnd(XmlWriterContext& context, const std::string& text) {
  if (!text.empty() && text.find_first_not_of(" \t\r\n") == std::string::npos) {
    // "xml" is bound in every document: the name goes through as written.
    context.WriteAttribute(XmlQName("xml:space", std::string(), std::string()), "preserve");
  }
  context.WriteEndElement(text);
}

void WriteEnvelopeStart(XmlWriterContext& context) {
  context.WriteStartElement(Env("Envelope"));
  context.WriteAttribute(Env("encoding"), SOAPStrings::envenc);
  context.WriteNamespace(SOAPStrings::xsins, SOAPStrings::xsi);
  context.WriteNamespace(SOAPStrings::xsdns, SOAPStrings::xsd);
  context.WriteStartElement(Env("Body"));
}

void WriteEnvelopeEnd(XmlWriterContext& context) {
  context.WriteEndElement(std::string());
  context.WriteEndElement(std::string());
}

std::string MakeFaultEnvelope(const std::string& detail, const std::string& code, const std::string& reason,
                              const std::string& role) {
  // A code that is not a name would make a Value no reader resolves.
  if (code.empty() || code.find_first_of(" \t\r\n:<>&\"'") != std::string::npos) {
    QZ_LOG_THROW(nullptr, "SOAP fault code '{code}' is not an XML name", Error) { log["code"] = code; }
  }
  std::string text;
  {
    XmlWriterContext context(text, std::string());
    WriteEnvelopeStart(context);
    context.WriteStartElement(Env("Fault"));
    context.WriteStartElement(Env("Code"));
    context.WriteStartElement(Env("Value"));
    context.WriteQNameElementContent(XmlQName(code, SOAPStrings::envns, ""));
    context.WriteEndElement(std::string());
    context.WriteEndElement(std::string());
    context.WriteStartElement(Env("Reason"));
    context.WriteStartElement(Env("Text"));
    context.WriteEndElement(reason);
    context.WriteEndElement(std::string());
    if (!role.empty()) {
      context.WriteStartElement(Env("Role"));
      context.WriteEndElement(role);
    }
    if (!detail.empty()) {
      context.WriteStartElement(Env("Detail"));
      context.WriteRaw(detail);
      context.WriteEndElement(std::string());
    }
    context.WriteEndElement(std::string());
    WriteEnvelopeEnd(context);
    context.Flush();
  }
  return text;
}

}  // namespace soap
}  // namespace qz

namespace qzi {

using qz::XmlQName;
using qz::XmlReaderContext;

namespace {

bool IsEnvStart(const XmlReaderContext& context, const char* local) {
  return context.IsStartElement(local, qz::SOAPStrings::envns);
}

// Past the element the reader stands on, to the next start or end tag.
void SkipWhole(XmlReaderContext& context) {
  context.SkipThisElement();
  context.FindNextElement();
}

// From inside the envelope element `local` to its end tag, its remaining
// children skipped whole.
void SkipToEndOf(XmlReaderContext& context, const char* local) {
  const XmlQName end(local, qz::SOAPStrings::envns, "");
  while (!context.IsEOF() && !context.IsEndElement(end)) {
    if (context.IsStartElement()) {
      SkipWhole(context);
    } else {
      context.FindNextElement();
    }
  }
}

}  // namespace

bool BodyParsingBaseXmlIO::ParseEnvelope() {
  qz::SOAPRefuseDoctype(m_body.data(), m_body.size());
  XmlReaderContext context(m_body.data(), static_cast<unsigned int>(m_body.size()), false);
  context.FindNextElement();
  if (!IsEnvStart(context, "Envelope") || context.IsEndElement()) return false;
  context.FindNextElement();
  if (IsEnvStart(context, "Header")) SkipWhole(context);
  if (!IsEnvStart(context, "Body") || context.IsEndElement()) return false;
  context.FindNextElement();
  if (!context.IsStartElement()) return false;
  if (!IsEnvStart(context, "Fault")) return OnBody(context);
  return ParseFault(context);
}

bool BodyParsingBaseXmlIO::ParseFault(XmlReaderContext& context) {
  if (context.IsEndElement()) return false;
  context.FindNextElement();
  if (!IsEnvStart(context, "Code") || context.IsEndElement()) return false;
  context.FindNextElement();
  if (!IsEnvStart(context, "Value")) return false;
  std::string code = context.ReadElementContentAsQname().GetLocalName();
  context.FindNextElement();
  if (IsEnvStart(context, "Subcode")) {
    if (context.IsEndElement()) return false;
    context.FindNextElement();
    if (!IsEnvStart(context, "Value")) return false;
    code += ':' + context.ReadElementContentAsQname().GetLocalName();
    context.FindNextElement();
    // Deeper Subcode levels are not read.
    SkipToEndOf(context, "Code");
  }
  // Past the end of Code.
  context.FindNextElement();
  if (!IsEnvStart(context, "Reason") || context.IsEndElement()) return false;
  context.FindNextElement();
  if (!IsEnvStart(context, "Text")) return false;
  const std::string reason = context.ReadElementContent();
  context.FindNextElement();
  // Further texts (other languages) of the Reason are passed over.
  SkipToEndOf(context, "Reason");
  context.FindNextElement();
  if (IsEnvStart(context, "Node")) SkipWhole(context);
  std::string role;
  if (IsEnvStart(context, "Role")) {
    role = context.ReadElementContent();
    context.FindNextElement();
  }
  OnFault(code, reason, role);
  if (IsEnvStart(context, "Detail")) return OnFaultDetail(context);
  return true;
}

}  // namespace qzi
