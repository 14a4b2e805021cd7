// A manager whose library calls go to a fake, with its events recorded.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "device/AMobileDevice.h"
#include "device/AMoblieDeviceModule.h"
#include "engine/devices/ManagerInDeviceModule.h"
#include "platform/DynamicLibrary.h"
#include "platform/TextCodec.h"
#include "tests/support/FakeDeviceLibrary.h"
#include "tests/support/TestEnvironment.h"

// Record and reconnect flag are copied while the handler runs, so a test can check them later
// without reading through `device`.
struct RecordedEvent {
  std::string kind;  // "connect" or "disconnect"
  TAMoblieDevice* device;
  p_am_device record;  // the device's record when the event was raised
  bool reconnect;
};

class ManagerTest : public ::testing::Test {
 protected:
  // A manager in DeviceModule with both events recorded; `fake` answers for
  // the library.
  void CreateManager() {
    MakeBareManager();
    fake = std::make_unique<FakeDeviceLibrary>();
    fake->AMDeviceIsPaired = [](p_am_device) { return 1; };  // otherwise Connect stops early
    // The manager made here, also while it raises events in its destruction.
    TAMobileDeviceModule* const self = manager;
    manager->SetOnDeviceConnect([this, self](TAMobileDeviceModule* sender, TAMoblieDevice* device) {
      EXPECT_EQ(sender, self);
      events.push_back({"connect", device, device->Device(), device->ReConnect()});
    });
    manager->SetOnDeviceDisconnect(
        [this, self](TAMobileDeviceModule* sender, TAMoblieDevice* device) {
          EXPECT_EQ(sender, self);
          events.push_back({"disconnect", device, device->Device(), device->ReConnect()});
        });
  }

  // A manager in DeviceModule without events or fake.
  void MakeBareManager() {
    // On a second call the new module is built before the assignment destroys the old one; call
    // DestroyManager first to keep their lifetimes apart.
    owner = std::make_unique<ManagerInDeviceModule>();
    manager = &owner->Manager();
  }

  void DestroyManager() {
    // Harmless when repeated, as happens when a test destroys the manager itself and TearDown
    // follows.
    owner.reset();
    manager = nullptr;
  }

  // Members are destroyed in reverse order, so without this `events` would be gone before `owner`,
  // whose destruction can still raise events that are pushed into it.
  void TearDown() override {
    DestroyManager();
    fake.reset();
  }

  // Calls the manager directly on the current thread, past any subscription. The info is a
  // temporary that lives until HandleNotification returns.
  void Notify(am_device& device, std::uint32_t msg) {
    manager->HandleNotification(am_device_notification_callback_info{&device, msg});
  }

  std::unique_ptr<ManagerInDeviceModule> owner;
  TAMobileDeviceModule* manager = nullptr;
  std::unique_ptr<FakeDeviceLibrary> fake;
  std::vector<RecordedEvent> events;
};

inline const std::string kFixtureRoot = AFCDESK_FIXTURE_ROOT;

using ForwardSetter = void (*)(const TAMoblieDeviceFuncModule*);

// Keeps the fixture libraries of one layout loaded and forwarding to `table`.
class Forwarding {
 public:
  // The libraries receive the address of `table`, so its entries may be filled in later, as
  // UseLayout does, but it has to outlive the forwarding.
  Forwarding(const std::string& layout, const TAMoblieDeviceFuncModule& table) {
    const std::u16string folder = platform::Utf8ToUtf16(kFixtureRoot + "/" + layout);
    const std::u16string mobileDevice(MobileDeviceSupportSubPath);
    for (const std::u16string& library :
         {mobileDevice + platform::LibraryFileName(u"iTunesMobileDevice"),
          mobileDevice + platform::LibraryFileName(u"MobileDevice"),
          std::u16string(ApplicationSupportSubPath) +
              platform::LibraryFileName(u"CoreFoundation")}) {
      const auto module = platform::LoadLibraryAt(folder + library);
      // A layout may lack some of the three libraries; one that does not load is skipped and
      // leaves no handle to free.
      if (module == 0) continue;
      reinterpret_cast<ForwardSetter>(platform::FindEntry(module, "FixtureForwardTo"))(&table);
      FModules.push_back(module);
    }
  }
  ~Forwarding() {
    for (auto module : FModules) platform::FreeLibraryModule(module);
  }

 private:
  std::vector<platform::ModuleHandle> FModules;
};

// Here the manager finds its functions by loading fixture libraries. A call runs from the manager
// through DeviceFuncs into the fixture library, which forwards it to `fakeTable`, where the fake's
// entries answer.
class LoadedManagerTest : public ManagerTest {
 protected:
  // The order matters: `fakeTable` must exist before Forwarding takes its address, and
  // CreateManager makes the `fake` that is installed into it. Tests call InitialModule and
  // Subscribe afterwards.
  void UseLayout(const std::string& layout) {
    SetEnvironment("CommonProgramFiles", kFixtureRoot + "/" + layout);
    fakeTable = std::make_unique<TAMoblieDeviceFuncModule>();
    forwarding = std::make_unique<Forwarding>(layout, *fakeTable);
    CreateManager();
    fake->Install(*fakeTable);
    fake->InstallOptionalEntries(*fakeTable);
    *DeviceFuncs = TAMoblieDeviceFuncModule{};  // only what loading resolves
    fake->AMDeviceNotificationSubscribe = [this](am_device_notification_callback callback,
                                                 std::uint32_t, std::uint32_t, std::uint32_t,
                                                 p_am_device_notification* notification) {
      // Kept so that a test can raise notifications the way the library does, from whichever
      // thread it likes.
      this->callback = callback;
      *notification = reinterpret_cast<p_am_device_notification>(&subscription);
      return subscribeStatus;
    };
    fake->NamePointer(&subscription, "subscription");
  }

  // The manager goes first, while the libraries are still held and the environment still points at
  // the layout.
  void TearDown() override {
    ManagerTest::TearDown();
    forwarding.reset();
    UnsetEnvironment("CommonProgramFiles");
  }

  // Declared before `forwarding` and so destroyed after it, which keeps the table alive as long as
  // libraries forward to it.
  std::unique_ptr<TAMoblieDeviceFuncModule> fakeTable;
  std::unique_ptr<Forwarding> forwarding;
  am_device_notification_callback callback = nullptr;
  int subscription = 0;
  // Read at each subscribe call, so a test can set a failure after UseLayout.
  std::uint32_t subscribeStatus = 0;
};
