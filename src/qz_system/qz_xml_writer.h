#ifndef QZ_SYSTEM_QZ_XML_WRITER_H
#define QZ_SYSTEM_QZ_XML_WRITER_H

// Writing one XML document through libxml2's text writer into one sink: a
// string, a file, an output stream, a byte buffer or a network buffer. The
// context chooses and declares namespace prefixes itself (callers give
// qualified names), writes typed attributes in fixed text forms, qualified
// names, xsi:type, comments, raw XML, text and CDATA. Three options (read when
// a sink is opened) put compression, scrambling and Base64 between the text
// writer and the sink; their tails reach the sink only at Close, so a caller
// takes the sink's content after Close (or the context's destruction).
//
// Every failure is logged at level Error with libxml2's last error values and
// thrown as qz::ExceptionType; the context stays as it was at the failing step.
// Text that an XML 1.0 document cannot carry (a control character other than
// tab, line feed and carriage return, U+FFFE, U+FFFF, or bytes that are not
// UTF-8) is refused before anything of it is written: the write throws its
// operation's message with the values "element" (the open element's name),
// "reason" and "offset", and "full_name" for an attribute. So whatever the
// context writes, an XML parser reads back.
// A context belongs to one thread and takes no lock; every constructor installs
// the strict libxml2 structured error handler for the calling thread. The sink
// belongs to the caller and must outlive Close.

#include <libxml/xmlIO.h>
#include <libxml/xmlwriter.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "qz_system/qz_net_buffer.h"
#include "qz_system/qz_ptr.h"
#include "qz_system/qz_raw_buffer.h"
#include "qz_system/qz_system_export.h"
#include "qz_system/qz_xml_qname.h"
#include "qz_system/qz_xml_reader.h"  // the option names

namespace qz {

class Base64EncodeOutputBuffer;
class ScrambleOutputBuffer;
class CompressionOutputBuffer;
class XmlDomForest;

// The namespace scopes of the elements being written, innermost last. The
// empty prefix is the default namespace. Never throws but for memory.
class QZ_SYSTEM_EXPORT XmlNamespacesStack : public SingleThreadObject {
 public:
  XmlNamespacesStack() = default;
  virtual ~XmlNamespacesStack() = default;

  // A new, empty innermost scope; PopStack drops it. AddNamespace and PopStack
  // need a scope.
  void PushStack();
  void PopStack();
  // Binds in the innermost scope (replacing what it bound there).
  void AddNamespace(const std::string& namespaceUri, const std::string& prefix);
  // Innermost scope first; false when no scope has the key.
  bool FindNamespaceByUri(const std::string& namespaceUri, std::string& prefix) const;
  bool FindNamespaceByPrefix(const std::string& prefix, std::string& namespaceUri) const;
  // "prefix:local" (or "local") for a bound namespace or no namespace; "" when
  // the namespace is not bound.
  std::string FindFullName(const XmlQName& name) const;
  // `preferredPrefix` when free or bound to the URI itself, else the first free
  // of preferredPrefix1, preferredPrefix2, ... ("ns1", "ns2", ... for an
  // empty preferred prefix).
  std::string FindUniquePrefix(const std::string& namespaceUri, const std::string& preferredPrefix) const;
  // The number of open scopes.
  size_t GetDepth() const { return m_depth; }

 private:
  struct NamespaceScope {
    std::map<std::string, std::string> m_by_uri;
    std::map<std::string, std::string> m_by_prefix;
  };
  // Scopes [0, m_depth) are open; the ones above are kept for reuse.
  std::vector<NamespaceScope> m_scopes;
  size_t m_depth = 0;
  // The last namespace FindFullName resolved: most names of a document share
  // one namespace. Valid while the bindings are those of m_generation, which
  // every change of a binding advances.
  uint64_t m_generation = 0;
  mutable uint64_t m_cached_generation = ~uint64_t(0);
  mutable std::string m_cached_uri;
  mutable std::string m_cached_prefix;
  mutable bool m_cached_found = false;
};

class QZ_SYSTEM_EXPORT XmlWriterContext : public SingleThreadObject {
 public:
  XmlWriterContext();
  // Each opens at once (see Open); `name` becomes the file URI.
  XmlWriterContext(std::string& text, const std::string& name);
  explicit XmlWriterContext(const char* fileName);
  XmlWriterContext(std::ostream& stream, const std::string& name);
  XmlWriterContext(WritableRawBuffer<unsigned char, unsigned int>& buffer, const std::string& name);
  XmlWriterContext(PtrView<NetBuffer> buffer, const std::string& name);
  XmlWriterContext(const XmlWriterContext&) = delete;
  XmlWriterContext& operator=(const XmlWriterContext&) = delete;
  // Closes (a failure there is only logged).
  virtual ~XmlWriterContext();

