// One attempt on a device path through the library entries, for the tests
// that try every way out of a device's root.
#pragma once

#include "device/AMoblieDeviceModuleDef.h"

namespace simtest {

enum class JailOperation { kList, kInfo, kOpenRead, kOpenWrite, kMakeFolder, kRemove, kRename };

// The status the entry answered; `second` is the target of a rename. A file
// that opens is closed again at once.
afc_status RunThroughEntries(p_afc_connection afc, JailOperation operation, const char* path,
                             const char* second = nullptr);

}  // namespace simtest
