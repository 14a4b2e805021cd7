// What the opaque handles of the device library are inside the simulator.
// The C declarations leave these structs incomplete; they are completed here.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "backends/simulator/FolderFileSystem.h"
#include "device/AMoblieDeviceModuleDef.h"

namespace simulator {
class SimulatedDevice;
}

// Both kinds of connection that are handed out as p_afc_connection: a started
// service (AMDeviceStartService, AMDeviceStartHouseArrestService) and the AFC
// connection opened over it. Handles are numbers of the simulator's connection
// table, so a stale or foreign one finds nothing.
struct afc_connection {
  enum class Kind { kService, kAfc };

  const Kind kind;
  simulator::SimulatedDevice& device;
  // A house-arrest service's app container; empty for the device's root.
  const std::filesystem::path root;
  // AFC connections only.
  const std::shared_ptr<folderfs::FolderFileSystem> fileSystem;
};

// A folder listing, taken whole when the folder is opened.
struct afc_directory {
  std::vector<std::string> names;
  std::size_t next = 0;
};

// Device or file information pairs, taken whole when the list is opened.
struct afc_dictionary {
  folderfs::KeyValueList pairs;
  std::size_t next = 0;
};
