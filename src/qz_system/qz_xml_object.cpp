#include "qz_system/qz_xml_object.h"

#include <sstream>

#include "qz_system/qz_logging.h"
#include "qz_system/qz_to_string.h"

namespace qz {

const char* const XmlObject::msg_cant_read = "can't read from xmlReader";
const char* const XmlObject::msg_duplicate_object = "duplicate object";
const char* const XmlObject::msg_no_start_element = "expected start element is not found";
const char* const XmlObject::msg_malformed_name = "malformed name";
const char* const XmlObject::msg_cant_create_obj_of_type = "can't create object with given xsi type";
const char* const XmlObject::msg_parent_not_set = "parent object is not set";
const char* const XmlObject::msg_index_out_of_range = "index out of range";
const char* const XmlObject::msg_cant_find_named_object = "can't find named object";
const char* const XmlObject::msg_end_of_file_expected = "end-of-file is expected";
const char* const XmlObject::msg_expected_end_element_not_found = "expected end element is not found";
const char* const XmlObject::msg_cant_read_required_attribute = "can't read required attribute";

namespace {

constexpr const char* kTupleFormatExtendedOption = "TupleFormatExtended";
constexpr unsigned int kDefaultIndent = 2;

// Reads the root element of a document with the object: to the root's start
// tag, the object, then nothing but the end of the document.
void ReadDocument(XmlObject& object, XmlReaderContext& context) {
  context.FindNextElement();
  object.XmlRead(context);
  context.EnsureEOF();
}

}  // namespace

// ---- The protocol

void XmlObject::XmlRead(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  const XmlQName name = GetXmlElementName();
  context.EnsureStartElement(name);
  DoReadAttributes(context);
  DoReadContent(context);
  context.EnsureEndElement(name);
  context.FindNextElement();
}

void XmlObject::XmlWrite(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  context.WriteStartElement(GetXmlElementName());
  DoWriteAttributes(context);
  DoWriteContent(context);
  context.WriteEndElement(std::string());
}

void XmlObject::DoReadAttributes(XmlReaderContext&) { QZ_TRACE_FUNCTION(this) {} }

void XmlObject::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  if (context.IsEndElement() && context.CheckNode(GetXmlElementName())) return;
  context.FindNextElement();
}

void XmlObject::DoWriteAttributes(XmlWriterContext&) const { QZ_TRACE_FUNCTION(this) {} }

void XmlObject::DoWriteContent(XmlWriterContext&) const { QZ_TRACE_FUNCTION(this) {} }

// ---- Whole documents

void XmlObject::XmlReadFromFile(const std::string& fileName) {
  QZ_TRACE_FUNCTION(this) {}
  XmlReaderContext context(fileName, true);
  ReadDocument(*this, context);
}

void XmlObject::XmlReadFromBuffer(const std::string& text, const std::string& uri) {
  QZ_TRACE_FUNCTION(this) {}
  std::istringstream stream(text);
  XmlReaderContext context(true);
  context.Open(stream, uri);
  ReadDocument(*this, context);
}

void XmlObject::XmlReadFromStream(std::istream& stream, const std::string& uri) {
  QZ_TRACE_FUNCTION(this) {}
  XmlReaderContext context(true);
  context.Open(stream, uri);
  ReadDocument(*this, context);
}

void XmlObject::XmlWriteToFile(const std::string& fileName, bool indent) const {
  QZ_TRACE_FUNCTION(this) {}
  XmlWriterContext context(fileName.c_str());
  if (indent) context.SetIndent(kDefaultIndent);
  XmlWrite(context);
  context.Flush();
}

void XmlObject::XmlWriteToStream(std::ostream& stream, unsigned int indent, const std::string& uri) const {
  QZ_TRACE_FUNCTION(this) {}
  XmlWriterContext context(stream, uri);
  if (indent != 0) context.SetIndent(indent);
  XmlWrite(context);
  context.Flush();
}

void XmlObject::XmlWriteToStream(std::ostream& stream, bool indent, const std::string& uri) const {
  XmlWriteToStream(stream, indent ? kDefaultIndent : 0u, uri);
}

void XmlObject::XmlWriteToBuffer(WritableRawBuffer<unsigned char, unsigned int>& buffer, unsigned int indent,
                                 const std::string& uri, bool extended) const {
  QZ_TRACE_FUNCTION(this) {}
  XmlWriterContext context(buffer, uri);
  if (extended) context.SetOption(kTupleFormatExtendedOption, "true");
  if (indent != 0) context.SetIndent(indent);
  XmlWrite(context);
  context.Flush();
}

std::string XmlObject::XmlWriteToBuffer(unsigned int indent, const std::string& uri, bool extended) const {
  QZ_TRACE_FUNCTION(this) {}
  WritableRawBuffer<unsigned char, unsigned int> buffer;
  // The context is gone (and the sink complete) before the bytes are taken.
  XmlWriteToBuffer(buffer, indent, uri, extended);
  return std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize());
}

std::string XmlObject::XmlWriteToBuffer(bool indent, const std::string& uri) const {
  return XmlWriteToBuffer(indent ? kDefaultIndent : 0u, uri, false);
}

// ---- Simple child elements in any order

void LoadXmlElementsInRandomOrder::LoadXmlElements(const XmlQName& stopName) {
  bool errors = false;
  auto file = [&] { return m_context.GetFileUri(); };
  auto line = [&] { return ToString(m_context.GetFileLine()); };
  for (;;) {
    const XmlQName name = m_context.GetQName();
    if (name == stopName) break;
    auto item = m_items.find(name);
    if (item == m_items.end()) {
      QZ_LOG(&m_context, "Unknown tag \"{elt}\" in file {file}, line {line}", Error) {
        log["elt"] = name.GetLocalName();
        log["file"] = file();
        log["line"] = line();
      }
      QZ_LOG(&m_context, "Unknown Start Tag: \"{tag}\",File:{file}, line {line}", Error) {
        log["tag"] = name.GetLocalName();
        log["file"] = file();
        log["line"] = line();
      }
      errors = true;
    } else if (item->second.m_found) {
      QZ_LOG(&m_context, "Duplicate tag \"{elt}\" found. File:{file}, line {line}", Error) {
        log["elt"] = name.GetLocalName();
        log["file"] = file();
        log["line"] = line();
      }
      errors = true;
    } else {
      std::string content = m_context.ReadElementContent();
      if (item->second.m_target != nullptr) item->second.m_target->swap(content);
      item->second.m_found = true;
    }
    m_context.FindNextElement();
    if (m_context.CheckNode(stopName)) break;
    if (m_context.IsEndElement() && m_items.find(m_context.GetQName()) == m_items.end()) break;
  }
  for (const auto& [name, item] : m_items) {
    if (!item.m_required || item.m_found) continue;
    QZ_LOG(&m_context, "Required tag \"{elt}\" is NOT present! File: \"{file}\". Before line {line}.", Error) {
      log["elt"] = name.GetLocalName();
      log["file"] = file();
      log["line"] = line();
    }
    errors = true;
  }
  if (errors) {
    QZ_LOG(&m_context, "Because of the above errors, this element will not be processed", Error) {}
  }
}

}  // namespace qz
