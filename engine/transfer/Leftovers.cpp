/*
 * Tells the temporary files of cut-off uploads by type and name alone, and deletes those in a
 * target's folder.
 */
#include "engine/transfer/Leftovers.h"

#include "engine/transfer/TemporaryNames.h"
#include "engine/transfer/Transfers.h"

bool IsUploadLeftover(const TDeviceEntry& entry) {
  return !entry.IsDirectory && entry.Type == dftRegular && IsDeviceTemporaryName(entry.Name);
}

void RemoveUploadLeftovers(TAMoblieDevice& device, const std::string& target) {
  const std::string folder = FolderPrefix(target);
  for (int attempt = 1; attempt <= MaxTemporaryAttempts; ++attempt) {
    const std::string path = folder + DeviceTemporaryName(attempt);
    const TDeviceFileType type = device.GetFileType(path);
    // With 1 and 2 present and 3 free, the sweep ends here without looking at 4.
    if (type == dftUnknown) return;
    if (type == dftRegular) device.DeleteFile(path);
  }
}
