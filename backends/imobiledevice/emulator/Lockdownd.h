// lockdownd as a device runs it on port 62078: property lists framed by a
// 4-byte big-endian length, TLS on the same socket during a session.
#pragma once

#include "backends/imobiledevice/emulator/Channel.h"
#include "backends/imobiledevice/emulator/EmulatedDevice.h"

namespace emu {

inline constexpr std::uint16_t kLockdownPort = 62078;

// Answers requests on `channel` until the client leaves or the connection
// ends.
void ServeLockdown(Channel& channel, EmulatedDevice& device);

}  // namespace emu
