// The lossless UTF-8 <-> UTF-16 codec: every listed name and every device
// path passes through it.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/TextCodec.h"

namespace {

const std::string AsciiName = "IMG_0001.JPG";
const std::string ChineseName = "下载/照片 2024_春节/全家福.jpg";
// Bytes that are no valid UTF-8 take the lone-surrogate path both ways.
const std::string InvalidName = "name\xff\xfe\xc3(\xe2\x82 tail";

void BM_Utf8ToUtf16(benchmark::State& state, const std::string& bytes) {
  for (auto _ : state) benchmark::DoNotOptimize(platform::Utf8ToUtf16(bytes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_Utf16ToUtf8(benchmark::State& state, const std::string& bytes) {
  const std::u16string text = platform::Utf8ToUtf16(bytes);
  for (auto _ : state) benchmark::DoNotOptimize(platform::Utf16ToUtf8(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK_CAPTURE(BM_Utf8ToUtf16, ascii, AsciiName);
BENCHMARK_CAPTURE(BM_Utf8ToUtf16, chinese, ChineseName);
BENCHMARK_CAPTURE(BM_Utf8ToUtf16, invalid_bytes, InvalidName);
BENCHMARK_CAPTURE(BM_Utf16ToUtf8, ascii, AsciiName);
BENCHMARK_CAPTURE(BM_Utf16ToUtf8, chinese, ChineseName);
BENCHMARK_CAPTURE(BM_Utf16ToUtf8, invalid_bytes, InvalidName);

}  // namespace
