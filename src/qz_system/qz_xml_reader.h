#ifndef QZ_SYSTEM_QZ_XML_READER_H
#define QZ_SYSTEM_QZ_XML_READER_H

// Reading one XML document forward, node by node, over libxml2's streaming
// text reader. Every XML object of the system reads itself from a reader
// context: the context positions itself on elements, checks start and end
// tags, reads attributes and content as text or typed values and decodes
// qualified names. Three options (set before Open) undo the Base64, scramble
// and compression layers of encoded content.
//
// Hostile input: no parse loads an external DTD, an external entity or
// anything from the network, and entity expansion is bounded (libxml2 refuses
// entity loops and billion-laughs documents; the expansion of internal
// entities into content and attribute values is capped per document).
//
// Every failure is logged at level Error and thrown as qz::ExceptionType; when
// a libxml2 call failed, the message carries libxml2's last error values (of
// this document: the error state is cleared when a document is opened). When
// a decoding stage fails (corrupt Base64 or compressed content, content that
// decompresses past its limit), what the stage threw is thrown, whatever
// libxml2 made of the missing bytes. A context belongs to one thread and takes
// no lock; around each parse step it installs its libxml2 structured error
// handler (strict or lenient) on the thread and then puts back the one it
// found, so a context never changes how later parses on the thread report.

#include <libxml/tree.h>
#include <libxml/xmlreader.h>

#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <vector>

#include "qz_system/qz_exception.h"
#include "qz_system/qz_ptr.h"
#include "qz_system/qz_raw_buffer.h"
#include "qz_system/qz_system_export.h"
#include "qz_system/qz_xml_qname.h"

namespace qz {

class Base64DecodeInputBuffer;
class ScrambleInputBuffer;
class DecompressionInputBuffer;

// While one exists on the calling thread, libxml2 loads no outside resource on
// that thread: the process's external entity loader (installed on first use,
// chained to the one before) answers every request with nothing. Nestable;
// other threads are unaffected. Reader contexts hold one around every parse
// step; anyone who parses with libxml2 directly can do the same.
class QZ_SYSTEM_EXPORT XmlNoExternalLoadScope {
 public:
  XmlNoExternalLoadScope();
  XmlNoExternalLoadScope(const XmlNoExternalLoadScope&) = delete;
  XmlNoExternalLoadScope& operator=(const XmlNoExternalLoadScope&) = delete;
  ~XmlNoExternalLoadScope();
  // True while a scope exists on the calling thread.
  static bool IsActive();
};

// The option names shared by the reader and writer contexts.
QZ_SYSTEM_EXPORT extern const char* const kXmlBase64EnabledOption;    // "BASE64_ENABLED_OPTION"
QZ_SYSTEM_EXPORT extern const char* const kXmlCompressionLevelOption; // "COMPRESSION_LEVEL_OPTION"
QZ_SYSTEM_EXPORT extern const char* const kXmlScrambleKeyOption;      // "SCRAMBLE_KEY_OPTION"
// The XML Schema instance namespace (of xsi:type).
QZ_SYSTEM_EXPORT extern const char* const kXmlSchemaInstanceNsUri;

// The structured error function of lenient reader contexts: drops warnings,
// clears the parser's error state for a namespace name that is not a valid
// URI, and hands every other error to XmlStructuredErrorHandler. Never throws.
QZ_SYSTEM_EXPORT void XmlLenientErrorHandler(void* context, xmlErrorPtr error);

class QZ_SYSTEM_EXPORT XmlReaderContext : public SingleThreadObject {
 public:
  // reportWarnings true: every libxml2 error and warning is logged and the
  // parser reports warnings. false: warnings are dropped (and a namespace
  // name that is not a valid URI is not an error).
  explicit XmlReaderContext(bool reportWarnings = true);
  // The data stays the caller's and must outlive Close; it is not copied.
  XmlReaderContext(const char* data, unsigned int size, bool reportWarnings = true);
  // The stream must outlive Close.
  XmlReaderContext(std::istream& stream, bool reportWarnings = true);
  // Walks a document in memory; the document stays the caller's.
  XmlReaderContext(xmlDoc* document, bool reportWarnings = true);
  XmlReaderContext(const std::string& fileName, bool reportWarnings = true);
  // A file name (without this, a literal would pick the bool constructor).
  XmlReaderContext(const char* fileName, bool reportWarnings = true);
  XmlReaderContext(const XmlReaderContext&) = delete;
  XmlReaderContext& operator=(const XmlReaderContext&) = delete;
  virtual ~XmlReaderContext();

