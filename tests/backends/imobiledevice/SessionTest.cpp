// The device connection, pairing, the lockdown session, services and values,
// through the backend's entries.
#include <gtest/gtest.h>

#include <ostream>

#include "tests/backends/imobiledevice/BackendEntries.h"
#include "tests/backends/imobiledevice/EmulatedPhone.h"

namespace {

// lockdownd's InvalidService (-27) and the backend's "not paired", as the
// status table gives them.
constexpr afc_status kInvalidService = 0xE800001B;
constexpr afc_status kNotPaired = 0xE8020005;

class SessionTest : public ::testing::Test {
 protected:
  ScopedSubscription subscription;
  const TAMoblieDeviceFuncModule& md = Backend();
};

}  // namespace

TEST_F(SessionTest, PlainDeviceOffersAfcButNotAfc2) {
  EmulatedPhone phone;
  const p_am_device record = AttachedRecord(phone);
  ASSERT_EQ(md.lpf_AMDeviceConnect(record), 0u);
  EXPECT_EQ(md.lpf_AMDeviceIsPaired(record), 1);
  EXPECT_EQ(md.lpf_AMDeviceValidatePairing(record), 0u);
  ASSERT_EQ(md.lpf_AMDeviceStartSession(record), 0u);

  p_afc_connection service = nullptr;
  EXPECT_EQ(md.lpf_AMDeviceStartService(record, Text("com.apple.afc2"), &service, nullptr),
            kInvalidService);
  EXPECT_EQ(service, nullptr);
  ASSERT_EQ(md.lpf_AMDeviceStartService(record, Text("com.apple.afc"), &service, nullptr), 0u);
  p_afc_connection afc = nullptr;
  ASSERT_EQ(md.lpf_AFCConnectionOpen(service, 0, &afc), 0u);
  EXPECT_NE(afc, nullptr);

  EXPECT_EQ(md.lpf_AMDeviceStopSession(record), 0u);
  EXPECT_EQ(md.lpf_AMDeviceDisconnect(record), 0u);
}

TEST_F(SessionTest, JailbrokenDeviceOffersAfc2) {
  EmulatedPhone phone({.jailbroken = true});
  const p_am_device record = AttachedRecord(phone);
  ASSERT_EQ(md.lpf_AMDeviceConnect(record), 0u);
  ASSERT_EQ(md.lpf_AMDeviceStartSession(record), 0u);
  p_afc_connection service = nullptr, afc = nullptr;
  ASSERT_EQ(md.lpf_AMDeviceStartService(record, Text("com.apple.afc2"), &service, nullptr), 0u);
  EXPECT_EQ(md.lpf_AFCConnectionOpen(service, 0, &afc), 0u);
}

struct PairingCase {
  const char* name;
  bool recordAtUsbmuxd;
  bool deviceTrustsUs;
  std::int32_t paired;
};

// Test listings and failures name the case rather than dumping its bytes.
void PrintTo(const PairingCase& c, std::ostream* os) { *os << c.name; }

class PairingTest : public SessionTest, public ::testing::WithParamInterface<PairingCase> {};

TEST_P(PairingTest, OnlyATrustedPairingStartsASession) {
  const PairingCase& pairing = GetParam();
  EmulatedPhone phone({.paired = pairing.recordAtUsbmuxd});
  if (!pairing.deviceTrustsUs) phone.Device().ForgetAllHosts();
  // Pairing anew would need the user: the phone says no if it is asked.
  phone.Device().Knobs().refusePairing = true;
  const p_am_device record = AttachedRecord(phone);
  ASSERT_EQ(md.lpf_AMDeviceConnect(record), 0u);

  EXPECT_EQ(md.lpf_AMDeviceIsPaired(record), pairing.paired);
  const afc_status validation = md.lpf_AMDeviceValidatePairing(record);
  const afc_status session = md.lpf_AMDeviceStartSession(record);
  if (pairing.recordAtUsbmuxd && pairing.deviceTrustsUs) {
    EXPECT_EQ(validation, 0u);
    EXPECT_EQ(session, 0u);
  } else {
    EXPECT_NE(validation, 0u);
    if (!pairing.recordAtUsbmuxd) {
      EXPECT_EQ(validation, kNotPaired);
    }
    EXPECT_EQ(session, 1u);  // the one status the caller reads as failure
  }
  EXPECT_EQ(SharedEmulator().HasPairRecord(phone.Udid()), pairing.recordAtUsbmuxd);
}

