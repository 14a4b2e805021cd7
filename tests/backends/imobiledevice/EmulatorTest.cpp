// The emulator as libimobiledevice's own pairing sees it: a host that pairs
// gets a pair record and sessions, a phone can refuse or keep it waiting;
// the simulator's device folders served over it; and AFC requests larger
// than what a connection holds, sent byte by byte.
#include <gtest/gtest.h>

#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>

#include <endian.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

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

// An AFC connection spoken byte for byte, to send requests in parts.
class RawAfc {
 public:
  explicit RawAfc(const EmulatedPhone& phone) : device_(Open(phone)) {
    lockdownd_client_t session = nullptr;
    EXPECT_EQ(lockdownd_client_new_with_handshake(device_.get(), &session, "test"),
              LOCKDOWN_E_SUCCESS);
    const Lockdown owned(session);
    lockdownd_service_descriptor_t service = nullptr;
    EXPECT_EQ(lockdownd_start_service(session, "com.apple.afc", &service), LOCKDOWN_E_SUCCESS);
    if (service != nullptr) {
      EXPECT_EQ(idevice_connect(device_.get(), service->port, &connection_), IDEVICE_E_SUCCESS);
    }
    lockdownd_service_descriptor_free(service);
  }
  ~RawAfc() { idevice_disconnect(connection_); }
  RawAfc(const RawAfc&) = delete;
  RawAfc& operator=(const RawAfc&) = delete;

  // The header of a request whose payload is `payloadLength` bytes.
  void SendHeader(std::uint64_t operation, const std::string& data, std::uint64_t payloadLength) {
    const std::uint64_t own = 40 + data.size();
    std::string packet = "CFA6LPAA";
    for (const std::uint64_t word : {own + payloadLength, own, ++number_, operation}) {
      const std::uint64_t little = htole64(word);
      packet.append(reinterpret_cast<const char*>(&little), sizeof little);
    }
    SendBytes(packet + data);
  }
  void SendBytes(const std::string& bytes) {
    std::uint32_t sent = 0;
    ASSERT_EQ(idevice_connection_send(connection_, bytes.data(),
                                      static_cast<std::uint32_t>(bytes.size()), &sent),
              IDEVICE_E_SUCCESS);
    ASSERT_EQ(sent, bytes.size());
  }

  struct Answer {
    std::uint64_t number = 0;
    std::uint64_t operation = 0;
    std::uint64_t announced = 0;  // the length after the header, as the header tells it
    std::string bytes;            // all that came after the header
  };
  Answer Receive() {
    Answer answer;
    std::string header = ReceiveExactly(40);
    if (header.size() < 40) return answer;
    const auto word = [&](int index) {
      std::uint64_t value = 0;
      std::memcpy(&value, header.data() + 8 + index * 8, sizeof value);
      return le64toh(value);
    };
    answer.number = word(2);
    answer.operation = word(3);
    answer.announced = word(0) - 40;
    answer.bytes = ReceiveExactly(answer.announced);
    return answer;
  }
  static std::string Word(std::uint64_t value) {
    const std::uint64_t little = htole64(value);
    return std::string(reinterpret_cast<const char*>(&little), sizeof little);
  }
  static std::uint64_t WordOf(const std::string& bytes) {
    std::uint64_t value = 0;
    std::memcpy(&value, bytes.data(), std::min(bytes.size(), sizeof value));
    return le64toh(value);
  }
  std::uint64_t Number() const { return number_; }

 private:
  std::string ReceiveExactly(std::uint64_t length) {
    std::string bytes(length, '\0');
    for (std::uint64_t got = 0; got < length;) {
      std::uint32_t now = 0;
      if (idevice_connection_receive_timeout(connection_, bytes.data() + got,
                                             static_cast<std::uint32_t>(length - got), &now,
                                             10000) != IDEVICE_E_SUCCESS)
        return bytes.substr(0, got);
      got += now;
    }
    return bytes;
  }

  Idevice device_;
  idevice_connection_t connection_ = nullptr;
  std::uint64_t number_ = 0;
};

