// The dictionaries and booleans of a CoreFoundation library. They are handed
// out as handles: odd numbers, never reused, which no string object (an
// aligned block in memory) can be. So the accessors tell a live handle, a
// released one and a string apart without reading memory they don't own, and
// a released or foreign handle finds nothing instead of freed memory.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "backends/common/cf_value_layout.h"

// Entries a device library calls in the CoreFoundation library beside it to
// make what it hands out; named and typed as CoreFoundation exports them (the
// call-back tables are ignored: keys and values are always retained, string
// keys compared by their text).
typedef struct cf_dictionary* CFMutableDictionaryRef;
typedef struct CFDictionaryKeyCallBacks CFDictionaryKeyCallBacks;
typedef struct CFDictionaryValueCallBacks CFDictionaryValueCallBacks;
typedef CFMutableDictionaryRef(AMD_CDECL* FunType_CFDictionaryCreateMutable)(
    void* allocator, CFIndex capacity, const CFDictionaryKeyCallBacks* keyCallBacks,
    const CFDictionaryValueCallBacks* valueCallBacks);
typedef void(AMD_CDECL* FunType_CFDictionarySetValue)(CFMutableDictionaryRef theDict,
                                                      const void* key, const void* value);

namespace backends {

// The two booleans: fixed handles, never released.
inline const CFBooleanRef kFalseObject = reinterpret_cast<CFBooleanRef>(std::uintptr_t{1});
inline const CFBooleanRef kTrueObject = reinterpret_cast<CFBooleanRef>(std::uintptr_t{3});

inline bool IsHandle(CFTypeRef object) {
  return (reinterpret_cast<std::uintptr_t>(object) & 1U) != 0;
}

class CFObjects {
 public:
  CFMutableDictionaryRef CreateDictionary();
  // Replaces the value of an equal key; false for anything but a live dictionary.
  bool SetValue(CFDictionaryRef dictionary, CFTypeRef key, CFTypeRef value);
  // Drops one reference; the last frees the dictionary and releases its keys
  // and values. Strings (interned) and unknown handles are left alone.
  void Release(CFTypeRef object);

  // CF_VALUE_TYPE_DICTIONARY or _BOOLEAN for a live handle; 0 for one that
  // was released or never made.
  CFTypeID TypeOfHandle(CFTypeRef object) const;
  // 0 for anything but a live dictionary.
  CFIndex Count(CFDictionaryRef dictionary) const;
  // Fills both arrays (either may be null) with Count() items; nothing for
  // anything but a live dictionary.
  void KeysAndValues(CFDictionaryRef dictionary, const void** keys, const void** values) const;
  CFTypeRef Value(CFDictionaryRef dictionary, CFTypeRef key) const;

 private:
  struct Dictionary {
    std::uint32_t references = 1;
    std::vector<std::pair<CFTypeRef, CFTypeRef>> items;
  };
  const Dictionary* FindLocked(CFTypeRef object) const;
  void RetainLocked(CFTypeRef object);

  mutable std::mutex mutex_;
  std::uintptr_t next_ = 5;  // after the booleans
  std::unordered_map<std::uintptr_t, Dictionary> dictionaries_;
};

}  // namespace backends
