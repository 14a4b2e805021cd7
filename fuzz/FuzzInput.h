// Splits a fuzzer's bytes into the pieces a target needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The pieces between `separator` bytes; the last one may be empty.
inline std::vector<std::string> SplitAt(std::string_view bytes, char separator) {
  std::vector<std::string> pieces;
  for (;;) {
    const std::size_t end = bytes.find(separator);
    pieces.emplace_back(bytes.substr(0, end));
    if (end == std::string_view::npos) return pieces;
    bytes.remove_prefix(end + 1);
  }
}

inline std::vector<std::string> SplitAtNul(std::string_view bytes) { return SplitAt(bytes, '\0'); }

}  // namespace fuzz
