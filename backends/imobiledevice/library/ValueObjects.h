// String and value objects: the simulator's interning table makes them in
// the layout both device libraries share; these name them as the entries do.
#pragma once

#include <string_view>

#include "backends/common/cf_value_layout.h"
#include "backends/simulator/InternedStrings.h"
#include "device/AMoblieDeviceModuleDef.h"

namespace imd {

inline CFStringRef AsStringObject(const cf_value_layout* object) {
  return reinterpret_cast<CFStringRef>(object);
}

// The text of a string object; empty for null.
inline std::string_view TextOf(CFStringRef object) {
  return simulator::TextOf(reinterpret_cast<const cf_value_layout*>(object));
}

}  // namespace imd
