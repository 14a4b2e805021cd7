/*
 * Gives the tests one table of the backend's entries and the steps they share on top of it.
 * Backend() fills the table on first use, and the other helpers call through it.
 * RecordNotification puts what the library reports into a single log for the whole program;
 * AttachedRecord takes a phone's attachment from there, and ConnectAfc turns its record into an
 * AFC connection. A subscription must therefore exist before a test waits for its phone.
 */
#include "tests/backends/imobiledevice/BackendEntries.h"

#include <algorithm>
#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/DynamicLibrary.h"
#include "platform/TextCodec.h"
#include "tests/backends/imobiledevice/EmulatedPhone.h"

namespace {

TAMoblieDeviceFuncModule LoadBackend() {
  const std::string layout = AFCDESK_IMD_COMMON_DIR;
  const auto md = platform::LoadLibraryAt(
      platform::Utf8ToUtf16(layout + "/Apple/Mobile Device Support/iTunesMobileDevice.so"));
  const auto cf = platform::LoadLibraryAt(
      platform::Utf8ToUtf16(layout + "/Apple/Apple Application Support/CoreFoundation.so"));
  if (md == 0 || cf == 0) throw std::runtime_error("the backend libraries do not load");
  TAMoblieDeviceFuncModule table;
  const platform::ModuleHandle CF = cf, MD = md;
// For AFCFlushData this fills lpf_AFCFlushData, cast to FunType_AFCFlushData, from the entry named
// "AFCFlushData". A missing entry throws here, not at its first call.
#define AMD_RESOLVE_ENTRY(library, name)                                                    \
  table.lpf_##name = reinterpret_cast<FunType_##name>(platform::FindEntry(library, #name)); \
  if (table.lpf_##name == nullptr) throw std::runtime_error("entry " #name " is missing");
  AMD_FOR_EACH_ENTRY(AMD_RESOLVE_ENTRY)
#undef AMD_RESOLVE_ENTRY
  return table;
}

}  // namespace

const TAMoblieDeviceFuncModule& Backend() {
  // If loading throws, the static stays uninitialized and the next call tries again.
  static const TAMoblieDeviceFuncModule table = LoadBackend();
  return table;
}

CFStringRef Text(const std::string& text) {
  return Backend().lpf_CFStringCreateWithCString(nullptr, text.c_str(), 0);
}

std::string TextOf(CFStringRef value) {
  if (value == nullptr) return "(null)";
  const auto* bytes = reinterpret_cast<const unsigned char*>(value);
  // Byte 8 holds the length and the text starts at byte 9, so "abc" is a 3 followed by three
  // characters, and at most 255 bytes are read.
  return std::string(reinterpret_cast<const char*>(bytes + 9), bytes[8]);
}

void NotificationLog::Add(const Notification& notification) {
  {
    const std::lock_guard lock(mutex_);
    pending_.push_back(notification);
  }
  // Wakes all waiters, since each may be waiting for a different product.
  arrived_.notify_all();
}

std::optional<Notification> NotificationLog::Next(std::uint32_t productId,
                                                  std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  std::optional<Notification> taken;
  // The condition also takes the notification, under the lock, so no two callers get the same one.
  // It is tested before any waiting, so one that has already arrived returns at once; a timeout
  // leaves the result empty.
  arrived_.wait_for(lock, timeout, [&] {
    const auto found = std::ranges::find_if(
        pending_, [productId](const Notification& n) { return n.device->product_id == productId; });
    if (found == pending_.end()) return false;
    taken = *found;
    pending_.erase(found);
    return true;
  });
  return taken;
}

bool NotificationLog::HasPending(std::uint32_t productId) {
  const std::lock_guard lock(mutex_);
  return std::ranges::any_of(
      pending_, [productId](const Notification& n) { return n.device->product_id == productId; });
}

NotificationLog& Notifications() {
  static NotificationLog log;
  return log;
}

void AMD_CDECL RecordNotification(p_am_device_notification_callback_info info) {
  Notifications().Add({info->dev, info->msg});
}

ScopedSubscription::ScopedSubscription(am_device_notification_callback callback) {
  status_ = Backend().lpf_AMDeviceNotificationSubscribe(callback, 0, 0, 0, &notification_);
}

void ScopedSubscription::End() {
  if (notification_ != nullptr) Backend().lpf_AMDeviceNotificationUnsubscribe(notification_);
  // Makes a second End, such as the destructor's, do nothing.
  notification_ = nullptr;
}

p_am_device AttachedRecord(const EmulatedPhone& phone) {
  const auto notification = Notifications().Next(phone.ProductId());
  if (!notification || notification->msg != ADNCI_MSG_CONNECTED) {
    ADD_FAILURE() << "no attachment of " << phone.Udid();
    return nullptr;
  }
  return notification->device;
}

p_afc_connection ConnectAfc(p_am_device record) {
  const TAMoblieDeviceFuncModule& md = Backend();
  p_afc_connection service = nullptr, afc = nullptr;
  // The steps run from left to right and stop at the first that fails; a null record never reaches
  // the library.
  if (record == nullptr || md.lpf_AMDeviceConnect(record) != 0 ||
      md.lpf_AMDeviceStartSession(record) != 0 ||
      md.lpf_AMDeviceStartService(record, Text("com.apple.afc"), &service, nullptr) != 0 ||
      md.lpf_AFCConnectionOpen(service, 0, &afc) != 0) {
    ADD_FAILURE() << "no AFC connection";
    return nullptr;
  }
  return afc;
}
