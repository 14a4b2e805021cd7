// Numbers as people read them: sizes, storage, speeds and times left.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// "0 字节", "512 字节", "1.50 KB", "251.98 GB": steps of 1,024, two decimals.
std::u16string FormatSize(std::uint64_t bytes);

// The storage line that follows the device's size lines, e.g.
// "容量 251.98 GB，可用 78.17 GB（已用 69%）"; empty when `deviceInfo`
// (the name=value lines of the device's storage information) has no total.
std::u16string StorageInWords(std::u16string_view deviceInfo);
