#include "backends/common/CFObjects.h"

#include <algorithm>

#include "backends/common/InternedStrings.h"

namespace backends {
namespace {

std::uintptr_t NumberOf(CFTypeRef object) { return reinterpret_cast<std::uintptr_t>(object); }

bool IsBoolean(CFTypeRef object) { return object == kFalseObject || object == kTrueObject; }

// Strings are equal by their text, handles by their number.
bool SameKey(CFTypeRef a, CFTypeRef b) {
  if (IsHandle(a) || IsHandle(b)) return a == b;
  return TextOf(static_cast<CFStringRef>(a)) == TextOf(static_cast<CFStringRef>(b));
}

}  // namespace

CFMutableDictionaryRef CFObjects::CreateDictionary() {
  const std::lock_guard lock(mutex_);
  const std::uintptr_t number = next_;
  next_ += 2;
  dictionaries_.emplace(number, Dictionary{});
  return reinterpret_cast<CFMutableDictionaryRef>(number);
}

const CFObjects::Dictionary* CFObjects::FindLocked(CFTypeRef object) const {
  if (!IsHandle(object)) return nullptr;
  const auto found = dictionaries_.find(NumberOf(object));
  return found == dictionaries_.end() ? nullptr : &found->second;
}

void CFObjects::RetainLocked(CFTypeRef object) {
  if (const auto found = dictionaries_.find(NumberOf(object)); found != dictionaries_.end())
    ++found->second.references;
}

bool CFObjects::SetValue(CFDictionaryRef dictionary, CFTypeRef key, CFTypeRef value) {
  if (key == nullptr || value == nullptr || key == dictionary || value == dictionary) return false;
  CFTypeRef replaced = nullptr;
  {
    const std::lock_guard lock(mutex_);
    auto* target = const_cast<Dictionary*>(FindLocked(dictionary));
    if (target == nullptr) return false;
    RetainLocked(value);
    const auto existing =
        std::find_if(target->items.begin(), target->items.end(),
                     [key](const auto& item) { return SameKey(item.first, key); });
    if (existing != target->items.end()) {
      replaced = std::exchange(existing->second, value);
    } else {
      RetainLocked(key);
      target->items.emplace_back(key, value);
    }
  }
  Release(replaced);
  return true;
}

void CFObjects::Release(CFTypeRef object) {
  std::vector<CFTypeRef> pending{object};
  const std::lock_guard lock(mutex_);
  while (!pending.empty()) {
    const CFTypeRef next = pending.back();
    pending.pop_back();
    if (!IsHandle(next)) continue;
    const auto found = dictionaries_.find(NumberOf(next));
    if (found == dictionaries_.end() || --found->second.references > 0) continue;
    for (const auto& [key, value] : found->second.items) {
      pending.push_back(key);
      pending.push_back(value);
    }
    dictionaries_.erase(found);
  }
}

CFTypeID CFObjects::TypeOfHandle(CFTypeRef object) const {
  if (IsBoolean(object)) return CF_VALUE_TYPE_BOOLEAN;
  const std::lock_guard lock(mutex_);
  return FindLocked(object) != nullptr ? CF_VALUE_TYPE_DICTIONARY : 0;
}

CFIndex CFObjects::Count(CFDictionaryRef dictionary) const {
  const std::lock_guard lock(mutex_);
  const Dictionary* found = FindLocked(dictionary);
  return found == nullptr ? 0 : static_cast<CFIndex>(found->items.size());
}

void CFObjects::KeysAndValues(CFDictionaryRef dictionary, const void** keys,
                              const void** values) const {
  const std::lock_guard lock(mutex_);
  const Dictionary* found = FindLocked(dictionary);
  if (found == nullptr) return;
  for (std::size_t i = 0; i < found->items.size(); ++i) {
    if (keys != nullptr) keys[i] = found->items[i].first;
    if (values != nullptr) values[i] = found->items[i].second;
  }
}

CFTypeRef CFObjects::Value(CFDictionaryRef dictionary, CFTypeRef key) const {
  if (key == nullptr) return nullptr;
  const std::lock_guard lock(mutex_);
  const Dictionary* found = FindLocked(dictionary);
  if (found == nullptr) return nullptr;
  for (const auto& [itemKey, value] : found->items)
    if (SameKey(itemKey, key)) return value;
  return nullptr;
}

}  // namespace backends
