#ifndef QZ_SYSTEM_QZ_XML_QNAME_H
#define QZ_SYSTEM_QZ_XML_QNAME_H

// The qualified name of an XML element, attribute or xsi:type value: a local
// name, a namespace URI (empty: no namespace) and a prefix. The prefix is kept
// only for writing; equality and ordering look at namespace URI and local name.
//
// A plain value: copies are independent, const use is safe from any number of
// threads, and nothing here fails other than running out of memory.

#include <string>

#include "qz_system/qz_ptr.h"
#include "qz_system/qz_system_export.h"

namespace qz {

class QZ_SYSTEM_EXPORT XmlQName : public MultyThreadObject {
 public:
  XmlQName() = default;
  XmlQName(const std::string& localName, const std::string& nsUri, const std::string& prefix);
  // A null namespace URI or prefix is an empty one; a null local name gives an
  // invalid (empty) name rather than a crash.
  XmlQName(const char* localName, const char* nsUri, const char* prefix);
  XmlQName(const XmlQName& other) = default;
  XmlQName& operator=(const XmlQName& other) = default;
  virtual ~XmlQName() = default;

  const std::string& GetLocalName() const { return m_local_name; }
  const std::string& GetNsUri() const { return m_ns_uri; }
  const std::string& GetPrefix() const { return m_prefix; }

  // True when the local name is not empty.
  bool IsValid() const { return !m_local_name.empty(); }
  // "local {namespace}"; a name in no namespace gives "local {}".
  std::string ToString() const;

  // Byte-wise on local name and namespace URI; the prefix takes no part.
  bool operator==(const XmlQName& other) const;
  bool operator!=(const XmlQName& other) const { return !(*this == other); }
  // Namespace URI first, then local name, both byte-wise; the order of every
  // map keyed by qualified names.
  bool operator<(const XmlQName& other) const;
  bool operator>(const XmlQName& other) const { return other < *this; }

 private:
  std::string m_local_name;
  std::string m_ns_uri;
  std::string m_prefix;
};

}  // namespace qz

#endif
