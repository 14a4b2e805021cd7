#include "backends/common/InternedStrings.h"

#include <cstring>

namespace backends {

const cf_value_layout* InternedStrings::Intern(std::string_view text) {
  text = text.substr(0, CF_VALUE_MAX_TEXT);
  std::lock_guard lock(mutex_);
  auto [slot, added] = objects_.try_emplace(std::string(text));
  if (added) {
    slot->second = std::make_unique<cf_value_layout>();
    slot->second->header[0] = CF_VALUE_TYPE_STRING;
    slot->second->length = static_cast<std::uint8_t>(text.size());
    std::memcpy(slot->second->text, text.data(), text.size());
    slot->second->text[text.size()] = '\0';
  }
  return slot->second.get();
}

std::string_view TextOf(const cf_value_layout* object) {
  if (object == nullptr) return {};
  return {object->text, object->length};
}

}  // namespace backends
