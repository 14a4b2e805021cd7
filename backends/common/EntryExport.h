// Declares the 33 entries and the optional ones with exactly their entry types, exported with C
// linkage: a definition that strays from its type does not compile.
#pragma once

#include <type_traits>

#include "device/AMoblieDeviceModuleDef.h"

#if defined(_WIN32)
#define AMD_EXPORT extern "C" __declspec(dllexport)
#else
#define AMD_EXPORT extern "C" __attribute__((visibility("default")))
#endif

#define AMD_DECLARE_ENTRY(library, name) AMD_EXPORT std::remove_pointer_t<FunType_##name> name;
AMD_FOR_EACH_ANY_ENTRY(AMD_DECLARE_ENTRY)
#undef AMD_DECLARE_ENTRY
