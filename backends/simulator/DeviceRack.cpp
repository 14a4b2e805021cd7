#include "backends/simulator/DeviceRack.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "backends/simulator/DeviceFolder.h"

namespace simulator {
namespace {

// The process's own environment, which the program may have changed since it
// started; on Windows wide, as the C library's copy is neither.
std::filesystem::path RackFromEnvironment() {
#if defined(_WIN32)
  constexpr const wchar_t* kName = L"AFCDESK_SIM_RACK";
  std::wstring value(::GetEnvironmentVariableW(kName, nullptr, 0), L'\0');
  if (value.empty()) return {};
  value.resize(::GetEnvironmentVariableW(kName, value.data(), static_cast<DWORD>(value.size())));
  return value;
#else
  const char* value = std::getenv("AFCDESK_SIM_RACK");
  return value != nullptr ? std::filesystem::path(value) : std::filesystem::path();
#endif
}

}  // namespace

std::vector<PluggedDevice> ScanRack(const std::filesystem::path& rack) {
  std::error_code error;
  std::vector<std::filesystem::path> folders;
  for (std::filesystem::directory_iterator it(rack, error), end; !error && it != end;
       it.increment(error)) {
    // The watcher thread must not throw: an unreadable folder is no device.
    std::error_code unreadable;
    if (std::filesystem::exists(it->path() / kPluggedMarker, unreadable)) {
      folders.push_back(it->path());
    }
  }
  std::sort(folders.begin(), folders.end());
  std::vector<PluggedDevice> plugged;
  std::set<std::string, std::less<>> seen;
  for (std::filesystem::path& folder : folders) {
    std::string udid = UdidOf(folder, ReadIdentity(folder));
    if (seen.insert(udid).second) plugged.push_back({std::move(udid), std::move(folder)});
  }
  return plugged;
}

std::filesystem::path RackFolder(const std::filesystem::path& libraryFile) {
  if (std::filesystem::path fromEnvironment = RackFromEnvironment(); !fromEnvironment.empty()) {
    return fromEnvironment;
  }
  return libraryFile.parent_path().parent_path().parent_path() / "rack";
}

}  // namespace simulator
