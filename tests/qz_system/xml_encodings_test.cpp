#include "qz_system/qz_xml_encodings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "qz_system/qz_exception.h"

namespace {

using testing::HasSubstr;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

struct Options {
  bool base64 = false;
  std::string key;  // empty: no scrambling
  int level = 0;    // 0: no compression
};

std::string Describe(const Options& o) {
  std::string text = o.base64 ? "base64" : "";
  if (!o.key.empty()) text += text.empty() ? "scramble" : "_scramble";
  if (o.level > 0) text += text.empty() ? "compress" : "_compress";
  return text.empty() ? "plain" : text;
}

void PrintTo(const Options& options, std::ostream* out) { *out << Describe(options); }

int AppendToString(void* context, const char* data, int length) {
  static_cast<std::string*>(context)->append(data, static_cast<size_t>(length));
  return length;
}
int RefuseWrite(void*, const char*, int) { return -1; }
int CloseSink(void*) { return 0; }

// The writer side as a writer context builds it: stages nearest the sink
// first, each wrapped in an output buffer over its two callbacks.
class Writer {
 public:
  Writer(const Options& options, std::string& sink, xmlOutputWriteCallback sinkWrite = AppendToString) {
    m_top = xmlOutputBufferCreateIO(sinkWrite, CloseSink, &sink, nullptr);
    if (options.base64) {
      auto* stage = new qz::Base64EncodeOutputBuffer(m_top);
      m_stages.emplace_back(stage, [](void* s) { delete static_cast<qz::Base64EncodeOutputBuffer*>(s); });
      m_top = xmlOutputBufferCreateIO(qz::XmlOutputWriteToBase64EncodeCallback, qz::XmlOutputCloseBase64EncodeCallback,
                                      stage, nullptr);
    }
    if (!options.key.empty()) {
      auto* stage = new qz::ScrambleOutputBuffer(m_top, options.key);
      m_stages.emplace_back(stage, [](void* s) { delete static_cast<qz::ScrambleOutputBuffer*>(s); });
      m_top = xmlOutputBufferCreateIO(qz::XmlOutputWriteToScrambleCallback, qz::XmlOutputCloseScrambleCallback, stage,
                                      nullptr);
    }
    if (options.level > 0) {
      auto* stage = new qz::CompressionOutputBuffer(m_top, options.level);
      m_stages.emplace_back(stage, [](void* s) { delete static_cast<qz::CompressionOutputBuffer*>(s); });
      m_top = xmlOutputBufferCreateIO(qz::XmlOutputWriteToCompressionCallback, qz::XmlOutputCloseCompressionCallback,
                                      stage, nullptr);
    }
  }
  ~Writer() {
    if (m_top != nullptr) xmlOutputBufferClose(m_top);
  }

  // The smallest result of the writes (negative once one failed).
  int Write(const std::string& text, size_t chunk) {
    int worst = 0;
    for (size_t at = 0; at < text.size(); at += chunk) {
      const int length = static_cast<int>(std::min(chunk, text.size() - at));
      worst = std::min(worst, xmlOutputBufferWrite(m_top, length, text.data() + at));
    }
    return worst;
  }
  int Close() { return xmlOutputBufferClose(std::exchange(m_top, nullptr)); }

