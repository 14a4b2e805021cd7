#include "tests/device/ManagerTestSupport.h"

using DeviceModuleTest = ManagerTest;

TEST_F(DeviceModuleTest, ReturningDeviceIsOneEntryWithNewRecordAndReConnect) {
  CreateManager();
  am_device first = MakeDeviceRecord(26, 4779);
  am_device again = MakeDeviceRecord(26, 4779);  // the library's new record
  Notify(first, ADNCI_MSG_CONNECTED);
  Notify(first, ADNCI_MSG_DISCONNECTED);
  Notify(again, ADNCI_MSG_CONNECTED);

  ASSERT_EQ(manager->Count(), 1);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, "connect");
  EXPECT_EQ(events[0].record, &first);
  EXPECT_FALSE(events[0].reconnect);
  EXPECT_EQ(events[1].kind, "disconnect");
  EXPECT_EQ(events[2].kind, "connect");
  EXPECT_EQ(events[2].device, events[0].device);
  EXPECT_EQ(events[2].record, &again);
  EXPECT_TRUE(events[2].reconnect);
}

TEST_F(DeviceModuleTest, EachDetachFindsItsOwnDevice) {
  CreateManager();
  am_device a = MakeDeviceRecord(1, 10), b = MakeDeviceRecord(2, 10);
  Notify(a, ADNCI_MSG_CONNECTED);
  Notify(b, ADNCI_MSG_CONNECTED);
  Notify(b, ADNCI_MSG_DISCONNECTED);
  Notify(a, ADNCI_MSG_DISCONNECTED);

  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[2].device, manager->GetDevice(1));
  EXPECT_EQ(events[3].device, manager->GetDevice(0));
  EXPECT_EQ(manager->Count(), 2);
}

TEST_F(DeviceModuleTest, UnknownDevicesAndOtherKindsChangeNothing) {
  CreateManager();
  am_device known = MakeDeviceRecord(1, 1), stranger = MakeDeviceRecord(9, 9);
  Notify(known, ADNCI_MSG_CONNECTED);
  events.clear();
  fake->ClearCalls();

  Notify(stranger, ADNCI_MSG_DISCONNECTED);
  Notify(stranger, ADNCI_MSG_UNKNOWN);
  Notify(known, 0);
  Notify(known, 4);
  Notify(stranger, 0);

  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(fake->CallNames().empty());
  EXPECT_EQ(manager->Count(), 1);
}

TEST_F(DeviceModuleTest, KindThreeDisconnectsWithoutEvent) {
  CreateManager();
  am_device device = MakeDeviceRecord(3, 3);
  Notify(device, ADNCI_MSG_CONNECTED);
  ASSERT_TRUE(manager->GetDevice(0)->Connect());
  fake->ClearCalls();
  events.clear();

  Notify(device, ADNCI_MSG_UNKNOWN);

  EXPECT_TRUE(events.empty());
  EXPECT_EQ(fake->CallNames(),
            (std::vector<std::string>{"AMDeviceStopSession", "AMDeviceDisconnect"}));
  EXPECT_FALSE(manager->GetDevice(0)->Connected());
}

TEST_F(DeviceModuleTest, GetDeviceOutsideTheListGivesNone) {
  CreateManager();
  am_device a = MakeDeviceRecord(1, 1), b = MakeDeviceRecord(2, 2);
  EXPECT_EQ(manager->GetDevice(0), nullptr);
  Notify(a, ADNCI_MSG_CONNECTED);
  Notify(b, ADNCI_MSG_CONNECTED);
  Notify(a, ADNCI_MSG_DISCONNECTED);
  EXPECT_EQ(manager->Count(), 2);
  EXPECT_EQ(manager->GetDevice(-1), nullptr);
  EXPECT_EQ(manager->GetDevice(manager->Count()), nullptr);
  EXPECT_EQ(manager->Item(1)->Device(), &b);
}

TEST_F(DeviceModuleTest, EventsThatAreNotSetAreSkipped) {
  MakeBareManager();
  fake = std::make_unique<FakeDeviceLibrary>();
  am_device device = MakeDeviceRecord(5, 5);
  Notify(device, ADNCI_MSG_CONNECTED);
  Notify(device, ADNCI_MSG_DISCONNECTED);
  EXPECT_EQ(manager->Count(), 1);
}

TEST_F(DeviceModuleTest, DestructorFreesEverythingWithoutCallingTheLibrary) {
  CreateManager();
  am_device device = MakeDeviceRecord(7, 7);
  Notify(device, ADNCI_MSG_CONNECTED);
  ASSERT_TRUE(manager->GetDevice(0)->Connect());  // connected, yet not disconnected on teardown
  fake->ClearCalls();

  DestroyManager();

  EXPECT_TRUE(fake->CallNames().empty());
  EXPECT_EQ(DeviceFuncs, nullptr);
}
