#include "platform/LibraryFile.h"

#include <array>
#include <stdexcept>

#include "platform/FileStream.h"

namespace platform {
namespace {

constexpr std::size_t kHeaderBytes = 4096;

std::uint32_t LittleEndian(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = width; i-- > 0;)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// This processor's number in both formats; each system reads only its own.
#if defined(__x86_64__) || defined(_M_X64)
[[maybe_unused]] constexpr std::uint32_t kPeMachine = 0x8664;
[[maybe_unused]] constexpr std::uint32_t kElfMachine = 62;
#elif defined(__aarch64__) || defined(_M_ARM64)
[[maybe_unused]] constexpr std::uint32_t kPeMachine = 0xAA64;
[[maybe_unused]] constexpr std::uint32_t kElfMachine = 183;
#else
#error "the library header check knows no machine number for this processor"
#endif

#ifdef _WIN32
// A PE image: "MZ", the offset of "PE\0\0" at 0x3C, the machine just after it.
TLibraryFile ClassifyPe(std::string_view header) {
  if (header.size() < 0x40 || header.substr(0, 2) != "MZ") return TLibraryFile::NotALibrary;
  const std::size_t pe = LittleEndian(header, 0x3C, 4);
  if (pe > header.size() - 6 || header.substr(pe, 4) != std::string_view("PE\0\0", 4))
    return TLibraryFile::NotALibrary;
  return LittleEndian(header, pe + 4, 2) == kPeMachine ? TLibraryFile::Native
                                                       : TLibraryFile::OtherArchitecture;
}

#else
// An ELF object: its class (32 or 64 bits) at 4, its machine at 18 (little-endian hosts).
TLibraryFile ClassifyElf(std::string_view header) {
  constexpr std::string_view kMagic(
      "\x7F"
      "ELF",
      4);
  if (header.size() < 20 || header.substr(0, 4) != kMagic) return TLibraryFile::NotALibrary;
  const bool sameWidth = header[4] == (sizeof(void*) == 8 ? 2 : 1);
  return sameWidth && LittleEndian(header, 18, 2) == kElfMachine ? TLibraryFile::Native
                                                                 : TLibraryFile::OtherArchitecture;
}
#endif

}  // namespace

TLibraryFile ClassifyLibraryHeader(std::string_view header) {
#ifdef _WIN32
  return ClassifyPe(header);
#else
  return ClassifyElf(header);
#endif
}

TLibraryFile InspectLibraryFile(const std::u16string& path) {
  std::array<char, kHeaderBytes> bytes{};
  std::size_t read = 0;
  try {
    TFileStream file(path, TFileOpen::OpenRead);
    try {
      while (read < bytes.size()) {
        const std::int32_t got =
            file.Read(bytes.data() + read, static_cast<std::int32_t>(bytes.size() - read));
        if (got <= 0) break;
        read += static_cast<std::size_t>(got);
      }
    } catch (const std::runtime_error&) {
      return TLibraryFile::NotALibrary;  // a folder of that name, or an unreadable file
    }
  } catch (const std::runtime_error&) {
    return TLibraryFile::Missing;
  }
  return ClassifyLibraryHeader(std::string_view(bytes.data(), read));
}

}  // namespace platform
