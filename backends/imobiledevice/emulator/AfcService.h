// The AFC service over a folder file system: 40-byte packet headers
// ("CFA6LPAA", entire length, this length, packet number, operation, all
// little-endian 64-bit), answers that echo the packet number.
#pragma once

#include "backends/imobiledevice/emulator/Channel.h"
#include "backends/imobiledevice/emulator/EmulatedDevice.h"
#include "backends/simulator/FolderFileSystem.h"

namespace emu {

// Answers requests on `channel` until the client leaves or the connection
// ends. `files` serves this connection alone: the files it leaves open close
// with it.
void ServeAfc(Channel& channel, folderfs::FolderFileSystem& files, const EmulatedDevice& device);

}  // namespace emu
