#ifndef QZ_SYSTEM_QZ_LOG_MESSAGE_XML_H
#define QZ_SYSTEM_QZ_LOG_MESSAGE_XML_H

// The XML form of log sites, log messages and message lists, in which they
// cross process boundaries inside exceptions and replies. Elements
// "LogMessageSite", "LogMessage" and "LogMessageList", all in the CPX
// namespace without prefix and without attributes.
//
// A message read back owns a site rebuilt from the XML, and that site owns a
// definition rebuilt from the XML: neither the catalogue nor the sender's
// sites are needed. The time travels as local time without an offset
// ("YYYY/MM/DD HH24:MI:SS.FF"), so a reader in another zone gets another time.
//
// The adapters below make the objects XmlObjects (the log classes themselves
// sit under the XML framework's own headers). An adapter refers to its object,
// which must outlive it; one thread uses both at a time. Failures are logged
// at level Error and thrown as qz::ExceptionType: an unknown level name, a
// malformed number, a value element outside the CPX namespace.

#include "qz_system/qz_log_message.h"
#include "qz_system/qz_system_export.h"
#include "qz_system/qz_xml_object.h"

namespace qz {

// A site and its definition. Reading replaces the site's definition, level
// and place; the file name becomes the part of "Filename" after its last
// '/', '\\' or ':'.
class QZ_SYSTEM_EXPORT LogMessageSiteXml : public XmlObject {
 public:
  explicit LogMessageSiteXml(LogMessageSite& site) : m_site(&site) {}

  static XmlQName GetElementName();
  XmlQName GetXmlElementName() const override { return GetElementName(); }

 protected:
  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  LogMessageSite* m_site;
};

// A message: its site, time, thread, object and named values. Reading gives
// the message a new owned site and sets the values read (others stay).
class QZ_SYSTEM_EXPORT LogMessageXml : public XmlObject {
 public:
  explicit LogMessageXml(LogMessage& message) : m_message(&message) {}

  static XmlQName GetElementName();
  XmlQName GetXmlElementName() const override { return GetElementName(); }

 protected:
  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  LogMessage* m_message;
};

// The messages of a list in order. Reading appends to the list.
class QZ_SYSTEM_EXPORT LogMessageListXml : public XmlObject {
 public:
  explicit LogMessageListXml(LogMessageList& list) : m_list(&list) {}

  static XmlQName GetElementName();
  XmlQName GetXmlElementName() const override { return GetElementName(); }

 protected:
  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  LogMessageList* m_list;
};

// The whole element of a constant object, for writers that hold one.
QZ_SYSTEM_EXPORT void XmlWriteLogMessageSite(XmlWriterContext& context, const LogMessageSite& site);
QZ_SYSTEM_EXPORT void XmlWriteLogMessage(XmlWriterContext& context, const LogMessage& message);
QZ_SYSTEM_EXPORT void XmlWriteLogMessageList(XmlWriterContext& context, const LogMessageList& list);

}  // namespace qz

#endif
