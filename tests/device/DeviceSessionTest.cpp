#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "device/AMobileDevice.h"
#include "tests/support/FakeDeviceLibrary.h"

namespace {

// A device whose library answers every step of the connect sequence with
// success unless a test says otherwise.
class DeviceSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.NamePointer(&record, "dev");
    fake.NamePointer(&service, "service");
    fake.NamePointer(&afc, "afc");
    fake.AMDeviceIsPaired = [](p_am_device) { return 1; };
    fake.AMDeviceStartService = [this](p_am_device, CFStringRef name, p_afc_connection* handle,
                                       std::uint32_t*) -> afc_status {
      const std::string text = FakeDeviceLibrary::TextOf(name);
      const auto status = text == "com.apple.afc2" ? afc2Status : afcStatus;
      if (status == 0) *handle = reinterpret_cast<p_afc_connection>(&service);
      return status;
    };
    fake.AFCConnectionOpen = [this](p_afc_connection, std::uint32_t, p_afc_connection* conn) {
      if (openStatus == 0) *conn = reinterpret_cast<p_afc_connection>(&afc);
      return openStatus;
    };
    fake.AMDeviceCopyValue = [this](p_am_device, std::uint32_t, CFStringRef key) -> CFStringRef {
      const std::string text = FakeDeviceLibrary::TextOf(key);
      if (text == "PhoneNumber") return nullptr;
      if (text == "SIMStatus") return fake.MakeRawValue(0, "ignored");
      return fake.MakeValue("v:" + text);
    };
  }

  std::vector<std::string> Calls() const { return fake.CallTexts(); }

  FakeDeviceLibrary fake;
  am_device record = MakeDeviceRecord(1, 2);
  int service = 0, afc = 0;
  afc_status afc2Status = 0xE8000022, afcStatus = 0, openStatus = 0;
  TAMoblieDevice device{&record};
};

const std::vector<std::string> kSessionStart = {"AMDeviceConnect(dev)", "AMDeviceIsPaired(dev)",
                                                "AMDeviceValidatePairing(dev)",
                                                "AMDeviceStartSession(dev)"};

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<std::string> IdentityReads() {
  std::vector<std::string> reads;
  for (const char* key :
       {"DeviceName", "DeviceClass", "ProductType", "ProductVersion", "UniqueDeviceID",
        "SerialNumber", "ActivationState", "BasebandVersion", "BuildVersion", "FirmwareVersion",
        "InternationalMobileEquipmentIdentity", "IntegratedCircuitCardIdentity",
        "InternationalMobileSubscriberIdentity", "ModelNumber", "PhoneNumber", "SIMStatus"}) {
    reads.push_back(std::string("CFStringCreateWithCString(null, \"") + key + "\", 0)");
    reads.push_back(std::string("AMDeviceCopyValue(dev, 0, \"") + key + "\")");
  }
  return reads;
}

}  // namespace

TEST_F(DeviceSessionTest, StartsWithNothingAndCallsNothing) {
  EXPECT_FALSE(device.Connected());
  EXPECT_EQ(device.JailBreakedStatus(), jbsUnknown);
  EXPECT_FALSE(device.ReConnect());
  EXPECT_EQ(device.Device(), &record);
  EXPECT_TRUE(device.DisConnect());
  EXPECT_EQ(device.GetAMDeviceCopyValue(&record, "DeviceName"), "");
  EXPECT_TRUE(Calls().empty());
}

TEST_F(DeviceSessionTest, PlainDeviceConnectsOverAfcAndReadsItsIdentity) {
  ASSERT_TRUE(device.Connect());
  EXPECT_EQ(Calls(),
            Join(Join(kSessionStart, {"CFStringCreateWithCString(null, \"com.apple.afc2\", 0)",
                                      "AMDeviceStartService(dev, \"com.apple.afc2\", ptr, null)",
                                      "CFStringCreateWithCString(null, \"com.apple.afc\", 0)",
                                      "AMDeviceStartService(dev, \"com.apple.afc\", ptr, null)",
                                      "AFCConnectionOpen(service, 0, ptr)"}),
                 IdentityReads()));
  EXPECT_EQ(device.JailBreakedStatus(), jbsFalse);
  EXPECT_EQ(device.AFCHandle(), reinterpret_cast<p_afc_connection>(&service));
  EXPECT_EQ(device.AFConnection(), reinterpret_cast<p_afc_connection>(&afc));
  const TDeviceDetailInfo& info = device.DeviceDetailInfo();
  EXPECT_EQ(info.DeviceName, "v:DeviceName");
  EXPECT_EQ(info.UDID, "v:UniqueDeviceID");
  EXPECT_EQ(info.IMEI, "v:InternationalMobileEquipmentIdentity");
  EXPECT_EQ(info.PhoneNumber, "");  // no value
  EXPECT_EQ(info.SIMStatus, "");    // length byte 0
}