constexpr std::uint64_t kAfcStatus = 0x01;
constexpr std::uint64_t kAfcData = 0x02;
constexpr std::uint64_t kAfcOpen = 0x0D;
constexpr std::uint64_t kAfcRead = 0x0F;
constexpr std::uint64_t kAfcWrite = 0x10;
constexpr std::uint64_t kAfcTell = 0x12;
constexpr std::uint64_t kOpenForWriting = 3;
constexpr std::uint64_t kOpenForReading = 1;

std::uint64_t OpenFile(RawAfc& afc, const std::string& path, std::uint64_t mode) {
  afc.SendHeader(kAfcOpen, RawAfc::Word(mode) + path + '\0', 0);
  return RawAfc::WordOf(afc.Receive().bytes);
}

}  // namespace

TEST(Emulator, ALargeWriteReachesTheFileInPiecesAndALargeReadComesBackWhole) {
  EmulatedPhone phone({.faultKnobs = true});
  RawAfc afc(phone);
  const std::string content = PatternBytes(6u << 20);
  const std::uint64_t file = OpenFile(afc, "/large.bin", kOpenForWriting);
  ASSERT_NE(file, 0u);

  // Half the request: its first bytes are in the file before the rest is sent.
  afc.SendHeader(kAfcWrite, RawAfc::Word(file), content.size());
  afc.SendBytes(content.substr(0, content.size() / 2));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::filesystem::file_size(phone.HostPath("large.bin")) < (1u << 20) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GE(std::filesystem::file_size(phone.HostPath("large.bin")), 1u << 20);
  afc.SendBytes(content.substr(content.size() / 2));
  RawAfc::Answer answer = afc.Receive();
  EXPECT_EQ(answer.number, afc.Number());
  EXPECT_EQ(answer.operation, kAfcStatus);
  EXPECT_EQ(RawAfc::WordOf(answer.bytes), 0u);
  EXPECT_EQ(phone.ContentOf("large.bin"), content);

  // Asked for more than it holds, a read answers the whole file, byte for byte.
  const std::uint64_t reading = OpenFile(afc, "/large.bin", kOpenForReading);
  afc.SendHeader(kAfcRead, RawAfc::Word(reading) + RawAfc::Word(16u << 20), 0);
  answer = afc.Receive();
  EXPECT_EQ(answer.operation, kAfcData);
  EXPECT_TRUE(answer.bytes == content) << answer.bytes.size() << " bytes";

  // A write failing in the middle answers its status; the connection goes on.
  phone.SetFaults("AFCFileRefWrite=18@100000\n");
  const std::uint64_t failing = OpenFile(afc, "/failing.bin", kOpenForWriting);
  afc.SendHeader(kAfcWrite, RawAfc::Word(failing), content.size());
  afc.SendBytes(content);
  answer = afc.Receive();
  EXPECT_EQ(answer.operation, kAfcStatus);
  EXPECT_EQ(RawAfc::WordOf(answer.bytes), 18u);
  afc.SendHeader(kAfcTell, RawAfc::Word(failing), 0);
  EXPECT_EQ(afc.Receive().number, afc.Number());

  // A file that fails in the middle of a read answer cuts the connection:
  // the header told a length the bytes can no longer fill.
  phone.SetFaults("AFCFileRefRead=18@200000\n");
  RawAfc cut(phone);
  const std::uint64_t shrinking = OpenFile(cut, "/large.bin", kOpenForReading);
  cut.SendHeader(kAfcRead, RawAfc::Word(shrinking) + RawAfc::Word(16u << 20), 0);
  answer = cut.Receive();
  EXPECT_EQ(answer.announced, content.size());
  EXPECT_LT(answer.bytes.size(), answer.announced);
  EXPECT_EQ(content.compare(0, answer.bytes.size(), answer.bytes), 0);
  cut.SendHeader(kAfcTell, RawAfc::Word(shrinking), 0);
  EXPECT_EQ(cut.Receive().announced, 0u);
}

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
