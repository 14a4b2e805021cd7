// The CoreFoundation entries, the same in every device library: string
// objects in the shared layout, interned, dictionaries and booleans as
// handles (CFObjects.h), and the accessors that read them. Property lists are
// not offered.
#include "backends/common/CFObjects.h"
#include "backends/common/EntryExport.h"
#include "backends/common/InternedStrings.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

// Made by the device library beside this one (CoreFoundationLink.h).
AMD_EXPORT std::remove_pointer_t<FunType_CFDictionaryCreateMutable> CFDictionaryCreateMutable;
AMD_EXPORT std::remove_pointer_t<FunType_CFDictionarySetValue> CFDictionarySetValue;

namespace {

backends::InternedStrings& Strings() {
  static backends::InternedStrings strings;
  return strings;
}

backends::CFObjects& Objects() {
  static backends::CFObjects objects;
  return objects;
}

// UTF-16 units of UTF-8 text: one per character, two beyond U+FFFF. A stray
// byte counts as one character.
CFIndex Utf16Units(std::string_view text) {
  CFIndex units = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

constexpr CFStringEncoding kMacRoman = 0;
constexpr CFStringEncoding kAscii = 0x0600;

bool CanEncode(std::string_view text, CFStringEncoding encoding) {
  if (encoding == kCFStringEncodingUTF8) return true;
  if (encoding != kMacRoman && encoding != kAscii) return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

AMD_EXPORT CFStringRef AMD_CDECL CFStringCreateWithCString(void* /*allocator*/, const char* data,
                                                           uint32_t /*encoding*/) {
  if (data == nullptr) return nullptr;
  return backends::AsStringObject(Strings().Intern(data));
}

AMD_EXPORT void* AMD_CDECL CFPropertyListCreateFromXMLData(void* /*allocator*/, void* /*xmlData*/,
                                                           uint32_t /*optionFlags*/,
                                                           void* /*errorString*/) {
  return nullptr;
}

AMD_EXPORT void* AMD_CDECL CFPropertyListCreateXMLData(void* /*allocator*/,
                                                       void* /*propertyList*/) {
  return nullptr;
}

AMD_EXPORT CFTypeID AMD_CDECL CFGetTypeID(CFTypeRef cf) {
  if (cf == nullptr) return 0;
  if (backends::IsHandle(cf)) return Objects().TypeOfHandle(cf);
  return static_cast<const cf_value_layout*>(cf)->header[0];
}

// Strings stay interned: releasing one does nothing.
AMD_EXPORT void AMD_CDECL CFRelease(CFTypeRef cf) { Objects().Release(cf); }

AMD_EXPORT CFTypeID AMD_CDECL CFStringGetTypeID() { return CF_VALUE_TYPE_STRING; }

AMD_EXPORT CFIndex AMD_CDECL CFStringGetLength(CFStringRef theString) {
  return Utf16Units(backends::TextOf(theString));
}

AMD_EXPORT Boolean AMD_CDECL CFStringGetCString(CFStringRef theString, char* buffer,
                                                CFIndex bufferSize, CFStringEncoding encoding) {
  const std::string_view text = backends::TextOf(theString);
  if (buffer == nullptr || bufferSize <= static_cast<CFIndex>(text.size())) return 0;
  if (!CanEncode(text, encoding)) return 0;
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  return 1;
}

AMD_EXPORT CFMutableDictionaryRef AMD_CDECL CFDictionaryCreateMutable(
    void* /*allocator*/, CFIndex /*capacity*/, const CFDictionaryKeyCallBacks* /*keyCallBacks*/,
    const CFDictionaryValueCallBacks* /*valueCallBacks*/) {
  return Objects().CreateDictionary();
}

AMD_EXPORT void AMD_CDECL CFDictionarySetValue(CFMutableDictionaryRef theDict, const void* key,
                                               const void* value) {
  Objects().SetValue(theDict, key, value);
}

AMD_EXPORT CFTypeID AMD_CDECL CFDictionaryGetTypeID() { return CF_VALUE_TYPE_DICTIONARY; }

AMD_EXPORT CFIndex AMD_CDECL CFDictionaryGetCount(CFDictionaryRef theDict) {
  return Objects().Count(theDict);
}

AMD_EXPORT void AMD_CDECL CFDictionaryGetKeysAndValues(CFDictionaryRef theDict, const void** keys,
                                                       const void** values) {
  Objects().KeysAndValues(theDict, keys, values);
}

AMD_EXPORT const void* AMD_CDECL CFDictionaryGetValue(CFDictionaryRef theDict, const void* key) {
  return Objects().Value(theDict, key);
}

AMD_EXPORT CFTypeID AMD_CDECL CFBooleanGetTypeID() { return CF_VALUE_TYPE_BOOLEAN; }

AMD_EXPORT Boolean AMD_CDECL CFBooleanGetValue(CFBooleanRef boolean) {
  return boolean == backends::kTrueObject ? 1 : 0;
}
