/*
 * Decides whether a name may be used as an entry of a local folder, cuts the name off a path and
 * turns UTF-16 text into a file-system path. The rules are a parameter, so the Windows rules can
 * be applied on another system; only ToFileSystemPath depends on the platform built for.
 */
#include "engine/transfer/LocalNames.h"

#include <algorithm>
#include <array>

#include "platform/TextCodec.h"

namespace {

char16_t AsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? c - (u'a' - u'A') : c; }

bool SameIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  return std::ranges::equal(a, b, {}, AsciiUpper, AsciiUpper);
}

// Superscript digits count too: "COM¹" is a port as well.
bool IsPortDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || c == u'\u00B9' || c == u'\u00B2' || c == u'\u00B3';
}

// Windows opens a device instead of a file for these, whatever extension
// follows and whatever blanks end the stem.
bool IsReservedDeviceName(std::u16string_view name) {
  static constexpr std::array<std::u16string_view, 4> Plain = {u"CON", u"PRN", u"AUX", u"NUL"};
  static constexpr std::array<std::u16string_view, 2> Numbered = {u"COM", u"LPT"};
  // The stem ends at the first dot, not the last: "nul.tar.gz" gives "nul", and "CON .txt" gives
  // "CON " and then "CON".
  std::u16string_view stem = name.substr(0, name.find(u'.'));
  while (!stem.empty() && stem.back() == u' ') stem.remove_suffix(1);
  if (std::ranges::any_of(Plain, [stem](auto plain) { return SameIgnoringAsciiCase(stem, plain); }))
    return true;
  // The length test comes first because stem[3] needs four characters; it also leaves "COM10" an
  // ordinary name.
  return stem.size() == 4 && IsPortDigit(stem[3]) &&
         std::ranges::any_of(Numbered, [stem](auto prefix) {
           return SameIgnoringAsciiCase(stem.substr(0, 3), prefix);
         });
}

std::u16string_view Separators(TNameRules rules) {
  return rules == TNameRules::Windows ? u"\\/:" : u"/";
}

}  // namespace

bool IsPlainFileName(std::u16string_view name, TNameRules rules) {
  if (name.empty() || name == u"." || name == u"..") return false;
  // The length 3 is given because a view made from the literal alone would end before the NUL.
  if (name.find_first_of(std::u16string_view(u"/\\\0", 3)) != std::u16string_view::npos)
    return false;
  if (rules == TNameRules::Windows)
    return name.find(u':') == std::u16string_view::npos && !IsReservedDeviceName(name);
  return true;
}

std::u16string_view FileNamePart(std::u16string_view path, TNameRules rules) {
  const std::size_t last = path.find_last_of(Separators(rules));
  return last == std::u16string_view::npos ? path : path.substr(last + 1);
}

std::filesystem::path ToFileSystemPath(std::u16string_view path) {
#ifdef _WIN32
  return std::filesystem::path(std::wstring(path.begin(), path.end()));
#else
  return std::filesystem::path(platform::Utf16ToUtf8(path));
#endif
}
