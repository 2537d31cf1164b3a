// Throughput of Base64 and of the compression streams on 16 MB of input, the
// streams beside the same work done by calling zlib directly. Bytes processed
// are the plain bytes (encoder input, decoder output, uncompressed data).
//
// The argument of the stream benchmarks is the output space per call: 0 for
// one buffer that takes everything, 1024 for the XML writer's buffer.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "qz_system/qz_base64.h"
#include "qz_system/qz_compression.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr unsigned int kInputSize = 16u << 20;

const Bytes& RandomInput() {
  static const Bytes data = [] {
    std::mt19937 random(1);
    Bytes bytes(kInputSize);
    for (auto& b : bytes) b = static_cast<unsigned char>(random());
    return bytes;
  }();
  return data;
}

// Text-like data that compresses about 6:1.
const Bytes& TextInput() {
  static const Bytes data = [] {
    static const char* const kWords[] = {"<row id=\"", "\">", "</row>\n", "alpha ", "beta ", "gamma ", "delta ",
                                         "2024-05-17 ", "12.50 ", "Lorem ", "ipsum ", "dolor "};
    std::mt19937 random(2);
    Bytes bytes;
    bytes.reserve(kInputSize + 16);
    while (bytes.size() < kInputSize) {
      const char* word = kWords[random() % 12];
      bytes.insert(bytes.end(), word, word + std::char_traits<char>::length(word));
      if (random() % 4 == 0) bytes.push_back(static_cast<unsigned char>('0' + random() % 10));
    }
    bytes.resize(kInputSize);
    return bytes;
  }();
  return data;
}

Bytes ZlibCompressed(const Bytes& data) {
  uLongf size = compressBound(data.size());
  Bytes out(size);
  compress2(out.data(), &size, data.data(), data.size(), 6);
  out.resize(size);
  return out;
}

void BM_Base64Encode(benchmark::State& state) {
  const Bytes& data = RandomInput();
  const auto lineLength = static_cast<unsigned int>(state.range(0));
  std::vector<char> out(qz::Base64Encoder::GetOutputLength(kInputSize, lineLength));
  for (auto _ : state) {
    benchmark::DoNotOptimize(qz::Base64Encoder::Encode(data.data(), kInputSize, out.data(),
                                                       static_cast<unsigned int>(out.size()), lineLength));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kInputSize);
}
BENCHMARK(BM_Base64Encode)->Arg(0)->Arg(76)->Unit(benchmark::kMillisecond);

void BM_Base64Decode(benchmark::State& state) {
  const auto lineLength = static_cast<unsigned int>(state.range(0));
  const std::string text = qz::Base64Encoder::Encode(RandomInput().data(), kInputSize, lineLength);
  Bytes out(qz::Base64Decoder::GetOutputLength(static_cast<unsigned int>(text.size())));
  for (auto _ : state) {
    benchmark::DoNotOptimize(qz::Base64Decoder::Decode(text.c_str(), out.data(), static_cast<unsigned int>(out.size())));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kInputSize);
}
BENCHMARK(BM_Base64Decode)->Arg(0)->Arg(76)->Unit(benchmark::kMillisecond);

// Output space per call: the whole bound, or the given chunk.
unsigned int ChunkSize(const benchmark::State& state, unsigned int whole) {
  return state.range(0) == 0 ? whole : static_cast<unsigned int>(state.range(0));
}

void BM_CompressStream(benchmark::State& state) {
  const Bytes& data = TextInput();
  Bytes out(compressBound(kInputSize));
  const unsigned int chunk = ChunkSize(state, static_cast<unsigned int>(out.size()));
  size_t total = 0;
  for (auto _ : state) {
    qz::Compressor compressor;
    unsigned int offset = 0, consumed = 0, produced = 0;
    total = 0;
    while (offset < kInputSize) {
      compressor.Write(data.data() + offset, kInputSize - offset, consumed, out.data(), chunk, produced);
      offset += consumed;
      total += produced;
    }
    while (!compressor.Flush(out.data(), chunk, produced)) total += produced;
    total += produced;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kInputSize);
  state.counters["ratio"] = double(kInputSize) / double(total);
}
BENCHMARK(BM_CompressStream)->Arg(0)->Arg(1024)->Unit(benchmark::kMillisecond);

// The same with deflate called directly.
void BM_CompressZlib(benchmark::State& state) {
  const Bytes& data = TextInput();
  Bytes out(compressBound(kInputSize));
  const unsigned int chunk = ChunkSize(state, static_cast<unsigned int>(out.size()));
  for (auto _ : state) {
    z_stream stream{};
    deflateInit(&stream, 6);
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = kInputSize;
    while (stream.avail_in != 0) {
      stream.next_out = out.data();
      stream.avail_out = chunk;
      deflate(&stream, Z_NO_FLUSH);
    }
    do {
      stream.next_out = out.data();
      stream.avail_out = chunk;
    } while (deflate(&stream, Z_FINISH) == Z_OK);
    deflateEnd(&stream);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kInputSize);
}
BENCHMARK(BM_CompressZlib)->Arg(0)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_Compress2(benchmark::State& state) {
  const Bytes& data = TextInput();
  Bytes out(compressBound(kInputSize));
  for (auto _ : state) {
    uLongf size = out.size();
    benchmark::DoNotOptimize(compress2(out.data(), &size, data.data(), kInputSize, 6));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kInputSize);
}
BENCHMARK(BM_Compress2)->Unit(benchmark::kMillisecond);

void BM_DecompressStream(benchmark::State& state) {
  const Bytes stream = ZlibCompressed(TextInput());
  Bytes out(kInputSize);
  const unsigned int chunk = ChunkSize(state, kInputSize);
  for (auto _ : state) {
    qz::Decompressor decompressor;
    unsigned int offset = 0, consumed = 0, produced = 0;
    bool done = false;
    while (!done) {
      done = decompressor.Write(stream.data() + offset, static_cast<unsigned int>(stream.size()) - offset, consumed,
                                out.data(), chunk, produced);
      offset += consumed;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kInputSize);
}
BENCHMARK(BM_DecompressStream)->Arg(0)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_DecompressZlib(benchmark::State& state) {
  const Bytes compressed = ZlibCompressed(TextInput());
  Bytes out(kInputSize);
  const unsigned int chunk = ChunkSize(state, kInputSize);
  for (auto _ : state) {
    z_stream stream{};
    inflateInit(&stream);
    stream.next_in = const_cast<Bytef*>(compressed.data());
    stream.avail_in = static_cast<uInt>(compressed.size());
    int result = Z_OK;
    while (result == Z_OK) {
      stream.next_out = out.data();
      stream.avail_out = chunk;
      result = inflate(&stream, Z_NO_FLUSH);
    }
    inflateEnd(&stream);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kInputSize);
}
BENCHMARK(BM_DecompressZlib)->Arg(0)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_Uncompress(benchmark::State& state) {
  const Bytes compressed = ZlibCompressed(TextInput());
  Bytes out(kInputSize);
  for (auto _ : state) {
    uLongf size = out.size();
    benchmark::DoNotOptimize(uncompress(out.data(), &size, compressed.data(), compressed.size()));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kInputSize);
}
BENCHMARK(BM_Uncompress)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
