#include <windows.h>

#include "platform/Environment.h"

namespace platform {

std::u16string GetEnvironmentText(std::u16string_view name) {
  const std::u16string key(name);
  const auto* wideKey = reinterpret_cast<const wchar_t*>(key.c_str());
  const DWORD needed = GetEnvironmentVariableW(wideKey, nullptr, 0);
  if (needed == 0) return {};
  std::u16string value(needed, u'\0');
  const DWORD written =
      GetEnvironmentVariableW(wideKey, reinterpret_cast<wchar_t*>(value.data()), needed);
  value.resize(written);
  return value;
}

}  // namespace platform
