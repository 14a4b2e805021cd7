// Text for people and scripts: UTF-8 on both systems.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "platform/TextCodec.h"

inline std::string Utf8(std::u16string_view Text) { return platform::Utf16ToUtf8(Text); }
inline std::u16string Utf16(std::string_view Text) { return platform::Utf8ToUtf16(Text); }

// One line of the window's texts.
inline void WriteLine(std::ostream& Out, std::u16string_view Text) {
  Out << Utf8(Text) << '\n' << std::flush;
}
