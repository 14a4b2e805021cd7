// Window texts are UTF-16 in the core and in Windows' wide-character APIs:
// the same code units, only the character type differs.
#pragma once

#include <string>
#include <string_view>

inline std::wstring Wide(std::u16string_view Text) { return {Text.begin(), Text.end()}; }

inline std::u16string FromWide(std::wstring_view Text) { return {Text.begin(), Text.end()}; }
