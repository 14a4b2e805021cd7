// Owning handles and small helpers for libplist nodes, shared by the device
// library and the emulator.
#pragma once

#include <plist/plist.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace imd {

struct PlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistFree>;

inline PlistPtr NewDict() { return PlistPtr(plist_new_dict()); }

// The string at `key` of `dict`, if it is one.
inline std::optional<std::string> StringAt(plist_t dict, const char* key) {
  const plist_t node = plist_dict_get_item(dict, key);
  if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  std::uint64_t length = 0;
  const char* text = plist_get_string_ptr(node, &length);
  return std::string(text, length);
}

// The unsigned integer at `key` of `dict`, if it is one.
inline std::optional<std::uint64_t> UintAt(plist_t dict, const char* key) {
  const plist_t node = plist_dict_get_item(dict, key);
  if (node == nullptr || plist_get_node_type(node) != PLIST_UINT) return std::nullopt;
  std::uint64_t value = 0;
  plist_get_uint_val(node, &value);
  return value;
}

// The bytes of the data node at `key` of `dict`, if it is one.
inline std::optional<std::string> DataAt(plist_t dict, const char* key) {
  const plist_t node = plist_dict_get_item(dict, key);
  if (node == nullptr || plist_get_node_type(node) != PLIST_DATA) return std::nullopt;
  std::uint64_t length = 0;
  const char* bytes = plist_get_data_ptr(node, &length);
  return std::string(bytes, length);
}

inline void SetString(plist_t dict, const char* key, std::string_view value) {
  plist_dict_set_item(dict, key, plist_new_string(std::string(value).c_str()));
}

inline void SetData(plist_t dict, const char* key, std::string_view bytes) {
  plist_dict_set_item(dict, key, plist_new_data(bytes.data(), bytes.size()));
}

inline std::string ToXml(plist_t node) {
  char* xml = nullptr;
  std::uint32_t length = 0;
  plist_to_xml(node, &xml, &length);
  std::string text(xml != nullptr ? xml : "", length);
  plist_to_xml_free(xml);
  return text;
}

// Parses an XML or binary property list; null when the bytes are neither.
inline PlistPtr FromMemory(std::string_view bytes) {
  plist_t node = nullptr;
  plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &node);
  return PlistPtr(node);
}

}  // namespace imd
