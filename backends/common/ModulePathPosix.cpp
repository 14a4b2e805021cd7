#include <dlfcn.h>

#include "backends/common/ModulePath.h"

namespace backends {

std::filesystem::path ThisLibraryFile() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<const void*>(&ThisLibraryFile), &info) == 0 ||
      info.dli_fname == nullptr) {
    return {};
  }
  return info.dli_fname;
}

LoadedLibrary::LoadedLibrary(const std::filesystem::path& file)
    : module_(::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) {}

LoadedLibrary::~LoadedLibrary() {
  if (module_ != nullptr) ::dlclose(module_);
}

void* LoadedLibrary::Find(const char* name) const {
  return module_ == nullptr ? nullptr : ::dlsym(module_, name);
}

}  // namespace backends
