// The emulator as libimobiledevice's own pairing sees it: a host that pairs
// gets a pair record and sessions, a phone can refuse or keep it waiting;
// and the simulator's device folders served over it.
#include <gtest/gtest.h>

#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>

#include "backends/imobiledevice/emulator/RackDevice.h"
#include "tests/backends/imobiledevice/EmulatedPhone.h"

namespace {

struct IdeviceFree {
  void operator()(idevice_t device) const { idevice_free(device); }
};
struct LockdownFree {
  void operator()(lockdownd_client_t client) const { lockdownd_client_free(client); }
};
using Idevice = std::unique_ptr<idevice_private, IdeviceFree>;
using Lockdown = std::unique_ptr<lockdownd_client_private, LockdownFree>;

Idevice Open(const EmulatedPhone& phone) {
  idevice_t device = nullptr;
  EXPECT_EQ(idevice_new_with_options(&device, phone.Udid().c_str(), IDEVICE_LOOKUP_USBMUX),
            IDEVICE_E_SUCCESS);
  return Idevice(device);
}

Lockdown Plain(idevice_t device) {
  lockdownd_client_t client = nullptr;
  EXPECT_EQ(lockdownd_client_new(device, &client, "test"), LOCKDOWN_E_SUCCESS);
  return Lockdown(client);
}

}  // namespace

TEST(Emulator, AHostThatPairsGetsARecordAndSessions) {
  EmulatedPhone phone({.paired = false});
  const Idevice device = Open(phone);
  ASSERT_TRUE(device);
  ASSERT_EQ(lockdownd_pair(Plain(device.get()).get(), nullptr), LOCKDOWN_E_SUCCESS);
  EXPECT_TRUE(SharedEmulator().HasPairRecord(phone.Udid()));

  lockdownd_client_t session = nullptr;
  ASSERT_EQ(lockdownd_client_new_with_handshake(device.get(), &session, "test"),
            LOCKDOWN_E_SUCCESS);
  const Lockdown owned(session);
  lockdownd_service_descriptor_t service = nullptr;
  EXPECT_EQ(lockdownd_start_service(session, "com.apple.afc", &service), LOCKDOWN_E_SUCCESS);
  lockdownd_service_descriptor_free(service);
}

struct RefusalCase {
  const char* name;
  bool refuse;
  bool pending;
  lockdownd_error_t error;
};

// Test listings and failures name the case rather than dumping its bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class PairingRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PairingRefusalTest, APhoneThatDoesNotTrustLeavesNoRecord) {
  EmulatedPhone phone({.paired = false});
  phone.Device().Knobs().refusePairing = GetParam().refuse;
  phone.Device().Knobs().trustPending = GetParam().pending;
  const Idevice device = Open(phone);
  ASSERT_TRUE(device);
  EXPECT_EQ(lockdownd_pair(Plain(device.get()).get(), nullptr), GetParam().error);
  EXPECT_FALSE(SharedEmulator().HasPairRecord(phone.Udid()));
  lockdownd_client_t session = nullptr;
  EXPECT_NE(lockdownd_client_new_with_handshake(device.get(), &session, "test"),
            LOCKDOWN_E_SUCCESS);
  EXPECT_EQ(session, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Answers, PairingRefusalTest,
                         ::testing::Values(RefusalCase{"Refused", true, false,
                                                       LOCKDOWN_E_USER_DENIED_PAIRING},
                                           RefusalCase{"Pending", false, true,
                                                       LOCKDOWN_E_PAIRING_DIALOG_RESPONSE_PENDING}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Emulator, AServicePortTakesOneConnectionAndOnlyWhileItsPhoneIsPlugged) {
  EmulatedPhone phone;
  const Idevice device = Open(phone);
  ASSERT_TRUE(device);
  lockdownd_client_t session = nullptr;
  ASSERT_EQ(lockdownd_client_new_with_handshake(device.get(), &session, "test"),
            LOCKDOWN_E_SUCCESS);
  Lockdown owned(session);
  lockdownd_service_descriptor_t service = nullptr;
  ASSERT_EQ(lockdownd_start_service(session, "com.apple.afc", &service), LOCKDOWN_E_SUCCESS);
  owned.reset();  // the session ends; the service stays
  idevice_connection_t first = nullptr, second = nullptr;
  EXPECT_EQ(idevice_connect(device.get(), service->port, &first), IDEVICE_E_SUCCESS);
  EXPECT_NE(idevice_connect(device.get(), service->port, &second), IDEVICE_E_SUCCESS);
  idevice_disconnect(first);
  lockdownd_service_descriptor_free(service);

  phone.Unplug();
  EXPECT_NE(idevice_connect(device.get(), 62078, &second), IDEVICE_E_SUCCESS);
}

TEST(Emulator, ServesASimulatorRackDeviceWithItsIdentityAndFlags) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("afcdesk-rack-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder / "root/DCIM");
  std::ofstream(folder / "identity.txt") << "DeviceName=Rack iPad\nUniqueDeviceID=rack-ipad-0001\n";
  std::ofstream(folder / "flags.txt") << "afc2=1\nproduct_id=4779\npairing_valid=0\n";
  std::ofstream(folder / "plugged");

  const emu::RackDevice device = emu::ReadRackDevice(folder);
  EXPECT_EQ(device.profile.udid, "rack-ipad-0001");
  EXPECT_EQ(device.profile.values.at("DeviceName"), "Rack iPad");
  EXPECT_EQ(device.profile.productId, 4779u);
  EXPECT_TRUE(device.profile.jailbroken);
  EXPECT_EQ(device.profile.root, folder / "root");
  EXPECT_TRUE(device.paired);
  EXPECT_FALSE(device.pairingValid);
  EXPECT_TRUE(device.plugged);

  // Paired once, but the device no longer trusts the record usbmuxd holds;
  // libimobiledevice then asks to pair anew, which this device refuses.
  emu::AddRackDevice(SharedEmulator(), device);
  SharedEmulator().Find("rack-ipad-0001")->Knobs().refusePairing = true;
  EXPECT_TRUE(SharedEmulator().IsPlugged("rack-ipad-0001"));
  EXPECT_TRUE(SharedEmulator().HasPairRecord("rack-ipad-0001"));
  idevice_t raw = nullptr;
  ASSERT_EQ(idevice_new_with_options(&raw, "rack-ipad-0001", IDEVICE_LOOKUP_USBMUX),
            IDEVICE_E_SUCCESS);
  const Idevice opened(raw);
  lockdownd_client_t session = nullptr;
  EXPECT_NE(lockdownd_client_new_with_handshake(raw, &session, "test"), LOCKDOWN_E_SUCCESS);
  SharedEmulator().Unplug("rack-ipad-0001");
  std::filesystem::remove_all(folder);
}
