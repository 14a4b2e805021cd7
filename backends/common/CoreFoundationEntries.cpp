// The three CoreFoundation entries, the same in every device library: string
// objects in the shared layout, interned. Property lists are not offered.
#include "backends/common/EntryExport.h"
#include "backends/common/InternedStrings.h"

namespace {

backends::InternedStrings& Strings() {
  static backends::InternedStrings strings;
  return strings;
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
