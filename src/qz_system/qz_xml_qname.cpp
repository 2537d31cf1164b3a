#include "qz_system/qz_xml_qname.h"

namespace qz {

namespace {

std::string TextOrEmpty(const char* text) { return text ? std::string(text) : std::string(); }

}  // namespace

XmlQName::XmlQName(const std::string& localName, const std::string& nsUri, const std::string& prefix)
    : m_local_name(localName), m_ns_uri(nsUri), m_prefix(prefix) {}

XmlQName::XmlQName(const char* localName, const char* nsUri, const char* prefix)
    : m_local_name(TextOrEmpty(localName)), m_ns_uri(TextOrEmpty(nsUri)), m_prefix(TextOrEmpty(prefix)) {}

std::string XmlQName::ToString() const {
  std::string text;
  text.reserve(m_local_name.size() + m_ns_uri.size() + 3);
  text += m_local_name;
  text += " {";
  text += m_ns_uri;
  text += '}';
  return text;
}

bool XmlQName::operator==(const XmlQName& other) const {
  return m_local_name == other.m_local_name && m_ns_uri == other.m_ns_uri;
}

bool XmlQName::operator<(const XmlQName& other) const {
  if (int c = m_ns_uri.compare(other.m_ns_uri)) return c < 0;
  return m_local_name.compare(other.m_local_name) < 0;
}

}  // namespace qz
