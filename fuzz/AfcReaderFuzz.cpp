// The emulator's AFC reader: any bytes from a client end in answers or a
// closed connection, never in a crash or a hang.
#include "backends/imobiledevice/emulator/AfcService.h"
#include "backends/simulator/FolderFileSystem.h"
#include "fuzz/EmulatorReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fuzz::EmulatorBed bed;
  const auto files = folderfs::FolderFileSystem::Open(bed.root, "Fuzz", nullptr);
  if (!files) std::abort();
  fuzz::Serve({data, size},
              [&](emu::Channel& channel) { emu::ServeAfc(channel, *files, bed.device); });
  bed.Sweep();
  return 0;
}
