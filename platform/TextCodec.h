// Text codecs: lossless UTF-8 <-> UTF-16, and the narrow "ANSI" code page.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Decodes UTF-8. Every byte that is not part of a valid sequence becomes a
// lone surrogate U+DC80..U+DCFF, so that Utf16ToUtf8 gives the bytes back.
std::u16string Utf8ToUtf16(std::string_view bytes);

// Encodes UTF-16 as UTF-8; a lone U+DC80..U+DCFF turns back into its byte,
// any other lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// The system's narrow code page: CP_ACP on Windows, UTF-8 elsewhere.
// Characters the code page lacks become its default character.
std::string Utf16ToAnsi(std::u16string_view text);
std::u16string AnsiToUtf16(std::string_view bytes);

}  // namespace platform
