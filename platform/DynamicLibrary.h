// Loading device libraries by exact path and resolving their entries by name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Pointer-sized module handle; 0 means "not loaded".
using ModuleHandle = std::uintptr_t;

// File name of a shared library named `baseName` on this platform
// ("iTunesMobileDevice" -> "iTunesMobileDevice.dll" or "iTunesMobileDevice.so").
std::u16string LibraryFileName(std::u16string_view baseName);

// Adds `folder` to the places the loader searches for a library's own
// dependencies. Windows only; elsewhere our libraries carry their run paths.
void SetLibrarySearchFolder(const std::u16string& folder);

// Loads the library at exactly `path` (no search); 0 on failure.
ModuleHandle LoadLibraryAt(const std::u16string& path);

// Address of the export `name` (ASCII), or nullptr.
void* FindEntry(ModuleHandle module, const std::string& name);

void FreeLibraryModule(ModuleHandle module);

}  // namespace platform
