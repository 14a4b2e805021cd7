/*
 * Makes the identity a host pairs with and turns it into a property list. NewPairRecord creates
 * the keys and certificates as PEM text, and PairRecordBytes writes those as data and the two
 * identifiers as strings.
 */
#include "backends/imobiledevice/emulator/PairRecord.h"

#include "backends/imobiledevice/emulator/Crypto.h"
#include "backends/imobiledevice/plist/Plist.h"

namespace emu {

PairRecord NewPairRecord(const EVP_PKEY& devicePublicKey, std::string systemBuid) {
  const KeyPtr rootKey = NewRsaKey();
  const KeyPtr hostKey = NewRsaKey();
  // The root signs itself, with no issuer certificate, and must come first because the other two
  // are issued from it. The device contributes only its public key.
  const CertificatePtr root = NewCertificate(*rootKey, "afcdesk root", *rootKey, nullptr, true);
  const CertificatePtr host = NewCertificate(*hostKey, "afcdesk host", *rootKey, root.get(), false);
  const CertificatePtr device =
      NewCertificate(devicePublicKey, "afcdesk device", *rootKey, root.get(), false);
  // The values follow the field order of PairRecord. All are strings, so a swapped pair would
  // still compile.
  return {NewUuid(),
          std::move(systemBuid),
          CertificatePem(*root),
          PrivateKeyPem(*rootKey),
          CertificatePem(*host),
          PrivateKeyPem(*hostKey),
          CertificatePem(*device)};
}

std::string PairRecordBytes(const PairRecord& record) {
  const imd::PlistPtr dict = imd::NewDict();
  imd::SetData(dict.get(), "DeviceCertificate", record.deviceCertificate);
  imd::SetData(dict.get(), "HostCertificate", record.hostCertificate);
  imd::SetData(dict.get(), "HostPrivateKey", record.hostPrivateKey);
  imd::SetData(dict.get(), "RootCertificate", record.rootCertificate);
  imd::SetData(dict.get(), "RootPrivateKey", record.rootPrivateKey);
  imd::SetString(dict.get(), "HostID", record.hostId);
  imd::SetString(dict.get(), "SystemBUID", record.systemBuid);
  return imd::ToXml(dict.get());
}

}  // namespace emu