TEST_F(DeviceSessionTest, IdentityIsReadThroughCoreFoundationsAccessorsWhenExported) {
  fake.UseStringAccessors();
  fake.AMDeviceCopyValue = [this](p_am_device, std::uint32_t, CFStringRef key) -> CFStringRef {
    const std::string text = FakeDeviceLibrary::TextOf(key);
    if (text == "DeviceName") return fake.MakeAccessorValue("张三的 iPhone");
    if (text == "SerialNumber") return fake.MakeAccessorValue("F2LXK0ABCDEF");
    if (text == "BasebandVersion") return fake.MakeAccessorValue("");
    return fake.MakeValue("a number, not a string");
  };
  ASSERT_TRUE(device.Connect());
  const TDeviceDetailInfo& info = device.DeviceDetailInfo();
  EXPECT_EQ(info.DeviceName, "张三的 iPhone");
  EXPECT_EQ(info.SerialNumber, "F2LXK0ABCDEF");
  EXPECT_EQ(info.BasebandVersion, "");
  EXPECT_EQ(info.ProductType, "") << "a value of another type reads as empty";
  const std::vector<std::string> calls = Calls();
  const auto at =
      std::find(calls.begin(), calls.end(), "AMDeviceCopyValue(dev, 0, \"DeviceName\")");
  ASSERT_GE(calls.end() - at, 5);
  EXPECT_EQ(std::vector<std::string>(at + 1, at + 5),
            (std::vector<std::string>{"CFGetTypeID(\"\")", "CFStringGetTypeID()",
                                      "CFStringGetLength(\"\")",
                                      "CFStringGetCString(\"\", \"\", 31, 134217984)"}))
      << "nine UTF-16 units, three bytes each at most, and the zero";
}

// A value that is no text is refused and named, never shown as the bytes of
// another object or cut short at a NUL; the values around it stay.
class NonTextValueTest : public DeviceSessionTest {
 protected:
  void ExpectDeviceNameRefused(const std::function<CFStringRef()>& deviceName,
                               const std::function<CFStringRef(const std::string&)>& text) {
    fake.AMDeviceCopyValue = [&](p_am_device, std::uint32_t, CFStringRef key) -> CFStringRef {
      const std::string name = FakeDeviceLibrary::TextOf(key);
      return name == "DeviceName" ? deviceName() : text("v:" + name);
    };
    TAMoblieDevice phone{&record};
    ASSERT_TRUE(phone.Connect());
    EXPECT_EQ(phone.DeviceDetailInfo().DeviceName, "");
    EXPECT_EQ(phone.DeviceDetailInfo().SerialNumber, "v:SerialNumber");
    EXPECT_EQ(phone.RefusedValues(), std::vector<std::string>{"DeviceName"});
  }
};

TEST_F(NonTextValueTest, InPlaceBytesThatReadAsNoTextAreRefused) {
  const auto text = [this](const std::string& value) { return fake.MakeValue(value); };
  for (const std::string& bytes :
       {std::string("\x07"), std::string("Phone\0One", 9), std::string("tab\tand\x7F")}) {
    SCOPED_TRACE(bytes);
    ExpectDeviceNameRefused([&] { return fake.MakeValue(bytes); }, text);
  }
}

TEST_F(NonTextValueTest, AccessorsRefuseOtherTypesAndANulInside) {
  fake.UseStringAccessors();
  const auto text = [this](const std::string& value) { return fake.MakeAccessorValue(value); };
  ExpectDeviceNameRefused([&] { return fake.MakeValue("a number, not a string"); }, text);
  ExpectDeviceNameRefused([&] { return fake.MakeAccessorValue(std::string("Phone\0One", 9)); },
                          text);
}

TEST_F(DeviceSessionTest, Afc2MarksTheDeviceJailbrokenWithoutTryingAfc) {
  afc2Status = 0;
  ASSERT_TRUE(device.Connect());
  EXPECT_EQ(device.JailBreakedStatus(), jbsTrue);
  for (const std::string& call : Calls())
    EXPECT_NE(call, "AMDeviceStartService(dev, \"com.apple.afc\", ptr, null)");
}

