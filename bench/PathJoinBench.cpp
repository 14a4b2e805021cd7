// Device path joining: run for every listed entry and every resolved path.
#include <benchmark/benchmark.h>

#include <string>

#include "device/AMobileDevice.h"

namespace {

void BM_FillPath(benchmark::State& state, const std::string& base, const std::string& path) {
  for (auto _ : state) benchmark::DoNotOptimize(TAMoblieDevice::FillPath(base, path));
}

// A listed entry joined to its folder, as every listing does per name.
BENCHMARK_CAPTURE(BM_FillPath, entry_of_folder, std::string("/DCIM/100APPLE"),
                  std::string("IMG_0001.JPG"));
BENCHMARK_CAPTURE(BM_FillPath, relative_from_root, std::string(),
                  std::string("Downloads/文件.txt"));
BENCHMARK_CAPTURE(BM_FillPath, absolute_with_dots, std::string("/a/b"),
                  std::string("/x/./y/../z//w/file name_1.bin"));
BENCHMARK_CAPTURE(BM_FillPath, deep_folder, std::string("/var/mobile/Media/DCIM/100APPLE/sub/dir"),
                  std::string("../../photos/2024/01/IMG_0001.HEIC"));

}  // namespace