  // ---- Opening; each closes a document still open first. Appends to the
  // string.
  void Open(std::string& text, const std::string& name);
  // "+name" appends to the file, otherwise it is truncated; the file URI keeps
  // the "+". Throws "can't create TextWriter for file {filename}".
  void Open(const char* fileName);
  void Open(std::ostream& stream, const std::string& name);
  // Appends; a NUL follows the content at Close (not counted in the size).
  void Open(WritableRawBuffer<unsigned char, unsigned int>& buffer, const std::string& name);
  void Open(PtrView<NetBuffer> buffer, const std::string& name);
  // Frees the text writer, which closes the stage chain toward the sink, then
  // the owned file and the stages. Writes nothing of its own; safe when closed.
  void Close();
  bool IsOpened() const { return m_writer != nullptr; }
  const std::string& GetFileUri() const { return m_file_uri; }
  // The sink's size in bytes (string length, stream put position, buffer
  // size); 0 before any Open. After Close it is the final size.
  uint64_t GetCurrentSize() const;
  // Non-zero: libxml2's indentation (one blank per level); zero: none.
  void SetIndent(unsigned int indent);

  // ---- Options; the three encoding options act at the next Open.
  void SetOption(const std::string& name, const std::string& value);
  const std::string& GetOption(const std::string& name, const std::string& defaultValue) const;
  bool FindOption(const std::string& name, std::string& value) const;
  bool HasOption(const std::string& name) const;
  // Drops the option (nothing when it is not set), so that a caller can give
  // an option to part of a document only.
  void RemoveOption(const std::string& name);
  bool IsBase64Enabled() const;
  int GetCompressionLevel() const;
  bool HasScrambleKey() const;
  std::string GetScrambleKey() const;
  void SetBase64Enabled(bool enabled);
  void SetCompressionLevel(int level);
  void SetScrambleKey(const std::string& key);

  // ---- Writing. Namespaces and attributes go between WriteStartElement and
  // the first content or child of that element.
  // The XML declaration (version 1.0, no encoding).
  void WriteStartDocument();
  // Declares the name's namespace on the element when it is not in scope.
  // Element and attribute names are written as given, unchecked.
  void WriteStartElement(const XmlQName& name);
  // `content` (escaped) first when not empty, then the end of the element.
  void WriteEndElement(const std::string& content);
  void WriteAttribute(const XmlQName& name, const std::string& value);
  // An empty value throws "can't write required attribute".
  void WriteRequiredAttribute(const XmlQName& name, const std::string& value);
  // An empty value writes nothing.
  void WriteOptionalAttribute(const XmlQName& name, const std::string& value);
  void WriteBoolAttribute(const XmlQName& name, bool value);
  void WriteInt32Attribute(const XmlQName& name, int value);
  void WriteUint32Attribute(const XmlQName& name, unsigned int value);
  void WriteInt64Attribute(const XmlQName& name, long long value);
  void WriteUint64Attribute(const XmlQName& name, unsigned long long value);
  // Six decimals ("2.500000") when they read back exactly; otherwise the
  // shortest text that does ("1e-07", "1.2345678901234567e+40").
  // Infinities "1.#INF00"/"-1.#INF00", NaN "1.#IND00"/"-1.#IND00".
  void WriteFloat64Attribute(const XmlQName& name, double value);
  // The value as "prefix:local", its namespace declared when needed.
  void WriteQNameAttribute(const XmlQName& name, const XmlQName& value);
  void WriteQNameElementContent(const XmlQName& value);
  void WriteXsiType(const XmlQName& type);
  void WriteXsiType(const std::string& localName, const std::string& namespaceUri);
  void WriteXsiNamespace(const std::string& prefix);
  // Nothing when `prefix` is bound to the URI in scope; otherwise declares it
  // (with a free prefix derived from `prefix`).
  void WriteNamespace(const std::string& namespaceUri, const std::string& prefix);
  // "--" becomes "\-\-" and a trailing "-" gets a blank, so the comment is
  // well-formed.
  void WriteComment(const std::string& text);
  // Unescaped.
  void WriteRaw(const std::string& xml);
  // The whole string (a NUL inside it is refused like any control character).
  void WriteElementContent(const std::string& text);
  // A text holding "]]>" is split over several sections.
  void WriteElementContentCDATA(const std::string& text);
  void WriteElementContentString(const char* text);
  // Passes buffered output on; compression may keep data until Close.
  void Flush();

