#include <windows.h>

#include "platform/Registry.h"

namespace platform {

std::u16string GetMachineSettingText(std::u16string_view key, std::u16string_view value) {
  const std::u16string keyText(key);
  const std::u16string valueText(value);
  const auto* wideKey = reinterpret_cast<const wchar_t*>(keyText.c_str());
  const auto* wideValue = reinterpret_cast<const wchar_t*>(valueText.c_str());
  // Takes expandable text too, and expands it ("%ProgramFiles%\...").
  constexpr DWORD kText = RRF_RT_REG_SZ;
  DWORD bytes = 0;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, wideKey, wideValue, kText, nullptr, nullptr, &bytes) !=
          ERROR_SUCCESS ||
      bytes < sizeof(char16_t)) {
    return {};
  }
  std::u16string text(bytes / sizeof(char16_t), u'\0');
  if (RegGetValueW(HKEY_LOCAL_MACHINE, wideKey, wideValue, kText, nullptr, text.data(), &bytes) !=
      ERROR_SUCCESS) {
    return {};
  }
  text.resize(bytes / sizeof(char16_t));
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  return text;
}

}  // namespace platform
