// The backend as the application reaches it: the two built libraries loaded
// from their CommonProgramFiles layout, the 33 entries resolved by name.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "device/AMoblieDeviceFuncModule.h"

using namespace std::chrono_literals;

// Loaded on first use, for the rest of the program.
const TAMoblieDeviceFuncModule& Backend();

// A string object made by the backend's CFStringCreateWithCString.
CFStringRef Text(const std::string& text);
// The text of a value object, read in place as the application reads it.
std::string TextOf(CFStringRef value);

struct Notification {
  p_am_device device;
  std::uint32_t msg;
};

// Notifications as a callback received them, taken by the product_id of
// their record (each test phone has its own).
class NotificationLog {
 public:
  void Add(const Notification& notification);

  // The next notification about `productId` not taken yet, waiting up to
  // `timeout` for it.
  std::optional<Notification> Next(std::uint32_t productId,
                                   std::chrono::milliseconds timeout = 10s);
  // Whether one about `productId` has arrived and not been taken.
  bool HasPending(std::uint32_t productId);

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Notification> pending_;
};

// What RecordNotification received.
NotificationLog& Notifications();
void AMD_CDECL RecordNotification(p_am_device_notification_callback_info info);

class EmulatedPhone;

// The record of `phone` from its next notification, which must be its
// attachment.
p_am_device AttachedRecord(const EmulatedPhone& phone);

// Runs the connect sequence on `record` up to an AFC connection over
// "com.apple.afc"; null (with a test failure) when a step fails.
p_afc_connection ConnectAfc(p_am_device record);

// A subscription, ended when it goes.
class ScopedSubscription {
 public:
  explicit ScopedSubscription(am_device_notification_callback callback = RecordNotification);
  ~ScopedSubscription() { End(); }
  ScopedSubscription(const ScopedSubscription&) = delete;
  ScopedSubscription& operator=(const ScopedSubscription&) = delete;

  afc_status Status() const { return status_; }
  void End();

 private:
  p_am_device_notification notification_ = nullptr;
  afc_status status_ = 0;
};
