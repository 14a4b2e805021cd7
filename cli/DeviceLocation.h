// Operands that name a place on a device ("DEVICE:/path", ":/path", "/path")
// and how a DEVICE text picks one of the attached devices.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct TDeviceLocation {
  std::string Device;  // the DEVICE text; empty: the only attached device
  std::string Path;    // "/" or "/a/b": absolute, without "." or ".." or empty names
};

// "DEVICE:/path" or ":/path" ("DEVICE:" alone is "/"); with `BarePathAllowed`
// also "/path". Nothing when the operand names no device place. ".." climbs
// no higher than "/", so a path stays below the folder it is taken from.
[[nodiscard]] std::optional<TDeviceLocation> ParseDeviceLocation(std::string_view Operand,
                                                                 bool BarePathAllowed);

// A device path's folder ("/" for "/a") and its last name ("" for "/").
[[nodiscard]] std::string ParentPath(std::string_view Path);
[[nodiscard]] std::string LastName(std::string_view Path);
// `Folder` and `Name` joined by one "/".
[[nodiscard]] std::string ChildPath(std::string_view Folder, std::string_view Name);

struct TDeviceCandidate {
  std::string Udid;
  std::string Name;
};

// The candidates `Wanted` names: those whose UDID it is, else those of that
// name, else those whose UDID begins with it (case does not matter in UDIDs).
[[nodiscard]] std::vector<std::size_t> MatchDevices(const std::vector<TDeviceCandidate>& Candidates,
                                                    std::string_view Wanted);
