// Times one download, upload or listing through the device layer against
// the device library under a CommonProgramFiles tree, and prints
//   seconds=<wall time> rss_growth_kib=<peak resident growth> count=<bytes or names>
// Only the operation itself is timed; loading, subscribing and connecting are not.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench/AttachedDevice.h"
#include "bench/PeakMemory.h"
#include "bench/WindowTransfers.h"

namespace {

constexpr std::chrono::seconds AttachPatience{20};

const char* const Usage =
    "usage: transfer_bench COMMON_DIR download DEVICE_PATH LOCAL_PATH\n"
    "       transfer_bench COMMON_DIR upload LOCAL_PATH DEVICE_PATH\n"
    "       transfer_bench COMMON_DIR list DEVICE_FOLDER\n";

// The operation named on the command line; it returns what it counted.
using TOperation = std::function<std::int64_t(TAMoblieDevice&)>;

// Bytes copied, once the progress steps are seen to add up to them.
std::int64_t CheckedBytes(const TTransferCount& count) {
  if (count.progress != static_cast<std::uint64_t>(count.copied))
    throw std::runtime_error("progress steps add up to " + std::to_string(count.progress) + " of " +
                             std::to_string(count.copied) + " bytes");
  return count.copied;
}

TOperation ParseOperation(const std::vector<std::string>& args) {
  if (args.size() == 3 && args[0] == "download")
    return [from = args[1], to = args[2]](TAMoblieDevice& device) {
      return CheckedBytes(DownloadFile(device, from, to));
    };
  if (args.size() == 3 && args[0] == "upload")
    return [from = args[1], to = args[2]](TAMoblieDevice& device) {
      return CheckedBytes(UploadFile(device, from, to));
    };
  if (args.size() == 2 && args[0] == "list")
    return [folder = args[1]](TAMoblieDevice& device) { return ListFolder(device, folder); };
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + std::min(argc, 2), argv + argc);
  const TOperation operation = ParseOperation(args);
  if (argc < 2 || !operation) {
    std::fputs(Usage, stderr);
    return 2;
  }
  try {
    const TAttachedDevice attached(argv[1], AttachPatience);
    const TPeakMemoryGrowth memory;
    const auto start = std::chrono::steady_clock::now();
    const std::int64_t count = operation(attached.Device());
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("seconds=%.6f rss_growth_kib=%lld count=%lld\n", elapsed.count(),
                static_cast<long long>(memory.GrowthKiB()), static_cast<long long>(count));
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "transfer_bench: %s\n", error.what());
    return 1;
  }
}
