#include "bench/PeakMemory.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

// A "Name:   1234 kB" line of /proc/self/status.
std::int64_t StatusKiB(std::string_view name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (!line.starts_with(name) || line.size() <= name.size() || line[name.size()] != ':') continue;
    std::istringstream fields(line.substr(name.size() + 1));
    std::int64_t kib = 0;
    if (fields >> kib) return kib;
  }
  throw std::runtime_error("no " + std::string(name) + " in /proc/self/status");
}

// Writing 5 to clear_refs sets the peak resident size back to the current one.
bool ResetPeak() {
  std::ofstream clearRefs("/proc/self/clear_refs");
  clearRefs << "5";
  clearRefs.flush();
  return static_cast<bool>(clearRefs);
}

}  // namespace

TPeakMemoryGrowth::TPeakMemoryGrowth()
    : FBaselineKiB(ResetPeak() ? StatusKiB("VmRSS") : StatusKiB("VmHWM")) {}

std::int64_t TPeakMemoryGrowth::GrowthKiB() const { return StatusKiB("VmHWM") - FBaselineKiB; }
