// The emulator's lockdown reader: any bytes from a client end in answers or a
// closed connection, never in a crash or a hang.
#include "backends/imobiledevice/emulator/Lockdownd.h"
#include "fuzz/EmulatorReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::EmulatorBed bed;
  fuzz::Serve({data, size},
              [&](emu::Channel& channel) { emu::ServeLockdown(channel, bed.device); });
  return 0;
}
