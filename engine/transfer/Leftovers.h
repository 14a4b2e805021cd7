// Temporary files that an upload of ours left on the device when it was cut
// off (an unplug, a crash): hidden from listings, removed before the next
// upload into their folder.
#pragma once

#include <string>

#include "device/AMobileDevice.h"

// Whether a listed entry is such a file: a regular file under one of our
// exact temporary names. Folders and links are never ours.
[[nodiscard]] bool IsUploadLeftover(const TDeviceEntry& entry);

// Removes the leftovers beside `target` (a device path). Names are taken
// lowest first, so they are the names from 1 up to the first free one; a
// folder or link under such a name is left alone.
void RemoveUploadLeftovers(TAMoblieDevice& device, const std::string& target);
