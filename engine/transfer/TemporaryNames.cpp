/*
 * Makes the numbered names of temporary uploads and recognises exactly those.
 */
#include "engine/transfer/TemporaryNames.h"

#include <charconv>

namespace {
constexpr std::string_view kPrefix = ".afcdesk-";
constexpr std::string_view kSuffix = ".part";
}  // namespace

std::string DeviceTemporaryName(int attempt) {
  return std::string(kPrefix) + std::to_string(attempt) + std::string(kSuffix);
}

bool IsDeviceTemporaryName(std::string_view name) {
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return false;
  // The lengths can't go below zero: the prefix ends in "-" and the suffix starts with ".", so a
  // name that has both holds them side by side.
  const std::string_view digits =
      name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  // "07" or "+7" would be another user's name, not one we make.
  if (digits.empty() || digits.front() == '0') return false;
  int attempt = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), attempt);
  // "12x" stops the parser early, and "101" parses but is past MaxTemporaryAttempts.
  return error == std::errc() && end == digits.data() + digits.size() && attempt >= 1 &&
         attempt <= MaxTemporaryAttempts;
}
