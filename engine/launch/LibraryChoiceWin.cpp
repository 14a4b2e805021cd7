#include <windows.h>

#include <string>

#include "engine/launch/LibraryChoice.h"

namespace fs = std::filesystem;

fs::path ProgramLibraryTrees(std::string_view) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return fs::path(path).parent_path();
    }
    path.resize(path.size() * 2);
  }
}

// The simulator and the demo rack that the package puts beside the program.
// Windows gives every process a CommonProgramFiles of its own, so a value set
// before the start would not reach the library lookup: --demo sets it here.
std::optional<int> ChooseDeviceLibrary(bool Demo, const fs::path& Trees, std::ostream&,
                                       std::ostream&) {
  if (!Demo || Trees.empty()) return std::nullopt;
  SetEnvironmentVariableW(L"CommonProgramFiles", (Trees / L"common").c_str());
  SetEnvironmentVariableW(L"AFCDESK_SIM_RACK", (Trees / L"demo-rack").c_str());
  return std::nullopt;
}
