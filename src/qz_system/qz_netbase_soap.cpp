#include "qz_system/qz_netbase_soap.h"

#include <libxml/tree.h>

#include <cctype>
#include <limits>
#include <regex>
#include <sstream>
#include <typeinfo>

#include "qz_system/qz_log_message_xml.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_preferences.h"

namespace qz {

template class NetAnyWrapper<Ptr<SOAPObject>>;

namespace {

const char* const kLogMethodSection = "Velmor/Networking/SOAP/LogMethod";
const char* const kHidden = "***";

// The credential attributes of a document's text shown as "***".
std::string HideSecretAttributes(const std::string& xml) {
  static const std::regex attribute(R"(([A-Za-z_][-A-Za-z0-9_.:]*)(\s*=\s*)("[^"]*"|'[^']*'))");
  std::string out;
  auto last = xml.cbegin();
  for (std::sregex_iterator it(xml.begin(), xml.end(), attribute), end; it != end; ++it) {
    const std::smatch& match = *it;
    if (!SerializableToSOAP_Method::IsSecretName(match[1].str())) continue;
    out.append(last, match[3].first);
    const char quote = *match[3].first;
    out += quote;
    out += kHidden;
    out += quote;
    last = match[3].second;
  }
  out.append(last, xml.cend());
  return out;
}

// Names are written unchecked: one that is not an XML name would give a
// message no reader takes.
void CheckName(const std::string& name, const char* what) {
  if (xmlValidateNCName(reinterpret_cast<const xmlChar*>(name.c_str()), 0) != 0) {
    QZ_LOG_THROW(nullptr, "SOAP {what} name '{name}' is not an XML name", Error) {
      log["what"] = what;
      log["name"] = name;
    }
  }
}

// Text XML 1.0 can carry: valid UTF-8 without the control characters it
// forbids. Checked before a parameter is started, so a refused value leaves
// no half-written element behind.
void CheckText(const std::string& name, const std::string& text) {
  bool ok = xmlCheckUTF8(reinterpret_cast<const xmlChar*>(text.c_str())) != 0 && text.find('\0') == std::string::npos;
  for (size_t at = 0; ok && at < text.size(); ++at) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    ok = c >= 0x20 || c == '\t' || c == '\n' || c == '\r';
  }
  if (!ok) {
    QZ_LOG_THROW(nullptr, "SOAP parameter '{name}' holds text XML cannot carry", Error) { log["name"] = name; }
  }
}

std::string JoinLog(const std::map<std::string, std::string>& log, const char* separator) {
  std::string text;
  for (const auto& entry : log) {
    if (!text.empty()) text += separator;
    text += entry.first;
    text += " -> ";
    text += entry.second;
  }
  return text;
}

}  // namespace

// ---- Serialisable side

bool SerializableToSOAP_Basic::ToSoap(std::ostream& stream, unsigned long) const {
  stream << m_text;
  return stream.good();
}

bool SerializableToSOAP_LogMessageList::ToSoap(std::ostream& stream, unsigned long) const {
  try {
    XmlWriterContext context(stream, std::string());
    if (m_list) XmlWriteLogMessageList(context, *m_list);
    context.Flush();
    return true;
  } catch (...) {
    return false;
  }
}

SerializableToSOAP_Method::SerializableToSOAP_Method(const XmlQName& methodName,
                                                     PtrView<const QZAuthenticationToken> credentials)
    : m_writer(m_text, std::string()),
      m_logging(IsMethodLogged(methodName)),
      m_method(methodName),
      m_credentials(credentials) {
  CheckName(methodName.GetLocalName(), "method");
  m_writer.WriteStartElement(XmlQName(methodName.GetLocalName(), methodName.GetNsUri(), ""));
  m_writer.WriteNamespace(envns, soap_env);
  m_writer.WriteAttribute(XmlQName("encodingStyle", envns, soap_env), envenc);
}

SerializableToSOAP_Method::~SerializableToSOAP_Method() = default;

bool SerializableToSOAP_Method::IsMethodLogged(const XmlQName& methodName) {
  const Preference<bool> all(kLogMethodSection, "ALL", false);
  if (all.Get()) return true;
  const Preference<bool> own(kLogMethodSection, methodName.GetLocalName(), false);
  return own.Get();
}

bool SerializableToSOAP_Method::IsSecretName(const std::string& name) {
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("password") != std::string::npos || lower.find("secret") != std::string::npos ||
         lower.find("token") != std::string::npos;
}

void SerializableToSOAP_Method::WriteParameter(const std::string& name, const char* type, const std::string& text,
                                               const std::string& logText) {
  if (m_closed) {
    QZ_LOG_THROW(nullptr, "SOAP method '{method}' is already serialised", Error) {
      log["method"] = m_method.GetLocalName();
      log["parameter"] = name;
    }
  }
  CheckName(name, "parameter");
  CheckText(name, text);
  // In the method's default namespace, so the tag carries no declaration of
  // its own besides xsi.
  m_writer.WriteStartElement(XmlQName(name, m_method.GetNsUri(), ""));
  m_writer.WriteAttribute(XmlQName(soap_type, xsins, xsi), type);
  soap::WriteTextAndEnd(m_writer, text);
  if (m_logging) m_log[name] = IsSecretName(name) ? std::string(kHidden) : logText;
}

void SerializableToSOAP_Method::AddParameter(const std::string& name, bool value) {
  const char* text = value ? "true" : "false";
  WriteParameter(name, xsd_boolean, text, text);
}

void SerializableToSOAP_Method::AddParameter(const std::string& name, unsigned int value) {
  const std::string text = std::to_string(value);
  WriteParameter(name, xsd_unsignedInt, text, text);
}

void SerializableToSOAP_Method::AddParameter(const std::string& name, const std::string& value) {
  WriteParameter(name, xsd_string, value, value);
}

void SerializableToSOAP_Method::AddParameter(const std::string& name, const XmlObject& value) {
  const std::string text = value.XmlWriteToBuffer(false, std::string());
  WriteParameter(name, xsd_string, text, m_logging ? HideSecretAttributes(text) : std::string());
}

bool SerializableToSOAP_Method::ToSoap(std::ostream& stream, unsigned long) const {
  if (m_closed) return false;
  m_writer.WriteEndElement(std::string());
  m_writer.Flush();
  m_closed = true;
  stream << m_text;
  return stream.good();
}

std::string SerializableToSOAP_Method::GetLogMessage() const {
  return m_method.ToString() + "(" + JoinLog(m_log, ",") + ")";
}

// ---- Object side

std::string SOAPObject::GetName() const { return typeid(*this).name(); }

void SOAPObject_Diagnostics::FromXml(XmlReaderContext& context, const SOAPObjectFactoryKey&) {
  if (m_list) return;
  m_list = new LogMessageList();
  const XmlQName detail("Detail", envns, "");
  context.EnsureStartElement(detail);
  context.FindNextElement();
  LogMessageListXml(*m_list).XmlRead(context);
  context.EnsureEndElement(detail);
  context.FindNextElement();
}

SOAPRequest_Generic::SOAPRequest_Generic() : m_values(new NameValueSet()) {}

SOAPRequest_Generic::SOAPRequest_Generic(const SOAPRequest_Generic& other)
    : SOAPObject(),
      SOAPStrings(),
      m_values(other.m_values),
      m_read(other.m_read),
      m_logging(other.m_logging),
      m_name(other.m_name),
      m_context(other.m_context),
      m_log(other.m_log) {}

SOAPRequest_Generic& SOAPRequest_Generic::operator=(const SOAPRequest_Generic& other) {
  m_values = other.m_values;
  m_read = other.m_read;
  m_logging = other.m_logging;
  m_name = other.m_name;
  m_context = other.m_context;
  m_log = other.m_log;
  return *this;
}

SOAPRequest_Generic::~SOAPRequest_Generic() = default;

void SOAPRequest_Generic::SetAccessControlContext(PtrView<const QZAccessControlContext> context) {
  m_context = context ? Ptr<QZAccessControlContext>(new QZAccessControlContext(*context)) : Ptr<QZAccessControlContext>();
}

std::string SOAPRequest_Generic::GetLogInfo() const { return m_name + "(" + JoinLog(m_log, ", ") + ")"; }

PtrView<NetAny> SOAPRequest_Generic::GetProperty(const std::string& name) const {
  return PtrView<NetAny>(m_values->GetValue(name));
}

void SOAPRequest_Generic::AddValue(const NameValuePair& pair) { m_values->AddValue(pair); }

PtrView<NetAny> SOAPRequest_Generic::SetProperty(const std::string& name, Ptr<NetAny> value) {
  m_values->AddValue(NameValuePair(name, value));
  return value;
}

Ptr<ValueIterator> SOAPRequest_Generic::GetIterator() const {
  Ptr<NameValueSet> copy(new NameValueSet(*m_values));
  return copy->GetIterator();
}

namespace {

// The number at the start of `text` (blanks skipped, the rest ignored), as
// stream extraction reads it; false when there is none or it is out of range.
template <class T>
bool ParseLeadingNumber(const std::string& text, T& value) {
  std::istringstream stream(text);
  stream >> value;
  return !stream.fail();
}

bool ParseUnsigned(const std::string& text, unsigned int& value) {
  // A sign would wrap through extraction ("-1" as 4294967295).
  size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) return false;
  return ParseLeadingNumber(text, value);
}

}  // namespace

