// How the results of libimobiledevice and of the backend itself become the
// entries' statuses (the table in README.md).
#pragma once

#include <libimobiledevice/installation_proxy.h>
#include <libimobiledevice/lockdown.h>

#include "device/AMoblieDeviceModuleDef.h"

namespace imd {

inline constexpr afc_status kSuccess = 0;
// AMDeviceConnect and AMDeviceStartSession report every failure as 1: that is
// the one value their callers read as failure.
inline constexpr afc_status kFailed = 1;

// The backend's own conditions.
inline constexpr afc_status kUnknownDevice = 0xE8020001;       // not a record of this library
inline constexpr afc_status kNotConnected = 0xE8020002;        // no AMDeviceConnect before
inline constexpr afc_status kNoSession = 0xE8020003;           // no AMDeviceStartSession before
inline constexpr afc_status kBadArgument = 0xE8020004;         // null or unknown argument
inline constexpr afc_status kNotPaired = 0xE8020005;           // usbmuxd holds no pair record
inline constexpr afc_status kInsideNotification = 0xE8020006;  // refused inside a callback
inline constexpr afc_status kHouseArrestRefused = 0xE8020007;  // house arrest answered an error

// 0xE8000000 plus the magnitude of the lockdownd error; 0 for success.
afc_status LockdownStatus(lockdownd_error_t error);

// 0xE8040000 plus the magnitude of a house_arrest_error_t (given as int, as
// its header can't meet the record header), 0xE8050000 of an instproxy_error_t.
afc_status HouseArrestStatus(int error);
afc_status InstallationProxyStatus(instproxy_error_t error);

// 0xE8030000 plus the errno of a failed libusbmuxd call (given negative).
afc_status UsbmuxdStatus(int negativeErrno);

// AFC entries answer in the device's AFC numbering (see AfcClient); this is
// theirs for a null argument or a handle that is not (or no longer) open.
inline constexpr afc_status kAfcInvalidArgument = 7;
// ... and for any call on a connection whose device has left.
inline constexpr afc_status kAfcDeviceGone = 11;  // AFC_E_SERVICE_NOT_CONNECTED

}  // namespace imd