 protected:
  friend class XmlDomForest;

  // Sinks: new libxml2 output buffers without an encoder, closed (and freed)
  // by xmlOutputBufferClose. Throw the "can't create output buffer ..."
  // messages. The counters of the size and hash sinks are not reset here.
  static xmlOutputBufferPtr CreateXmlOutputBuffer(std::string& text);
  static xmlOutputBufferPtr CreateXmlOutputBuffer(std::ostream& stream);
  static xmlOutputBufferPtr CreateXmlOutputBuffer(WritableRawBuffer<unsigned char, unsigned int>& buffer);
  static xmlOutputBufferPtr CreateXmlOutputBuffer(PtrView<NetBuffer> buffer);
  // Adds the number of bytes written to `size` (64 bits: no wrap past 4 GiB).
  static xmlOutputBufferPtr CreateXmlOutputBufferForSize(uint64_t& size);
  // Adds each byte written, as a signed 8-bit value, to `hash` (mod 2^32).
  static xmlOutputBufferPtr CreateXmlOutputBufferForHash(unsigned int& hash);

 private:
  using SizeProbe = uint64_t (*)(const void* sink);
  enum class SinkKind { String, Stream, Buffer, NetBuffer };

  void InstallErrorHandler();
  // Opens over a sink buffer (closed when the writer cannot be made).
  void OpenSink(xmlOutputBufferPtr sink, SizeProbe probe, const void* probeContext, SinkKind kind);
  xmlTextWriterPtr CreateTextWriter(xmlOutputBufferPtr sink);
  bool CreateFullName(const XmlQName& name, std::string& fullName, std::string& prefix);
  // The full name of the innermost open element; "" outside every element.
  const std::string& CurrentElementName() const;
  // Throws "can't write element content" for text XML cannot carry.
  void CheckContent(const char* text, size_t length) const;
  void WriteCheckedContent(const char* text);
  void DoOpen(std::ostream& stream, const std::string& name);
  // The name to write for an attribute or a qualified-name value, declaring
  // its namespace on the current element when needed. Never declares a
  // default namespace; an attribute always gets a prefix for its namespace.
  std::string DeclaredFullName(const XmlQName& name, bool attribute);

  xmlTextWriterPtr m_writer = nullptr;
  XmlNamespacesStack m_namespaces;
  // The full names of the open elements, by depth (the namespace stack's).
  std::vector<std::string> m_element_names;
  std::map<std::string, std::string> m_options;
  SizeProbe m_size_probe = nullptr;
  const void* m_size_probe_context = nullptr;
  std::ostream* m_owned_stream = nullptr;
  std::string m_file_uri;
  Base64EncodeOutputBuffer* m_base64 = nullptr;
  ScrambleOutputBuffer* m_scramble = nullptr;
  CompressionOutputBuffer* m_compression = nullptr;
  // The owned file's final size, which the probe answers after Close.
  uint64_t m_closed_file_size = 0;
};

// The sinks' libxml2 callbacks (the context is the sink). A write returns the
// bytes taken, a close 0; -1 on failure, after logging. A null context is
// logged and answered with -1. Nothing is thrown.
extern "C" {
QZ_SYSTEM_EXPORT int XmlOutputWriteToStringCallback(void* context, const char* data, int length);
QZ_SYSTEM_EXPORT int XmlOutputCloseStringCallback(void* context);
QZ_SYSTEM_EXPORT int XmlOutputWriteToStreamCallback(void* context, const char* data, int length);
// Flushes the stream.
QZ_SYSTEM_EXPORT int XmlOutputCloseStreamCallback(void* context);
QZ_SYSTEM_EXPORT int XmlOutputWriteToBufferCallback(void* context, const char* data, int length);
// Puts a NUL after the content without counting it.
QZ_SYSTEM_EXPORT int XmlOutputCloseBufferCallback(void* context);
QZ_SYSTEM_EXPORT int XmlOutputWriteToNetBufferCallback(void* context, const char* data, int length);
QZ_SYSTEM_EXPORT int XmlOutputCloseNetBufferCallback(void* context);
// The context is a uint64_t counter.
QZ_SYSTEM_EXPORT int XmlOutputWriteToSizeCallback(void* context, const char* data, int length);
QZ_SYSTEM_EXPORT int XmlOutputCloseSizeCallback(void* context);
QZ_SYSTEM_EXPORT int XmlOutputWriteToHashCallback(void* context, const char* data, int length);
QZ_SYSTEM_EXPORT int XmlOutputCloseHashCallback(void* context);
}

}  // namespace qz

#endif
