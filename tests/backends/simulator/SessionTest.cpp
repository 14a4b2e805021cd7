// The connect sequence as the application runs it, and the identity values.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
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

// The connection entries on one handle, in this order: a listing, an AFC
// connection opened over it (closed again at once), and its close.
struct HandleStatuses {
  afc_status listing;
  afc_status open;
  afc_status close;
  bool operator==(const HandleStatuses&) const = default;
};

std::ostream& operator<<(std::ostream& os, const HandleStatuses& s) {
  return os << "{listing " << s.listing << ", open " << s.open << ", close " << s.close << "}";
}

HandleStatuses StatusesOf(p_afc_connection handle) {
  const Entries& md = Simulator();
  HandleStatuses statuses{};
  statuses.listing = ListFolder(handle, "/").status;
  p_afc_connection opened = nullptr;
  statuses.open = md.AFCConnectionOpen(handle, 0, &opened);
  if (statuses.open == 0) md.AFCConnectionClose(opened);
  statuses.close = md.AFCConnectionClose(handle);
  return statuses;
}

// Handles this library never handed out, or handed out for something else,
// find nothing: the entries answer a status and touch no memory behind them.
TEST_F(Session, ForeignConnectionHandlesGetAStatus) {
  am_device* record = PlugAndWait(PhoneSetup(UdidOfThisTest(), "Phone", false));
  ASSERT_NE(record, nullptr);
  const p_afc_connection afc = ConnectAfc(record, "com.apple.afc");
  ASSERT_NE(afc, nullptr);
  const Entries& md = Simulator();
  p_afc_directory listing = nullptr;
  ASSERT_EQ(md.AFCDirectoryOpen(afc, "/", &listing), 0u);
  const std::int64_t local[4] = {};
  const struct {
    const char* title;
    p_afc_connection handle;
  } foreign[] = {
      {"made up", reinterpret_cast<p_afc_connection>(std::uintptr_t{0x7fff0001})},
      {"memory of the caller",
       reinterpret_cast<p_afc_connection>(const_cast<std::int64_t*>(local))},
      {"a listing", reinterpret_cast<p_afc_connection>(listing)},
  };
  for (const auto& [title, handle] : foreign) {
    SCOPED_TRACE(title);
    EXPECT_EQ(StatusesOf(handle), (HandleStatuses{11, 11, 11}));
    char* name = nullptr;
    EXPECT_EQ(md.AFCDirectoryRead(handle, listing, &name), 11u);
    EXPECT_EQ(FileInfo(handle, "/").status, 11u);
    EXPECT_EQ(DeviceInfo(handle).status, 11u);
    EXPECT_EQ(OpenFile(handle, "/new.txt", 3).status, 11u);
  }
  EXPECT_EQ(md.AFCDirectoryClose(afc, listing), 0u);
  EXPECT_EQ(ListFolder(afc, "/").status, 0u);
}

struct StaleHandleCase {
  const char* title;
  // Makes the handle on a connected device, unplugging and plugging it again
  // through `replug` where the case wants it departed.
  std::function<p_afc_connection(am_device* record, const std::function<void()>& replug)> make;
  HandleStatuses expected;
};

void PrintTo(const StaleHandleCase& c, std::ostream* os) { *os << c.title; }

p_afc_connection StartedService(am_device* record) {
  p_afc_connection service = nullptr;
  return Simulator().AMDeviceStartService(record, StringObject("com.apple.afc"), &service,
                                          nullptr) == 0
             ? service
             : nullptr;
}

p_afc_connection OpenedOver(p_afc_connection service) {
  p_afc_connection afc = nullptr;
  return Simulator().AFCConnectionOpen(service, 0, &afc) == 0 ? afc : nullptr;
}

class StaleHandle : public Session, public ::testing::WithParamInterface<StaleHandleCase> {};

TEST_P(StaleHandle, AnswersEachConnectionEntryWithItsStatus) {
  am_device* record = PlugAndWait(PhoneSetup(UdidOfThisTest(), "Phone", false));
  ASSERT_NE(record, nullptr);
  ASSERT_NE(ConnectAfc(record, "com.apple.afc"), nullptr);
  const auto replug = [this] {
    rack_.Unplug("device");
    ASSERT_NE(subscription_->WaitForKind(ADNCI_MSG_DISCONNECTED), nullptr);
    rack_.Plug("device");
    ASSERT_NE(subscription_->WaitForKind(ADNCI_MSG_CONNECTED, 2), nullptr);
  };
  const p_afc_connection handle = GetParam().make(record, replug);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(StatusesOf(handle), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Connections, StaleHandle,
    ::testing::Values(
        StaleHandleCase{"service",
                        [](am_device* record, const auto&) { return StartedService(record); },
                        {11, 0, 11}},
        StaleHandleCase{"spent_service",
                        [](am_device* record, const auto&) {
                          const p_afc_connection service = StartedService(record);
                          return OpenedOver(service) != nullptr ? service : nullptr;
                        },
                        {11, 11, 11}},
        StaleHandleCase{"departed_service",
                        [](am_device* record, const auto& replug) {
                          const p_afc_connection service = StartedService(record);
                          replug();
                          return service;
                        },
                        {11, 11, 11}},
        StaleHandleCase{
            "afc",
            [](am_device* record, const auto&) { return OpenedOver(StartedService(record)); },
            {0, 7, 0}},
        StaleHandleCase{"closed_afc",
                        [](am_device* record, const auto&) {
                          const p_afc_connection afc = OpenedOver(StartedService(record));
                          return Simulator().AFCConnectionClose(afc) == 0 ? afc : nullptr;
                        },
                        {11, 11, 11}},
        StaleHandleCase{"departed_afc",
                        [](am_device* record, const auto& replug) {
                          const p_afc_connection afc = OpenedOver(StartedService(record));
                          replug();
                          return afc;
                        },
                        {11, 11, 11}}),
    [](const auto& info) { return std::string(info.param.title); });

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
