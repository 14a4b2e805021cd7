// Property lists framed as lockdownd and the services built like it speak
// them: a 4-byte big-endian length, then the list (XML or binary).
#pragma once

#include "backends/imobiledevice/emulator/Channel.h"
#include "backends/imobiledevice/plist/Plist.h"

namespace emu {

// The next message, a dictionary; null at the end of the connection, or for
// anything else (larger messages than these services take are not read).
imd::PlistPtr ReceivePlist(Channel& channel);
// `message` as XML, in one write.
bool SendPlist(Channel& channel, plist_t message);

}  // namespace emu