 private:
  std::vector<std::unique_ptr<void, void (*)(void*)>> m_stages;
  xmlOutputBuffer* m_top = nullptr;
};

// A source that hands out one byte per read.
int ReadOneByte(void* context, char* data, int length) {
  auto* stream = static_cast<std::istringstream*>(context);
  if (length <= 0 || !stream->get(*data)) return 0;
  return 1;
}

// The reader side as a reader context builds it, over a stream source.
class Reader {
 public:
  Reader(const Options& options, const std::string& encoded,
         uint64_t maxOutput = qz::DecompressionInputBuffer::GetDefaultMaxOutput(),
         xmlInputReadCallback sourceRead = qz::XmlInputReadFromStreamCallback)
      : m_stream(encoded) {
    m_buffers.push_back(
        xmlParserInputBufferCreateIO(sourceRead, qz::XmlInputCloseStreamCallback, &m_stream, XML_CHAR_ENCODING_NONE));
    m_read = sourceRead;
    m_context = &m_stream;
    if (options.base64) {
      auto* stage = new qz::Base64DecodeInputBuffer(m_buffers.back());
      m_stages.emplace_back(stage, [](void* s) { delete static_cast<qz::Base64DecodeInputBuffer*>(s); });
      Chain(qz::XmlInputReadFromBase64DecodeCallback, qz::XmlInputCloseBase64DecodeCallback, stage);
    }
    if (!options.key.empty()) {
      auto* stage = new qz::ScrambleInputBuffer(m_buffers.back(), options.key);
      m_stages.emplace_back(stage, [](void* s) { delete static_cast<qz::ScrambleInputBuffer*>(s); });
      Chain(qz::XmlInputReadFromScrambleCallback, qz::XmlInputCloseScrambleCallback, stage);
    }
    if (options.level > 0) {
      auto* stage = new qz::DecompressionInputBuffer(m_buffers.back(), maxOutput);
      m_stages.emplace_back(stage, [](void* s) { delete static_cast<qz::DecompressionInputBuffer*>(s); });
      Chain(qz::XmlInputReadFromDecompressionCallback, qz::XmlInputCloseDecompressionCallback, stage);
    }
  }
  ~Reader() {
    for (auto it = m_buffers.rbegin(); it != m_buffers.rend(); ++it) xmlFreeParserInputBuffer(*it);
  }

  // Reads through the outermost callback in steps of `step` bytes until it
  // answers 0; false when it answers -1.
  bool ReadAll(std::string& out, int step) {
    std::vector<char> chunk(static_cast<size_t>(step));
    for (;;) {
      const int read = m_read(m_context, chunk.data(), step);
      if (read < 0) return false;
      if (read == 0) return true;
      EXPECT_LE(read, step);
      out.append(chunk.data(), static_cast<size_t>(read));
    }
  }
  // libxml2 parsing the content through the outermost callback.
  xmlDocPtr Parse() { return xmlReadIO(m_read, nullptr, m_context, "doc.xml", nullptr, 0); }

 private:
  void Chain(xmlInputReadCallback read, xmlInputCloseCallback close, void* stage) {
    m_buffers.push_back(xmlParserInputBufferCreateIO(read, close, stage, XML_CHAR_ENCODING_NONE));
    m_read = read;
    m_context = stage;
  }

