// Device notifications from usbmuxd's events, through the backend's entries.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "tests/backends/imobiledevice/BackendEntries.h"
#include "tests/backends/imobiledevice/EmulatedPhone.h"
#include "tests/support/TemporaryFolder.h"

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

namespace {

// A socket bound to an address; listening only when asked.
class BoundSocket {
 public:
  BoundSocket(int family, const sockaddr* address, socklen_t length, bool listening)
      : fd_(socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (fd_ < 0 || bind(fd_, address, length) != 0 || (listening && listen(fd_, 4) != 0))
      throw std::system_error(errno, std::generic_category(), "usbmuxd stand-in");
  }
  ~BoundSocket() { close(fd_); }
  BoundSocket(const BoundSocket&) = delete;
  BoundSocket& operator=(const BoundSocket&) = delete;

  int Fd() const { return fd_; }

 private:
  int fd_;
};

std::unique_ptr<BoundSocket> UnixSocket(const std::filesystem::path& file, bool listening) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, file.c_str(), sizeof address.sun_path - 1);
  return std::make_unique<BoundSocket>(AF_UNIX, reinterpret_cast<const sockaddr*>(&address),
                                       sizeof address, listening);
}

// Root passes every permission check: tests that need a refusal check as nobody,
// on this thread only (the file system identity is per thread).
class FileAccessAsNobody {
 public:
  FileAccessAsNobody() : root_(geteuid() == 0) {
    if (root_) setfsuid(65534);
  }
  ~FileAccessAsNobody() {
    if (root_) setfsuid(0);
  }
  FileAccessAsNobody(const FileAccessAsNobody&) = delete;
  FileAccessAsNobody& operator=(const FileAccessAsNobody&) = delete;

 private:
  bool root_;
};

// A usbmuxd that cannot be used is reported at once, each way with its own
// status, instead of a subscription that waits in silence.
class UnusableUsbmuxd : public ::testing::Test {
 protected:
  ~UnusableUsbmuxd() override { setenv("USBMUXD_SOCKET_ADDRESS", emulator_.c_str(), 1); }

  afc_status SubscribeAt(const std::string& address) {
    setenv("USBMUXD_SOCKET_ADDRESS", address.c_str(), 1);
    ScopedSubscription subscription;
    return subscription.Status();
  }

  const std::string emulator_ = std::getenv("USBMUXD_SOCKET_ADDRESS");
  TemporaryFolder folder_;
};

}  // namespace

TEST_F(UnusableUsbmuxd, StaleSocketFileIsUnreachable) {
  const auto file = folder_.Path() / "usbmuxd";
  UnixSocket(file, false);  // the file stays, nobody listens: a daemon that died
  EXPECT_EQ(SubscribeAt("UNIX:" + file.string()), AMD_STATUS_USBMUXD_UNREACHABLE);
}

TEST_F(UnusableUsbmuxd, ClosedPortIsUnreachable) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const BoundSocket reserved(AF_INET, reinterpret_cast<const sockaddr*>(&address), sizeof address,
                             false);
  socklen_t length = sizeof address;
  getsockname(reserved.Fd(), reinterpret_cast<sockaddr*>(&address), &length);
  EXPECT_EQ(SubscribeAt("127.0.0.1:" + std::to_string(ntohs(address.sin_port))),
            AMD_STATUS_USBMUXD_UNREACHABLE);
}

TEST_F(UnusableUsbmuxd, SocketThatRefusesTheUserLacksRights) {
  const auto file = folder_.Path() / "usbmuxd";
  const auto daemon = UnixSocket(file, true);
  std::filesystem::permissions(file, std::filesystem::perms::none);
  const FileAccessAsNobody nobody;
  EXPECT_EQ(SubscribeAt("UNIX:" + file.string()), AMD_STATUS_USBMUXD_NO_RIGHTS);
}
