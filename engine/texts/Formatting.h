// Numbers as people read them: sizes, storage, speeds and times left.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// "0 字节", "512 字节", "1.50 KB", "251.98 GB": steps of 1,024, two decimals.
std::u16string FormatSize(std::uint64_t bytes);

// The device's storage in bytes, from the name=value lines of its storage
// information (FSTotalBytes, FSFreeBytes); nothing when it has no total.
struct TStorage {
  std::uint64_t Total = 0;
  std::uint64_t Free = 0;  // never more than Total
};
std::optional<TStorage> StorageOf(std::u16string_view deviceInfo);

// The storage line that follows the device's size lines, e.g.
// "容量 251.98 GB，可用 78.17 GB（已用 69%）"; empty when `deviceInfo`
// (the name=value lines of the device's storage information) has no total.
std::u16string StorageInWords(std::u16string_view deviceInfo);