  std::istringstream m_stream;
  std::vector<std::unique_ptr<void, void (*)(void*)>> m_stages;
  std::vector<xmlParserInputBuffer*> m_buffers;
  xmlInputReadCallback m_read = nullptr;
  void* m_context = nullptr;
};

std::string Encode(const Options& options, const std::string& text, size_t chunk = 1000) {
  std::string sink;
  Writer writer(options, sink);
  EXPECT_GE(writer.Write(text, chunk), 0);
  EXPECT_GE(writer.Close(), 0);
  return sink;
}

std::string Document() {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>";
  for (int i = 0; i < 500; ++i) text += "<item n=\"" + std::to_string(i) + "\">caf\xC3\xA9 &amp; more</item>\n";
  return text + "</root>";
}

bool IsBase64Text(const std::string& text) {
  return text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=\n") ==
         std::string::npos;
}

class XmlEncodingStagesRoundTrip : public testing::TestWithParam<Options> {};

TEST_P(XmlEncodingStagesRoundTrip, ReadingUndoesWriting) {
  const Options options = GetParam();
  const std::string document = Document();
  const std::string encoded = Encode(options, document);

  const bool plain = !options.base64 && options.key.empty();
  if (plain && options.level == 0) {
    EXPECT_EQ(encoded, document);
  }
  if (plain && options.level > 0) {
    EXPECT_EQ(static_cast<unsigned char>(encoded[0]), 0x78);  // the zlib header
  }
  if (options.base64) {
    EXPECT_TRUE(IsBase64Text(encoded));
  }
  if (options.level > 0) {
    EXPECT_LT(encoded.size(), document.size());
  }

  for (int step : {1, 7, 4096}) {
    SCOPED_TRACE(step);
    Reader reader(options, encoded);
    std::string decoded;
    ASSERT_TRUE(reader.ReadAll(decoded, step));
    EXPECT_EQ(decoded, document);
  }

  Reader reader(options, encoded);
  xmlDocPtr parsed = reader.Parse();
  ASSERT_NE(parsed, nullptr);
  EXPECT_EQ(xmlChildElementCount(xmlDocGetRootElement(parsed)), 500u);
  xmlFreeDoc(parsed);
}

INSTANTIATE_TEST_SUITE_P(AllCombinations, XmlEncodingStagesRoundTrip,
                         testing::Values(Options{}, Options{true, "", 0}, Options{false, "k3y", 0},
                                         Options{false, "", 6}, Options{true, "k3y", 0}, Options{true, "", 9},
                                         Options{false, "k3y", 1}, Options{true, "a longer key of some bytes", 6}),
                         [](const testing::TestParamInfo<Options>& info) { return Describe(info.param); });

// A source that trickles makes steps that decode or inflate nothing; they
// must not read as the end of the content.
TEST(XmlInputStages, TrickleSourceIsReadWhole) {
  const std::string document = Document();
  for (const Options& options : {Options{true, "", 0}, Options{false, "", 6}, Options{true, "k", 6}}) {
    SCOPED_TRACE(Describe(options));
    Reader reader(options, Encode(options, document), uint64_t(1) << 20, ReadOneByte);
    std::string decoded;
    ASSERT_TRUE(reader.ReadAll(decoded, 4096));
    EXPECT_EQ(decoded, document);
  }
}

// Lines of 64 characters joined by single line feeds, no line feed at the end,
// "=" padding up to a multiple of 4.
TEST(XmlBase64Encoding, LinesAndPaddingAndLenientReading) {
  for (size_t length : {1, 2, 3, 47, 48, 49, 96, 200}) {
    SCOPED_TRACE(length);
    std::string bytes;
    for (size_t i = 0; i < length; ++i) bytes += static_cast<char>(i * 37 + 11);
    const std::string text = Encode({true, "", 0}, bytes, 5);

    std::vector<std::string> lines;
    std::stringstream split(text);
    for (std::string line; std::getline(split, line);) lines.push_back(line);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(text.back(), '\n');
    for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 64u);
    EXPECT_GE(lines.back().size(), 1u);
    std::string joined;
    for (const auto& line : lines) joined += line;
    EXPECT_EQ(joined.size() % 4, 0u);
    const size_t padding = (3 - length % 3) % 3;
    EXPECT_EQ(joined.size() - joined.find_last_not_of('='), padding + 1);

    // Carriage returns, tabs and blanks between characters are ignored.
    std::string loose;
    for (char c : text) {
      if (c == '\n') loose += "\r\n";
      loose += c;
      if (c == 'A') loose += " \t";
    }
    Reader reader({true, "", 0}, loose);
    std::string decoded;
    ASSERT_TRUE(reader.ReadAll(decoded, 3));
    EXPECT_EQ(decoded, bytes);
  }
}

TEST(XmlBase64Encoding, BadCharacterFailsTheRead) {
  CaptureStderr();
  Reader reader({true, "", 0}, "QUJD*EVG");
  std::string decoded;
  EXPECT_FALSE(reader.ReadAll(decoded, 100));
  EXPECT_THAT(GetCapturedStderr(), HasSubstr("Bad character"));
}

// Byte i of the text is XORed with key[i mod L] + (i div L), modulo 256,
// however the text is cut into writes.
TEST(XmlScrambleEncoding, KeystreamGoesOnAcrossWrites) {
  struct Case {
    std::string key;
    std::vector<size_t> chunks;
  };
  const Case cases[] = {
      {"A", {700}},
      {"A", {1, 2, 3, 694}},
      {"\xFF", {256, 256, 188}},
      {"abc", {700}},
      {"abc", {5, 1, 64, 630}},
      {"k", {0, 350, 0, 350}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " in " + std::to_string(c.chunks.size()) + " writes");
    const std::string zeros(700, '\0');
    std::string sink;
    xmlOutputBuffer* next = xmlOutputBufferCreateIO(AppendToString, CloseSink, &sink, nullptr);
    qz::ScrambleOutputBuffer stage(next, c.key);
    size_t at = 0;
    for (size_t chunk : c.chunks) {
      EXPECT_EQ(stage.Write(zeros.data() + at, static_cast<int>(chunk)), static_cast<int>(chunk));
      at += chunk;
    }
    stage.Close();
    ASSERT_EQ(sink.size(), zeros.size());
    for (size_t i = 0; i < sink.size(); ++i) {
      const unsigned char expected =
          static_cast<unsigned char>(static_cast<unsigned char>(c.key[i % c.key.size()]) + i / c.key.size());
      ASSERT_EQ(static_cast<unsigned char>(sink[i]), expected) << "byte " << i;
    }
  }
}

