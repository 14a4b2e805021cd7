#include "device/AMoblieDeviceModule.h"

#include <cstdio>
#include <optional>

#include "device/AMobileDevice.h"
#include "platform/Environment.h"
#include "platform/LibraryFile.h"
#include "platform/Registry.h"
#include "platform/TextCodec.h"

std::atomic<TAMobileDeviceModule*> DeviceModule{nullptr};

namespace {

void RunAtOnce(TNotificationTask task) { task(); }

// How notifications reach the manager's thread. A manager's destruction bumps
// the epoch, so tasks that were still on their way for it are dropped rather
// than handed to whichever manager exists when they run.
struct NotificationRouting {
  std::atomic<TNotificationDispatcher> dispatcher{RunAtOnce};
  std::atomic<std::uint64_t> epoch{0};
};

NotificationRouting& Routing() {
  static NotificationRouting routing;
  return routing;
}

// Runs on the device library's thread: copy the record's two fields and hand
// the rest to the manager's thread.
void AMD_CDECL DeviceNotificationCallback(p_am_device_notification_callback_info Info) {
  if (Info == nullptr || DeviceModule.load() == nullptr) return;
  const am_device_notification_callback_info copy = *Info;
  const std::uint64_t epoch = Routing().epoch.load();
  Routing().dispatcher.load()([copy, epoch] {
    TAMobileDeviceModule* manager = DeviceModule.load();
    if (manager != nullptr && Routing().epoch.load() == epoch) manager->HandleNotification(copy);
  });
}

}  // namespace

void SetNotificationDispatcher(TNotificationDispatcher dispatcher) {
  Routing().dispatcher.store(dispatcher ? dispatcher : RunAtOnce);
}

std::string DeviceKey(const am_device& device) {
  char key[17];
  std::snprintf(key, sizeof key, "%08X%08X", static_cast<unsigned>(device.device_id),
                static_cast<unsigned>(device.product_id));
  return key;
}

TAMobileDeviceModule::TAMobileDeviceModule() { DeviceFuncs = new TAMoblieDeviceFuncModule(); }

TAMobileDeviceModule::~TAMobileDeviceModule() {
  if (p_AMDeviceNotification != nullptr) {
    DeviceFuncs->lpf_AMDeviceNotificationUnsubscribe(p_AMDeviceNotification);
    p_AMDeviceNotification = nullptr;
  }
  Routing().epoch.fetch_add(1);
  for (auto& entry : FDeviceList) entry.second.reset();
  FDeviceList.clear();
  FDeviceIndex.clear();
  delete DeviceFuncs;
  DeviceFuncs = nullptr;
}

template <typename Entry>
void TAMobileDeviceModule::ResolveEntry(platform::ModuleHandle& Module, const std::u16string& Path,
                                        Entry& entry, const std::u16string& Name) {
  if (Module == 0) return;
  entry = reinterpret_cast<Entry>(platform::FindEntry(Module, platform::Utf16ToAnsi(Name)));
  if (entry == nullptr) {
    platform::FreeLibraryModule(Module);
    Module = 0;
    FLoadProblem = {Path, platform::Utf16ToUtf8(Name), TLoadFailure::MissingEntry, {}};
  }
}

template <typename Entry>
void TAMobileDeviceModule::ResolveOptionalEntry(platform::ModuleHandle Module, Entry& entry,
                                                const std::u16string& Name) {
  if (Module == 0) return;
  entry = reinterpret_cast<Entry>(platform::FindEntry(Module, platform::Utf16ToAnsi(Name)));
}

