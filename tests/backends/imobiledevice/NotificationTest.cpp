// Device notifications from usbmuxd's events, through the backend's entries.
#include <gtest/gtest.h>

#include "tests/backends/imobiledevice/BackendEntries.h"
#include "tests/backends/imobiledevice/EmulatedPhone.h"

namespace {

// Where a second subscription records, to tell its deliveries apart.
NotificationLog& Witnessed() {
  static NotificationLog log;
  return log;
}

void AMD_CDECL Witness(p_am_device_notification_callback_info info) {
  Witnessed().Add({info->dev, info->msg});
}

// A subscription that ends itself from inside its first delivery.
p_am_device_notification gSelfEnding = nullptr;

void AMD_CDECL EndOnFirstDelivery(p_am_device_notification_callback_info info) {
  RecordNotification(info);
  Backend().lpf_AMDeviceNotificationUnsubscribe(gSelfEnding);
}

Notification Take(NotificationLog& log, const EmulatedPhone& phone, std::uint32_t msg) {
  const auto notification = log.Next(phone.ProductId());
  if (!notification) {
    ADD_FAILURE() << "no notification for " << phone.Udid();
    return {};
  }
  EXPECT_EQ(notification->msg, msg);
  return *notification;
}

}  // namespace

TEST(Notifications, PlugUnplugAndReplugKeepOneRecordPerDevice) {
  ScopedSubscription subscription;
  ASSERT_EQ(subscription.Status(), 0u);
  EmulatedPhone phone({.plugged = false});

  phone.Plug();
  const Notification attached = Take(Notifications(), phone, ADNCI_MSG_CONNECTED);
  ASSERT_NE(attached.device, nullptr);
  const std::uint32_t deviceId = attached.device->device_id;
  EXPECT_EQ(attached.device->product_id, phone.ProductId());

  phone.Unplug();
  EXPECT_EQ(Take(Notifications(), phone, ADNCI_MSG_DISCONNECTED).device, attached.device);

  phone.Plug();
  const Notification again = Take(Notifications(), phone, ADNCI_MSG_CONNECTED);
  EXPECT_EQ(again.device, attached.device);
  EXPECT_EQ(again.device->device_id, deviceId);
}

TEST(Notifications, DevicesPresentAtSubscribeAreAnnounced) {
  EmulatedPhone phone;
  ScopedSubscription subscription;
  EXPECT_EQ(Take(Notifications(), phone, ADNCI_MSG_CONNECTED).device->product_id,
            phone.ProductId());
}

TEST(Notifications, EachDeviceHasARecordOfItsOwn) {
  ScopedSubscription subscription;
  EmulatedPhone first, second;
  const p_am_device a = Take(Notifications(), first, ADNCI_MSG_CONNECTED).device;
  const p_am_device b = Take(Notifications(), second, ADNCI_MSG_CONNECTED).device;
  EXPECT_NE(a, b);
  EXPECT_NE(a->device_id, b->device_id);

  second.Unplug();
  EXPECT_EQ(Take(Notifications(), second, ADNCI_MSG_DISCONNECTED).device, b);
  first.Unplug();
  EXPECT_EQ(Take(Notifications(), first, ADNCI_MSG_DISCONNECTED).device, a);
}

TEST(Notifications, NoneArrivesAfterUnsubscribeReturns) {
  // The witness keeps libusbmuxd delivering; whatever it sees, an active
  // subscription would have been handed first.
  ScopedSubscription witness(Witness);
  ScopedSubscription subscription;
  EmulatedPhone phone;
  Take(Notifications(), phone, ADNCI_MSG_CONNECTED);
  Take(Witnessed(), phone, ADNCI_MSG_CONNECTED);

  subscription.End();
  phone.Unplug();
  phone.Plug();
  Take(Witnessed(), phone, ADNCI_MSG_DISCONNECTED);
  Take(Witnessed(), phone, ADNCI_MSG_CONNECTED);
  EXPECT_FALSE(Notifications().HasPending(phone.ProductId()));
}

TEST(Notifications, UnsubscribingInsideTheCallbackEndsDeliveryWithoutHanging) {
  ScopedSubscription witness(Witness);
  EmulatedPhone phone({.plugged = false});
  ASSERT_EQ(Backend().lpf_AMDeviceNotificationSubscribe(EndOnFirstDelivery, 0, 0, 0, &gSelfEnding),
            0u);
  phone.Plug();
  Take(Notifications(), phone, ADNCI_MSG_CONNECTED);
  Take(Witnessed(), phone, ADNCI_MSG_CONNECTED);

  phone.Unplug();
  Take(Witnessed(), phone, ADNCI_MSG_DISCONNECTED);
  EXPECT_FALSE(Notifications().HasPending(phone.ProductId()));
}

TEST(Notifications, BadSubscriptionCallsAreRefused) {
  p_am_device_notification notification = nullptr;
  EXPECT_NE(Backend().lpf_AMDeviceNotificationSubscribe(nullptr, 0, 0, 0, &notification), 0u);
  EXPECT_NE(Backend().lpf_AMDeviceNotificationSubscribe(RecordNotification, 0, 0, 0, nullptr), 0u);
  EXPECT_NE(Backend().lpf_AMDeviceNotificationUnsubscribe(nullptr), 0u);
  EXPECT_NE(Backend().lpf_AMDeviceNotificationUnsubscribe(
                reinterpret_cast<p_am_device_notification>(&notification)),
            0u);
}
