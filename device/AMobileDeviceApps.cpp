// Apps' documents of TAMoblieDevice: the apps that share files, and house
// arrest on one app's container.
#include <string>
#include <utility>
#include <vector>

#include "device/AMobileDevice.h"
#include "device/AMoblieDeviceFuncModule.h"

namespace {

// A CoreFoundation object this code made or was handed, released when it goes.
class TCFObject {
 public:
  explicit TCFObject(const void* object) : FObject(object) {}
  ~TCFObject() {
    if (FObject != nullptr) DeviceFuncs->lpf_CFRelease(FObject);
  }
  TCFObject(const TCFObject&) = delete;
  TCFObject& operator=(const TCFObject&) = delete;

  const void* Get() const { return FObject; }

 private:
  const void* FObject;
};

TCFObject MakeString(const char* text) {
  return TCFObject(
      DeviceFuncs->lpf_CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8));
}

}  // namespace

bool TAMoblieDevice::CanBrowseApps() { return DeviceFuncs->HasAppEntries(); }

template <typename Call>
bool TAMoblieDevice::InSession(Call call) {
  FLastErrCode = DeviceFuncs->lpf_AMDeviceStartSession(FDevice);
  if (FLastErrCode != 0) return false;
  const afc_status status = call();
  DeviceFuncs->lpf_AMDeviceStopSession(FDevice);
  FLastErrCode = status;
  return status == 0;
}

bool TAMoblieDevice::IsDictionary(const void* object) {
  return object != nullptr &&
         DeviceFuncs->lpf_CFGetTypeID(object) == DeviceFuncs->lpf_CFDictionaryGetTypeID();
}

std::string TAMoblieDevice::StringValue(const void* dictionary, const char* key) {
  const TCFObject name = MakeString(key);
  const void* value =
      DeviceFuncs->lpf_CFDictionaryGetValue(static_cast<CFDictionaryRef>(dictionary), name.Get());
  return value == nullptr
             ? std::string()
             : StringThroughAccessors(static_cast<CFStringRef>(value)).value_or(std::string());
}

bool TAMoblieDevice::BooleanValue(const void* dictionary, const char* key) {
  const TCFObject name = MakeString(key);
  const void* value =
      DeviceFuncs->lpf_CFDictionaryGetValue(static_cast<CFDictionaryRef>(dictionary), name.Get());
  return value != nullptr &&
         DeviceFuncs->lpf_CFGetTypeID(value) == DeviceFuncs->lpf_CFBooleanGetTypeID() &&
         DeviceFuncs->lpf_CFBooleanGetValue(static_cast<CFBooleanRef>(value)) != 0;
}

bool TAMoblieDevice::GetSharedApps(std::vector<TSharedApp>& Apps) {
  Apps.clear();
  if (!CanBrowseApps() || !FIsConnect) return false;
  CFDictionaryRef answer = nullptr;
  const bool looked = InSession(
      [&] { return DeviceFuncs->lpf_AMDeviceLookupApplications(FDevice, nullptr, &answer); });
  const TCFObject all(answer);
  if (!looked || !IsDictionary(all.Get())) return false;

  const auto* apps = static_cast<CFDictionaryRef>(all.Get());
  const CFIndex count = DeviceFuncs->lpf_CFDictionaryGetCount(apps);
  if (count <= 0) return true;
  std::vector<const void*> keys(static_cast<std::size_t>(count));
  std::vector<const void*> infos(keys.size());
  DeviceFuncs->lpf_CFDictionaryGetKeysAndValues(apps, keys.data(), infos.data());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!IsDictionary(infos[i]) || !BooleanValue(infos[i], "UIFileSharingEnabled")) continue;
    TSharedApp app;
    app.BundleId =
        StringThroughAccessors(static_cast<CFStringRef>(keys[i])).value_or(std::string());
    if (app.BundleId.empty()) app.BundleId = StringValue(infos[i], "CFBundleIdentifier");
    if (app.BundleId.empty()) continue;
    app.DisplayName = StringValue(infos[i], "CFBundleDisplayName");
    if (app.DisplayName.empty()) app.DisplayName = StringValue(infos[i], "CFBundleName");
    if (app.DisplayName.empty()) app.DisplayName = app.BundleId;
    Apps.push_back(std::move(app));
  }
  return true;
}

std::unique_ptr<TAMoblieDevice> TAMoblieDevice::OpenAppDocuments(const std::string& BundleId) {
  if (!CanBrowseApps() || !FIsConnect) return nullptr;
  // A bundle id cut short at a zero byte would name another app.
  if (BundleId.empty() || BundleId.find('\0') != std::string::npos) {
    FLastErrCode = AMD_STATUS_APP_NOT_FOUND;
    return nullptr;
  }
  const TCFObject identifier = MakeString(BundleId.c_str());
  p_afc_connection service = nullptr;
  if (!InSession([&] {
        return DeviceFuncs->lpf_AMDeviceStartHouseArrestService(
            FDevice, static_cast<CFStringRef>(identifier.Get()), nullptr, &service, nullptr);
      }))
    return nullptr;
  p_afc_connection connection = nullptr;
  FLastErrCode = DeviceFuncs->lpf_AFCConnectionOpen(service, 0, &connection);
  if (FLastErrCode != 0) return nullptr;

  auto documents = std::make_unique<TAMoblieDevice>(FDevice);
  documents->FDeviceDetailInfo = FDeviceDetailInfo;
  documents->FJailBreakedStatus = FJailBreakedStatus;
  documents->FAFCHandle = service;
  documents->FAFConnection = connection;
  documents->FIsConnect = true;
  documents->FOwnsAfcConnection = true;
  return documents;
}