struct ConnectExit {
  const char* name;
  afc_status connect, validate, session, afc;
  std::int32_t paired;
  std::uint32_t lastErr;
  std::vector<std::string> calls;
};

TEST_F(DeviceSessionTest, EveryFailureExitCleansUpAndKeepsItsStatus) {
  const ConnectExit exits[] = {
      {"connect refused (exit A)", 1, 0, 0, 0, 1, 1, {"AMDeviceConnect(dev)"}},
      {"not paired",
       0,
       0,
       0,
       0,
       0,
       0,
       {"AMDeviceConnect(dev)", "AMDeviceIsPaired(dev)", "AMDeviceDisconnect(dev)"}},
      {"pairing invalid",
       0,
       0xE800001A,
       0,
       0,
       1,
       0xE800001A,
       {"AMDeviceConnect(dev)", "AMDeviceIsPaired(dev)", "AMDeviceValidatePairing(dev)",
        "AMDeviceDisconnect(dev)"}},
      {"session refused", 0, 0, 1, 0, 1, 1, Join(kSessionStart, {"AMDeviceDisconnect(dev)"})},
      {"no AFC service", 0, 0, 0, 0xE8000022, 1, 0xE8000022,
       Join(kSessionStart, {"CFStringCreateWithCString(null, \"com.apple.afc2\", 0)",
                            "AMDeviceStartService(dev, \"com.apple.afc2\", ptr, null)",
                            "CFStringCreateWithCString(null, \"com.apple.afc\", 0)",
                            "AMDeviceStartService(dev, \"com.apple.afc\", ptr, null)",
                            "AMDeviceStopSession(dev)", "AMDeviceDisconnect(dev)"})},
  };
  for (const ConnectExit& exit : exits) {
    SCOPED_TRACE(exit.name);
    fake.ClearCalls();
    fake.AMDeviceConnect = [&](p_am_device) { return exit.connect; };
    fake.AMDeviceIsPaired = [&](p_am_device) { return exit.paired; };
    fake.AMDeviceValidatePairing = [&](p_am_device) { return exit.validate; };
    fake.AMDeviceStartSession = [&](p_am_device) { return exit.session; };
    afcStatus = exit.afc;
    TAMoblieDevice fresh(&record);
    EXPECT_FALSE(fresh.Connect());
    EXPECT_EQ(Calls(), exit.calls);
    EXPECT_EQ(fresh.LastErrCode(), exit.lastErr);
    EXPECT_FALSE(fresh.Connected());
    EXPECT_EQ(fresh.AFCHandle(), nullptr);
    EXPECT_EQ(fresh.AFConnection(), nullptr);
    EXPECT_EQ(fresh.JailBreakedStatus(), jbsUnknown);
  }
}

TEST_F(DeviceSessionTest, WithThePairingEntryAnUntrustedDeviceIsAskedToPair) {
  fake.InstallOptionalEntries(*DeviceFuncs);
  struct PairCase {
    const char* name;
    std::int32_t paired;
    std::vector<afc_status> validations;  // in turn
    afc_status pair;
    bool connects;
    TConnectFailure failure;
    std::uint32_t lastErr;
    std::vector<std::string> calls;  // up to the session
  };
  const PairCase cases[] = {
      {"never paired, the user trusts",
       0,
       {0},
       0,
       true,
       TConnectFailure::None,
       0,
       {"AMDeviceConnect(dev)", "AMDeviceIsPaired(dev)", "AMDevicePair(dev)",
        "AMDeviceValidatePairing(dev)", "AMDeviceStartSession(dev)"}},
      {"never paired, the question is showing",
       0,
       {0},
       AMD_STATUS_PAIRING_PENDING,
       false,
       TConnectFailure::NotPaired,
       AMD_STATUS_PAIRING_PENDING,
       {"AMDeviceConnect(dev)", "AMDeviceIsPaired(dev)", "AMDevicePair(dev)",
        "AMDeviceDisconnect(dev)"}},
      {"a pairing the device forgot, asked anew",
       1,
       {0xE800001A, 0},
       0,
       true,
       TConnectFailure::None,
       0,
       {"AMDeviceConnect(dev)", "AMDeviceIsPaired(dev)", "AMDeviceValidatePairing(dev)",
        "AMDevicePair(dev)", "AMDeviceValidatePairing(dev)", "AMDeviceStartSession(dev)"}},
      {"a pairing the device forgot, the device locked",
       1,
       {0xE800001A},
       AMD_STATUS_PASSCODE_LOCKED,
       false,
       TConnectFailure::PairingInvalid,
       AMD_STATUS_PASSCODE_LOCKED,
       {"AMDeviceConnect(dev)", "AMDeviceIsPaired(dev)", "AMDeviceValidatePairing(dev)",
        "AMDevicePair(dev)", "AMDeviceDisconnect(dev)"}},
  };
  for (const PairCase& row : cases) {
    SCOPED_TRACE(row.name);
    fake.ClearCalls();
    std::size_t validation = 0;
    fake.AMDeviceIsPaired = [&](p_am_device) { return row.paired; };
    fake.AMDeviceValidatePairing = [&](p_am_device) {
      return row.validations[std::min(validation++, row.validations.size() - 1)];
    };
    fake.AMDevicePair = [&](p_am_device) { return row.pair; };
    TAMoblieDevice fresh(&record);
    EXPECT_EQ(fresh.Connect(), row.connects);
    EXPECT_EQ(fresh.ConnectFailure(), row.failure);
    if (!row.connects) {
      EXPECT_EQ(fresh.LastErrCode(), row.lastErr);
    }
    std::vector<std::string> calls = Calls();
    calls.resize(std::min(calls.size(), row.calls.size()));
    EXPECT_EQ(calls, row.calls);
  }
}

