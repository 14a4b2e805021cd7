// The entry table: one pointer per entry of the device library.
#pragma once

#include "device/AMoblieDeviceModuleDef.h"

// All entries start empty; an entry that was not resolved stays empty. An
// optional entry may stay empty in a table whose library loaded: check it
// before calling.
struct TAMoblieDeviceFuncModule {
#define AMD_DECLARE_ENTRY(library, name) FunType_##name lpf_##name = nullptr;
  AMD_FOR_EACH_ANY_ENTRY(AMD_DECLARE_ENTRY)
#undef AMD_DECLARE_ENTRY

  // CoreFoundation's accessors that read a string object, all four or none.
  bool HasStringAccessors() const {
    return lpf_CFGetTypeID && lpf_CFStringGetTypeID && lpf_CFStringGetLength &&
           lpf_CFStringGetCString;
  }

  // What apps' documents need: the two entries, the string accessors and
  // those that read and release the apps' dictionary.
  bool HasAppEntries() const {
    return HasStringAccessors() && lpf_CFRelease && lpf_CFDictionaryGetTypeID &&
           lpf_CFDictionaryGetCount && lpf_CFDictionaryGetKeysAndValues &&
           lpf_CFDictionaryGetValue && lpf_CFBooleanGetTypeID && lpf_CFBooleanGetValue &&
           lpf_AMDeviceLookupApplications && lpf_AMDeviceStartHouseArrestService;
  }
};

// The single entry table of the live device manager, or none. Every call into
// the device library goes through it, on the manager's thread; it is filled
// and emptied by the manager, so nothing may call through it after the
// manager is destroyed.
extern TAMoblieDeviceFuncModule* DeviceFuncs;
