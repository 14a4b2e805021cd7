// What the opaque handles of the device library are inside the simulator.
// The C declarations leave these structs incomplete; they are completed here.
#pragma once

#include <cstddef>
#include <cstdint>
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
// service (AMDeviceStartService) and the AFC connection opened over it. They
// live until the library is unloaded, so a stale handle still leads here.
struct afc_connection {
  enum class Kind { kService, kAfc };

  afc_connection(Kind kind, simulator::SimulatedDevice& device, std::uint64_t generation,
                 std::filesystem::path root = {})
      : kind(kind), device(device), generation(generation), root(std::move(root)) {}

  const Kind kind;
  simulator::SimulatedDevice& device;
  // The attachment of the device it was made in; it dies when that ends.
  const std::uint64_t generation;
  // A house-arrest service's app container; empty for the device's root.
  const std::filesystem::path root;
  // AFC connections only; null once closed or once the device has left.
  // Guarded by the device's lock.
  std::shared_ptr<folderfs::FolderFileSystem> fileSystem;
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
