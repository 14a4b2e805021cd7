#include "backends/imobiledevice/library/DeviceRegistry.h"

#include <algorithm>

namespace imd {

DeviceEntry& DeviceRegistry::Attach(std::string_view udid, std::uint32_t productId,
                                    std::uint32_t attachment) {
  const std::lock_guard lock(mutex_);
  auto found = std::ranges::find(entries_, udid, &DeviceEntry::udid);
  if (found == entries_.end()) {
    auto entry = std::make_unique<DeviceEntry>();
    entry->udid = udid;
    entry->record.device_id = static_cast<std::uint32_t>(entries_.size() + 1);
    entry->record.product_id = productId;
    found = entries_.insert(entries_.end(), std::move(entry));
  }
  (*found)->attachment.store(attachment);
  return **found;
}

DeviceEntry* DeviceRegistry::Detach(std::string_view udid, std::uint32_t attachment) {
  DeviceEntry* detached = nullptr;
  {
    const std::lock_guard lock(mutex_);
    const auto found = std::ranges::find(entries_, udid, &DeviceEntry::udid);
    if (found == entries_.end()) return nullptr;
    std::uint32_t current = attachment;
    if (!(*found)->attachment.compare_exchange_strong(current, 0)) return nullptr;
    detached = found->get();
  }
  // Outside the lock: the handler may wait for calls that look records up.
  departed_(*detached);
  return detached;
}

DeviceEntry* DeviceRegistry::Find(const am_device* record) const {
  const std::lock_guard lock(mutex_);
  const auto found = std::ranges::find_if(
      entries_, [record](const auto& entry) { return &entry->record == record; });
  return found == entries_.end() ? nullptr : found->get();
}

}  // namespace imd
