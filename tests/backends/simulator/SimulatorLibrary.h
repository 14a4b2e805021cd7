// The simulator libraries of the build, loaded the way the application loads
// them, with all 33 entries, the optional ones and the two that the device
// library calls in CoreFoundation to make dictionaries resolved.
#pragma once

#include <string>

#include "backends/common/CFObjects.h"
#include "device/AMoblieDeviceModuleDef.h"
#include "platform/DynamicLibrary.h"

namespace simtest {

struct Entries {
#define SIMTEST_ENTRY_FIELD(library, name) FunType_##name name = nullptr;
  AMD_FOR_EACH_ANY_ENTRY(SIMTEST_ENTRY_FIELD)
  SIMTEST_ENTRY_FIELD(CF, CFDictionaryCreateMutable)
  SIMTEST_ENTRY_FIELD(CF, CFDictionarySetValue)
#undef SIMTEST_ENTRY_FIELD
};

// Loaded once per test program; unloaded (which ends every subscription) at
// its end.
const Entries& Simulator();

// The bytes of a string or value object, as the application reads them.
std::string TextOf(CFStringRef object);

}  // namespace simtest
