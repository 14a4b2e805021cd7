#include <dlfcn.h>

#include "platform/DynamicLibrary.h"
#include "platform/TextCodec.h"

namespace platform {

std::u16string LibraryFileName(std::u16string_view baseName) {
  return std::u16string(baseName) + u".so";
}

// Our libraries carry their own run paths, so there is nothing to add.
void SetLibrarySearchFolder(const std::u16string&) {}

ModuleHandle LoadLibraryAt(const std::u16string& path) {
  const std::string bytes = Utf16ToUtf8(path);
  // dlopen searches only for names without a slash; a relative or empty name
  // must not fall through to the system search path.
  if (bytes.find('/') == std::string::npos) return 0;
  return reinterpret_cast<ModuleHandle>(dlopen(bytes.c_str(), RTLD_NOW | RTLD_LOCAL));
}

void* FindEntry(ModuleHandle module, const std::string& name) {
  if (module == 0) return nullptr;
  return dlsym(reinterpret_cast<void*>(module), name.c_str());
}

void FreeLibraryModule(ModuleHandle module) {
  if (module != 0) dlclose(reinterpret_cast<void*>(module));
}

}  // namespace platform
