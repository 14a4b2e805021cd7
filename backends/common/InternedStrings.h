// String and value objects in the layout the application reads in place
// (backends/common/cf_value_layout.h), one object per distinct text so that
// however often the same key or value is asked for, memory stays bounded.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "backends/common/cf_value_layout.h"

namespace backends {

class InternedStrings {
 public:
  // The object for `text`, cut to CF_VALUE_MAX_TEXT bytes; it lives as long as
  // this table.
  const cf_value_layout* Intern(std::string_view text);

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::unique_ptr<cf_value_layout>> objects_;
};

// The text of an object in that layout; empty for null.
std::string_view TextOf(const cf_value_layout* object);

// The same for the objects as the entries name them.
inline CFStringRef AsStringObject(const cf_value_layout* object) {
  return reinterpret_cast<CFStringRef>(object);
}
inline std::string_view TextOf(CFStringRef object) {
  return TextOf(reinterpret_cast<const cf_value_layout*>(object));
}

}  // namespace backends
