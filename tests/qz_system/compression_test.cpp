#include "qz_system/qz_compression.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "qz_malloc/qz_malloc.h"
#include "qz_system/qz_exception.h"
#include "common/qz_test_util.h"

namespace {

using qz_test::FailureOf;

using Bytes = std::vector<unsigned char>;

// Text-like data: words from a small vocabulary, so it compresses, with
// enough variety that deflate does real work.
Bytes SampleData(size_t count, unsigned seed) {
  static const char* const kWords[] = {"alpha ", "beta ", "gamma ", "delta\n", "<tag>", "</tag>", "0123 ", "zeta "};
  std::mt19937 random(seed);
  Bytes data;
  while (data.size() < count) {
    const char* word = kWords[random() % 8];
    data.insert(data.end(), word, word + std::char_traits<char>::length(word));
    if (random() % 16 == 0) data.push_back(static_cast<unsigned char>(random()));
  }
  data.resize(count);
  return data;
}

// Compresses `data` in input pieces of `piece` bytes through an output buffer
// of `chunk` bytes, calling again whenever the output space runs out.
Bytes Compress(qz::Compressor& compressor, const Bytes& data, size_t piece = 4096, size_t chunk = 1024) {
  Bytes result;
  Bytes out(chunk);
  size_t offset = 0;
  while (offset < data.size()) {
    const auto length = static_cast<unsigned int>(std::min(piece, data.size() - offset));
    unsigned int consumed = 0, produced = 0;
    compressor.Write(data.data() + offset, length, consumed, out.data(), static_cast<unsigned int>(chunk), produced);
    result.insert(result.end(), out.begin(), out.begin() + produced);
    offset += consumed;
  }
  for (bool done = false; !done;) {
    unsigned int produced = 0;
    done = compressor.Flush(out.data(), static_cast<unsigned int>(chunk), produced);
    result.insert(result.end(), out.begin(), out.begin() + produced);
  }
  return result;
}

Bytes Compress(const Bytes& data, int level = 6) {
  qz::Compressor compressor(level);
  return Compress(compressor, data);
}

// Drives the decompressor with Write until it reports the end; returns the data.
Bytes Decompress(const Bytes& stream, size_t piece = 1000, size_t chunk = 1024) {
  qz::Decompressor decompressor;
  Bytes result;
  Bytes out(chunk);
  size_t offset = 0;
  for (bool done = false; !done;) {
    const auto length = static_cast<unsigned int>(std::min(piece, stream.size() - offset));
    unsigned int consumed = 0, produced = 0;
    done = decompressor.Write(stream.data() + offset, length, consumed, out.data(), static_cast<unsigned int>(chunk),
                              produced);
    result.insert(result.end(), out.begin(), out.begin() + produced);
    offset += consumed;
  }
  return result;
}

Bytes ZlibCompress(const Bytes& data, int level) {
  uLongf size = compressBound(data.size());
  Bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, data.data(), data.size(), level), Z_OK);
  out.resize(size);
  return out;
}

// The stream is zlib's own format: byte for byte what compress2 makes at the
// same level, whatever the piece sizes; the default level is 6. (Stored blocks
// of level 0 follow the output space, so that level is only restored.)
TEST(Compressor, StreamMatchesZlibAtEachLevel) {
  const Bytes data = SampleData(300000, 1);
  qz::Compressor byDefault;
  EXPECT_EQ(Compress(byDefault, data), ZlibCompress(data, 6));
  for (int level : {-1, 0, 1, 6, 9}) {
    qz::Compressor compressor(level);
    const Bytes stream = Compress(compressor, data, 777, 100);
    if (level != 0) {
      EXPECT_EQ(stream, ZlibCompress(data, level)) << "level " << level;
    }
    EXPECT_EQ(Decompress(stream), data) << "level " << level;
  }
}

TEST(Compressor, RoundTripThroughSmallBuffers) {
  for (size_t size : {size_t{0}, size_t{1}, size_t{1023}, size_t{1024}, size_t{200000}}) {
    const Bytes data = SampleData(size, 2);
    EXPECT_EQ(Decompress(Compress(data), 1000, 1024), data) << size;
    EXPECT_EQ(Decompress(Compress(data), 1, 7), data) << size;
  }
}

