// What a library file is, read from its header: the loader says only that it
// failed, and a user needs to know whether to install, replace or add something.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

enum class TLibraryFile : std::uint8_t {
  Missing,            // nothing readable at the path
  NotALibrary,        // a file, but no shared library of this system's format
  OtherArchitecture,  // a library for another processor or word size (a 32-bit DLL here)
  Native              // a library this program could load, its dependencies permitting
};

// Classifies the first bytes of a file (at least the first 4 KiB, when it has them).
[[nodiscard]] TLibraryFile ClassifyLibraryHeader(std::string_view header);

// Reads the header of the file at `path` and classifies it.
[[nodiscard]] TLibraryFile InspectLibraryFile(const std::u16string& path);

}  // namespace platform
