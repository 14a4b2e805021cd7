/*
 * Runs one emulator for the whole test process and lets each test add phones to it, backed by
 * temporary folders on the host. Before the tests, main's environment starts the emulator and sets
 * the variables that lead clients to it. A phone then takes a fresh number, from which its product
 * id and UDID follow, registers, and is paired and plugged as its options say. Its files are plain
 * host files, so tests can prepare and check content without going through the code under test.
 */
#include "tests/backends/imobiledevice/EmulatedPhone.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace {

std::unique_ptr<emu::Emulator>& EmulatorSlot() {
  static std::unique_ptr<emu::Emulator> emulator;
  return emulator;
}

// Starts the emulator and points libusbmuxd and the application's loader at
// it and at the built backend, while the process still has one thread.
class EmulatorEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Port 0 lets the system pick a free one, so the address is known only once the emulator
    // exists. The final 1 in setenv replaces any value inherited from the shell.
    EmulatorSlot() = std::make_unique<emu::Emulator>("127.0.0.1:0");
    setenv("USBMUXD_SOCKET_ADDRESS", EmulatorSlot()->Address().c_str(), 1);
    setenv("CommonProgramFiles", AFCDESK_IMD_COMMON_DIR, 1);
  }
  // SharedEmulator dereferences an empty slot after this, so every phone must be gone by then.
  void TearDown() override { EmulatorSlot().reset(); }
};

std::atomic<std::uint32_t> phonesMade{0};

std::filesystem::path NewFolder() {
  // Not const: mkdtemp replaces the six X's in place and creates the folder.
  std::string pattern = (std::filesystem::temp_directory_path() / "afcdesk-phone-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// Beside the phone's root, so that the phone does not list it.
std::filesystem::path FaultsFileOf(const std::filesystem::path& root) {
  return root.string() + ".faults";
}

// Also beside the root: the folder whose apps/ holds the phone's apps.
std::filesystem::path DeviceFolderOf(const std::filesystem::path& root) {
  return root.string() + ".folder";
}

// Thirty-two zeros and eight hex digits make 40 characters, plus the terminator: 0x1201 gives a
// UDID ending in 00001201.
std::string UdidFor(std::uint32_t number) {
  char udid[41];
  std::snprintf(udid, sizeof udid, "00000000000000000000000000000000%08x", number);
  return udid;
}

emu::EmulatedDevice& AddPhone(const std::filesystem::path& root, std::uint32_t productId,
                              const std::string& udid, const PhoneOptions& options) {
  emu::DeviceProfile profile = emu::TypicalProfile(udid, options.name, root);
  profile.productId = productId;
  profile.jailbroken = options.jailbroken;
  if (options.faultKnobs) profile.faults = FaultsFileOf(root);
  profile.folder = DeviceFolderOf(root);
  return SharedEmulator().AddDevice(std::move(profile));
}

}  // namespace

emu::Emulator& SharedEmulator() { return *EmulatorSlot(); }

// Each initialiser uses the ones before it, and members are initialised in the order the class
// declares them, so that order must stay root, product id, UDID, device. Pairing precedes
// plugging, so a paired phone is already known when it appears.
EmulatedPhone::EmulatedPhone(const PhoneOptions& options)
    : root_(NewFolder()),
      productId_(0x1200 + ++phonesMade),
      udid_(UdidFor(productId_)),
      device_(AddPhone(root_, productId_, udid_, options)) {
  if (options.paired) SharedEmulator().Pair(udid_);
  if (options.plugged) Plug();
}

// Unplugs before removing the files the phone serves. Errors go to `ignored`, since an exception
// leaving a destructor would end the process.
EmulatedPhone::~EmulatedPhone() {
  Unplug();
  SharedEmulator().DeletePairRecord(udid_);
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
  std::filesystem::remove(FaultsFileOf(root_), ignored);
  std::filesystem::remove_all(DeviceFolderOf(root_), ignored);
}

std::filesystem::path EmulatedPhone::AddApp(const std::string& bundleId,
                                            std::string_view manifest) const {
  const std::filesystem::path app = DeviceFolderOf(root_) / "apps" / bundleId;
  std::filesystem::create_directories(app / "container" / "Documents");
  std::ofstream(app / "app.txt", std::ios::binary) << manifest;
  return app / "container";
}

std::filesystem::path EmulatedPhone::HostPath(std::string_view devicePath) const {
  // relative_path drops a leading slash; otherwise joining "/DCIM" would discard root_ and name
  // the host's own /DCIM.
  return root_ / std::filesystem::path(devicePath).relative_path();
}

void EmulatedPhone::AddFolder(std::string_view devicePath) const {
  std::filesystem::create_directories(HostPath(devicePath));
}

void EmulatedPhone::AddFile(std::string_view devicePath, std::string_view content) const {
  std::ofstream(HostPath(devicePath), std::ios::binary).write(content.data(), content.size());
}

// Takes effect only for phones made with faultKnobs, as the profile names no faults file
// otherwise.
void EmulatedPhone::SetFaults(std::string_view knobs) const {
  std::ofstream(FaultsFileOf(root_), std::ios::binary).write(knobs.data(), knobs.size());
}

bool EmulatedPhone::Has(std::string_view devicePath) const {
  // symlink_status does not follow links, so a dangling link counts as present.
  return std::filesystem::exists(std::filesystem::symlink_status(HostPath(devicePath)));
}

std::string EmulatedPhone::ContentOf(std::string_view devicePath) const {
  std::ifstream file(HostPath(devicePath), std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A xorshift generator: the same size and seed give the same bytes, so a test can rebuild what it
// expects, and lost or shifted blocks show up. The state must not be 0, which would yield only
// zeros; small seeds stay far from that.
std::string PatternBytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  std::uint32_t state = 2463534242u + seed;
  for (char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<char>(state);
  }
  return bytes;
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // gtest owns the environment it is handed.
  ::testing::AddGlobalTestEnvironment(new EmulatorEnvironment);
  return RUN_ALL_TESTS();
}
