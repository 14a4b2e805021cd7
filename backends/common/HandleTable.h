// Opaque handles given to the application: numbers that are never reused, so
// a stale or foreign handle finds nothing instead of a newer object.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace backends {

// One counter shared by all tables, so that a handle of one kind is never
// taken for a handle of another.
class HandleNumbers {
 public:
  std::uintptr_t Next() { return next_.fetch_add(1); }

 private:
  std::atomic<std::uintptr_t> next_{1};
};

template <typename T>
class HandleTable {
 public:
  explicit HandleTable(HandleNumbers& numbers) : numbers_(numbers) {}

  template <typename Handle>
  Handle Add(std::shared_ptr<T> object) {
    const std::uintptr_t number = numbers_.Next();
    const std::lock_guard lock(mutex_);
    objects_.emplace(number, std::move(object));
    return reinterpret_cast<Handle>(number);
  }

  // The object behind `handle`, kept alive while the caller uses it.
  template <typename Handle>
  std::shared_ptr<T> Find(Handle handle) const {
    const std::lock_guard lock(mutex_);
    const auto found = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
    return found == objects_.end() ? nullptr : found->second;
  }

  template <typename Handle>
  std::shared_ptr<T> Remove(Handle handle) {
    const std::lock_guard lock(mutex_);
    const auto found = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
    if (found == objects_.end()) return nullptr;
    std::shared_ptr<T> object = std::move(found->second);
    objects_.erase(found);
    return object;
  }

  [[nodiscard]] std::size_t Size() const {
    const std::lock_guard lock(mutex_);
    return objects_.size();
  }

  // Every object `matches` selects, kept alive while the caller uses it.
  template <typename Predicate>
  [[nodiscard]] std::vector<std::shared_ptr<T>> Select(Predicate matches) const {
    std::vector<std::shared_ptr<T>> selected;
    const std::lock_guard lock(mutex_);
    for (const auto& [number, object] : objects_)
      if (matches(*object)) selected.push_back(object);
    return selected;
  }

  // Removes every object `matches` selects; they are released once the
  // caller drops the result and no call uses them any more.
  template <typename Predicate>
  std::vector<std::shared_ptr<T>> RemoveIf(Predicate matches) {
    std::vector<std::shared_ptr<T>> removed;
    const std::lock_guard lock(mutex_);
    for (auto it = objects_.begin(); it != objects_.end();) {
      if (matches(*it->second)) {
        removed.push_back(std::move(it->second));
        it = objects_.erase(it);
      } else {
        ++it;
      }
    }
    return removed;
  }

 private:
  HandleNumbers& numbers_;
  mutable std::mutex mutex_;
  std::unordered_map<std::uintptr_t, std::shared_ptr<T>> objects_;
};

}  // namespace backends
