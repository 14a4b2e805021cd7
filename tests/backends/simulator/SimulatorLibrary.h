// The simulator libraries of the build, loaded the way the application loads
// them, with all 33 entries resolved.
#pragma once

#include <string>

#include "device/AMoblieDeviceModuleDef.h"
#include "platform/DynamicLibrary.h"

namespace simtest {

struct Entries {
#define SIMTEST_ENTRY_FIELD(library, name) FunType_##name name = nullptr;
  AMD_FOR_EACH_ENTRY(SIMTEST_ENTRY_FIELD)
#undef SIMTEST_ENTRY_FIELD
};

// Loaded once per test program; unloaded (which ends every subscription) at
// its end.
const Entries& Simulator();

// The bytes of a string or value object, as the application reads them.
std::string TextOf(CFStringRef object);

}  // namespace simtest