INSTANTIATE_TEST_SUITE_P(States, PairingTest,
                         ::testing::Values(PairingCase{"Paired", true, true, 1},
                                           PairingCase{"NoPairRecord", false, false, 0},
                                           PairingCase{"DeviceForgotThisComputer", true, false, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionTest, IdentityValuesAreTheDevicesOwn) {
  EmulatedPhone phone({.name = "演示 iPhone"});
  const p_am_device record = AttachedRecord(phone);
  EXPECT_EQ(md.lpf_AMDeviceCopyValue(record, 0, Text("DeviceName")), nullptr);  // not connected
  ASSERT_EQ(md.lpf_AMDeviceConnect(record), 0u);
  // Before a session the device tells what it tells anyone.
  EXPECT_EQ(TextOf(md.lpf_AMDeviceCopyValue(record, 0, Text("DeviceName"))), "演示 iPhone");
  ASSERT_EQ(md.lpf_AMDeviceStartSession(record), 0u);

  ASSERT_EQ(phone.Profile().values.size(), 16u);
  for (const auto& [key, value] : phone.Profile().values)
    EXPECT_EQ(TextOf(md.lpf_AMDeviceCopyValue(record, 0, Text(key))), value) << key;
  EXPECT_EQ(md.lpf_AMDeviceCopyValue(record, 0, Text("NoSuchKey")), nullptr);
  EXPECT_EQ(md.lpf_AMDeviceCopyValue(record, 0, Text("ProductVersion")),
            md.lpf_AMDeviceCopyValue(record, 0, Text("ProductVersion")));
  EXPECT_EQ(md.lpf_AMDeviceCopyValue(record, 0, nullptr), nullptr);
}

TEST_F(SessionTest, StringObjectsAreInternedInTheSharedLayout) {
  const CFStringRef key = Text("com.apple.afc");
  EXPECT_EQ(TextOf(key), "com.apple.afc");
  EXPECT_EQ(reinterpret_cast<const char*>(key)[9 + 13], '\0');
  EXPECT_EQ(Text("com.apple.afc"), key);
  EXPECT_NE(Text("com.apple.afc2"), key);
  EXPECT_EQ(TextOf(Text(std::string(300, 'k'))), std::string(255, 'k'));
  EXPECT_EQ(md.lpf_CFStringCreateWithCString(nullptr, nullptr, 0), nullptr);
}

TEST_F(SessionTest, ADeviceThatLeftFailsItsCallsAndReturnsWithItsRecord) {
  EmulatedPhone phone;
  const p_am_device record = AttachedRecord(phone);
  const p_afc_connection afc = ConnectAfc(record);
  ASSERT_NE(afc, nullptr);

  phone.Unplug();
  ASSERT_EQ(Notifications().Next(phone.ProductId())->msg, ADNCI_MSG_DISCONNECTED);
  p_afc_dictionary info = nullptr;
  EXPECT_NE(md.lpf_AFCDeviceInfoOpen(afc, &info), 0u);
  EXPECT_EQ(md.lpf_AMDeviceConnect(record), 1u);
  md.lpf_AMDeviceStopSession(record);
  EXPECT_EQ(md.lpf_AMDeviceDisconnect(record), 0u);
  EXPECT_EQ(md.lpf_AMDeviceStartSession(record), 1u);
  EXPECT_EQ(md.lpf_AFCDeviceInfoOpen(afc, &info), 7u);  // closed with the device connection

  phone.Plug();
  EXPECT_EQ(AttachedRecord(phone), record);
  const p_afc_connection again = ConnectAfc(record);
  ASSERT_NE(again, nullptr);
  ASSERT_EQ(md.lpf_AFCDeviceInfoOpen(again, &info), 0u);
  EXPECT_EQ(md.lpf_AFCKeyValueClose(info), 0u);
}

TEST_F(SessionTest, ARecordThatIsNotTheLibrarysIsRefused) {
  am_device stranger{};
  EXPECT_EQ(md.lpf_AMDeviceConnect(&stranger), 1u);
  EXPECT_EQ(md.lpf_AMDeviceIsPaired(&stranger), 0);
  EXPECT_NE(md.lpf_AMDeviceValidatePairing(&stranger), 0u);
  EXPECT_EQ(md.lpf_AMDeviceStartSession(&stranger), 1u);
  EXPECT_NE(md.lpf_AMDeviceStopSession(&stranger), 0u);
  EXPECT_NE(md.lpf_AMDeviceDisconnect(&stranger), 0u);
  p_afc_connection service = nullptr;
  EXPECT_NE(md.lpf_AMDeviceStartService(&stranger, Text("com.apple.afc"), &service, nullptr), 0u);
  EXPECT_EQ(md.lpf_AMDeviceCopyValue(&stranger, 0, Text("DeviceName")), nullptr);
}

TEST_F(SessionTest, StepsOutOfOrderFailWithAStatus) {
  EmulatedPhone phone;
  const p_am_device record = AttachedRecord(phone);
  p_afc_connection service = nullptr;
  EXPECT_NE(md.lpf_AMDeviceValidatePairing(record), 0u);  // not connected yet
  EXPECT_EQ(md.lpf_AMDeviceStartSession(record), 1u);
  ASSERT_EQ(md.lpf_AMDeviceConnect(record), 0u);
  EXPECT_NE(md.lpf_AMDeviceStartService(record, Text("com.apple.afc"), &service, nullptr), 0u);
  EXPECT_NE(md.lpf_AMDeviceStopSession(record), 0u);
  EXPECT_EQ(service, nullptr);
  p_afc_connection afc = nullptr;
  EXPECT_NE(md.lpf_AFCConnectionOpen(nullptr, 0, &afc), 0u);
}
