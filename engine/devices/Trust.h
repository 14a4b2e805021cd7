// A device that doesn't trust this computer yet and may still say yes.
#pragma once

class TAMoblieDevice;

// Whether the last Connect of `Device` failed on the pairing while the device
// asks its user (or is locked, or was told no and may be asked again), so
// that trying again later may succeed.
[[nodiscard]] bool AwaitsTrustAnswer(const TAMoblieDevice& Device);
