#include "tests/backends/simulator/TestRack.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>

#include "tests/backends/simulator/SimulatorLibrary.h"
#include "tests/support/TestEnvironment.h"

namespace simtest {
namespace {

constexpr auto kDeadline = std::chrono::seconds(20);

template <int Slot>
void AMD_CDECL RecordInSlot(p_am_device_notification_callback_info info) {
  NotificationRecorder::InSlot(Slot).Record(*info);
}

std::string KeyValueText(const std::map<std::string, std::string>& values) {
  std::string text;
  for (const auto& [key, value] : values) text += key + "=" + value + "\n";
  return text;
}

}  // namespace

void WriteFile(const std::filesystem::path& file, std::string_view content) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TestRack::TestRack() { SetEnvironment("AFCDESK_SIM_RACK", path().string()); }

std::filesystem::path TestRack::AddDevice(const std::string& name, const DeviceSetup& setup) {
  const std::filesystem::path folder = path() / name;
  std::filesystem::create_directories(folder / "root");
  WriteFile(folder / "identity.txt", KeyValueText(setup.identity));
  WriteFile(folder / "flags.txt", KeyValueText(setup.flags));
  return folder;
}

std::filesystem::path TestRack::RootOf(const std::string& name) const {
  return path() / name / "root";
}

void TestRack::Plug(const std::string& name) const { WriteFile(path() / name / "plugged", ""); }

void TestRack::Unplug(const std::string& name) const {
  std::filesystem::remove(path() / name / "plugged");
}

void TestRack::SetFaults(const std::string& name, std::string_view knobs) const {
  WriteFile(path() / name / "faults.txt", knobs);
}

NotificationRecorder& NotificationRecorder::InSlot(int slot) {
  static std::array<NotificationRecorder, kSlots> recorders;
  return recorders.at(static_cast<std::size_t>(slot));
}

am_device_notification_callback NotificationRecorder::CallbackOf(int slot) {
  static constexpr std::array<am_device_notification_callback, kSlots> callbacks{
      &RecordInSlot<0>, &RecordInSlot<1>, &RecordInSlot<2>};
  return callbacks.at(static_cast<std::size_t>(slot));
}

void NotificationRecorder::Reset() {
  std::lock_guard lock(mutex_);
  received_.clear();
  subscription = nullptr;
  unsubscribeOnFirst = false;
  unsubscribeStatus_ = 0xFFFFFFFF;
}

void NotificationRecorder::Record(const am_device_notification_callback_info& info) {
  {
    std::lock_guard lock(mutex_);
    received_.push_back({info.dev, info.msg, info.dev->device_id, info.dev->product_id});
    if (unsubscribeOnFirst && unsubscribeStatus_ == 0xFFFFFFFF) {
      unsubscribeStatus_ = Simulator().AMDeviceNotificationUnsubscribe(subscription);
    }
  }
  arrived_.notify_all();
}

afc_status NotificationRecorder::UnsubscribeStatus() {
  std::lock_guard lock(mutex_);
  return unsubscribeStatus_;
}

bool NotificationRecorder::WaitFor(
    const std::function<bool(const std::vector<Notification>&)>& done) {
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, kDeadline, [&] { return done(received_); });
}

std::vector<Notification> NotificationRecorder::Received() {
  std::lock_guard lock(mutex_);
  return received_;
}

Subscription::Subscription(int slot) : recorder_(NotificationRecorder::InSlot(slot)) {
  EXPECT_EQ(Simulator().AMDeviceNotificationSubscribe(NotificationRecorder::CallbackOf(slot), 0, 0,
                                                      0, &recorder_.subscription),
            0u);
}

Subscription::~Subscription() {
  Simulator().AMDeviceNotificationUnsubscribe(recorder_.subscription);
}

am_device* Subscription::WaitForKind(std::uint32_t kind, std::size_t count) const {
  am_device* found = nullptr;
  recorder_.WaitFor([&](const std::vector<Notification>& received) {
    std::size_t seen = 0;
    for (const Notification& notification : received) {
      if (notification.kind == kind && ++seen == count) found = notification.record;
    }
    return found != nullptr;
  });
  return found;
}

}  // namespace simtest