TEST(Compressor, FlushAloneGivesTheStreamOfEmptyData) {
  qz::Compressor compressor;
  unsigned char out[64];
  unsigned int produced = 0;
  EXPECT_TRUE(compressor.Flush(out, sizeof out, produced));
  EXPECT_EQ(Bytes(out, out + produced), ZlibCompress({}, 6));
}

// Flush with too little room says so and goes on with the next call.
TEST(Compressor, FlushContinuesWhenOutputRunsOut) {
  const Bytes data = SampleData(50000, 3);
  qz::Compressor compressor;
  Bytes stream(compressor.GetOutputLength(static_cast<unsigned int>(data.size())));
  unsigned int consumed = 0, produced = 0;
  compressor.Write(data.data(), static_cast<unsigned int>(data.size()), consumed, stream.data(),
                   static_cast<unsigned int>(stream.size()), produced);
  ASSERT_EQ(consumed, data.size());
  size_t total = produced;
  unsigned int calls = 0;
  for (bool done = false; !done; ++calls) {
    done = compressor.Flush(stream.data() + total, 16, produced);
    total += produced;
  }
  EXPECT_GT(calls, 1u);
  stream.resize(total);
  EXPECT_EQ(stream, ZlibCompress(data, 6));
}

// The bound opens the stream that the following calls use.
TEST(Compressor, GetOutputLengthIsZlibsBoundAndOpensTheStream) {
  const Bytes data = SampleData(100000, 4);
  qz::Compressor compressor;
  z_stream reference{};
  ASSERT_EQ(deflateInit(&reference, 6), Z_OK);
  const unsigned int bound = compressor.GetOutputLength(static_cast<unsigned int>(data.size()));
  EXPECT_EQ(bound, deflateBound(&reference, data.size()));
  deflateEnd(&reference);

  Bytes out(bound);
  unsigned int consumed = 0, written = 0, flushed = 0;
  compressor.Write(data.data(), static_cast<unsigned int>(data.size()), consumed, out.data(), bound, written);
  EXPECT_EQ(consumed, data.size());
  EXPECT_TRUE(compressor.Flush(out.data() + written, bound - written, flushed));
  out.resize(written + flushed);
  EXPECT_EQ(out, ZlibCompress(data, 6));
}

// zlib's buffer error (no progress possible) is a failure, not a retry.
TEST(Compressor, WriteWithNothingToDoFails) {
  qz::Compressor compressor;
  const Bytes data = SampleData(100, 5);
  unsigned char out[1024];
  unsigned int consumed = 0, produced = 0;
  compressor.Write(data.data(), 100, consumed, out, sizeof out, produced);
  ASSERT_EQ(consumed, 100u);
  EXPECT_EQ(FailureOf([&] { compressor.Write(nullptr, 0, consumed, out, sizeof out, produced); }),
            "Error: Can not compress: 'buffer error'");
}

TEST(Compressor, LevelZlibRefusesFailsOnFirstUse) {
  qz::Compressor compressor(42);
  unsigned char out[64];
  unsigned int produced = 0;
  EXPECT_EQ(FailureOf([&] { compressor.Flush(out, sizeof out, produced); }),
            "Error: Can not initialize zlib for compression: 'unknown error'");
}

// zlib's memory comes from the shared allocator and goes back to it.
TEST(Compressor, ZlibMemoryComesFromTheSharedAllocator) {
  const size_t tracking = QZMemoryFuncGetOption(QZMemoryOptionTrackUsage);
  QZMemoryFuncSetOption(QZMemoryOptionTrackUsage, 1);
  const int64_t before = QZMemoryFuncGetCurUsage();
  {
    qz::Compressor compressor;
    compressor.GetOutputLength(0);
    EXPECT_GT(QZMemoryFuncGetCurUsage() - before, 200000);  // deflate's window and tables
    const Bytes stream = Compress(compressor, SampleData(10000, 6));
    EXPECT_EQ(Decompress(stream), SampleData(10000, 6));
  }
  EXPECT_EQ(QZMemoryFuncGetCurUsage(), before);
  QZMemoryFuncSetOption(QZMemoryOptionTrackUsage, tracking);
}

