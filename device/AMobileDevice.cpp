// Session and identity of TAMoblieDevice.
#include "device/AMobileDevice.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "device/AMoblieDeviceFuncModule.h"
#include "platform/TextCodec.h"

TAMoblieDevice::TAMoblieDevice(p_am_device device) : FDevice(device) {}

TAMoblieDevice::~TAMoblieDevice() {
  if (FOwnsAfcConnection) DisConnect();
}

bool TAMoblieDevice::Connect() {
  if (FReConnect) {
    FAFCHandle = nullptr;
    FAFConnection = nullptr;
  }
  FIsConnect = false;

  FLastErrCode = DeviceFuncs->lpf_AMDeviceConnect(FDevice);
  if (FLastErrCode == 1) {  // exit A: nothing to undo
    FAFCHandle = nullptr;
    FAFConnection = nullptr;
    FConnectFailure = TConnectFailure::DeviceConnect;
    return false;
  }
  const std::int32_t paired = DeviceFuncs->lpf_AMDeviceIsPaired(FDevice);
  FLastErrCode = static_cast<std::uint32_t>(paired);
  if (paired == 0 && !AskToPair()) return ExitDisconnecting(TConnectFailure::NotPaired);
  FLastErrCode = DeviceFuncs->lpf_AMDeviceValidatePairing(FDevice);
  // A pairing the device no longer accepts is asked for anew, once.
  if (FLastErrCode != 0 && paired != 0 && AskToPair())
    FLastErrCode = DeviceFuncs->lpf_AMDeviceValidatePairing(FDevice);
  if (FLastErrCode != 0) return ExitDisconnecting(TConnectFailure::PairingInvalid);
  FLastErrCode = DeviceFuncs->lpf_AMDeviceStartSession(FDevice);
  if (FLastErrCode == 1) return ExitDisconnecting(TConnectFailure::Session);

  if (StartAfcService(AMSVC_AFC2)) {
    FJailBreakedStatus = jbsTrue;
  } else if (StartAfcService(AMSVC_AFC)) {
    FJailBreakedStatus = jbsFalse;
  } else {
    DeviceFuncs->lpf_AMDeviceStopSession(FDevice);
    return ExitDisconnecting(TConnectFailure::Service);
  }

  FLastErrCode = DeviceFuncs->lpf_AFCConnectionOpen(FAFCHandle, 0, &FAFConnection);
  FIsConnect = FLastErrCode == 0;
  FConnectFailure = FIsConnect ? TConnectFailure::None : TConnectFailure::AfcConnection;
  if (!FIsConnect) {
    // Nothing else would ever close this session: end it here, keeping the
    // open's status as the reason.
    const std::uint32_t openStatus = FLastErrCode;
    DeviceFuncs->lpf_AMDeviceStopSession(FDevice);
    ExitDisconnecting(TConnectFailure::AfcConnection);
    FLastErrCode = openStatus;
  }
  GetDeviceDetailInfo();
  return FIsConnect;
}

// Without the pairing entry nothing is asked and the status stays as it was.
bool TAMoblieDevice::AskToPair() {
  if (!CanPair()) return false;
  FLastErrCode = DeviceFuncs->lpf_AMDevicePair(FDevice);
  return FLastErrCode == 0;
}

bool TAMoblieDevice::CanPair() { return DeviceFuncs->lpf_AMDevicePair != nullptr; }

bool TAMoblieDevice::StartAfcService(std::string_view serviceName) {
  const std::string name(serviceName);
  CFStringRef service = DeviceFuncs->lpf_CFStringCreateWithCString(nullptr, name.c_str(), 0);
  FLastErrCode = DeviceFuncs->lpf_AMDeviceStartService(FDevice, service, &FAFCHandle, nullptr);
  return FLastErrCode == 0;
}

// Exit B of Connect: the device connection was opened and must be closed.
bool TAMoblieDevice::ExitDisconnecting(TConnectFailure failure) {
  FConnectFailure = failure;
  DeviceFuncs->lpf_AMDeviceDisconnect(FDevice);
  FAFCHandle = nullptr;
  FAFConnection = nullptr;
  return false;
}

bool TAMoblieDevice::DisConnect() {
  if (!FIsConnect) return true;
  // An app's documents share the device's session: only their own AFC
  // connection is theirs to end.
  if (FOwnsAfcConnection) {
    FLastErrCode = DeviceFuncs->lpf_AFCConnectionClose(FAFConnection);
    FAFCHandle = nullptr;
    FAFConnection = nullptr;
    FIsConnect = false;
    return true;
  }
  try {
    FLastErrCode = DeviceFuncs->lpf_AMDeviceStopSession(FDevice);
    FLastErrCode = DeviceFuncs->lpf_AMDeviceDisconnect(FDevice);
    FAFCHandle = nullptr;
    FAFConnection = nullptr;
    FIsConnect = false;
    return true;
  } catch (...) {
    return false;
  }
}