TEST_F(DeviceSessionTest, NonFailureStatusesOfConnectAndSessionGoOn) {
  fake.AMDeviceConnect = [](p_am_device) { return 0xE8000001u; };
  fake.AMDeviceStartSession = [](p_am_device) { return 2u; };
  EXPECT_TRUE(device.Connect());
}

// A failed open would otherwise leave the session open for good.
TEST_F(DeviceSessionTest, FailedAfcOpenEndsTheSessionAndEmptiesTheIdentity) {
  openStatus = 0xE8000010;
  EXPECT_FALSE(device.Connect());
  const std::vector<std::string> calls = Calls();
  const std::vector<std::string> tail(calls.end() - 3, calls.end());
  EXPECT_EQ(tail,
            (std::vector<std::string>{"AFCConnectionOpen(service, 0, ptr)",
                                      "AMDeviceStopSession(dev)", "AMDeviceDisconnect(dev)"}));
  EXPECT_EQ(device.LastErrCode(), 0xE8000010u);
  EXPECT_FALSE(device.Connected());
  EXPECT_EQ(device.JailBreakedStatus(), jbsFalse);
  EXPECT_EQ(device.DeviceDetailInfo().DeviceName, "");
}

TEST_F(DeviceSessionTest, ReConnectForgetsOldHandlesBeforeCallingTheLibrary) {
  ASSERT_TRUE(device.Connect());
  device.SetReConnect(true);
  p_afc_connection handleSeenByConnect = device.AFCHandle();
  fake.AMDeviceConnect = [&](p_am_device) {
    handleSeenByConnect = device.AFCHandle();
    return 1u;
  };
  EXPECT_FALSE(device.Connect());
  EXPECT_EQ(handleSeenByConnect, nullptr);
}

TEST_F(DeviceSessionTest, DisConnectStopsOnceAndKeepsTheIdentity) {
  afc2Status = 0;
  ASSERT_TRUE(device.Connect());
  fake.AMDeviceDisconnect = [](p_am_device) { return 7u; };
  fake.ClearCalls();

  EXPECT_TRUE(device.DisConnect());
  EXPECT_TRUE(device.DisConnect());

  EXPECT_EQ(Calls(),
            (std::vector<std::string>{"AMDeviceStopSession(dev)", "AMDeviceDisconnect(dev)"}));
  EXPECT_EQ(device.LastErrCode(), 7u);
  EXPECT_FALSE(device.Connected());
  EXPECT_EQ(device.AFConnection(), nullptr);
  EXPECT_EQ(device.DeviceDetailInfo().DeviceName, "v:DeviceName");
  EXPECT_EQ(device.JailBreakedStatus(), jbsTrue);
}

TEST_F(DeviceSessionTest, DestroyingAConnectedDeviceCallsNothing) {
  {
    TAMoblieDevice connected(&record);
    ASSERT_TRUE(connected.Connect());
    fake.ClearCalls();
  }
  EXPECT_TRUE(Calls().empty());
}
