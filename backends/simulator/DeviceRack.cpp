#include "backends/simulator/DeviceRack.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <system_error>

#include "backends/simulator/DeviceFolder.h"

namespace simulator {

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
  if (const char* fromEnvironment = std::getenv("AFCDESK_SIM_RACK");
      fromEnvironment != nullptr && *fromEnvironment != '\0') {
    return std::filesystem::path(fromEnvironment);
  }
  return libraryFile.parent_path().parent_path().parent_path() / "rack";
}

}  // namespace simulator
