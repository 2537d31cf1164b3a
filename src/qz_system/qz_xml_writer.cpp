#include "qz_system/qz_xml_writer.h"

#include <libxml/xmlerror.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "qz_system/qz_logging.h"
#include "qz_system/qz_string_conv.h"
#include "qz_system/qz_to_string.h"
#include "qz_system/qz_xml_encodings.h"
#include "qz_system/qz_xml_setup.h"

namespace qz {

namespace {

const xmlChar* XmlText(const std::string& text) { return reinterpret_cast<const xmlChar*>(text.c_str()); }

// Runs a callback's work; nothing may unwind into libxml2.
template <class Work>
int Guarded(Work work) {
  try {
    return work();
  } catch (...) {
    return -1;
  }
}

// The failure of a callback given no sink: logged, never thrown.
int NullSink(const char* which) {
  try {
    if (std::strcmp(which, "string") == 0) {
      QZ_LOG(nullptr, "the string is 0", Error) {}
    } else if (std::strcmp(which, "stream") == 0) {
      QZ_LOG(nullptr, "the stream is 0", Error) {}
    } else if (std::strcmp(which, "size") == 0) {
      QZ_LOG(nullptr, "the size type is 0", Error) {}
    } else {
      QZ_LOG(nullptr, "the buffer is 0", Error) {}
    }
  } catch (...) {
    // Logging failed too; the -1 still tells libxml2.
  }
  return -1;
}

// ---- Size probes of the sinks.
uint64_t StringSize(const void* sink) { return static_cast<const std::string*>(sink)->size(); }
uint64_t StreamSize(const void* sink) {
  auto* stream = const_cast<std::ostream*>(static_cast<const std::ostream*>(sink));
  const std::streamoff position = stream->tellp();
  return position < 0 ? 0 : static_cast<uint64_t>(position);
}
uint64_t BufferSize(const void* sink) {
  return static_cast<const WritableRawBuffer<unsigned char, unsigned int>*>(sink)->GetSize();
}
uint64_t NetBufferSize(const void* sink) { return static_cast<const NetBuffer*>(sink)->GetSize(); }
uint64_t StoredSize(const void* sink) { return *static_cast<const uint64_t*>(sink); }

// Where a text first holds what an XML 1.0 document cannot carry, and why;
// false when there is nothing.
struct Unwritable {
  size_t offset = std::string::npos;
  std::string reason;

  explicit operator bool() const { return offset != std::string::npos; }
  // The values of the writer's refusal.
  template <class Log>
  void AddTo(Log& log, const std::string& element) const {
    log["element"] = element;
    log["reason"] = reason;
    log["offset"] = static_cast<unsigned long long>(offset);
  }
};

// A control character other than tab, line feed and carriage return, U+FFFE
// or U+FFFF, or bytes that are not UTF-8 (overlong forms and surrogates
// included).
size_t UnwritableOffset(const char* text, size_t length, std::string& reason) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  size_t i = 0;
  while (i < length) {
    // Eight printable ASCII bytes at a time: a byte below 0x20 borrows into
    // its top bit, a byte from 0x80 has it set. A borrow may also flag a
    // neighbour; the byte loop below then looks at them one by one.
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    constexpr uint64_t kBlank = 0x2020202020202020ull;
    while (length - i >= 8) {
      uint64_t word;
      std::memcpy(&word, bytes + i, 8);
      if (((word - kBlank) | word) & kHigh) break;
      i += 8;
    }
    if (i >= length) break;
    const unsigned char c = bytes[i];
    if (c >= 0x20 && c < 0x80) {
      ++i;
      continue;
    }
    if (c < 0x20) {
      if (c == '\t' || c == '\n' || c == '\r') {
        ++i;
        continue;
      }
      char code[8];
      std::snprintf(code, sizeof code, "U+%04X", c);
      reason = std::string("control character ") + code;
      return i;
    }
    // A lead byte, the range of its first continuation byte and the count of
    // continuation bytes.
    unsigned char low = 0x80, high = 0xBF;
    size_t more = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      reason = "invalid UTF-8";
      return i;
    }
    if (length - i <= more || bytes[i + 1] < low || bytes[i + 1] > high) {
      reason = "invalid UTF-8";
      return i;
    }
    for (size_t k = 2; k <= more; ++k) {
      if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF) {
        reason = "invalid UTF-8";
        return i;
      }
    }
    if (c == 0xEF && bytes[i + 1] == 0xBF && bytes[i + 2] >= 0xBE) {
      reason = bytes[i + 2] == 0xBE ? "non-character U+FFFE" : "non-character U+FFFF";
      return i;
    }
    i += more + 1;
  }
  return std::string::npos;
}

