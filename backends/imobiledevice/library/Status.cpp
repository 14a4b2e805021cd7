#include "backends/imobiledevice/library/Status.h"

namespace imd {

afc_status LockdownStatus(lockdownd_error_t error) {
  if (error == LOCKDOWN_E_SUCCESS) return kSuccess;
  return 0xE8000000u + static_cast<afc_status>(-static_cast<int>(error));
}

afc_status HouseArrestStatus(int error) {
  return error == 0 ? kSuccess : 0xE8040000u + static_cast<afc_status>(-error);
}

afc_status InstallationProxyStatus(instproxy_error_t error) {
  if (error == INSTPROXY_E_SUCCESS) return kSuccess;
  return 0xE8050000u + static_cast<afc_status>(-static_cast<int>(error));
}

afc_status UsbmuxdStatus(int negativeErrno) {
  return 0xE8030000u + static_cast<afc_status>(-negativeErrno);
}

}  // namespace imd
