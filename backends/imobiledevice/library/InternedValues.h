// String and value objects in the shared layout, one per distinct text: the
// application never releases them, so interning keeps memory bounded however
// often it makes the same key.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "backends/common/cf_value_layout.h"
#include "device/AMoblieDeviceModuleDef.h"

namespace imd {

class InternedValues {
 public:
  // The object holding `text`, cut to the layout's 255 bytes.
  CFStringRef Intern(std::string_view text);

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::unique_ptr<cf_value_layout>> objects_;
};

// The text of an object in the shared layout; empty for null.
std::string_view TextOf(CFStringRef object);

}  // namespace imd
