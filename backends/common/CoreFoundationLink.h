// What a device library hands out as CoreFoundation objects is made in the
// CoreFoundation library beside it ("../Apple Application Support/"), as with
// Apple's libraries: the application reads and releases those objects there.
#pragma once

#include <memory>
#include <string_view>
#include <type_traits>

#include "backends/common/CFObjects.h"

namespace backends {

class CoreFoundationLink {
 public:
  // The library beside this one, loaded at the first call; null when it is
  // missing or lacks an entry.
  static const CoreFoundationLink* Beside();

  struct Releaser {
    const CoreFoundationLink* link;
    void operator()(const void* object) const { link->release_(object); }
  };
  using Owned = std::unique_ptr<const std::remove_pointer_t<CFTypeRef>, Releaser>;

  // An empty dictionary, released by the holder unless handed on.
  Owned NewDictionary() const;
  // Sets `key` (a string) to `value`; the dictionary keeps its own reference.
  void Set(const Owned& dictionary, std::string_view key, CFTypeRef value) const;
  static CFMutableDictionaryRef Mutable(const Owned& dictionary);
  // A string object that lives as long as this library (cut to 255 bytes).
  static CFStringRef Text(std::string_view text);

 private:
  struct Loaded;

  FunType_CFDictionaryCreateMutable create_ = nullptr;
  FunType_CFDictionarySetValue set_ = nullptr;
  FunType_CFRelease release_ = nullptr;
};

}  // namespace backends
