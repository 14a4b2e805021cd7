// Property lists framed as lockdownd and the services built like it speak
// them: a 4-byte big-endian length, then the list (XML).
#pragma once

#include <string_view>

#include "backends/imobiledevice/emulator/Channel.h"
#include "backends/imobiledevice/plist/Plist.h"

namespace emu {

// The next message, a dictionary; null at the end of the connection, or for
// anything else (larger messages than these services take are not read).
// With `idleLimited`, null as well when none begins within the channel's idle
// time-out.
imd::PlistPtr ReceivePlist(Channel& channel, bool idleLimited);

// A client's request: an XML dictionary, as libusbmuxd and libimobiledevice
// send them, with few enough tags that parsing it costs little more than its
// bytes; null for anything else. (A binary list may name one object from
// many places, which its parser copies each time: a few hundred bytes could
// cost gigabytes.)
[[nodiscard]] imd::PlistPtr ParseRequest(std::string_view body);
// `message` as XML, in one write.
bool SendPlist(Channel& channel, plist_t message);

}  // namespace emu
