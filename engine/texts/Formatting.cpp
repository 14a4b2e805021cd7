/*
 * Turns byte counts and a device's storage report into Chinese text. StorageInWords gets its two
 * numbers from StorageOf, which reads them out of name=value lines, and words them with
 * FormatSize. A missing or unreadable total travels up as an empty result.
 */
#include "engine/texts/Formatting.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <optional>

#include "platform/StringList.h"
#include "platform/TextCodec.h"

namespace {

// The whole value must be a decimal number: "12 KB", "-1", an empty text or one too large for 64
// bits gives nothing.
std::optional<std::uint64_t> NumberOf(const platform::TStringList& info, std::u16string_view key) {
  const std::string text = platform::Utf16ToUtf8(info.Value(key));
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return {};
  return value;
}

}  // namespace

std::u16string FormatSize(std::uint64_t bytes) {
  if (bytes < 1024) return platform::Utf8ToUtf16(std::to_string(bytes) + " 字节");
  constexpr std::array<const char*, 5> Units = {"KB", "MB", "GB", "TB", "PB"};
  double value = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  // Stops at PB, the last unit, however large the value. 1536 bytes enter as 1.5 and leave as
  // "1.50 KB".
  while (value >= 1024 && unit + 1 < Units.size()) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.2f %s", value, Units[unit]);
  return platform::Utf8ToUtf16(text);
}

std::optional<TStorage> StorageOf(std::u16string_view deviceInfo) {
  platform::TStringList info;
  for (std::size_t start = 0; start < deviceInfo.size();) {
    std::size_t end = deviceInfo.find_first_of(u"\r\n", start);
    if (end == std::u16string_view::npos) end = deviceInfo.size();
    // Skips the empty piece between the CR and LF of a line end, and blank lines.
    if (end > start) info.Add(std::u16string(deviceInfo.substr(start, end - start)));
    start = end + 1;
  }
  const std::optional<std::uint64_t> total = NumberOf(info, u"FSTotalBytes");
  if (!total || *total == 0) return {};
  // A missing free count reads as 0. Capping it at the total keeps Total - Free from wrapping
  // below zero.
  return TStorage{*total, std::min(NumberOf(info, u"FSFreeBytes").value_or(0), *total)};
}

std::u16string StorageInWords(std::u16string_view deviceInfo) {
  const std::optional<TStorage> storage = StorageOf(deviceInfo);
  if (!storage) return {};
  // Whole percent, rounded down: 305 free of 1000 is 69.5 and shows as 69.
  const auto used = static_cast<unsigned>((storage->Total - storage->Free) * 100 / storage->Total);
  return u"容量 " + FormatSize(storage->Total) + u"，可用 " + FormatSize(storage->Free) +
         u"（已用 " + platform::Utf8ToUtf16(std::to_string(used)) + u"%）";
}
