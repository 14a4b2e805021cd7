// Device path joining: any folder and any path give an absolute path without
// empty, "." or ".." names that joining again leaves as it is.
#include <cstdlib>

#include "device/AMobileDevice.h"
#include "fuzz/FuzzInput.h"

namespace {

bool IsPlainAbsolute(std::string_view path) {
  if (path == "/") return true;
  if (!path.starts_with('/') || path.ends_with('/')) return false;
  path.remove_prefix(1);
  for (;;) {
    const std::size_t slash = path.find('/');
    const std::string_view name = path.substr(0, slash);
    if (name.empty() || name == "." || name == "..") return false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> pieces = fuzz::SplitAtNul(fuzz::AsText(data, size));
  const std::string path = pieces.size() > 1 ? pieces[1] : std::string();
  const std::string joined = TAMoblieDevice::FillPath(pieces[0], path);
  if (!IsPlainAbsolute(joined)) std::abort();
  if (TAMoblieDevice::FillPath(joined, ".") != joined) std::abort();
  if (TAMoblieDevice::FillPath("/elsewhere", joined) != joined) std::abort();
  return 0;
}
