// Local file names and paths: which names may be joined to a folder, the
// name part of a chosen path, and paths for the file-system library.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

enum class TNameRules { Posix, Windows };

#ifdef _WIN32
inline constexpr TNameRules HostNameRules = TNameRules::Windows;
#else
inline constexpr TNameRules HostNameRules = TNameRules::Posix;
#endif

// True when `name`, joined to a folder, names an entry of that folder and of
// no other: not empty, not "." or "..", no "/", "\" or NUL, and on Windows
// no ":" and no reserved device name ("CON", "nul.txt", "COM1", ...).
[[nodiscard]] bool IsPlainFileName(std::u16string_view name, TNameRules rules = HostNameRules);

// What follows the last path separator of `path` ("\", "/" and ":" on
// Windows, "/" elsewhere); the whole path when it has none.
[[nodiscard]] std::u16string_view FileNamePart(std::u16string_view path,
                                               TNameRules rules = HostNameRules);

// The path the text names, byte for byte (undecodable names included).
[[nodiscard]] std::filesystem::path ToFileSystemPath(std::u16string_view path);
