// The emulator's apps services, the installation proxy and house arrest: any
// bytes from a client end in answers or a closed connection, never in a crash
// or a hang, over a rack folder with apps that share documents and apps that
// don't.
#include <fstream>

#include "backends/imobiledevice/emulator/AppServices.h"
#include "fuzz/EmulatorReaderFuzz.h"

namespace {

// A rack device folder with one app of each kind house arrest tells apart.
struct AppsBed {
  AppsBed()
      : folder(std::filesystem::temp_directory_path() /
               ("afcdesk-fuzz-apps-" + std::to_string(::getpid()))),
        device(ProfileOf(folder)) {
    std::signal(SIGPIPE, SIG_IGN);
  }
  ~AppsBed() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  AppsBed(const AppsBed&) = delete;
  AppsBed& operator=(const AppsBed&) = delete;

  static emu::DeviceProfile ProfileOf(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder / "root");
    AddApp(folder, "com.example.notes", "CFBundleDisplayName=备忘录\nUIFileSharingEnabled=1\n");
    AddApp(folder, "com.example.camera", "CFBundleName=Camera\nUIFileSharingEnabled=0\n");
    AddApp(folder, "com.example.bare", "");
    std::filesystem::create_directories(folder / "apps" / "com.example.gone");
    emu::DeviceProfile profile = emu::TypicalProfile("00008030-FUZZAPPS", "Fuzz", folder / "root");
    profile.folder = folder;
    return profile;
  }

  static void AddApp(const std::filesystem::path& folder, const std::string& bundleId,
                     const std::string& manifest) {
    const std::filesystem::path app = folder / "apps" / bundleId;
    std::filesystem::create_directories(app / "container" / "Documents");
    std::ofstream(app / "app.txt", std::ios::binary) << manifest;
  }

  const std::filesystem::path folder;
  const emu::EmulatedDevice device;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const AppsBed bed;
  fuzz::Serve({data, size},
              [&](emu::Channel& channel) { emu::ServeInstallationProxy(channel, bed.device); });
  fuzz::Serve({data, size}, [&](emu::Channel& channel) {
    const std::filesystem::path container = emu::VendContainer(channel, bed.device);
    // Only a container of the rack's apps is ever vended.
    if (!container.empty() && container.parent_path().parent_path() != bed.folder / "apps")
      std::abort();
  });
  return 0;
}
