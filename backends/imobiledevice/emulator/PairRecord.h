// A pair record as usbmuxd keeps it for a host and a device: the host's and
// the root's certificates and keys, the device's certificate, HostID and
// SystemBUID, serialised as the property list libimobiledevice reads.
#pragma once

#include <string>

#include <openssl/evp.h>

namespace emu {

struct PairRecord {
  std::string hostId;
  std::string systemBuid;
  std::string rootCertificate;  // PEM, as all certificates and keys here
  std::string rootPrivateKey;
  std::string hostCertificate;
  std::string hostPrivateKey;
  std::string deviceCertificate;
};

// A new host identity paired with the device whose public key is
// `devicePublicKey`: a root authority, a host certificate and a device
// certificate, all signed by the root.
PairRecord NewPairRecord(const EVP_PKEY& devicePublicKey, std::string systemBuid);

// The property list as usbmuxd's ReadPairRecord hands it out.
std::string PairRecordBytes(const PairRecord& record);

}  // namespace emu
