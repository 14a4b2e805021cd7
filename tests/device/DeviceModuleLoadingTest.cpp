// The manager against real shared libraries laid out for CommonProgramFiles;
// once loaded, their entries forward to the fake so calls can be asserted.
#include "tests/device/ManagerTestSupport.h"

namespace {

using DeviceModuleLoadingTest = LoadedManagerTest;

int ResolvedEntries() {
  int resolved = 0;
#define COUNT_RESOLVED(library, name) resolved += DeviceFuncs->lpf_##name != nullptr;
  AMD_FOR_EACH_ENTRY(COUNT_RESOLVED)
#undef COUNT_RESOLVED
  return resolved;
}

}  // namespace

TEST_F(DeviceModuleLoadingTest, CompleteLibrariesLoadSubscribeAndDeliverNotifications) {
  UseLayout("complete");
  ASSERT_TRUE(manager->InitialModule());
  EXPECT_EQ(ResolvedEntries(), 33);
  EXPECT_EQ(manager->LastErrCode(), 0xFFFFFFFFu);

  ASSERT_TRUE(manager->Subscribe());
  EXPECT_EQ(manager->LastErrCode(), 0u);
  EXPECT_EQ(fake->CallTexts(),
            (std::vector<std::string>{"AMDeviceNotificationSubscribe(ptr, 0, 0, 0, ptr)"}));

  am_device device = MakeDeviceRecord(26, 4779);
  am_device_notification_callback_info info{&device, ADNCI_MSG_CONNECTED};
  ASSERT_NE(callback, nullptr);
  callback(&info);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].record, &device);
}

TEST_F(DeviceModuleLoadingTest, DestructorUnsubscribesFirstAndNeverDisconnects) {
  UseLayout("complete");
  ASSERT_TRUE(manager->InitialModule());
  ASSERT_TRUE(manager->Subscribe());
  am_device device = MakeDeviceRecord(1, 2);
  am_device_notification_callback_info info{&device, ADNCI_MSG_CONNECTED};
  callback(&info);
  ASSERT_TRUE(manager->GetDevice(0)->Connect());
  // A notification arriving while the subscription ends still finds the device.
  fake->AMDeviceNotificationUnsubscribe = [&](p_am_device_notification) {
    am_device_notification_callback_info detach{&device, ADNCI_MSG_DISCONNECTED};
    callback(&detach);
    return 0u;
  };
  fake->ClearCalls();

  DestroyManager();

  EXPECT_EQ(fake->CallTexts(),
            (std::vector<std::string>{"AMDeviceNotificationUnsubscribe(subscription)",
                                      "AMDeviceStopSession(ptr)", "AMDeviceDisconnect(ptr)"}));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].kind, "disconnect");
  EXPECT_EQ(DeviceFuncs, nullptr);
  // The manager is gone: the library's later notifications change nothing.
  callback(&info);
  EXPECT_EQ(events.size(), 2u);
}

TEST_F(DeviceModuleLoadingTest, LibraryMissingAnEntryIsReleasedAndSubscribeCallsNothing) {
  UseLayout("missing_entry");
  EXPECT_TRUE(manager->InitialModule());
  EXPECT_NE(DeviceFuncs->lpf_AMDeviceStartService, nullptr);  // resolved before the gap
  EXPECT_EQ(DeviceFuncs->lpf_AMDeviceCopyValue, nullptr);
  EXPECT_EQ(DeviceFuncs->lpf_AFCConnectionOpen, nullptr);  // never looked up afterwards
  EXPECT_NE(DeviceFuncs->lpf_CFStringCreateWithCString, nullptr);

  EXPECT_FALSE(manager->Subscribe());
  EXPECT_TRUE(fake->CallNames().empty());
  EXPECT_EQ(manager->LastErrCode(), 0xFFFFFFFFu);
}

TEST_F(DeviceModuleLoadingTest, MissingMobileDeviceFolderLoadsNothing) {
  UseLayout("no_folder");
  EXPECT_FALSE(manager->InitialModule());
  EXPECT_EQ(ResolvedEntries(), 0);  // CoreFoundation is not even tried
  EXPECT_FALSE(manager->Subscribe());
  EXPECT_TRUE(fake->CallNames().empty());
  EXPECT_EQ(manager->LastErrCode(), 0xFFFFFFFFu);
}

TEST_F(DeviceModuleLoadingTest, MissingCoreFoundationKeepsTheMobileDeviceEntries) {
  UseLayout("no_cf");
  EXPECT_FALSE(manager->InitialModule());
  EXPECT_EQ(ResolvedEntries(), 30);
  EXPECT_FALSE(manager->Subscribe());
  EXPECT_TRUE(fake->CallNames().empty());
}

TEST_F(DeviceModuleLoadingTest, UnsetVariableLooksUnderTheRoot) {
  UseLayout("complete");
  UnsetEnvironment("CommonProgramFiles");
  EXPECT_FALSE(manager->InitialModule());  // "/Apple/Mobile Device Support/" does not exist here
}

TEST_F(DeviceModuleLoadingTest, RefusedSubscriptionKeepsTheLibraryStatus) {
  UseLayout("complete");
  subscribeStatus = 0xE8000063;
  ASSERT_TRUE(manager->InitialModule());
  EXPECT_FALSE(manager->Subscribe());
  EXPECT_EQ(manager->LastErrCode(), 0xE8000063u);
  fake->ClearCalls();
  DestroyManager();
  EXPECT_TRUE(fake->CallNames().empty());  // nothing to unsubscribe
}
