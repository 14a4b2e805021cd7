// The connect sequence as the application runs it, and the identity values.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

#include "tests/backends/simulator/ConnectedPhone.h"

namespace simtest {
namespace {

constexpr const char* kIdentityKeys[] = {"DeviceName",
                                         "DeviceClass",
                                         "ProductType",
                                         "ProductVersion",
                                         "SerialNumber",
                                         "ActivationState",
                                         "BasebandVersion",
                                         "BuildVersion",
                                         "FirmwareVersion",
                                         "InternationalMobileEquipmentIdentity",
                                         "IntegratedCircuitCardIdentity",
                                         "InternationalMobileSubscriberIdentity",
                                         "ModelNumber",
                                         "PhoneNumber",
                                         "SIMStatus",
                                         "UniqueDeviceID"};

class Session : public ::testing::Test {
 protected:
  void SetUp() override { NotificationRecorder::InSlot(0).Reset(); }

  // Plugs one device with `setup` and waits for it.
  am_device* PlugAndWait(const DeviceSetup& setup) {
    rack_.AddDevice("device", setup);
    rack_.Plug("device");
    subscription_.emplace(0);
    return subscription_->WaitForKind(ADNCI_MSG_CONNECTED);
  }

  TestRack rack_;
  std::optional<Subscription> subscription_;
};

struct SequenceCase {
  const char* title;
  std::map<std::string, std::string> flags;
  std::int32_t paired;
  afc_status validate;
  afc_status session;
  afc_status afc2;
  afc_status afc;
};

// Test listings and failures name the case rather than dumping its bytes.
void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.title; }

class ConnectSequence : public Session, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(ConnectSequence, AnswersEachStepAsTheDeviceIsSetUp) {
  const SequenceCase& expected = GetParam();
  DeviceSetup setup = PhoneSetup(UdidOfThisTest(), "Phone", false);
  setup.flags = expected.flags;
  am_device* record = PlugAndWait(setup);
  ASSERT_NE(record, nullptr);
  const Entries& md = Simulator();