TEST(XmlScrambleEncoding, AnotherKeyDoesNotGiveTheTextBack) {
  const std::string document = Document();
  const std::string encoded = Encode({false, "secret", 0}, document);
  EXPECT_NE(encoded, document);
  Reader reader({false, "Secret", 0}, encoded);
  std::string decoded;
  ASSERT_TRUE(reader.ReadAll(decoded, 4096));
  EXPECT_EQ(decoded.size(), document.size());
  EXPECT_NE(decoded, document);
}

TEST(XmlScrambleEncoding, EmptyKeyIsRefused) {
  std::string sink;
  xmlOutputBuffer* next = xmlOutputBufferCreateIO(AppendToString, CloseSink, &sink, nullptr);
  EXPECT_THROW(qz::ScrambleOutputBuffer(next, ""), qz::ExceptionType);
  xmlOutputBufferClose(next);
  xmlParserInputBuffer* source = xmlParserInputBufferCreateMem("abc", 3, XML_CHAR_ENCODING_NONE);
  EXPECT_THROW(qz::ScrambleInputBuffer(source, ""), qz::ExceptionType);
  xmlFreeParserInputBuffer(source);
}

TEST(XmlCompressionEncoding, TruncatedContentFailsTheRead) {
  const std::string encoded = Encode({false, "", 6}, Document());
  for (size_t cut : {size_t(1), size_t(4), encoded.size() / 2}) {
    SCOPED_TRACE(cut);
    Reader reader({false, "", 6}, encoded.substr(0, encoded.size() - cut));
    std::string decoded;
    EXPECT_FALSE(reader.ReadAll(decoded, 512));
  }
}

// A few kilobytes of compressed zeros must not expand past the limit.
TEST(XmlCompressionEncoding, ExpansionIsCapped) {
  EXPECT_EQ(qz::DecompressionInputBuffer::GetDefaultMaxOutput(), uint64_t(256) << 20);
  const std::string zeros(1 << 20, '\0');
  const std::string encoded = Encode({false, "", 9}, zeros, 1 << 16);
  ASSERT_LT(encoded.size(), 4096u);
  {
    CaptureStderr();
    Reader reader({false, "", 9}, encoded, 64 * 1024);
    std::string decoded;
    EXPECT_FALSE(reader.ReadAll(decoded, 4096));
    EXPECT_LE(decoded.size(), 64u * 1024);
    EXPECT_THAT(GetCapturedStderr(), HasSubstr("exceeds the limit"));
  }
  Reader reader({false, "", 9}, encoded, zeros.size());
  std::string decoded;
  EXPECT_TRUE(reader.ReadAll(decoded, 4096));
  EXPECT_EQ(decoded, zeros);
}

TEST(XmlCompressionEncoding, LevelZlibRefusesFailsTheWrite) {
  std::string sink;
  CaptureStderr();
  {
    Writer writer({false, "", 10}, sink);
    EXPECT_LT(writer.Write(std::string(10000, 'x'), 10000), 0);
  }
  EXPECT_THAT(GetCapturedStderr(), HasSubstr("Can not initialize zlib for compression"));
}

