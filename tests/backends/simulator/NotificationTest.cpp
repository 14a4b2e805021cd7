// Devices coming and going: notification kinds, stable records and ids, the
// end of a subscription, and calls on a device that has left.
#include <gtest/gtest.h>

#include "tests/backends/simulator/ConnectedPhone.h"

namespace simtest {
namespace {

class Notifications : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int slot = 0; slot < NotificationRecorder::kSlots; ++slot) {
      NotificationRecorder::InSlot(slot).Reset();
    }
  }
  TestRack rack_;
};

TEST_F(Notifications, PlugUnplugAndReplugKeepTheRecordAndId) {
  DeviceSetup setup = PhoneSetup(UdidOfThisTest(), "Phone", false);
  setup.flags["product_id"] = "4779";
  rack_.AddDevice("phone", setup);
  rack_.Plug("phone");
  Subscription subscription(0);

  am_device* attached = subscription.WaitForKind(ADNCI_MSG_CONNECTED);
  ASSERT_NE(attached, nullptr);
  rack_.Unplug("phone");
  EXPECT_EQ(subscription.WaitForKind(ADNCI_MSG_DISCONNECTED), attached);
  rack_.Plug("phone");
  EXPECT_EQ(subscription.WaitForKind(ADNCI_MSG_CONNECTED, 2), attached);

  const std::vector<Notification> received = subscription.recorder().Received();
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[0].kind, ADNCI_MSG_CONNECTED);
  EXPECT_EQ(received[1].kind, ADNCI_MSG_DISCONNECTED);
  EXPECT_EQ(received[2].kind, ADNCI_MSG_CONNECTED);
  for (const Notification& notification : received) {
    EXPECT_EQ(notification.deviceId, received[0].deviceId);
    EXPECT_EQ(notification.productId, 4779u);
  }
}

TEST_F(Notifications, DevicesPluggedBeforeSubscribingAreAnnouncedWithDistinctIds) {
  rack_.AddDevice("one", PhoneSetup(UdidOfThisTest("-1"), "One", false));
  rack_.AddDevice("two", PhoneSetup(UdidOfThisTest("-2"), "Two", true));
  rack_.AddDevice("idle", PhoneSetup(UdidOfThisTest("-3"), "Idle", true));
  rack_.Plug("one");
  rack_.Plug("two");
  Subscription subscription(0);

  ASSERT_NE(subscription.WaitForKind(ADNCI_MSG_CONNECTED, 2), nullptr);
  const std::vector<Notification> received = subscription.recorder().Received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_NE(received[0].record, received[1].record);
  EXPECT_NE(received[0].deviceId, received[1].deviceId);
}

TEST_F(Notifications, NoCallbackAfterUnsubscribe) {
  rack_.AddDevice("first", PhoneSetup(UdidOfThisTest("-1"), "First", false));
  rack_.AddDevice("second", PhoneSetup(UdidOfThisTest("-2"), "Second", false));
  rack_.Plug("first");
  {
    Subscription ended(0);
    ASSERT_NE(ended.WaitForKind(ADNCI_MSG_CONNECTED), nullptr);
  }
  rack_.Plug("second");
  rack_.Unplug("first");
  // A second subscriber that has seen both changes proves the watcher of the
  // first would have had its chance.
  Subscription witness(1);
  ASSERT_NE(witness.WaitForKind(ADNCI_MSG_CONNECTED), nullptr);
  EXPECT_EQ(NotificationRecorder::InSlot(0).Received().size(), 1u);
}

