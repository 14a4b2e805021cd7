// CoreFoundation: string objects only. The property-list entries are
// declared by the application but never called.
#include "backends/simulator/Export.h"
#include "backends/simulator/InternedStrings.h"
#include "device/AMoblieDeviceModuleDef.h"

namespace {

simulator::InternedStrings& Strings() {
  static simulator::InternedStrings strings;
  return strings;
}

}  // namespace

SIMULATOR_ENTRY CFStringRef AMD_CDECL CFStringCreateWithCString(void*, const char* data, uint32_t) {
  if (data == nullptr) return nullptr;
  return reinterpret_cast<CFStringRef>(Strings().Intern(data));
}

SIMULATOR_ENTRY void* AMD_CDECL CFPropertyListCreateFromXMLData(void*, void*, uint32_t, void*) {
  return nullptr;
}

SIMULATOR_ENTRY void* AMD_CDECL CFPropertyListCreateXMLData(void*, void*) { return nullptr; }

#define SIMULATOR_ENTRY_CF(name) SIMULATOR_CHECK_ENTRY(name)
#define SIMULATOR_ENTRY_MD(name)
#define SIMULATOR_ENTRY_OF(library, name) SIMULATOR_ENTRY_##library(name)
AMD_FOR_EACH_ENTRY(SIMULATOR_ENTRY_OF)
