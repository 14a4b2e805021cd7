// The rack: a folder of device folders, scanned for the plugged ones.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace simulator {

struct PluggedDevice {
  std::string udid;
  std::filesystem::path folder;
};

// Plugged devices in folder-name order; of two folders claiming one UDID the
// first wins. A missing rack holds no device.
std::vector<PluggedDevice> ScanRack(const std::filesystem::path& rack);

// AFCDESK_SIM_RACK when set, otherwise "rack" two levels above `libraryFile`
// (beside the "Apple" folder of the simulator tree).
std::filesystem::path RackFolder(const std::filesystem::path& libraryFile);

}  // namespace simulator
