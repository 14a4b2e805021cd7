#include "tests/support/SimulatorDevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "tests/support/TestEnvironment.h"

namespace {

constexpr auto kConnectDeadline = std::chrono::seconds(20);

void WriteHostFile(const std::filesystem::path& file, std::string_view content) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace

SimulatorDeviceTree::SimulatorDeviceTree(std::filesystem::path root) : FRoot(std::move(root)) {}

std::filesystem::path SimulatorDeviceTree::HostPath(const std::string& path) const {
  return FRoot / std::filesystem::path(path).relative_path();
}

void SimulatorDeviceTree::AddFolder(const std::string& path) const {
  std::error_code error;
  ASSERT_TRUE(std::filesystem::create_directory(HostPath(path), error))
      << path << ": " << error.message();
}

void SimulatorDeviceTree::AddFile(const std::string& path, std::string_view content) const {
  ASSERT_NO_THROW(WriteHostFile(HostPath(path), content)) << path;
}

void SimulatorDeviceTree::AddLink(const std::string& path, const std::string& target) const {
  std::error_code error;
  std::filesystem::create_symlink(target, HostPath(path), error);
  ASSERT_FALSE(error) << path << ": " << error.message();
}

bool SimulatorDeviceTree::Has(const std::string& path) const {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(HostPath(path), error));
}

std::string SimulatorDeviceTree::ContentOf(const std::string& path) const {
  const std::filesystem::path file = HostPath(path);
  std::error_code error;
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, error))) return {};
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ScopedEnvironment::ScopedEnvironment(const char* name, const std::string& value) : FName(name) {
  if (const char* previous = std::getenv(name)) FPrevious = previous;
  SetEnvironment(name, value);
}

ScopedEnvironment::~ScopedEnvironment() {
  if (FPrevious)
    SetEnvironment(FName, *FPrevious);
  else
    UnsetEnvironment(FName);
}

// The folder's name, unique to the run, is also the device's UDID, so no
// device of an earlier rack answers for this one.
SimulatorRack::SimulatorRack() : FRackVariable("AFCDESK_SIM_RACK", FFolder.Path().string()) {
  const std::filesystem::path device = FFolder.Path() / "phone";
  std::filesystem::create_directories(device / "root");
  WriteHostFile(device / "identity.txt", "UniqueDeviceID=" + FFolder.Path().filename().string() +
                                             "\nDeviceName=Simulated iPhone\n");
  WriteHostFile(device / "plugged", "");
}

std::filesystem::path SimulatorRack::DeviceRoot() const {
  return FFolder.Path() / "phone" / "root";
}

void ConnectEventWaiter::Arrived(TAMoblieDevice* device) {
  {
    std::lock_guard lock(FMutex);
    if (FDevice == nullptr) FDevice = device;
  }
  FArrived.notify_all();
}

TAMoblieDevice* ConnectEventWaiter::Wait() {
  std::unique_lock lock(FMutex);
  FArrived.wait_for(lock, kConnectDeadline, [this] { return FDevice != nullptr; });
  return FDevice;
}

SimulatorDevice::SimulatorDevice()
    : FLibraryFolder("CommonProgramFiles", AFCDESK_SIMULATOR_DIR),
      device(ConnectPluggedDevice()),
      tree(FRack.DeviceRoot()) {}

TAMoblieDevice& SimulatorDevice::ConnectPluggedDevice() {
  TAMobileDeviceModule& manager = FModule.Manager();
  manager.SetOnDeviceConnect(
      [this](TAMobileDeviceModule*, TAMoblieDevice* device) { FConnectEvent.Arrived(device); });
  if (!manager.InitialModule()) throw std::runtime_error("the simulator libraries did not load");
  if (!manager.Subscribe()) throw std::runtime_error("the simulator refused the subscription");
  TAMoblieDevice* plugged = FConnectEvent.Wait();
  if (plugged == nullptr) throw std::runtime_error("the plugged device was never announced");
  if (!plugged->Connect()) throw std::runtime_error("the plugged device did not connect");
  return *plugged;
}