  EXPECT_EQ(md.AMDeviceConnect(record), 0u);
  EXPECT_EQ(md.AMDeviceIsPaired(record), expected.paired);
  EXPECT_EQ(md.AMDeviceValidatePairing(record), expected.validate);
  EXPECT_EQ(md.AMDeviceStartSession(record), expected.session);
  p_afc_connection afc2 = nullptr;
  p_afc_connection afc = nullptr;
  EXPECT_EQ(md.AMDeviceStartService(record, StringObject("com.apple.afc2"), &afc2, nullptr),
            expected.afc2);
  EXPECT_EQ(md.AMDeviceStartService(record, StringObject("com.apple.afc"), &afc, nullptr),
            expected.afc);
  if (expected.afc == 0) {
    p_afc_connection opened = nullptr;
    EXPECT_EQ(md.AFCConnectionOpen(afc, 0, &opened), 0u);
    EXPECT_EQ(ListFolder(opened, "/").status, 0u);
  }
  EXPECT_EQ(md.AMDeviceStopSession(record), expected.session == 0 ? 0u : 11u);
  EXPECT_EQ(md.AMDeviceDisconnect(record), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, ConnectSequence,
    ::testing::Values(SequenceCase{"jailbroken", {{"afc2", "1"}}, 1, 0, 0, 0, 0},
                      SequenceCase{"plain", {{"afc2", "0"}}, 1, 0, 0, 8, 0},
                      SequenceCase{"unpaired", {{"paired", "0"}, {"afc2", "1"}}, 0, 10, 10, 11, 11},
                      SequenceCase{"stale_pairing", {{"pairing_valid", "0"}}, 1, 10, 10, 11, 11}),
    [](const auto& info) { return std::string(info.param.title); });

TEST_F(Session, StepsBeforeConnectOrSessionAreRefused) {
  am_device* record = PlugAndWait(PhoneSetup(UdidOfThisTest(), "Phone", true));
  ASSERT_NE(record, nullptr);
  const Entries& md = Simulator();
  p_afc_connection service = nullptr;
  EXPECT_EQ(md.AMDeviceStartSession(record), 1u);
  EXPECT_EQ(md.AMDeviceCopyValue(record, 0, StringObject("DeviceName")), nullptr);
  ASSERT_EQ(md.AMDeviceConnect(record), 0u);
  EXPECT_EQ(md.AMDeviceStartService(record, StringObject("com.apple.afc"), &service, nullptr), 11u);
  EXPECT_EQ(md.AMDeviceStartService(nullptr, StringObject("com.apple.afc"), &service, nullptr), 7u);
  ASSERT_EQ(md.AMDeviceStartSession(record), 0u);
  EXPECT_EQ(
      md.AMDeviceStartService(record, StringObject("com.apple.mobilebackup"), &service, nullptr),
      8u);
  p_afc_connection afc = nullptr;
  ASSERT_EQ(md.AMDeviceStartService(record, StringObject("com.apple.afc"), &service, nullptr), 0u);
  ASSERT_EQ(md.AFCConnectionOpen(service, 0, &afc), 0u);
  p_afc_connection nested = nullptr;
  EXPECT_EQ(md.AFCConnectionOpen(afc, 0, &nested), 7u);
  EXPECT_EQ(md.AFCConnectionClose(afc), 0u);
  EXPECT_EQ(ListFolder(afc, "/").status, 11u);
}

TEST_F(Session, IdentityValuesArriveInTheValueLayout) {
  DeviceSetup setup = PhoneSetup(UdidOfThisTest(), "演示 iPhone", true);
  for (const char* key : kIdentityKeys) {
    if (!setup.identity.contains(key)) setup.identity[key] = std::string("value of ") + key;
  }
  setup.identity["Extra Key"] = "a=b with blanks";
  am_device* record = PlugAndWait(setup);
  ASSERT_NE(record, nullptr);
  ASSERT_NE(ConnectAfc(record, "com.apple.afc2"), nullptr);
  const Entries& md = Simulator();

  for (const auto& [key, value] : setup.identity) {
    SCOPED_TRACE(key);
    const CFStringRef object = md.AMDeviceCopyValue(record, 0, StringObject(key));
    ASSERT_NE(object, nullptr);
    const auto* bytes = reinterpret_cast<const unsigned char*>(object);
    ASSERT_EQ(bytes[8], value.size());
    EXPECT_EQ(std::memcmp(bytes + 9, value.data(), value.size()), 0);
    EXPECT_EQ(bytes[9 + value.size()], 0);
  }
  EXPECT_EQ(md.AMDeviceCopyValue(record, 0, StringObject("NoSuchKey")), nullptr);
  EXPECT_EQ(md.AMDeviceCopyValue(record, 0, nullptr), nullptr);
}

TEST_F(Session, StringsAndValuesAreInternedAndCutTo255Bytes) {
  const std::string longValue(300, 'x');
  DeviceSetup setup = PhoneSetup(UdidOfThisTest(), "Phone", false);
  setup.identity["PhoneNumber"] = longValue;
  am_device* record = PlugAndWait(setup);
  ASSERT_NE(record, nullptr);
  ASSERT_NE(ConnectAfc(record, "com.apple.afc"), nullptr);
  const Entries& md = Simulator();

  EXPECT_EQ(StringObject("DeviceName"), StringObject("DeviceName"));
  EXPECT_NE(StringObject("DeviceName"), StringObject("DeviceClass"));
  EXPECT_EQ(TextOf(StringObject("com.apple.afc")), "com.apple.afc");
  EXPECT_EQ(md.AMDeviceCopyValue(record, 0, StringObject("DeviceName")),
            md.AMDeviceCopyValue(record, 0, StringObject("DeviceName")));
  EXPECT_EQ(TextOf(md.AMDeviceCopyValue(record, 0, StringObject("PhoneNumber"))),
            longValue.substr(0, 255));
  EXPECT_EQ(TextOf(StringObject(longValue)), longValue.substr(0, 255));
  EXPECT_EQ(md.CFStringCreateWithCString(nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(md.CFPropertyListCreateXMLData(nullptr, nullptr), nullptr);
  EXPECT_EQ(md.CFPropertyListCreateFromXMLData(nullptr, nullptr, 0, nullptr), nullptr);
}

}  // namespace
}  // namespace simtest
