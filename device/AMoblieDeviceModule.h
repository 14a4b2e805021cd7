// The device manager: loads the device library, subscribes to its device
// notifications and keeps one TAMoblieDevice per device seen.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "device/AMoblieDeviceFuncModule.h"
#include "device/AMoblieDeviceModuleDef.h"
#include "platform/DynamicLibrary.h"

class TAMoblieDevice;
class TAMobileDeviceModule;

using TDeviceConnectEvent =
    std::function<void(TAMobileDeviceModule* Sender, TAMoblieDevice* Device)>;

// A notification copied off the library's thread, to be run where the
// dispatcher decides.
using TNotificationTask = std::function<void()>;
using TNotificationDispatcher = void (*)(TNotificationTask task);

// Installs the dispatcher that carries notification tasks to the thread that
// owns the manager; nullptr restores the default, which runs them at once.
// The dispatcher is called on the library's thread; the tasks it is given
// must run on the manager's thread, and may run after the manager is gone.
void SetNotificationDispatcher(TNotificationDispatcher dispatcher);

// "0000001A000012AB" for device_id 26 and product_id 4779.
std::string DeviceKey(const am_device& device);

// Why a library of the last InitialModule did not serve.
enum class TLoadFailure : std::uint8_t {
  None,
  FileMissing,        // nothing at LibraryPath (the first place looked at)
  NotALibrary,        // LibraryPath holds no library of this system's format
  OtherArchitecture,  // LibraryPath is built for another processor (a 32-bit DLL)
  DependencyMissing,  // LibraryPath is sound, but a library it needs is not to be found
  MissingEntry        // LibraryPath loaded, but lacks MissingEntry
};

// What kept the last InitialModule from loading the library whole.
struct TLoadProblem {
  std::u16string LibraryPath;  // the library that failed to load or lacks an entry
  std::string MissingEntry;    // the entry it lacks; empty when it didn't load at all
  TLoadFailure Failure = TLoadFailure::None;
  // For DependencyMissing: where CoreFoundation was looked for, when it is not
  // there; empty when it is, and the missing library is another one.
  std::u16string DependencyPath;
};

// Threads and lifetimes: a manager is made, used and destroyed on one thread,
// the UI thread; the library's notifications reach it there only through the
// dispatcher. It owns every TAMoblieDevice it hands out (also those of devices
// that left) and the entry table DeviceFuncs: nothing it hands out may outlive
// it. Destroying it unsubscribes and deletes the table (DeviceFuncs is null).
// One manager at a time: a second one would take over the first one's table.
class TAMobileDeviceModule {
 public:
  TAMobileDeviceModule();
  virtual ~TAMobileDeviceModule();
  TAMobileDeviceModule(const TAMobileDeviceModule&) = delete;
  TAMobileDeviceModule& operator=(const TAMobileDeviceModule&) = delete;

  // True when both libraries loaded with every required entry; otherwise
  // LoadProblem says why not.
  bool InitialModule();
  bool Subscribe();

  int Count() const { return static_cast<int>(FDeviceList.size()); }
  TAMoblieDevice* GetDevice(int Value) const;
  TAMoblieDevice* Item(int Value) const { return GetDevice(Value); }

  const TDeviceConnectEvent& OnDeviceConnect() const { return FOnDeciveConnect; }
  void SetOnDeviceConnect(TDeviceConnectEvent handler) { FOnDeciveConnect = std::move(handler); }
  const TDeviceConnectEvent& OnDeviceDisconnect() const { return FOnDeviceDisconnect; }
  void SetOnDeviceDisconnect(TDeviceConnectEvent handler) {
    FOnDeviceDisconnect = std::move(handler);
  }

  std::uint32_t LastErrCode() const { return FLastErrCode; }
  // Empty LibraryPath when nothing went wrong.
  const TLoadProblem& LoadProblem() const { return FLoadProblem; }
  // The device library the last InitialModule loaded, by its full path; empty
  // when none loaded.
  const std::u16string& MobileDevicePath() const { return FMobileDevicePath; }

  // Called by the notification task on the manager's own thread.
  void HandleNotification(const am_device_notification_callback_info& Info);

 private:
  void DeviceAttached(p_am_device Device);
  void DeviceDetached(p_am_device Device);
  void DeviceReleased(p_am_device Device);
  TAMoblieDevice* FindDevice(p_am_device Device) const;
  template <typename Entry>
  void ResolveEntry(platform::ModuleHandle& Module, const std::u16string& Path, Entry& entry,
                    const std::u16string& Name);
  // An optional entry: a library without it stays loaded, the entry empty.
  template <typename Entry>
  static void ResolveOptionalEntry(platform::ModuleHandle Module, Entry& entry,
                                   const std::u16string& Name);
  platform::ModuleHandle LoadModule(const std::u16string& Path);
  platform::ModuleHandle LoadMobileDeviceModule(const std::vector<std::u16string>& Folders,
                                                const std::u16string& CoreFoundationPath);

  std::uint32_t FLastErrCode = 0;
  TLoadProblem FLoadProblem;
  std::u16string FMobileDevicePath;
  TDeviceConnectEvent FOnDeciveConnect;
  TDeviceConnectEvent FOnDeviceDisconnect;
  platform::ModuleHandle hiTunesMobileDeviceModule = 0;
  platform::ModuleHandle hCoreFoundationModule = 0;
  p_am_device_notification p_AMDeviceNotification = nullptr;
  // Devices in the order of their first attach, with an index by key.
  std::vector<std::pair<std::string, std::unique_ptr<TAMoblieDevice>>> FDeviceList;
  std::unordered_map<std::string, std::size_t> FDeviceIndex;
};

// The single live manager, or none. Set and cleared by the window only; read
// by notification tasks, hence atomic.
extern std::atomic<TAMobileDeviceModule*> DeviceModule;
