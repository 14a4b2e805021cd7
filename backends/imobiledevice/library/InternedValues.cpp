#include "backends/imobiledevice/library/InternedValues.h"

#include <algorithm>
#include <cstring>

namespace imd {

CFStringRef InternedValues::Intern(std::string_view text) {
  const std::string key(text.substr(0, CF_VALUE_MAX_TEXT));
  const std::lock_guard lock(mutex_);
  auto& object = objects_[key];
  if (!object) {
    object = std::make_unique<cf_value_layout>();
    object->length = static_cast<std::uint8_t>(key.size());
    std::memcpy(object->text, key.data(), key.size());
    object->text[key.size()] = '\0';
  }
  return reinterpret_cast<CFStringRef>(object.get());
}

std::string_view TextOf(CFStringRef object) {
  if (object == nullptr) return {};
  const auto* layout = reinterpret_cast<const cf_value_layout*>(object);
  return {layout->text, layout->length};
}

}  // namespace imd
