// The entry table: one pointer per entry of the device library.
#pragma once

#include "device/AMoblieDeviceModuleDef.h"

// All entries start empty; an entry that was not resolved stays empty.
struct TAMoblieDeviceFuncModule {
#define AMD_DECLARE_ENTRY(library, name) FunType_##name lpf_##name = nullptr;
  AMD_FOR_EACH_ENTRY(AMD_DECLARE_ENTRY)
#undef AMD_DECLARE_ENTRY
};

// The single entry table of the live device manager, or none. Every call into
// the device library goes through it, on the manager's thread; it is filled
// and emptied by the manager, so nothing may call through it after the
// manager is destroyed.
extern TAMoblieDeviceFuncModule* DeviceFuncs;