namespace {

// Why the library at `path` did not load. A sound library that the loader
// still refused lacks a library it needs; for the device library that is
// CoreFoundation, looked for at `coreFoundationPath`.
TLoadProblem ExplainedFailure(const std::u16string& path,
                              const std::u16string& coreFoundationPath) {
  switch (platform::InspectLibraryFile(path)) {
    case platform::TLibraryFile::Missing:
      return {path, {}, TLoadFailure::FileMissing, {}};
    case platform::TLibraryFile::NotALibrary:
      return {path, {}, TLoadFailure::NotALibrary, {}};
    case platform::TLibraryFile::OtherArchitecture:
      return {path, {}, TLoadFailure::OtherArchitecture, {}};
    case platform::TLibraryFile::Native:
      break;
  }
  const bool noCoreFoundation =
      !coreFoundationPath.empty() &&
      platform::InspectLibraryFile(coreFoundationPath) == platform::TLibraryFile::Missing;
  return {path, {}, TLoadFailure::DependencyMissing, noCoreFoundation ? coreFoundationPath : u""};
}

// Where Apple's installer says it put the device library, ending in a separator.
std::u16string RegisteredInstallFolder() {
  std::u16string folder = platform::GetMachineSettingText(
      u"SOFTWARE\\Apple Inc.\\Apple Mobile Device Support", u"InstallDir");
  if (!folder.empty() && folder.back() != MobileDeviceSupportSubPath.back()) {
    folder += MobileDeviceSupportSubPath.back();
  }
  return folder;
}

// The first of `folders` that holds `file`; the first folder when none does.
std::u16string FolderHolding(const std::vector<std::u16string>& folders,
                             const std::u16string& file) {
  for (const std::u16string& folder : folders)
    if (platform::InspectLibraryFile(folder + file) != platform::TLibraryFile::Missing)
      return folder;
  return folders.front();
}

}  // namespace

platform::ModuleHandle TAMobileDeviceModule::LoadModule(const std::u16string& Path) {
  const platform::ModuleHandle module = platform::LoadLibraryAt(Path);
  if (module == 0 && FLoadProblem.LibraryPath.empty()) FLoadProblem = ExplainedFailure(Path, {});
  return module;
}

// Newer installs name the library MobileDevice; installs that moved it leave
// its folder in the registry. A failure names the first library found that
// would not load, or else the first place looked at.
platform::ModuleHandle TAMobileDeviceModule::LoadMobileDeviceModule(
    const std::vector<std::u16string>& Folders, const std::u16string& CoreFoundationPath) {
  std::optional<TLoadProblem> found;
  for (const std::u16string& folder : Folders) {
    for (const std::u16string_view name : {u"iTunesMobileDevice", u"MobileDevice"}) {
      const std::u16string path = folder + platform::LibraryFileName(name);
      if (const platform::ModuleHandle module = platform::LoadLibraryAt(path)) {
        FMobileDevicePath = path;
        return module;
      }
      if (found) continue;
      TLoadProblem failure = ExplainedFailure(path, CoreFoundationPath);
      if (failure.Failure != TLoadFailure::FileMissing) found = std::move(failure);
    }
  }
  FLoadProblem =
      found ? std::move(*found)
            : TLoadProblem{Folders.front() + platform::LibraryFileName(u"iTunesMobileDevice"),
                           {},
                           TLoadFailure::FileMissing,
                           {}};
  return 0;
}

