// Whether usbmuxd can be reached where libusbmuxd will look for it: libusbmuxd
// itself waits for a missing daemon in silence, so a subscription would never
// see a phone and nobody would say why.
#pragma once

#include "device/AMoblieDeviceModuleDef.h"

namespace imd {

enum class UsbmuxdReach {
  Listening,  // something accepts connections there
  NoSocket,   // no socket file (yet)
  Refused,    // a stale socket, a closed port, an unknown host
  Forbidden,  // the socket or its folder refuses this user
};

// Connects once, as libusbmuxd would (USBMUXD_SOCKET_ADDRESS: "UNIX:/path" or
// "host:port"; otherwise /var/run/usbmuxd), and hangs up.
UsbmuxdReach ProbeUsbmuxd();

// kSuccess, AMD_STATUS_USBMUXD_UNREACHABLE or AMD_STATUS_USBMUXD_NO_RIGHTS.
// A missing socket is fine while the daemon is installed: distributions start
// it when a phone is plugged in, and libusbmuxd then finds the socket.
afc_status UsbmuxdAvailability();

}  // namespace imd