Ptr<NetAny> SOAPRequest_Generic::ParseDocumentParameter(const SOAPObjectFactoryKey& key, const std::string& parameter,
                                                        const std::string& text) {
  SOAPXmlObjectFactory* factory = SOAPXmlObjectFactory::Get();
  if (factory == nullptr) return Ptr<NetAny>();
  Ptr<XmlPtrObject> document(factory->Create(SOAPXmlObjectFactoryKey(key.GetPathTail(), key.GetElementName(), parameter)));
  if (!document) return Ptr<NetAny>();
  SOAPRefuseDoctype(text.data(), text.size());
  document->XmlReadFromBuffer(text, std::string());
  return NetAnyWrapper<Ptr<XmlPtrObject>>::Create(document);
}

void SOAPRequest_Generic::FromXml(XmlReaderContext& context, const SOAPObjectFactoryKey& key) {
  m_read = true;
  const XmlQName element = context.GetQName();
  if (context.IsEndElement()) return;
  context.FindNextElement();
  while (!context.IsEOF() && !(context.IsEndElement() && context.CheckNode(element))) {
    if (!context.IsStartElement()) {
      context.FindNextElement();
      continue;
    }
    const XmlQName node = context.GetQName();
    const std::string& name = node.GetLocalName();
    const XmlQName type = context.ReadXsiType();
    const bool schema = type.GetNsUri() == xsdns;
    const std::string& kind = type.GetLocalName();
    if (!schema || (kind != "int" && kind != "unsignedInt" && kind != "string" && kind != "boolean")) {
      // Skipped whole: a nested element must not pose as a parameter.
      context.SkipThisElement();
      context.FindNextElement();
      continue;
    }
    const std::string text = context.ReadElementContent();
    Ptr<NetAny> value;
    std::string logText = text;
    if (kind == "int") {
      int number = 0;
      if (!ParseLeadingNumber(text, number)) {
        QZ_LOG_THROW(nullptr, "SOAP invalid int parameter value", Error) {
          log["node"] = node.ToString();
          log["value"] = text;
        }
      }
      value = NetAnyWrapper<int>::Create(number);
      logText = std::to_string(number);
    } else if (kind == "unsignedInt") {
      unsigned int number = 0;
      if (!ParseUnsigned(text, number)) {
        QZ_LOG_THROW(nullptr, "SOAP invalid unsigned integer parameter value", Error) {
          log["node"] = node.ToString();
          log["value"] = text;
        }
      }
      value = NetAnyWrapper<unsigned int>::Create(number);
      logText = std::to_string(number);
    } else if (kind == "boolean") {
      bool flag = false;
      if (text == "true" || text == "1") {
        flag = true;
      } else if (text != "false" && text != "0") {
        QZ_LOG_THROW(nullptr, "SOAP bool parameter value", Error) {
          log["node"] = node.ToString();
          log["value"] = text;
        }
      }
      value = NetAnyWrapper<bool>::Create(flag);
      logText = flag ? "true" : "false";
    } else {
      value = ParseDocumentParameter(key, name, text);
      if (!value) value = NetAnyWrapper<std::string>::Create(text);
      if (m_logging) logText = HideSecretAttributes(text);
    }
    SetProperty(name, value);
    if (m_logging) m_log[name] = SerializableToSOAP_Method::IsSecretName(name) ? std::string(kHidden) : logText;
    context.FindNextElement();
  }
}