std::string TAMoblieDevice::GetAMDeviceCopyValue(p_am_device device, const std::string& Value) {
  return CopyText(device, Value).value_or(std::string());
}

std::optional<std::string> TAMoblieDevice::CopyText(p_am_device device, const std::string& Key) {
  if (!FIsConnect) return std::string();
  CFStringRef key = DeviceFuncs->lpf_CFStringCreateWithCString(nullptr, Key.c_str(), 0);
  return CFStringToString(DeviceFuncs->lpf_AMDeviceCopyValue(device, 0, key));
}

namespace {

// Text to show: no NUL, which would end it early in every C string on the way
// to the screen, and no other control character, which no device name or
// number holds but the bytes of an object of another type may.
bool IsShowableText(std::string_view text) {
  return std::ranges::none_of(text, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

}  // namespace

std::optional<std::string> TAMoblieDevice::CFStringToString(CFStringRef value) {
  if (value == nullptr) return std::string();
  if (DeviceFuncs->HasStringAccessors()) return StringThroughAccessors(value);
  // Without the accessors nothing tells a string from another object: only
  // bytes that read as text are taken for one.
  const auto* layout = reinterpret_cast<const unsigned char*>(value);
  const std::size_t length = layout[CF_VALUE_LENGTH_OFFSET];
  std::string text(reinterpret_cast<const char*>(layout + CF_VALUE_TEXT_OFFSET), length);
  if (!IsShowableText(text)) return std::nullopt;
  return text;
}

std::optional<std::string> TAMoblieDevice::StringThroughAccessors(CFStringRef value) {
  const TAMoblieDeviceFuncModule& cf = *DeviceFuncs;
  if (cf.lpf_CFGetTypeID(value) != cf.lpf_CFStringGetTypeID()) return std::nullopt;
  const CFIndex units = cf.lpf_CFStringGetLength(value);
  if (units <= 0) return std::string();
  // A UTF-16 unit takes at most three UTF-8 bytes (a pair of them four).
  std::string text(static_cast<std::size_t>(units) * 3 + 1, '\0');
  if (!cf.lpf_CFStringGetCString(value, text.data(), static_cast<CFIndex>(text.size()),
                                 kCFStringEncodingUTF8))
    return std::nullopt;
  text.resize(text.find('\0'));
  // Fewer units than the string has: a NUL inside ended the copy.
  if (platform::Utf8ToUtf16(text).size() != static_cast<std::size_t>(units) ||
      !IsShowableText(text))
    return std::nullopt;
  return text;
}

void TAMoblieDevice::GetDeviceDetailInfo() {
  struct Row {
    std::string TDeviceDetailInfo::*field;
    const char* key;
  };
  static constexpr Row kRows[] = {
      {&TDeviceDetailInfo::DeviceName, "DeviceName"},
      {&TDeviceDetailInfo::DeviceClass, "DeviceClass"},
      {&TDeviceDetailInfo::ProductType, "ProductType"},
      {&TDeviceDetailInfo::ProductVersion, "ProductVersion"},
      {&TDeviceDetailInfo::UDID, "UniqueDeviceID"},
      {&TDeviceDetailInfo::SerialNumber, "SerialNumber"},
      {&TDeviceDetailInfo::ActivationState, "ActivationState"},
      {&TDeviceDetailInfo::BasebandVersion, "BasebandVersion"},
      {&TDeviceDetailInfo::BuildVersion, "BuildVersion"},
      {&TDeviceDetailInfo::FirmwareVersion, "FirmwareVersion"},
      {&TDeviceDetailInfo::IMEI, "InternationalMobileEquipmentIdentity"},
      {&TDeviceDetailInfo::ICCID, "IntegratedCircuitCardIdentity"},
      {&TDeviceDetailInfo::IMSI, "InternationalMobileSubscriberIdentity"},
      {&TDeviceDetailInfo::ModelNumber, "ModelNumber"},
      {&TDeviceDetailInfo::PhoneNumber, "PhoneNumber"},
      {&TDeviceDetailInfo::SIMStatus, "SIMStatus"},
  };
  FRefusedValues.clear();
  try {
    for (const Row& row : kRows) {
      std::optional<std::string> text = CopyText(FDevice, row.key);
      if (!text) FRefusedValues.emplace_back(row.key);
      FDeviceDetailInfo.*row.field = std::move(text).value_or(std::string());
    }
  } catch (...) {
    // A failed read leaves the rest as they were; Connect's result stands.
  }
}
