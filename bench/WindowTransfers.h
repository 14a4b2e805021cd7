// The window's transfer and listing sequences, run without a window: the
// same device calls, streams and chunked copy, with the progress bar
// replaced by a byte counter.
#pragma once

#include <cstdint>
#include <string>

#include "device/AMobileDevice.h"

struct TTransferCount {
  std::int64_t copied = 0;     // bytes the copy was asked to move
  std::uint64_t progress = 0;  // sum of the device stream's progress steps
};

// Device file -> new local file. Throws std::runtime_error on failure.
TTransferCount DownloadFile(TAMoblieDevice& device, const std::string& devicePath,
                            const std::string& localPath);

// Local file -> device file, replacing one that exists. Throws
// std::runtime_error on failure.
TTransferCount UploadFile(TAMoblieDevice& device, const std::string& localPath,
                          const std::string& devicePath);

// Files, then sub-folders of `folder`, as the window fills its list and tree;
// the number of names listed.
std::int64_t ListFolder(TAMoblieDevice& device, const std::string& folder);