void SOAPResponse_Generic::FromXml(XmlReaderContext& context, const SOAPObjectFactoryKey& key) {
  SOAPRequest_Generic::FromXml(context, key);
  m_return = Ptr<NetAny>(GetProperty("return"));
}

// ---- Keys and registries

SOAPObjectFactoryKey::SOAPObjectFactoryKey(const std::string& path, const XmlQName& elementName)
    : m_element_name(elementName.GetLocalName(), elementName.GetNsUri(), "") {
  const size_t slash = path.rfind('/');
  m_path_tail = slash == std::string::npos ? path : path.substr(slash);
}

bool SOAPObjectFactoryKey::operator<(const SOAPObjectFactoryKey& other) const {
  if (m_path_tail != other.m_path_tail) return m_path_tail < other.m_path_tail;
  return m_element_name < other.m_element_name;
}

bool SOAPXmlObjectFactoryKey::operator<(const SOAPXmlObjectFactoryKey& other) const {
  if (m_path != other.m_path) return m_path < other.m_path;
  if (m_element_name != other.m_element_name) return m_element_name < other.m_element_name;
  return m_parameter < other.m_parameter;
}

}  // namespace qz

// The diagnostics of every fault's Detail, whatever the endpoint.
QZ_FACTORY_AUTO_REGISTER((qz::SOAPObjectFactory), qz::SOAPObject_Diagnostics,
                         qz::SOAPObjectFactoryKey("/", qz::XmlQName("Detail", qz::SOAPStrings::envns, "")))