TEST_F(Notifications, UnsubscribingFromItsOwnCallbackEndsDelivery) {
  rack_.AddDevice("first", PhoneSetup(UdidOfThisTest("-1"), "First", false));
  rack_.AddDevice("second", PhoneSetup(UdidOfThisTest("-2"), "Second", false));
  rack_.Plug("first");
  rack_.Plug("second");
  NotificationRecorder& selfEnding = NotificationRecorder::InSlot(0);
  selfEnding.unsubscribeOnFirst = true;
  Subscription subscription(0);
  ASSERT_NE(subscription.WaitForKind(ADNCI_MSG_CONNECTED), nullptr);

  rack_.Unplug("first");
  Subscription witness(1);
  ASSERT_NE(witness.WaitForKind(ADNCI_MSG_CONNECTED), nullptr);
  EXPECT_EQ(selfEnding.UnsubscribeStatus(), 0u);
  // The second plugged device was due in the same look, but delivery ended.
  EXPECT_EQ(selfEnding.Received().size(), 1u);
}

TEST_F(Notifications, UnknownSubscriptionsAndArgumentsAreRefused) {
  const Entries& md = Simulator();
  p_am_device_notification subscription = nullptr;
  EXPECT_NE(md.AMDeviceNotificationSubscribe(nullptr, 0, 0, 0, &subscription), 0u);
  EXPECT_NE(md.AMDeviceNotificationSubscribe(NotificationRecorder::CallbackOf(0), 0, 0, 0, nullptr),
            0u);
  EXPECT_NE(md.AMDeviceNotificationUnsubscribe(nullptr), 0u);
}

class DepartedPhone : public ConnectedPhone {};

TEST_F(DepartedPhone, CallsOnItsRecordAndConnectionsFailWithoutHarm) {
  const Entries& md = Simulator();
  const Opened opened = OpenFile(afc_, "/kept.txt", AFC_FOPEN_WR);
  ASSERT_EQ(opened.status, 0u);
  p_afc_directory dir = nullptr;
  ASSERT_EQ(md.AFCDirectoryOpen(afc_, "/", &dir), 0u);

  rack_.Unplug(kPhone);
  ASSERT_NE(subscription_->WaitForKind(ADNCI_MSG_DISCONNECTED), nullptr);

  EXPECT_EQ(md.AMDeviceConnect(record_), 1u);
  EXPECT_EQ(md.AMDeviceIsPaired(record_), 0);
  EXPECT_NE(md.AMDeviceValidatePairing(record_), 0u);
  EXPECT_EQ(md.AMDeviceStartSession(record_), 1u);
  EXPECT_NE(md.AMDeviceStopSession(record_), 0u);
  EXPECT_EQ(md.AMDeviceCopyValue(record_, 0, StringObject("DeviceName")), nullptr);
  p_afc_connection service = nullptr;
  EXPECT_NE(md.AMDeviceStartService(record_, StringObject("com.apple.afc"), &service, nullptr), 0u);
  EXPECT_NE(WriteBytes(afc_, opened.ref, "late"), 0u);
  EXPECT_NE(ReadOnce(afc_, opened.ref, 4).status, 0u);
  EXPECT_NE(ListFolder(afc_, "/").status, 0u);
  char* name = nullptr;
  EXPECT_NE(md.AFCDirectoryRead(afc_, dir, &name), 0u);
  EXPECT_EQ(md.AFCDirectoryClose(afc_, dir), 0u);
  EXPECT_NE(CloseFile(afc_, opened.ref), 0u);
  EXPECT_NE(md.AMDeviceDisconnect(record_), 0u);
}

TEST_F(DepartedPhone, ReturningPhoneConnectsAgainOnTheSameRecord) {
  rack_.Unplug(kPhone);
  ASSERT_NE(subscription_->WaitForKind(ADNCI_MSG_DISCONNECTED), nullptr);
  rack_.Plug(kPhone);
  ASSERT_EQ(subscription_->WaitForKind(ADNCI_MSG_CONNECTED, 2), record_);

  EXPECT_NE(ListFolder(afc_, "/").status, 0u);
  const p_afc_connection again = ConnectAfc(record_, "com.apple.afc");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(ListFolder(again, "/").status, 0u);
}

}  // namespace
}  // namespace simtest
