#include "qz_system/qz_base64.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "qz_system/qz_exception.h"
#include "common/qz_test_util.h"

namespace {

using qz_test::FailureOf;

using Bytes = std::vector<unsigned char>;
using Buffer = qz::WritableRawBuffer<unsigned char, unsigned int>;

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes RandomBytes(size_t count, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(count);
  for (auto& b : bytes) b = static_cast<unsigned char>(random());
  return bytes;
}

std::string EncodeInOneGo(const Bytes& data, unsigned int lineLength) {
  return qz::Base64Encoder::Encode(data.data(), static_cast<unsigned int>(data.size()), lineLength);
}

Bytes DecodeInOneGo(const std::string& text) {
  Buffer buffer;
  qz::Base64Decoder::Decode(text, buffer);
  return Bytes(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

// RFC 4648 section 10 vectors, with and without line breaks.
struct EncodeCase {
  std::string data;
  unsigned int lineLength;
  std::string text;
};
void PrintTo(const EncodeCase& c, std::ostream* os) { *os << testing::PrintToString(c.text) << " line length " << c.lineLength; }


class Base64Vectors : public testing::TestWithParam<EncodeCase> {};

TEST_P(Base64Vectors, EncodeAndDecodeAgree) {
  const auto& c = GetParam();
  EXPECT_EQ(EncodeInOneGo(ToBytes(c.data), c.lineLength), c.text);
  EXPECT_EQ(DecodeInOneGo(c.text), ToBytes(c.data));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Base64Vectors,
    testing::Values(EncodeCase{"", 0, ""}, EncodeCase{"f", 0, "Zg=="}, EncodeCase{"fo", 0, "Zm8="},
                    EncodeCase{"foo", 0, "Zm9v"}, EncodeCase{"foob", 0, "Zm9vYg=="},
                    EncodeCase{"fooba", 0, "Zm9vYmE="}, EncodeCase{"foobar", 0, "Zm9vYmFy"},
                    // A line feed comes before a character, never at the end;
                    // padding counts towards the line.
                    EncodeCase{"foobar", 4, "Zm9v\nYmFy"}, EncodeCase{"fooba", 4, "Zm9v\nYmE="},
                    EncodeCase{"foobar", 3, "Zm9\nvYm\nFy"}, EncodeCase{"foob", 3, "Zm9\nvYg\n=="},
                    EncodeCase{"foo", 1, "Z\nm\n9\nv"}, EncodeCase{"foobar", 8, "Zm9vYmFy"},
                    EncodeCase{std::string("\xff\xfe\xfd\x00\x01", 5), 0, "//79AAE="}));

TEST(Base64Encoder, EncodingNothingWritesOnlyTheNul) {
  EXPECT_EQ(qz::Base64Encoder::GetOutputLength(0, 0), 5u);
  char out[5] = {'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(qz::Base64Encoder::Encode(nullptr, 0, out, sizeof out, 0), 0u);
  EXPECT_EQ(out[0], '\0');
}

// Encoding in one go into exactly GetOutputLength bytes never runs out of room
// and never writes past it.
TEST(Base64Encoder, GetOutputLengthIsAlwaysEnough) {
  const Bytes data = RandomBytes(400, 1);
  for (unsigned int lineLength : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 64u, 76u}) {
    for (unsigned int n = 0; n <= data.size(); ++n) {
      const unsigned int size = qz::Base64Encoder::GetOutputLength(n, lineLength);
      std::vector<char> out(size);
      unsigned int written = 0;
      ASSERT_NO_THROW(written = qz::Base64Encoder::Encode(data.data(), n, out.data(), size, lineLength))
          << "n=" << n << " lineLength=" << lineLength;
      const unsigned int chars = 4 * ((n + 2) / 3);
      const unsigned int breaks = lineLength == 0 || chars == 0 ? 0 : (chars - 1) / lineLength;
      EXPECT_EQ(written, chars + breaks);
      EXPECT_EQ(out[written], '\0');
    }
  }
}

// The text and its NUL need one byte more than the text: a buffer of exactly
// the text's length fails instead of dropping the NUL.
TEST(Base64Encoder, OutputBufferMustHoldTheNulToo) {
  const Bytes data = ToBytes("foobar");  // "Zm9vYmFy"
  for (unsigned int lineLength : {0u, 3u}) {
    const unsigned int textLength = lineLength == 0 ? 8 : 10;
    std::vector<char> out(textLength + 1);
    EXPECT_EQ(FailureOf([&] { qz::Base64Encoder::Encode(data.data(), 6, out.data(), textLength, lineLength); }),
              "Error: Output buffer is too small");
    EXPECT_EQ(qz::Base64Encoder::Encode(data.data(), 6, out.data(), textLength + 1, lineLength), textLength);
  }
  // The same when the last characters come from Flush (padding).
  char out[8];
  EXPECT_EQ(FailureOf([&] { qz::Base64Encoder::Encode(data.data(), 5, out, 8, 0); }),
            "Error: Output buffer is too small");
}

TEST(Base64Encoder, FlushWithoutRoomForTheNulReportsTheBufferSize) {
  qz::Base64Encoder encoder;
  char out[1];
  try {
    encoder.Flush(out, 0);
    ADD_FAILURE() << "no failure";
  } catch (const qz::ExceptionType& e) {
    EXPECT_EQ(e.GetErrorCode(), 1006u);
    EXPECT_STREQ(e.what(), "Error Q1006: Buffer size 0 bytes is too small.");
    EXPECT_EQ(e.GetVarValueMap().at("Size"), "0");
  }
}

// Pieces of any size give the one-go text; pending bytes and the position on
// the line carry over from call to call.
TEST(Base64Encoder, StreamInPiecesMatchesOneGo) {
  const Bytes data = RandomBytes(5000, 2);
  std::mt19937 random(3);
  for (unsigned int lineLength : {0u, 1u, 5u, 64u, 76u}) {
    qz::Base64Encoder encoder(lineLength);
    std::string text;
    size_t offset = 0;
    while (offset < data.size()) {
      const auto piece = static_cast<unsigned int>(std::min<size_t>(random() % 17, data.size() - offset));
      std::vector<char> out(qz::Base64Encoder::GetOutputLength(piece, lineLength));
      const unsigned int n = encoder.Write(data.data() + offset, piece, out.data(), static_cast<unsigned int>(out.size()));
      text.append(out.data(), n);
      offset += piece;
    }
    char tail[16];
    text.append(tail, encoder.Flush(tail, sizeof tail));
    EXPECT_EQ(text, EncodeInOneGo(data, lineLength)) << "lineLength=" << lineLength;
  }
}

TEST(Base64Encoder, LineGoesOnAfterFlush) {
  qz::Base64Encoder encoder(4);
  char out[16];
  const Bytes foo = ToBytes("foo"), bar = ToBytes("bar");
  EXPECT_EQ(encoder.Write(foo.data(), 3, out, sizeof out), 4u);
  EXPECT_EQ(encoder.Flush(out, sizeof out), 0u);
  const unsigned int n = encoder.Write(bar.data(), 3, out, sizeof out);
  EXPECT_EQ(std::string(out, n), "\nYmFy");
}

struct DecodeCase {
  std::string text;
  std::string data;
};
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << testing::PrintToString(c.text); }


class Base64Lenient : public testing::TestWithParam<DecodeCase> {};

TEST_P(Base64Lenient, Decodes) { EXPECT_EQ(DecodeInOneGo(GetParam().text), ToBytes(GetParam().data)); }

INSTANTIATE_TEST_SUITE_P(
    Cases, Base64Lenient,
    testing::Values(DecodeCase{"Zm9v\tYm\r\nFy", "foobar"}, DecodeCase{" Z g = = ", "f"}, DecodeCase{"Zg=\n=\n", "f"},
                    DecodeCase{"\r\n\t ", ""},
                    // Bits of a padded group's last character that fill no byte are dropped.
                    DecodeCase{"Zh==", "f"}, DecodeCase{"Zm9=", "fo"}));

struct BadCase {
  std::string text;
  std::string failure;
};
void PrintTo(const BadCase& c, std::ostream* os) { *os << testing::PrintToString(c.text); }


class Base64Rejects : public testing::TestWithParam<BadCase> {};

TEST_P(Base64Rejects, WithItsMessage) {
  const auto& c = GetParam();
  unsigned char out[64];
  EXPECT_EQ(FailureOf([&] { qz::Base64Decoder::Decode(c.text.c_str(), out, sizeof out); }), c.failure);
  Buffer buffer;
  EXPECT_EQ(FailureOf([&] { qz::Base64Decoder::Decode(c.text, buffer); }), c.failure);
  EXPECT_EQ(buffer.GetSize(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Base64Rejects,
    testing::Values(BadCase{"Zm", "Error: Bad base64 string 'Zm'."}, BadCase{"Zm9vY m9", "Error: Bad base64 string 'Ym9'."},
                    BadCase{"Zg=", "Error: Bad base64 string 'Zg='."}, BadCase{"Zm9v=", "Error: Bad base64 string '='."},
                    BadCase{"Zm-v", "Error: Bad character '-' in base64 input"},
                    BadCase{"Zm_v", "Error: Bad character '_' in base64 input"},
                    BadCase{"Zm9v.", "Error: Bad character '.' in base64 input"},
                    // After "=" only one more "=" and white space may follow.
                    BadCase{"Zg==Zg==", "Error: Bad character 'Z' found in base64 string at position '4'."},
                    BadCase{"Zg===", "Error: Bad character '=' found in base64 string at position '4'."},
                    BadCase{"Zm8=\nZg==", "Error: Bad character 'Z' found in base64 string at position '5'."},
                    BadCase{"Zg=x", "Error: Bad character 'x' found in base64 string at position '3'."}));

// Each Write reports positions within its own text.
TEST(Base64Decoder, PositionCountsFromTheStartOfTheCall) {
  qz::Base64Decoder decoder;
  unsigned char out[16];
  EXPECT_EQ(decoder.Write("Zg", 2, out, sizeof out), 0u);
  EXPECT_EQ(decoder.Write("==", 2, out, sizeof out), 1u);
  EXPECT_EQ(out[0], 'f');
  EXPECT_EQ(FailureOf([&] { decoder.Write(" \nA", 3, out, sizeof out); }),
            "Error: Bad character 'A' found in base64 string at position '2'.");
}

TEST(Base64Decoder, StreamInPiecesMatchesOneGo) {
  const Bytes data = RandomBytes(3001, 4);  // ends in a padded group
  const std::string text = EncodeInOneGo(data, 7);
  std::mt19937 random(5);
  qz::Base64Decoder decoder;
  Bytes decoded;
  size_t offset = 0;
  while (offset < text.size()) {
    const auto piece = static_cast<unsigned int>(std::min<size_t>(random() % 11, text.size() - offset));
    std::vector<unsigned char> out(qz::Base64Decoder::GetOutputLength(piece));
    const unsigned int n = decoder.Write(text.data() + offset, piece, out.data(), static_cast<unsigned int>(out.size()));
    decoded.insert(decoded.end(), out.begin(), out.begin() + n);
    offset += piece;
  }
  unsigned char tail[1];
  EXPECT_EQ(decoder.Flush(tail, sizeof tail), 0u);
  EXPECT_EQ(decoded, data);
}

// Like the encoder, the decoder keeps one byte free behind what it writes.
TEST(Base64Decoder, OutputBufferNeedsOneByteMore) {
  for (const std::string text : {"Zm9vYmFy", "Zm9vYg=="}) {
    const auto bytes = static_cast<unsigned int>(DecodeInOneGo(text).size());
    std::vector<unsigned char> out(bytes + 1);
    EXPECT_EQ(FailureOf([&] { qz::Base64Decoder::Decode(text.c_str(), out.data(), bytes); }),
              "Error: Base64 decode output buffer is too small")
        << text;
    EXPECT_EQ(qz::Base64Decoder::Decode(text.c_str(), out.data(), bytes + 1), bytes);
  }
}

TEST(Base64Decoder, GetOutputLengthIsAlwaysEnough) {
  const Bytes data = RandomBytes(300, 6);
  for (unsigned int n = 0; n <= data.size(); ++n) {
    const std::string text = EncodeInOneGo(Bytes(data.begin(), data.begin() + n), 0);
    std::vector<unsigned char> out(qz::Base64Decoder::GetOutputLength(static_cast<unsigned int>(text.size())));
    ASSERT_EQ(qz::Base64Decoder::Decode(text.c_str(), out.data(), static_cast<unsigned int>(out.size())), n);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + n, out.begin()));
  }
}

TEST(Base64Decoder, BufferFormsAppendAndStopAtNul) {
  Buffer buffer;
  const Bytes head = ToBytes("head:");
  buffer.Append(head.data(), static_cast<unsigned int>(head.size()));
  qz::Base64Decoder::Decode("Zm9v", buffer);
  qz::Base64Decoder::Decode(std::string("YmFy\0Zm9v", 9), buffer);
  EXPECT_EQ(std::string(buffer.GetData(), buffer.GetData() + buffer.GetSize()), "head:foobar");

  // Large texts grow the buffer as needed.
  const Bytes data = RandomBytes(100000, 7);
  const std::string text = EncodeInOneGo(data, 76);
  Buffer big;
  qz::Base64Decoder::Decode(text, big);
  EXPECT_EQ(Bytes(big.GetData(), big.GetData() + big.GetSize()), data);
}

// Interoperability with the coreutils tool, on a few MB of random data.
class Base64Interop : public testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v base64 >/dev/null 2>&1") != 0) GTEST_SKIP() << "base64 tool not found";
    std::string pattern = (std::filesystem::temp_directory_path() / "qz_base64_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
  }
  void TearDown() override {
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
  }

  static void WriteFile(const std::filesystem::path& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  static std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static int Run(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::filesystem::path m_dir;
};

TEST_F(Base64Interop, ToolDecodesOurText) {
  const Bytes data = RandomBytes(3 * 1024 * 1024 + 1, 8);
  for (unsigned int lineLength : {0u, 76u}) {
    const std::string text = EncodeInOneGo(data, lineLength);
    WriteFile(m_dir / "ours.b64", text.data(), text.size());
    ASSERT_EQ(Run("base64 -d '" + (m_dir / "ours.b64").string() + "' > '" + (m_dir / "decoded").string() + "'"), 0);
    EXPECT_TRUE(ReadFile(m_dir / "decoded") == std::string(data.begin(), data.end())) << "lineLength=" << lineLength;
  }
}

TEST_F(Base64Interop, WeDecodeTheToolsText) {
  const Bytes data = RandomBytes(3 * 1024 * 1024 + 2, 9);
  WriteFile(m_dir / "data", data.data(), data.size());
  ASSERT_EQ(Run("base64 '" + (m_dir / "data").string() + "' > '" + (m_dir / "theirs.b64").string() + "'"), 0);
  EXPECT_TRUE(DecodeInOneGo(ReadFile(m_dir / "theirs.b64")) == data);
}

}  // namespace
