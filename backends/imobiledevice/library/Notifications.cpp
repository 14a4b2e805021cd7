#include "backends/imobiledevice/library/Notifications.h"

#include <string_view>

#include "backends/imobiledevice/library/Status.h"
#include "backends/imobiledevice/library/UsbmuxdProbe.h"

namespace imd {

namespace {

// Deliveries running on this thread: libusbmuxd holds its listener lock
// around each, so nothing here may register or unregister then.
thread_local int deliveriesOnThisThread = 0;

}  // namespace

Subscription::Subscription(am_device_notification_callback callback, DeviceRegistry& devices)
    : callback_(callback), devices_(devices) {}

Subscription::~Subscription() {
  if (context_ != nullptr) usbmuxd_events_unsubscribe(context_);
}

int Subscription::Start() {
  const int error = usbmuxd_events_subscribe(&context_, &OnEvent, this);
  if (error != 0) context_ = nullptr;  // libusbmuxd has already freed it
  return error;
}

bool Subscription::Silence() {
  std::unique_lock lock(mutex_);
  active_ = false;
  if (deliveriesOnThisThread > 0) return false;
  idle_.wait(lock, [this] { return deliveries_ == 0; });
  return true;
}

void Subscription::OnEvent(const usbmuxd_event_t* event, void* self) {
  if (event != nullptr) static_cast<Subscription*>(self)->Deliver(*event);
}

void Subscription::Deliver(const usbmuxd_event_t& event) {
  {
    const std::lock_guard lock(mutex_);
    if (!active_) return;
    ++deliveries_;
  }
  ++deliveriesOnThisThread;
  std::uint32_t msg = 0;
  if (DeviceEntry* entry = Translate(event, msg)) {
    am_device_notification_callback_info info{&entry->record, msg};
    callback_(&info);
  }
  --deliveriesOnThisThread;
  const std::lock_guard lock(mutex_);
  --deliveries_;
  idle_.notify_all();
}

DeviceEntry* Subscription::Translate(const usbmuxd_event_t& event, std::uint32_t& msg) {
  // A device on Wi-Fi as well comes a second time with the same UDID.
  if (event.device.conn_type != CONNECTION_TYPE_USB) return nullptr;
  const std::string_view udid(event.device.udid);
  switch (event.event) {
    case UE_DEVICE_ADD:
      msg = ADNCI_MSG_CONNECTED;
      return &devices_.Attach(udid, event.device.product_id, event.device.handle);
    case UE_DEVICE_REMOVE:
      msg = ADNCI_MSG_DISCONNECTED;
      return devices_.Detach(udid, event.device.handle);
    default:
      return nullptr;
  }
}

Subscriptions::~Subscriptions() {
  for (const auto& subscription : live_.RemoveIf([](const Subscription&) { return true; }))
    subscription->Silence();
  // Each registration ends with its subscription, parked ones included.
}

afc_status Subscriptions::Subscribe(am_device_notification_callback callback,
                                    DeviceRegistry& devices,
                                    p_am_device_notification* notification) {
  if (callback == nullptr || notification == nullptr) return kBadArgument;
  if (deliveriesOnThisThread > 0) return kInsideNotification;
  EndParked();
  if (const afc_status unusable = UsbmuxdAvailability(); unusable != kSuccess) return unusable;
  auto subscription = std::make_shared<Subscription>(callback, devices);
  const int error = subscription->Start();
  if (error != 0) return UsbmuxdStatus(error);
  *notification = live_.Add<p_am_device_notification>(std::move(subscription));
  return kSuccess;
}

afc_status Subscriptions::Unsubscribe(p_am_device_notification notification) {
  std::shared_ptr<Subscription> subscription = live_.Remove(notification);
  if (!subscription) return kBadArgument;
  if (!subscription->Silence()) {
    const std::lock_guard lock(parkedMutex_);
    parked_.push_back(std::move(subscription));
    return kSuccess;
  }
  subscription.reset();
  EndParked();
  return kSuccess;
}

void Subscriptions::EndParked() {
  std::vector<std::shared_ptr<Subscription>> ending;
  {
    const std::lock_guard lock(parkedMutex_);
    ending.swap(parked_);
  }
}

}  // namespace imd