bool TAMobileDeviceModule::InitialModule() {
  FLastErrCode = 0xFFFFFFFF;
  FLoadProblem = {};
  FMobileDevicePath.clear();
  const std::u16string root = platform::GetEnvironmentText(u"CommonProgramFiles");
  std::vector<std::u16string> mobileDeviceFolders{root +
                                                  std::u16string(MobileDeviceSupportSubPath)};
  std::vector<std::u16string> coreFoundationFolders{root +
                                                    std::u16string(ApplicationSupportSubPath)};
  // An install that the registry names may hold both libraries in its one folder.
  if (std::u16string registered = RegisteredInstallFolder(); !registered.empty()) {
    mobileDeviceFolders.push_back(registered);
    coreFoundationFolders.push_back(std::move(registered));
  }
  const std::u16string coreFoundationName = platform::LibraryFileName(u"CoreFoundation");
  const std::u16string coreFoundationFolder =
      FolderHolding(coreFoundationFolders, coreFoundationName);
  const std::u16string coreFoundationPath = coreFoundationFolder + coreFoundationName;
  // Apple's device library needs CoreFoundation, which the loader finds only there.
  platform::SetLibrarySearchFolder(coreFoundationFolder);

  hiTunesMobileDeviceModule = LoadMobileDeviceModule(mobileDeviceFolders, coreFoundationPath);
  if (hiTunesMobileDeviceModule == 0) return false;
  const std::u16string mobileDevicePath = FMobileDevicePath;
#define AMD_RESOLVE_MD(library, name) \
  if constexpr (#library[0] == 'M')   \
    ResolveEntry(hiTunesMobileDeviceModule, mobileDevicePath, DeviceFuncs->lpf_##name, u"" #name);
  AMD_FOR_EACH_ENTRY(AMD_RESOLVE_MD)
#undef AMD_RESOLVE_MD
#define AMD_RESOLVE_OPTIONAL_MD(library, name) \
  if constexpr (#library[0] == 'M')            \
    ResolveOptionalEntry(hiTunesMobileDeviceModule, DeviceFuncs->lpf_##name, u"" #name);
  AMD_FOR_EACH_OPTIONAL_ENTRY(AMD_RESOLVE_OPTIONAL_MD)
#undef AMD_RESOLVE_OPTIONAL_MD

  hCoreFoundationModule = LoadModule(coreFoundationPath);
  if (hCoreFoundationModule == 0) return false;
#define AMD_RESOLVE_CF(library, name) \
  if constexpr (#library[0] == 'C')   \
    ResolveEntry(hCoreFoundationModule, coreFoundationPath, DeviceFuncs->lpf_##name, u"" #name);
  AMD_FOR_EACH_ENTRY(AMD_RESOLVE_CF)
#undef AMD_RESOLVE_CF
#define AMD_RESOLVE_OPTIONAL_CF(library, name) \
  if constexpr (#library[0] == 'C')            \
    ResolveOptionalEntry(hCoreFoundationModule, DeviceFuncs->lpf_##name, u"" #name);
  AMD_FOR_EACH_OPTIONAL_ENTRY(AMD_RESOLVE_OPTIONAL_CF)
#undef AMD_RESOLVE_OPTIONAL_CF
  return FLoadProblem.LibraryPath.empty();
}

bool TAMobileDeviceModule::Subscribe() {
  if (hiTunesMobileDeviceModule == 0 || hCoreFoundationModule == 0 ||
      DeviceFuncs->lpf_AMDeviceNotificationSubscribe == nullptr)
    return false;
  FLastErrCode = DeviceFuncs->lpf_AMDeviceNotificationSubscribe(DeviceNotificationCallback, 0, 0, 0,
                                                                &p_AMDeviceNotification);
  if (FLastErrCode != 0) p_AMDeviceNotification = nullptr;
  return FLastErrCode == 0;
}

TAMoblieDevice* TAMobileDeviceModule::GetDevice(int Value) const {
  if (Value < 0 || Value > Count() - 1) return nullptr;
  return FDeviceList[static_cast<std::size_t>(Value)].second.get();
}

void TAMobileDeviceModule::HandleNotification(const am_device_notification_callback_info& Info) {
  switch (Info.msg) {
    case ADNCI_MSG_CONNECTED:
      DeviceAttached(Info.dev);
      break;
    case ADNCI_MSG_DISCONNECTED:
      DeviceDetached(Info.dev);
      break;
    case ADNCI_MSG_UNKNOWN:
      DeviceReleased(Info.dev);
      break;
    default:
      break;
  }
}

TAMoblieDevice* TAMobileDeviceModule::FindDevice(p_am_device Device) const {
  if (Device == nullptr) return nullptr;
  const auto found = FDeviceIndex.find(DeviceKey(*Device));
  return found == FDeviceIndex.end() ? nullptr : FDeviceList[found->second].second.get();
}

void TAMobileDeviceModule::DeviceAttached(p_am_device Device) {
  if (Device == nullptr) return;
  TAMoblieDevice* device = FindDevice(Device);
  if (device != nullptr) {
    device->SetDevice(Device);
    device->SetReConnect(true);
  } else {
    std::string key = DeviceKey(*Device);
    FDeviceIndex.emplace(key, FDeviceList.size());
    FDeviceList.emplace_back(std::move(key), std::make_unique<TAMoblieDevice>(Device));
    device = FDeviceList.back().second.get();
  }
  if (FOnDeciveConnect) FOnDeciveConnect(this, device);
}

void TAMobileDeviceModule::DeviceDetached(p_am_device Device) {
  TAMoblieDevice* device = FindDevice(Device);
  if (device == nullptr) return;
  device->DisConnect();
  if (FOnDeviceDisconnect) FOnDeviceDisconnect(this, device);
}

void TAMobileDeviceModule::DeviceReleased(p_am_device Device) {
  if (TAMoblieDevice* device = FindDevice(Device)) device->DisConnect();
}