Unwritable FindUnwritable(const char* text, size_t length) {
  Unwritable found;
  found.offset = UnwritableOffset(text, length, found.reason);
  return found;
}

// The text of a double that reads back as the same value: the fixed six
// decimals where they do, otherwise the shortest exact form.
std::string Float64Text(double value) {
  std::string text = ToStringInternal(value);
  if (!std::isfinite(value)) return text;
  double back = 0;
  if (FromStringNoThrow(text.c_str(), back) && back == value) return text;
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace

// ---- Sink callbacks

extern "C" {

int XmlOutputWriteToStringCallback(void* context, const char* data, int length) {
  if (context == nullptr) return NullSink("string");
  if (data == nullptr || length <= 0) return 0;
  return Guarded([&] {
    static_cast<std::string*>(context)->append(data, static_cast<size_t>(length));
    return length;
  });
}

int XmlOutputCloseStringCallback(void* context) { return context == nullptr ? NullSink("string") : 0; }

int XmlOutputWriteToStreamCallback(void* context, const char* data, int length) {
  if (context == nullptr) return NullSink("stream");
  if (data == nullptr || length <= 0) return 0;
  return Guarded([&] {
    auto* stream = static_cast<std::ostream*>(context);
    if (!stream->write(data, length)) {
      QZ_LOG(nullptr, "can't write to the stream", Error) {}
      return -1;
    }
    return length;
  });
}

int XmlOutputCloseStreamCallback(void* context) {
  if (context == nullptr) return NullSink("stream");
  return Guarded([&] { return static_cast<std::ostream*>(context)->flush() ? 0 : -1; });
}

int XmlOutputWriteToBufferCallback(void* context, const char* data, int length) {
  if (context == nullptr) return NullSink("buffer");
  if (data == nullptr || length <= 0) return 0;
  return Guarded([&] {
    auto* buffer = static_cast<WritableRawBuffer<unsigned char, unsigned int>*>(context);
    if (static_cast<unsigned int>(length) > ~0u - buffer->GetSize() - 1) {
      QZMemoryObject::ReportAllocationError(static_cast<size_t>(length));
    }
    buffer->Append(reinterpret_cast<const unsigned char*>(data), static_cast<unsigned int>(length));
    return length;
  });
}

int XmlOutputCloseBufferCallback(void* context) {
  if (context == nullptr) return NullSink("buffer");
  return Guarded([&] {
    QZ_TRACE_FUNCTION(context) {}
    auto* buffer = static_cast<WritableRawBuffer<unsigned char, unsigned int>*>(context);
    buffer->Reserve(buffer->GetSize() + 1);
    buffer->GetData()[buffer->GetSize()] = 0;
    return 0;
  });
}

int XmlOutputWriteToNetBufferCallback(void* context, const char* data, int length) {
  if (context == nullptr) return NullSink("buffer");
  if (data == nullptr || length <= 0) return 0;
  return Guarded([&] {
    QZ_TRACE_FUNCTION(context) {}
    static_cast<NetBuffer*>(context)->Append(data, static_cast<unsigned int>(length));
    return length;
  });
}

int XmlOutputCloseNetBufferCallback(void* context) {
  if (context == nullptr) return NullSink("buffer");
  return Guarded([&] {
    QZ_TRACE_FUNCTION(context) {}
    auto* buffer = static_cast<NetBuffer*>(context);
    const unsigned int size = buffer->GetSize();
    buffer->SetSize(size + 1);
    buffer->UnsafeCast().GetData()[size] = 0;
    buffer->SetSize(size);
    return 0;
  });
}

int XmlOutputWriteToSizeCallback(void* context, const char* data, int length) {
  if (context == nullptr) return NullSink("size");
  if (data == nullptr || length <= 0) return 0;
  *static_cast<uint64_t*>(context) += static_cast<uint64_t>(length);
  return length;
}

int XmlOutputCloseSizeCallback(void* context) { return context == nullptr ? NullSink("size") : 0; }

int XmlOutputWriteToHashCallback(void* context, const char* data, int length) {
  if (context == nullptr) return NullSink("buffer");
  if (data == nullptr || length <= 0) return 0;
  return Guarded([&] {
    QZ_TRACE_FUNCTION(context) {}
    unsigned int hash = *static_cast<unsigned int*>(context);
    for (int i = 0; i < length; ++i) hash += static_cast<unsigned int>(static_cast<int>(static_cast<signed char>(data[i])));
    *static_cast<unsigned int*>(context) = hash;
    return length;
  });
}

int XmlOutputCloseHashCallback(void* context) {
  if (context == nullptr) return NullSink("buffer");
  return Guarded([&] {
    QZ_TRACE_FUNCTION(context) {}
    return 0;
  });
}

}  // extern "C"

// ---- XmlNamespacesStack

void XmlNamespacesStack::PushStack() {
  if (m_depth == m_scopes.size()) m_scopes.emplace_back();
  ++m_depth;
}

void XmlNamespacesStack::PopStack() {
  if (m_depth == 0) return;
  NamespaceScope& scope = m_scopes[--m_depth];
  if (scope.m_by_uri.empty() && scope.m_by_prefix.empty()) return;
  scope.m_by_uri.clear();
  scope.m_by_prefix.clear();
  ++m_generation;
}

void XmlNamespacesStack::AddNamespace(const std::string& namespaceUri, const std::string& prefix) {
  if (m_depth == 0) PushStack();
  ++m_generation;
  NamespaceScope& scope = m_scopes[m_depth - 1];
  scope.m_by_uri[namespaceUri] = prefix;
  scope.m_by_prefix[prefix] = namespaceUri;
}

bool XmlNamespacesStack::FindNamespaceByUri(const std::string& namespaceUri, std::string& prefix) const {
  for (size_t i = m_depth; i-- > 0;) {
    const auto& map = m_scopes[i].m_by_uri;
    if (map.empty()) continue;
    auto it = map.find(namespaceUri);
    if (it != map.end()) {
      prefix = it->second;
      return true;
    }
  }
  return false;
}

bool XmlNamespacesStack::FindNamespaceByPrefix(const std::string& prefix, std::string& namespaceUri) const {
  for (size_t i = m_depth; i-- > 0;) {
    const auto& map = m_scopes[i].m_by_prefix;
    if (map.empty()) continue;
    auto it = map.find(prefix);
    if (it != map.end()) {
      namespaceUri = it->second;
      return true;
    }
  }
  return false;
}

std::string XmlNamespacesStack::FindFullName(const XmlQName& name) const {
  const std::string& uri = name.GetNsUri();
  if (uri.empty()) return name.GetLocalName();
  if (m_cached_generation != m_generation || m_cached_uri != uri) {
    std::string prefix;
    bool found = FindNamespaceByUri(uri, prefix);
    // A prefix redeclared further in (only the default namespace can be, by
    // xmlns="") no longer names this namespace.
    std::string bound;
    if (found && FindNamespaceByPrefix(prefix, bound) && bound != uri) found = false;
    m_cached_uri = uri;
    m_cached_prefix.swap(prefix);
    m_cached_found = found;
    m_cached_generation = m_generation;
  }
  if (!m_cached_found) return std::string();
  if (m_cached_prefix.empty()) return name.GetLocalName();
  std::string fullName;
  fullName.reserve(m_cached_prefix.size() + 1 + name.GetLocalName().size());
  fullName.append(m_cached_prefix).append(1, ':').append(name.GetLocalName());
  return fullName;
}

std::string XmlNamespacesStack::FindUniquePrefix(const std::string& namespaceUri,
                                                 const std::string& preferredPrefix) const {
  std::string candidate = preferredPrefix;
  std::string bound;
  for (unsigned long counter = 1; FindNamespaceByPrefix(candidate, bound); ++counter) {
    if (bound == namespaceUri) break;
    candidate = (preferredPrefix.empty() ? std::string("ns") : preferredPrefix) + ToString(counter);
  }
  return candidate;
}

// ---- XmlWriterContext: construction, opening, closing

XmlWriterContext::XmlWriterContext() { InstallErrorHandler(); }

XmlWriterContext::XmlWriterContext(std::string& text, const std::string& name) {
  InstallErrorHandler();
  Open(text, name);
}

XmlWriterContext::XmlWriterContext(const char* fileName) {
  InstallErrorHandler();
  Open(fileName);
}

XmlWriterContext::XmlWriterContext(std::ostream& stream, const std::string& name) {
  InstallErrorHandler();
  Open(stream, name);
}

XmlWriterContext::XmlWriterContext(WritableRawBuffer<unsigned char, unsigned int>& buffer, const std::string& name) {
  InstallErrorHandler();
  Open(buffer, name);
}

XmlWriterContext::XmlWriterContext(PtrView<NetBuffer> buffer, const std::string& name) {
  InstallErrorHandler();
  Open(buffer, name);
}

XmlWriterContext::~XmlWriterContext() { Close(); }

void XmlWriterContext::InstallErrorHandler() { xmlSetStructuredErrorFunc(nullptr, XmlStructuredErrorHandler); }

void XmlWriterContext::OpenSink(xmlOutputBufferPtr sink, SizeProbe probe, const void* probeContext, SinkKind kind) {
  m_writer = CreateTextWriter(sink);
  // The namespaces of an earlier document are gone with its elements.
  while (m_namespaces.GetDepth() > 0) m_namespaces.PopStack();
  if (m_writer == nullptr) {
    // One statement per text: a log site keeps the text it first saw.
    if (kind == SinkKind::String) {
      QZ_LOG_THROW(this, "can't create TextWriter for string", Error) { AddXmlErrorValues(log, xmlGetLastError()); }
    }
    if (kind == SinkKind::Stream) {
      QZ_LOG_THROW(this, "can't create TextWriter for stream", Error) { AddXmlErrorValues(log, xmlGetLastError()); }
    }
    if (kind == SinkKind::Buffer) {
      QZ_LOG_THROW(this, "can't create TextWriter for buffer", Error) { AddXmlErrorValues(log, xmlGetLastError()); }
    }
    QZ_LOG_THROW(this, "can't create TextWriter for new buffer", Error) { AddXmlErrorValues(log, xmlGetLastError()); }
  }
  m_size_probe = probe;
  m_size_probe_context = probeContext;
}

void XmlWriterContext::Open(std::string& text, const std::string& name) {
  Close();  // an open document would otherwise be lost with its sink
  m_file_uri = name;
  OpenSink(CreateXmlOutputBuffer(text), StringSize, &text, SinkKind::String);
}

void XmlWriterContext::Open(const char* fileName) {
  Close();  // an open document would otherwise be lost with its sink
  const std::string name = fileName != nullptr ? fileName : "";
  m_file_uri = name;
  const bool append = !name.empty() && name[0] == '+';
  const std::string path = append ? name.substr(1) : name;
  auto* stream = new std::ofstream(path, append ? std::ios::out | std::ios::app : std::ios::out | std::ios::trunc);
  delete m_owned_stream;
  m_owned_stream = stream;
  if (!stream->is_open() || !*stream) {
    // A throwing constructor runs no destructor: free the stream here.
    delete m_owned_stream;
    m_owned_stream = nullptr;
    QZ_LOG_THROW(this, "can't create TextWriter for file {filename}", Error) {
      log["filename"] = path;
      AddXmlErrorValues(log, xmlGetLastError());
    }
  }
  DoOpen(*stream, name);
}

void XmlWriterContext::Open(std::ostream& stream, const std::string& name) {
  Close();  // an open document would otherwise be lost with its sink
  m_file_uri = name;
  DoOpen(stream, name);
}

void XmlWriterContext::DoOpen(std::ostream& stream, const std::string&) {
  OpenSink(CreateXmlOutputBuffer(stream), StreamSize, &stream, SinkKind::Stream);
}

void XmlWriterContext::Open(WritableRawBuffer<unsigned char, unsigned int>& buffer, const std::string& name) {
  Close();  // an open document would otherwise be lost with its sink
  m_file_uri = name;
  OpenSink(CreateXmlOutputBuffer(buffer), BufferSize, &buffer, SinkKind::Buffer);
}

void XmlWriterContext::Open(PtrView<NetBuffer> buffer, const std::string& name) {
  Close();  // an open document would otherwise be lost with its sink
  m_file_uri = name;
  OpenSink(CreateXmlOutputBuffer(buffer), NetBufferSize, buffer.Get(), SinkKind::NetBuffer);
}

xmlTextWriterPtr XmlWriterContext::CreateTextWriter(xmlOutputBufferPtr sink) {
  xmlOutputBufferPtr current = sink;
  // A stage takes `current` over; until it exists, `current` is closed here
  // when something throws. Returns the stage's new output buffer (or null).
  auto chain = [&](auto makeStage, auto*& slot, xmlOutputWriteCallback write, xmlOutputCloseCallback close) {
    decltype(makeStage()) stage = nullptr;
    try {
      stage = makeStage();
    } catch (...) {
      xmlOutputBufferClose(current);
      throw;
    }
    delete slot;
    slot = stage;
    current = xmlOutputBufferCreateIO(write, close, stage, nullptr);
    return current != nullptr;
  };
  if (IsBase64Enabled() &&
      !chain([&] { return new Base64EncodeOutputBuffer(current); }, m_base64, XmlOutputWriteToBase64EncodeCallback,
             XmlOutputCloseBase64EncodeCallback)) {
    QZ_LOG_THROW(this, "can't create output buffer for base64 encoder", Error) {
      AddXmlErrorValues(log, xmlGetLastError());
    }
  }
  if (HasScrambleKey() &&
      !chain([&] { return new ScrambleOutputBuffer(current, GetScrambleKey()); }, m_scramble,
             XmlOutputWriteToScrambleCallback, XmlOutputCloseScrambleCallback)) {
    QZ_LOG_THROW(this, "can't create output buffer for scrambler", Error) { AddXmlErrorValues(log, xmlGetLastError()); }
  }
  const int level = GetCompressionLevel();
  if (level > 0 && !chain([&] { return new CompressionOutputBuffer(current, level); }, m_compression,
                          XmlOutputWriteToCompressionCallback, XmlOutputCloseCompressionCallback)) {
    QZ_LOG_THROW(this, "can't create output buffer for compression", Error) {
      AddXmlErrorValues(log, xmlGetLastError());
    }
  }
  xmlTextWriterPtr writer = xmlNewTextWriter(current);
  if (writer == nullptr) xmlOutputBufferClose(current);
  return writer;
}

void XmlWriterContext::Close() {
  if (m_writer != nullptr) {
    // Closes the chain stage by stage down to the sink.
    xmlFreeTextWriter(m_writer);
    m_writer = nullptr;
  }
  // From the text writer's side toward the sink, so a stage still holding its
  // next buffer (after a failed Open) closes into stages that still exist.
  delete m_compression;
  m_compression = nullptr;
  delete m_scramble;
  m_scramble = nullptr;
  delete m_base64;
  m_base64 = nullptr;
  if (m_owned_stream != nullptr) {
    // The probe would outlive the file: keep the final size instead.
    if (m_size_probe_context == m_owned_stream) {
      m_closed_file_size = StreamSize(m_owned_stream);
      m_size_probe = StoredSize;
      m_size_probe_context = &m_closed_file_size;
    }
    delete m_owned_stream;
    m_owned_stream = nullptr;
  }
}

uint64_t XmlWriterContext::GetCurrentSize() const {
  return m_size_probe != nullptr && m_size_probe_context != nullptr ? m_size_probe(m_size_probe_context) : 0;
}

void XmlWriterContext::SetIndent(unsigned int indent) {
  if (m_writer != nullptr) xmlTextWriterSetIndent(m_writer, indent != 0 ? 1 : 0);
}

// ---- Sinks

xmlOutputBufferPtr XmlWriterContext::CreateXmlOutputBuffer(std::string& text) {
  xmlOutputBufferPtr buffer =
      xmlOutputBufferCreateIO(XmlOutputWriteToStringCallback, XmlOutputCloseStringCallback, &text, nullptr);
  if (buffer == nullptr) {
    QZ_LOG_THROW(nullptr, "can't create output buffer for string", Error) { AddXmlErrorValues(log, xmlGetLastError()); }
  }
  return buffer;
}

xmlOutputBufferPtr XmlWriterContext::CreateXmlOutputBuffer(std::ostream& stream) {
  xmlOutputBufferPtr buffer =
      xmlOutputBufferCreateIO(XmlOutputWriteToStreamCallback, XmlOutputCloseStreamCallback, &stream, nullptr);
  if (buffer == nullptr) {
    QZ_LOG_THROW(nullptr, "can't create output buffer for output stream", Error) {
      AddXmlErrorValues(log, xmlGetLastError());
    }
  }
  return buffer;
}

xmlOutputBufferPtr XmlWriterContext::CreateXmlOutputBuffer(WritableRawBuffer<unsigned char, unsigned int>& buffer) {
  xmlOutputBufferPtr output =
      xmlOutputBufferCreateIO(XmlOutputWriteToBufferCallback, XmlOutputCloseBufferCallback, &buffer, nullptr);
  if (output == nullptr) {
    QZ_LOG_THROW(nullptr, "can't create output buffer for output stream", Error) {
      AddXmlErrorValues(log, xmlGetLastError());
    }
  }
  return output;
}

xmlOutputBufferPtr XmlWriterContext::CreateXmlOutputBuffer(PtrView<NetBuffer> buffer) {
  xmlOutputBufferPtr output = xmlOutputBufferCreateIO(XmlOutputWriteToNetBufferCallback,
                                                      XmlOutputCloseNetBufferCallback, buffer.Get(), nullptr);
  if (output == nullptr) {
    QZ_LOG_THROW(nullptr, "can't create output buffer for output stream", Error) {
      AddXmlErrorValues(log, xmlGetLastError());
    }
  }
  return output;
}

xmlOutputBufferPtr XmlWriterContext::CreateXmlOutputBufferForSize(uint64_t& size) {
  xmlOutputBufferPtr output =
      xmlOutputBufferCreateIO(XmlOutputWriteToSizeCallback, XmlOutputCloseSizeCallback, &size, nullptr);
  if (output == nullptr) {
    QZ_LOG_THROW(nullptr, "can't create output buffer for serialize size", Error) {
      AddXmlErrorValues(log, xmlGetLastError());
    }
  }
  return output;
}

xmlOutputBufferPtr XmlWriterContext::CreateXmlOutputBufferForHash(unsigned int& hash) {
  xmlOutputBufferPtr output =
      xmlOutputBufferCreateIO(XmlOutputWriteToHashCallback, XmlOutputCloseHashCallback, &hash, nullptr);
  if (output == nullptr) {
    QZ_LOG_THROW(nullptr, "can't create output buffer for output stream", Error) {
      AddXmlErrorValues(log, xmlGetLastError());
    }
  }
  return output;
}

// ---- Options

void XmlWriterContext::SetOption(const std::string& name, const std::string& value) { m_options[name] = value; }

const std::string& XmlWriterContext::GetOption(const std::string& name, const std::string& defaultValue) const {
  auto it = m_options.find(name);
  return it != m_options.end() ? it->second : defaultValue;
}

bool XmlWriterContext::FindOption(const std::string& name, std::string& value) const {
  auto it = m_options.find(name);
  if (it == m_options.end()) return false;
  value = it->second;
  return true;
}

bool XmlWriterContext::HasOption(const std::string& name) const { return m_options.count(name) != 0; }

void XmlWriterContext::RemoveOption(const std::string& name) { m_options.erase(name); }

bool XmlWriterContext::IsBase64Enabled() const {
  auto it = m_options.find(kXmlBase64EnabledOption);
  bool enabled = false;
  return it != m_options.end() && ParseBooleanFromStringNoThrow(it->second, enabled) && enabled;
}

int XmlWriterContext::GetCompressionLevel() const {
  auto it = m_options.find(kXmlCompressionLevelOption);
  int level = 0;
  if (it == m_options.end() || !FromStringNoThrow(it->second.c_str(), level)) return 0;
  return level;
}

bool XmlWriterContext::HasScrambleKey() const { return HasOption(kXmlScrambleKeyOption); }

std::string XmlWriterContext::GetScrambleKey() const {
  auto it = m_options.find(kXmlScrambleKeyOption);
  return it != m_options.end() ? it->second : std::string();
}

void XmlWriterContext::SetBase64Enabled(bool enabled) { SetOption(kXmlBase64EnabledOption, ToString(enabled)); }
void XmlWriterContext::SetCompressionLevel(int level) { SetOption(kXmlCompressionLevelOption, ToString(level)); }
void XmlWriterContext::SetScrambleKey(const std::string& key) { SetOption(kXmlScrambleKeyOption, key); }

// ---- Names

bool XmlWriterContext::CreateFullName(const XmlQName& name, std::string& fullName, std::string& prefix) {
  fullName = m_namespaces.FindFullName(name);
  prefix = name.GetPrefix();
  if (!fullName.empty()) return true;
  prefix = m_namespaces.FindUniquePrefix(name.GetNsUri(), name.GetPrefix());
  fullName = prefix.empty() ? name.GetLocalName() : prefix + ':' + name.GetLocalName();
  return false;
}

std::string XmlWriterContext::DeclaredFullName(const XmlQName& name, bool attribute) {
  const std::string& uri = name.GetNsUri();
  if (uri.empty()) return name.GetLocalName();
  std::string fullName = m_namespaces.FindFullName(name);
  // An attribute without a prefix is in no namespace, whatever the default.
  const bool unprefixed = fullName.size() == name.GetLocalName().size();
  if (!fullName.empty() && !(attribute && unprefixed)) return fullName;
  // Only an element may bring in a default namespace: declared here, it would
  // move the element being written into the name's namespace.
  std::string prefix;
  if (!name.GetPrefix().empty()) {
    prefix = m_namespaces.FindUniquePrefix(uri, name.GetPrefix());
  } else {
    std::string bound;
    for (unsigned long counter = 1;; ++counter) {
      prefix = "ns" + ToString(counter);
      if (!m_namespaces.FindNamespaceByPrefix(prefix, bound) || bound == uri) break;
    }
  }
  WriteNamespace(uri, prefix);
  return prefix + ':' + name.GetLocalName();
}

// ---- Writing

void XmlWriterContext::WriteStartDocument() {
  if (xmlTextWriterStartDocument(m_writer, nullptr, nullptr, nullptr) < 0) {
    QZ_LOG_THROW(this, "can't write header", Error) { AddXmlErrorValues(log, xmlGetLastError()); }
  }
}

const std::string& XmlWriterContext::CurrentElementName() const {
  static const std::string kNone;
  const size_t depth = m_namespaces.GetDepth();
  return depth != 0 && depth <= m_element_names.size() ? m_element_names[depth - 1] : kNone;
}

void XmlWriterContext::WriteStartElement(const XmlQName& name) {
  m_namespaces.PushStack();
  std::string fullName, prefix;
  const bool found = CreateFullName(name, fullName, prefix);
  // Kept per depth, so the strings' storage is reused element after element.
  const size_t depth = m_namespaces.GetDepth();
  if (m_element_names.size() < depth) m_element_names.resize(depth);
  m_element_names[depth - 1] = fullName;
  if (xmlTextWriterStartElement(m_writer, XmlText(fullName)) < 0) {
    QZ_LOG_THROW(this, "can't write start element", Error) {
      log["local_name"] = name.GetLocalName();
      log["ns_uri"] = name.GetNsUri();
      log["full_name"] = fullName;
      AddXmlErrorValues(log, xmlGetLastError());
    }
  }
  if (name.GetNsUri().empty()) {
    // Out of a default namespace that an enclosing element declared.
    std::string bound;
    if (m_namespaces.FindNamespaceByPrefix(std::string(), bound) && !bound.empty()) {
      if (xmlTextWriterWriteAttribute(m_writer, reinterpret_cast<const xmlChar*>("xmlns"),
                                      reinterpret_cast<const xmlChar*>("")) < 0) {
        QZ_LOG_THROW(this, "can't write namespace", Error) {
          log["ns_prefix"] = "xmlns";
          log["ns_uri"] = "";
          AddXmlErrorValues(log, xmlGetLastError());
        }
      }
      m_namespaces.AddNamespace(std::string(), std::string());
    }
  } else if (!found) {
    WriteNamespace(name.GetNsUri(), prefix);
  }
}

void XmlWriterContext::WriteEndElement(const std::string& content) {
  if (!content.empty()) WriteElementContent(content);
  if (xmlTextWriterEndElement(m_writer) < 0) {
    QZ_LOG_THROW(this, "can't write end element", Error) { AddXmlErrorValues(log, xmlGetLastError()); }
  }
  m_namespaces.PopStack();
}

void XmlWriterContext::WriteNamespace(const std::string& namespaceUri, const std::string& prefix) {
  std::string bound;
  if (m_namespaces.FindNamespaceByPrefix(prefix, bound) && bound == namespaceUri) return;
  const std::string unique = m_namespaces.FindUniquePrefix(namespaceUri, prefix);
  const std::string attribute = unique.empty() ? std::string("xmlns") : "xmlns:" + unique;
  if (const Unwritable bad = FindUnwritable(namespaceUri.data(), namespaceUri.size())) {
    QZ_LOG_THROW(this, "can't write namespace", Error) {
      log["ns_prefix"] = attribute;
      bad.AddTo(log, CurrentElementName());
    }
  }
  if (xmlTextWriterWriteAttribute(m_writer, XmlText(attribute), XmlText(namespaceUri)) < 0) {
    QZ_LOG_THROW(this, "can't write namespace", Error) {
      log["ns_prefix"] = attribute;
      log["ns_uri"] = namespaceUri;
      AddXmlErrorValues(log, xmlGetLastError());
    }
  }
  m_namespaces.AddNamespace(namespaceUri, unique);
}

void XmlWriterContext::WriteAttribute(const XmlQName& name, const std::string& value) {
  const std::string fullName = name.GetLocalName().empty() ? std::string() : DeclaredFullName(name, true);
  if (fullName.empty()) {
    // No libxml2 call failed: its last error would belong to something else.
    QZ_LOG_THROW(this, "namespace was not found", Error) { log["ns_uri"] = name.GetNsUri(); }
  }
  // libxml2 would write such a value as character references or raw bytes
  // that no XML parser reads back.
  if (const Unwritable bad = FindUnwritable(value.data(), value.size())) {
    QZ_LOG_THROW(this, "can't write attribute", Error) {
      log["full_name"] = fullName;
      bad.AddTo(log, CurrentElementName());
    }
  }
  if (xmlTextWriterWriteAttribute(m_writer, XmlText(fullName), XmlText(value)) < 0) {
    QZ_LOG_THROW(this, "can't write attribute", Error) {
      log["full_name"] = fullName;
      AddXmlErrorValues(log, xmlGetLastError());
    }
  }
}

void XmlWriterContext::WriteRequiredAttribute(const XmlQName& name, const std::string& value) {
  if (value.empty()) {
    QZ_LOG_THROW(this, "can't write required attribute", Error) {
      log["attribute_local_name"] = name.GetLocalName();
      log["attribute_ns_uri"] = name.GetNsUri();
    }
  }
  WriteAttribute(name, value);
}

void XmlWriterContext::WriteOptionalAttribute(const XmlQName& name, const std::string& value) {
  if (!value.empty()) WriteAttribute(name, value);
}

void XmlWriterContext::WriteBoolAttribute(const XmlQName& name, bool value) { WriteAttribute(name, ToString(value)); }
void XmlWriterContext::WriteInt32Attribute(const XmlQName& name, int value) {
  WriteAttribute(name, ToString(long(value)));
}
void XmlWriterContext::WriteUint32Attribute(const XmlQName& name, unsigned int value) {
  WriteAttribute(name, ToString(static_cast<unsigned long>(value)));
}
void XmlWriterContext::WriteInt64Attribute(const XmlQName& name, long long value) {
  WriteAttribute(name, ToString(value));
}
void XmlWriterContext::WriteUint64Attribute(const XmlQName& name, unsigned long long value) {
  WriteAttribute(name, ToString(value));
}
void XmlWriterContext::WriteFloat64Attribute(const XmlQName& name, double value) {
  WriteAttribute(name, Float64Text(value));
}

void XmlWriterContext::WriteQNameAttribute(const XmlQName& name, const XmlQName& value) {
  QZ_TRACE_FUNCTION(this) {}
  WriteAttribute(name, DeclaredFullName(value, false));
}

void XmlWriterContext::WriteQNameElementContent(const XmlQName& value) {
  WriteElementContent(DeclaredFullName(value, false));
}

void XmlWriterContext::WriteXsiType(const XmlQName& type) {
  QZ_TRACE_FUNCTION(this) {}
  WriteQNameAttribute(XmlQName("type", kXmlSchemaInstanceNsUri, "xsi"), type);
}

void XmlWriterContext::WriteXsiType(const std::string& localName, const std::string& namespaceUri) {
  WriteXsiType(XmlQName(localName, namespaceUri, std::string()));
}

void XmlWriterContext::WriteXsiNamespace(const std::string& prefix) { WriteNamespace(kXmlSchemaInstanceNsUri, prefix); }

void XmlWriterContext::WriteComment(const std::string& text) {
  std::string comment = text;
  for (size_t at = comment.find("--"); at != std::string::npos; at = comment.find("--", at + 3)) {
    comment.replace(at, 2, "\\-\\-");
  }
  if (!comment.empty() && comment.back() == '-') comment += ' ';
  if (const Unwritable bad = FindUnwritable(comment.data(), comment.size())) {
    QZ_LOG_THROW(this, "can't write comment", Error) { bad.AddTo(log, CurrentElementName()); }
  }
  if (xmlTextWriterWriteComment(m_writer, XmlText(comment)) < 0) {
    QZ_LOG_THROW(this, "can't write comment", Error) {
      log["comment"] = comment;
      AddXmlErrorValues(log, xmlGetLastError());
    }
  }
}

void XmlWriterContext::WriteRaw(const std::string& xml) {
  if (const Unwritable bad = FindUnwritable(xml.data(), xml.size())) {
    QZ_LOG_THROW(this, "can't write raw xml", Error) { bad.AddTo(log, CurrentElementName()); }
  }
  if (xmlTextWriterWriteRaw(m_writer, XmlText(xml)) < 0) {
    QZ_LOG_THROW(this, "can't write raw xml", Error) { AddXmlErrorValues(log, xmlGetLastError()); }
  }
}

void XmlWriterContext::WriteElementContent(const std::string& text) {
  // The whole string: a NUL inside it is refused, not taken as its end.
  CheckContent(text.data(), text.size());
  WriteCheckedContent(text.c_str());
}

void XmlWriterContext::CheckContent(const char* text, size_t length) const {
  if (const Unwritable bad = FindUnwritable(text, length)) {
    QZ_LOG_THROW(this, "can't write element content", Error) { bad.AddTo(log, CurrentElementName()); }
  }
}

void XmlWriterContext::WriteElementContentString(const char* text) {
  if (text == nullptr) text = "";
  CheckContent(text, std::strlen(text));
  WriteCheckedContent(text);
}

void XmlWriterContext::WriteCheckedContent(const char* text) {
  if (xmlTextWriterWriteString(m_writer, reinterpret_cast<const xmlChar*>(text)) < 0) {
    QZ_LOG_THROW(this, "can't write element content", Error) { AddXmlErrorValues(log, xmlGetLastError()); }
  }
}

void XmlWriterContext::WriteElementContentCDATA(const std::string& text) {
  // "]]>" would end the section early: its "]]" closes one section and its
  // ">" opens the next.
  auto write = [&](const std::string& part) {
    if (xmlTextWriterWriteCDATA(m_writer, XmlText(part)) < 0) {
      QZ_LOG_THROW(this, "can't write element content", Error) { AddXmlErrorValues(log, xmlGetLastError()); }
    }
  };
  CheckContent(text.data(), text.size());
  size_t from = 0;
  for (size_t at = text.find("]]>"); at != std::string::npos; at = text.find("]]>", from)) {
    write(text.substr(from, at + 2 - from));
    from = at + 2;
  }
  write(text.substr(from));
}

void XmlWriterContext::Flush() {
  if (xmlTextWriterFlush(m_writer) < 0) {
    QZ_LOG_THROW(this, "can't flush", Error) { AddXmlErrorValues(log, xmlGetLastError()); }
  }
}

}  // namespace qz
