#include <windows.h>

#include "platform/DynamicLibrary.h"
#include "platform/TextCodec.h"

namespace platform {

std::u16string LibraryFileName(std::u16string_view baseName) {
  return std::u16string(baseName) + u".dll";
}

void SetLibrarySearchFolder(const std::u16string& folder) {
  SetDllDirectoryW(reinterpret_cast<const wchar_t*>(folder.c_str()));
}

ModuleHandle LoadLibraryAt(const std::u16string& path) {
  // A name without a folder would make the loader search the system's folders.
  if (path.find_first_of(u"\\/") == std::u16string::npos) return 0;
  return reinterpret_cast<ModuleHandle>(
      LoadLibraryW(reinterpret_cast<const wchar_t*>(path.c_str())));
}

void* FindEntry(ModuleHandle module, const std::string& name) {
  if (module == 0) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(module), name.c_str()));
}

void FreeLibraryModule(ModuleHandle module) {
  if (module != 0) FreeLibrary(reinterpret_cast<HMODULE>(module));
}

}  // namespace platform
