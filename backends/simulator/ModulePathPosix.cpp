/*
 * Finds this library's own file by asking dladdr which module contains ThisLibraryFile; the path
 * is empty on failure.
 */
#include <dlfcn.h>

#include "backends/simulator/ModulePath.h"

namespace simulator {

std::filesystem::path ThisLibraryFile() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<const void*>(&ThisLibraryFile), &info) == 0 ||
      info.dli_fname == nullptr) {
    return {};
  }
  return info.dli_fname;
}

}  // namespace simulator
