// A device of the simulator library, reached the way the application reaches
// it: the manager loads the library through CommonProgramFiles, a rack in a
// temporary folder holds one plugged device, the connect event hands over the
// device object and it is connected. Its file system is a host folder that
// `tree` lays out and inspects.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "device/AMobileDevice.h"
#include "device/AMoblieDeviceModule.h"
#include "engine/devices/ManagerInDeviceModule.h"
#include "tests/support/TemporaryFolder.h"

// The device's root folder on the host, addressed by device paths.
class SimulatorDeviceTree {
 public:
  explicit SimulatorDeviceTree(std::filesystem::path root);

  // Paths are absolute device paths; parents must exist. A link's target is
  // stored as given: the simulator resolves it inside the root.
  void AddFolder(const std::string& path) const;
  void AddFile(const std::string& path, std::string_view content = {}) const;
  void AddLink(const std::string& path, const std::string& target) const;

  // Whether anything, a dangling link included, bears `path`.
  bool Has(const std::string& path) const;
  // The bytes of the regular file at `path`; empty for anything else.
  std::string ContentOf(const std::string& path) const;

 private:
  std::filesystem::path HostPath(const std::string& path) const;

  const std::filesystem::path FRoot;
};

// Sets an environment variable for the object's lifetime, then restores it.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* FName;
  std::optional<std::string> FPrevious;
};

// A rack with one plugged device in a temporary folder, named by
// AFCDESK_SIM_RACK while it lives.
class SimulatorRack {
 public:
  SimulatorRack();

  std::filesystem::path DeviceRoot() const;

 private:
  TemporaryFolder FFolder;
  ScopedEnvironment FRackVariable;
};

// Hands the device of a connect event, raised on the library's thread, to
// the thread that waits for it.
class ConnectEventWaiter {
 public:
  void Arrived(TAMoblieDevice* device);
  // The device of the first connect event; null when none came in time.
  TAMoblieDevice* Wait();

 private:
  std::mutex FMutex;
  std::condition_variable FArrived;
  TAMoblieDevice* FDevice = nullptr;
};

class SimulatorDevice {
 public:
  SimulatorDevice();

  // The device's folder of the rack (backends/simulator/DeviceFolder.h).
  std::filesystem::path Folder() const { return FRack.DeviceRoot().parent_path(); }

 private:
  // Loads, subscribes, waits for the device and connects it; throws when a
  // step fails, so the test stops in its fixture.
  TAMoblieDevice& ConnectPluggedDevice();

  SimulatorRack FRack;
  ScopedEnvironment FLibraryFolder;
  // Outlives the manager, whose destruction may still raise events.
  ConnectEventWaiter FConnectEvent;
  ManagerInDeviceModule FModule;

 public:
  TAMoblieDevice& device;
  SimulatorDeviceTree tree;
};
