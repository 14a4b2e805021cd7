/*
 * Separates pairing failures that a later attempt may clear from the rest: the failure kind is
 * tested first, then CanPair() together with the status code.
 */
#include "engine/devices/Trust.h"

#include "device/AMobileDevice.h"

bool AwaitsTrustAnswer(const TAMoblieDevice& Device) {
  const TConnectFailure failure = Device.ConnectFailure();
  if (failure != TConnectFailure::NotPaired && failure != TConnectFailure::PairingInvalid)
    return false;
  const std::uint32_t status = Device.LastErrCode();
  return TAMoblieDevice::CanPair() &&
         (status == AMD_STATUS_PAIRING_PENDING || status == AMD_STATUS_PASSCODE_LOCKED ||
          status == AMD_STATUS_PAIRING_DENIED);
}
