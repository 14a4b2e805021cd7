// The names our uploads write under before a file is whole: ".afcdesk-<n>.part"
// in the target's folder, n from 1 to MaxTemporaryAttempts.
#pragma once

#include <string>
#include <string_view>

// Enough tries for any folder that is not playing tricks on us.
inline constexpr int MaxTemporaryAttempts = 100;

[[nodiscard]] std::string DeviceTemporaryName(int attempt);
// Whether `name` is one of those names exactly: no other file is ever ours.
[[nodiscard]] bool IsDeviceTemporaryName(std::string_view name);