TEST(Decompressor, StopsAtTheEndOfTheStream) {
  const Bytes data = SampleData(5000, 7);
  Bytes stream = Compress(data);
  const size_t streamSize = stream.size();
  stream.insert(stream.end(), {'t', 'a', 'i', 'l'});

  qz::Decompressor decompressor;
  Bytes out(data.size() + 100);
  unsigned int consumed = 0, produced = 0;
  EXPECT_TRUE(decompressor.Write(stream.data(), static_cast<unsigned int>(stream.size()), consumed, out.data(),
                                 static_cast<unsigned int>(out.size()), produced));
  EXPECT_EQ(consumed, streamSize);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + produced), data);
  EXPECT_TRUE(decompressor.Flush(out.data(), static_cast<unsigned int>(out.size()), produced));
  EXPECT_EQ(produced, 0u);
}

TEST(Decompressor, FlushBeforeTheEndFails) {
  const Bytes stream = Compress(SampleData(5000, 8));
  qz::Decompressor decompressor;
  Bytes out(10000);
  unsigned int consumed = 0, produced = 0;
  EXPECT_FALSE(decompressor.Write(stream.data(), static_cast<unsigned int>(stream.size() / 2), consumed, out.data(),
                                  static_cast<unsigned int>(out.size()), produced));
  EXPECT_EQ(FailureOf([&] { decompressor.Flush(out.data(), static_cast<unsigned int>(out.size()), produced); }),
            "Error: Can not flush decompression buffers: 'unknown error'");
}

struct CorruptCase {
  const char* name;
  size_t offset;  // from the start, or from the end when `fromEnd`
  bool fromEnd;
  std::string failure;
};

void PrintTo(const CorruptCase& c, std::ostream* os) { *os << c.name; }

class DecompressorRejects : public testing::TestWithParam<CorruptCase> {};

TEST_P(DecompressorRejects, CorruptData) {
  const auto& c = GetParam();
  Bytes stream = Compress(SampleData(5000, 9));
  stream[c.fromEnd ? stream.size() - 1 - c.offset : c.offset] ^= 0x55;
  EXPECT_EQ(FailureOf([&] { Decompress(stream, stream.size(), 100000); }), c.failure);
}

INSTANTIATE_TEST_SUITE_P(Cases, DecompressorRejects,
                         testing::Values(CorruptCase{"Header", 0, false, "Error: Can not decompress: 'incorrect header check'"},
                                         CorruptCase{"Checksum", 0, true, "Error: Can not decompress: 'incorrect data check'"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Interoperability with Python's zlib module, on a few MB of data.
class CompressionInterop : public testing::Test {
 protected:
  void SetUp() override {
    if (std::system("python3 -c 'import zlib' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 with zlib not found";
    std::string pattern = (std::filesystem::temp_directory_path() / "qz_zlib_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
  }
  void TearDown() override {
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
  }

  static void WriteFile(const std::filesystem::path& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  static Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // Runs zlib.<function> of Python on the file `in`, writing `out`.
  int Python(const std::string& function, const char* in, const char* out) {
    const std::string command = "python3 -c 'import sys, zlib; open(sys.argv[2], \"wb\").write(zlib." + function +
                                "(open(sys.argv[1], \"rb\").read()))' '" + (m_dir / in).string() + "' '" +
                                (m_dir / out).string() + "'";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::filesystem::path m_dir;
};

TEST_F(CompressionInterop, PythonDecompressesOurStream) {
  const Bytes data = SampleData(4 * 1024 * 1024, 10);
  WriteFile(m_dir / "ours.z", Compress(data));
  ASSERT_EQ(Python("decompress", "ours.z", "restored"), 0);
  EXPECT_TRUE(ReadFile(m_dir / "restored") == data);
}

TEST_F(CompressionInterop, WeDecompressPythonsStream) {
  const Bytes data = SampleData(4 * 1024 * 1024, 11);
  WriteFile(m_dir / "data", data);
  ASSERT_EQ(Python("compress", "data", "theirs.z"), 0);
  EXPECT_TRUE(Decompress(ReadFile(m_dir / "theirs.z"), 65536, 65536) == data);
}

}  // namespace
