#include "tests/ui/TestRack.h"

#include <fstream>
#include <iterator>

TTestRack::TTestRack(std::filesystem::path folder) : FFolder(std::move(folder)) {
  std::filesystem::create_directories(FFolder);
}

std::filesystem::path TTestRack::DeviceFolder(std::string_view device) const {
  return FFolder / std::string(device);
}

std::filesystem::path TTestRack::Root(std::string_view device) const {
  return DeviceFolder(device) / "root";
}

void TTestRack::AddDevice(std::string_view device, std::string_view name, bool jailbroken) {
  const std::filesystem::path folder = DeviceFolder(device);
  std::filesystem::create_directories(folder / "root");
  const std::string udid = "udid-" + std::string(device);
  WriteWholeFile(
      folder / "identity.txt",
      "DeviceName=" + std::string(name) +
          "\nDeviceClass=iPhone\nProductType=iPhone12,1\nProductVersion=15.1\n"
          "SerialNumber=SER" +
          std::string(device) +
          "\nActivationState=Activated\nBasebandVersion=3.01\nBuildVersion=19B74\n"
          "FirmwareVersion=iBoot-7429\nInternationalMobileEquipmentIdentity=35000\n"
          "IntegratedCircuitCardIdentity=8986\nInternationalMobileSubscriberIdentity=460\n"
          "ModelNumber=MWLT2\nPhoneNumber=+86 10 1234\nUniqueDeviceID=" +
          udid + "\n");
  WriteWholeFile(folder / "flags.txt",
                 std::string("paired=1\npairing_valid=1\nafc2=") + (jailbroken ? "1" : "0") + "\n");
  Plug(device);
}

void TTestRack::AddApp(std::string_view device, std::string_view bundleId, std::string_view name,
                       bool shares) const {
  std::filesystem::create_directories(AppDocuments(device, bundleId));
  std::string manifest = "UIFileSharingEnabled=" + std::string(shares ? "1" : "0") + "\n";
  if (!name.empty()) manifest += "CFBundleDisplayName=" + std::string(name) + "\n";
  WriteWholeFile(DeviceFolder(device) / "apps" / std::string(bundleId) / "app.txt", manifest);
}

void TTestRack::RemoveApp(std::string_view device, std::string_view bundleId) const {
  std::filesystem::remove_all(DeviceFolder(device) / "apps" / std::string(bundleId));
}

std::filesystem::path TTestRack::AppDocuments(std::string_view device,
                                              std::string_view bundleId) const {
  return DeviceFolder(device) / "apps" / std::string(bundleId) / "container" / "Documents";
}

void TTestRack::Plug(std::string_view device) const {
  WriteWholeFile(DeviceFolder(device) / "plugged", "");
}

void TTestRack::Unplug(std::string_view device) const {
  std::filesystem::remove(DeviceFolder(device) / "plugged");
}

void TTestRack::SetFlags(std::string_view device, std::string_view flags) const {
  WriteWholeFile(DeviceFolder(device) / "flags.txt", flags);
}

void TTestRack::SetFaults(std::string_view device, std::string_view knobs) const {
  WriteWholeFile(DeviceFolder(device) / "faults.txt", knobs);
}

void TTestRack::WriteFile(std::string_view device, std::string_view relative,
                          std::string_view content) const {
  const std::filesystem::path file = Root(device) / std::string(relative);
  std::filesystem::create_directories(file.parent_path());
  WriteWholeFile(file, content);
}

std::string ReadWholeFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteWholeFile(const std::filesystem::path& file, std::string_view content) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}