  // ---- Opening. Each first closes what an earlier document (or a failed
  // Open) left; a failed Open leaves what it had made until Close.
  // Throws "File '{Filename}' does not exist", "Can not open the file '{Filename}'".
  void Open(const std::string& fileName);
  // Throws "Failed to create memory input buffer", "Failed to read from memory buffer".
  void Open(const char* data, unsigned int size, const std::string& uri);
  // Throws "Failed to create stream input buffer.", "Failed to read from stream".
  void Open(std::istream& stream, const std::string& uri);
  // No decoding option applies. Throws "Failed to read from XML tree".
  void Open(xmlDoc* document, const std::string& uri);
  // Frees what the open document holds; options and file URI stay.
  void Close();
  bool IsOpened() const { return m_reader != nullptr; }
  // True when the file can be opened for reading. Never throws.
  static bool CanOpen(const std::string& fileName);
  const std::string& GetFileUri() const { return m_file_uri; }

  // ---- Options (read at the next Open). Never throw.
  void SetOption(const std::string& name, const std::string& value);
  // A reference to the stored value, or to `defaultValue` itself.
  const std::string& GetOption(const std::string& name, const std::string& defaultValue) const;
  bool FindOption(const std::string& name, std::string& value) const;
  bool HasOption(const std::string& name) const;
  void SetBase64Enabled(bool enabled);
  bool IsBase64Enabled() const;
  void SetCompressionLevel(int level);
  // The stored level; 0 when absent or not an integer.
  int GetCompressionLevel() const;
  void SetScrambleKey(const std::string& key);
  bool HasScrambleKey() const;
  std::string GetScrambleKey() const;

  // ---- Position and navigation. Element names match by local name and
  // namespace URI (an empty URI: no namespace); prefixes never matter.
  bool IsEOF() const;
  // An element start, empty elements included.
  bool IsStartElement() const;
  // An end tag or an empty element.
  bool IsEndElement() const;
  bool CheckNode(const XmlQName& name) const;
  bool IsStartElement(const XmlQName& name) const;
  bool IsStartElement(const std::string& localName, const std::string& nsUri) const;
  bool IsEndElement(const XmlQName& name) const;
  bool IsEndElement(const std::string& localName, const std::string& nsUri) const;
  // To the next element start or end tag, or the end of the document. Throws
  // "can't read from xmlReader".
  void FindNextElement();
  // From a start tag to the element's own end (an empty element is its end).
  void SkipThisElement();
  // From inside an element to its end tag. Throws "can't skip root element".
  void SkipThisElementContent();
  // Checks that never move. Throw "expected start element is not found",
  // "expected end element is not found", "end-of-file is expected".
  void EnsureStartElement(const XmlQName& name) const;
  void EnsureEndElement(const XmlQName& name) const;
  void EnsureEOF() const;
  // The current node's name (empty prefix). Throws "can't read node local name".
  XmlQName GetQName() const;
  // The current node's line (of the start tag for an element); 0 without one.
  unsigned long long GetFileLine() const;
  // Where the parser stands in the input.
  unsigned int GetParserLineNumber() const;
  unsigned int GetParserColumnNumber() const;

  // ---- Attributes of the current start element. A name without namespace
  // finds only an attribute in no namespace.
  bool HasAttribute(const XmlQName& name) const;
  std::string ReadAttribute(const XmlQName& name, const std::string& defaultValue) const;
  // Absent or empty throws "can't read required attribute".
  std::string ReadRequiredAttribute(const XmlQName& name) const;
  // The default when absent; a value that does not convert (the empty one
  // included) throws one exception with two messages: "The value '{Value}' is
  // not expected for type '{Type}'", then "Invalid element attribute value".
  bool ReadBoolAttribute(const XmlQName& name, bool defaultValue) const;
  int ReadInt32Attribute(const XmlQName& name, int defaultValue) const;
  unsigned int ReadUint32Attribute(const XmlQName& name, unsigned int defaultValue) const;
  long long ReadInt64Attribute(const XmlQName& name, long long defaultValue) const;
  unsigned long long ReadUint64Attribute(const XmlQName& name, unsigned long long defaultValue) const;
  double ReadFloat64Attribute(const XmlQName& name, double defaultValue) const;
  // The value decoded as a qualified name; an empty name when absent.
  XmlQName ReadQNameAttribute(const XmlQName& name) const;
  // "p:x" resolved against the declarations in scope; an unbound prefix gives
  // an empty namespace URI. The result has an empty prefix.
  XmlQName DecodeQName(const std::string& text) const;
  // xsi:type decoded; an empty name when absent.
  XmlQName ReadXsiType() const;
  // Throws "can't get xsi:type" when absent or empty.
  XmlQName ReadRequiredXsiType() const;

