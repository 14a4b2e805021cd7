// The three CoreFoundation entries: string objects in the shared layout.
#include "backends/imobiledevice/library/Entries.h"
#include "backends/imobiledevice/library/ValueObjects.h"

namespace {

simulator::InternedStrings& Strings() {
  static simulator::InternedStrings strings;
  return strings;
}

}  // namespace

AMD_EXPORT CFStringRef AMD_CDECL CFStringCreateWithCString(void* /*allocator*/, const char* data,
                                                           uint32_t /*encoding*/) {
  if (data == nullptr) return nullptr;
  return imd::AsStringObject(Strings().Intern(data));
}

// Property lists are not offered: both report failure with null.
AMD_EXPORT void* AMD_CDECL CFPropertyListCreateFromXMLData(void* /*allocator*/, void* /*xmlData*/,
                                                           uint32_t /*optionFlags*/,
                                                           void* /*errorString*/) {
  return nullptr;
}

AMD_EXPORT void* AMD_CDECL CFPropertyListCreateXMLData(void* /*allocator*/,
                                                       void* /*propertyList*/) {
  return nullptr;
}