// A sink that refuses bytes fails the write that reaches it, and the close
// that flushes the last bytes into it: never a silent success.
TEST(XmlOutputStages, SinkFailureReachesTheWriter) {
  struct Case {
    Options options;
    size_t length;
    const char* message;
  };
  const Case cases[] = {
      {{true, "", 0}, 100, "Can not close the next output buffer"},
      {{true, "", 0}, 20000, "Can not write to the output buffer"},
      {{false, "k", 0}, 100, "Can not close the next output buffer"},
      {{false, "k", 0}, 20000, "Can not write to the output buffer"},
      {{false, "", 1}, 100, "Can not close the next output buffer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c.options) + " " + std::to_string(c.length));
    std::string sink;
    CaptureStderr();
    Writer writer(c.options, sink, RefuseWrite);
    const int written = writer.Write(std::string(c.length, 'y'), c.length);
    const int closed = writer.Close();
    EXPECT_TRUE(written < 0 || closed < 0);
    EXPECT_THAT(GetCapturedStderr(), HasSubstr(c.message));
  }
}

TEST(XmlEncodingCallbacks, NullContextIsLoggedAndAnsweredWithMinusOne) {
  char byte = 'x';
  struct Case {
    const char* name;
    std::function<int()> call;
    const char* message;
  };
  const Case cases[] = {
      {"base64 write", [&] { return qz::XmlOutputWriteToBase64EncodeCallback(nullptr, &byte, 1); }, "the output buffer is 0"},
      {"base64 close", [] { return qz::XmlOutputCloseBase64EncodeCallback(nullptr); }, "the output buffer is 0"},
      {"scramble write", [&] { return qz::XmlOutputWriteToScrambleCallback(nullptr, &byte, 1); }, "the output buffer is 0"},
      {"scramble close", [] { return qz::XmlOutputCloseScrambleCallback(nullptr); }, "the output buffer is 0"},
      {"compress write", [&] { return qz::XmlOutputWriteToCompressionCallback(nullptr, &byte, 1); }, "the output buffer is 0"},
      {"compress close", [] { return qz::XmlOutputCloseCompressionCallback(nullptr); }, "the output buffer is 0"},
      {"base64 read", [&] { return qz::XmlInputReadFromBase64DecodeCallback(nullptr, &byte, 1); }, "the input buffer is 0"},
      {"base64 in close", [] { return qz::XmlInputCloseBase64DecodeCallback(nullptr); }, "the input buffer is 0"},
      {"scramble read", [&] { return qz::XmlInputReadFromScrambleCallback(nullptr, &byte, 1); }, "the input buffer is 0"},
      {"scramble in close", [] { return qz::XmlInputCloseScrambleCallback(nullptr); }, "the input buffer is 0"},
      {"inflate read", [&] { return qz::XmlInputReadFromDecompressionCallback(nullptr, &byte, 1); }, "the input buffer is 0"},
      {"inflate close", [] { return qz::XmlInputCloseDecompressionCallback(nullptr); }, "the input buffer is 0"},
      {"stream read", [&] { return qz::XmlInputReadFromStreamCallback(nullptr, &byte, 1); }, "the stream is 0"},
      {"stream close", [] { return qz::XmlInputCloseStreamCallback(nullptr); }, "the stream is 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureStderr();
    EXPECT_EQ(c.call(), -1);
    EXPECT_THAT(GetCapturedStderr(), HasSubstr(c.message));
  }
}

TEST(XmlStreamCallbacks, ReadsUpToTheEndThenZeroAndCloses) {
  std::istringstream stream("abcdef");
  char data[8] = {};
  EXPECT_EQ(qz::XmlInputReadFromStreamCallback(&stream, data, 0), 0);
  EXPECT_EQ(stream.tellg(), 0);
  EXPECT_EQ(qz::XmlInputReadFromStreamCallback(&stream, data, 4), 4);
  EXPECT_EQ(std::string(data, 4), "abcd");
  EXPECT_EQ(qz::XmlInputReadFromStreamCallback(&stream, data, 4), 2);
  EXPECT_EQ(std::string(data, 2), "ef");
  EXPECT_EQ(qz::XmlInputReadFromStreamCallback(&stream, data, 4), 0);
  // A stream read to its end still closes cleanly.
  EXPECT_EQ(qz::XmlInputCloseStreamCallback(&stream), 0);

  std::istream detached(nullptr);
  CaptureStderr();
  EXPECT_EQ(qz::XmlInputCloseStreamCallback(&detached), -1);
  EXPECT_THAT(GetCapturedStderr(), HasSubstr("can't sync the stream"));
}

}  // namespace