  // ---- Element content. From the start tag (or an empty element) to the
  // checked end tag, where the reader stays: the text of the element and of
  // nested elements in document order, CDATA included, tags, comments and
  // blanks libxml2 deems insignificant left out.
  std::string ReadElementContent();
  // The same bytes appended to the buffer.
  void ReadElementContent(WritableRawBuffer<unsigned char, unsigned int>& buffer);
  XmlQName ReadElementContentAsQname();
  // The current node and its subtree as XML text; the reader does not move.
  // Throws "can't read element", "can't create output buffer for string".
  std::string ReadElement();

  // The content converted (bool, int, unsigned int, long long, unsigned long
  // long, double, void*; std::string unchanged). A failed conversion throws
  // two messages: the conversion's, then "Invalid element content value".
  template <class T>
  T ReadElementContentAs() {
    std::string text = ReadElementContent();
    T value{};
    ConvertContent(text, value);
    return value;
  }
  template <class T>
  T ReadRequiredElementValue(const XmlQName& name) {
    EnsureStartElement(name);
    T value = ReadElementContentAs<T>();
    EnsureEndElement(name);
    FindNextElement();
    return value;
  }
  template <class T>
  T ReadElementValue(const XmlQName& name, const T& defaultValue) {
    if (IsStartElement(name)) return ReadRequiredElementValue<T>(name);
    return defaultValue;
  }

  // ---- For typed reads (here and in the document templates): add "Invalid
  // element attribute value" / "Invalid element content value" to the
  // exception of a failed conversion and throw it.
  [[noreturn]] void ThrowAttributeError(ExceptionType& exception, const XmlQName& name, const std::string& value) const;
  [[noreturn]] void ThrowContentError(ExceptionType& exception, const std::string& value) const;

 private:
  // The converters behind ReadElementContentAs; a failure throws as said.
  void ConvertContent(const std::string& text, std::string& value) const { value = text; }
  void ConvertContent(const std::string& text, bool& value) const;
  void ConvertContent(const std::string& text, int& value) const;
  void ConvertContent(const std::string& text, unsigned int& value) const;
  void ConvertContent(const std::string& text, long long& value) const;
  void ConvertContent(const std::string& text, unsigned long long& value) const;
  void ConvertContent(const std::string& text, double& value) const;
  void ConvertContent(const std::string& text, void*& value) const;

  class ParseStep;
  // Clears what the last document left (libxml2's last error included).
  void BeginDocument(const std::string& uri);
  // Rethrows the failure of a decoding stage, if one failed.
  void ThrowStageFailure() const;
  // Open of a stream without closing first (the file form made the stream).
  void OpenStream(std::istream& stream, const std::string& uri);
  // The reader over `source` wrapped in the decoding stages; null when libxml2
  // made none. Throws the stage failures.
  xmlTextReaderPtr CreateTextReader(xmlParserInputBufferPtr source, const std::string& uri);
  // One libxml2 read with outside loads refused; throws "can't read from
  // xmlReader" on failure. False at the end of the document.
  bool Read();
  // libxml2's type of the current node; 0 without one (closed, at the end).
  int NodeType() const;
  // The current node, or null.
  xmlNodePtr CurrentNode() const;
  // Appends the text of the current node, of libxml2 type `type` (text,
  // CDATA, preserved blanks, internal entity), to `out`.
  template <class Out>
  void AppendNodeText(Out& out, int type);
  template <class Out>
  void ReadContentInto(Out& out);
  template <class T, class Convert>
  T ReadTypedAttribute(const XmlQName& name, const T& defaultValue, const char* typeName, Convert convert) const;
  // The attribute's value into `value`; false when absent.
  bool FindAttribute(const XmlQName& name, std::string& value) const;
  template <class Out>
  void AppendEntityText(const xmlNode* node, Out& out, int depth) const;
  void ChargeEntityBytes(size_t count) const;
  // Checks the current node against a start or end expectation.
  [[noreturn]] void ThrowUnexpectedNode(bool start, const XmlQName& name) const;

  xmlTextReaderPtr m_reader = nullptr;
  std::vector<xmlParserInputBufferPtr> m_input_buffers;
  std::map<std::string, std::string> m_options;
  bool m_report_warnings;
  std::string m_file_uri;
  std::istream* m_owned_stream = nullptr;
  Base64DecodeInputBuffer* m_base64 = nullptr;
  DecompressionInputBuffer* m_decompression = nullptr;
  ScrambleInputBuffer* m_scramble = nullptr;
  // Bytes of internal entities expanded into content and attribute values of
  // the open document.
  mutable size_t m_entity_bytes = 0;
  // The last read met the end of the document.
  bool m_at_end = false;
};

}  // namespace qz

#endif
