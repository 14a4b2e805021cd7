// A burst of attach and detach notifications from the library's thread while
// a download runs on the manager's thread, whose progress lets them in as a
// window's waiting events are: no crash, no leak, the device list right.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>

#include "device/AMobileDevice.h"
#include "device/AMobileDeviceFile.h"
#include "engine/devices/QueuedNotifications.h"
#include "engine/transfer/Transfers.h"
#include "platform/Stream.h"
#include "tests/support/FakeDeviceLibrary.h"
#include "tests/support/SimulatorDevice.h"

namespace {

// The manager's callback, taken on its way to the simulator, so that the test
// can speak for the library's thread.
struct CapturedSubscription {
  FunType_AMDeviceNotificationSubscribe real = nullptr;
  std::atomic<am_device_notification_callback> callback{nullptr};
};

CapturedSubscription& Captured() {
  static CapturedSubscription captured;
  return captured;
}

afc_status AMD_CDECL CapturingSubscribe(am_device_notification_callback callback, std::uint32_t a,
                                        std::uint32_t b, std::uint32_t c,
                                        p_am_device_notification* notification) {
  Captured().callback = callback;
  return Captured().real(callback, a, b, c, notification);
}

constexpr int kNotifications = 1000;
constexpr std::int64_t kFileSize = 8 * 1024 * 1024;

class NotificationBurstTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module->SetOnDeviceConnect(
        [this](TAMobileDeviceModule*, TAMoblieDevice* device) { lastEvent[device] = "connect"; });
    module->SetOnDeviceDisconnect([this](TAMobileDeviceModule*, TAMoblieDevice* device) {
      lastEvent[device] = "disconnect";
    });
    ASSERT_TRUE(module->InitialModule());
    Captured().real = DeviceFuncs->lpf_AMDeviceNotificationSubscribe;
    DeviceFuncs->lpf_AMDeviceNotificationSubscribe = CapturingSubscribe;
    ASSERT_TRUE(module->Subscribe());
    ASSERT_TRUE(queue.RunUntil([this] { return module->Count() == 1; }));
    phone = module->GetDevice(0);
    ASSERT_TRUE(phone->Connect());
    std::ofstream(rack.DeviceRoot() / "movie.mov", std::ios::binary) << std::string(kFileSize, 'm');
  }

  SimulatorRack rack;
  ScopedEnvironment libraryFolder{"CommonProgramFiles", AFCDESK_SIMULATOR_DIR};
  QueuedNotifications queue;
  ManagerInDeviceModule module;
  std::map<TAMoblieDevice*, std::string> lastEvent;
  TAMoblieDevice* phone = nullptr;
  TemporaryFolder local;
};

TEST_F(NotificationBurstTest, ADownloadOutlastsAThousandAttachesAndDetaches) {
  // Two other devices come and go; each ends detached.
  am_device pad = MakeDeviceRecord(9001, 4776), watch = MakeDeviceRecord(9002, 4776);
  std::atomic<int> raised{0};
  std::thread library([&] {
    for (int n = 0; n < kNotifications; ++n) {
      am_device& device = n % 4 < 2 ? pad : watch;
      am_device_notification_callback_info info{
          &device, n % 2 == 0 ? ADNCI_MSG_CONNECTED : ADNCI_MSG_DISCONNECTED};
      Captured().callback.load()(&info);
      raised.fetch_add(1);
    }
  });

  // The burst must be under way when the transfer starts, or a fast machine
  // could finish the copy before the first notification is raised.
  while (raised.load() == 0) std::this_thread::yield();

  std::size_t handledDuringTransfer = 0;
  const std::filesystem::path target = local.Path() / "movie.mov";
  {
    TLocalFileReplacement replacement(target.u16string());
    TAMobileDeviceFileStream source(*phone, "/movie.mov", AFC_FOPEN_RW);
    source.SetOnProgressStep([&](auto...) { handledDuringTransfer += queue.RunQueued(); });
    platform::CopyStream(replacement.Stream(), source, kFileSize);
    replacement.Commit();
  }
  library.join();
  queue.RunQueued();

  EXPECT_GT(handledDuringTransfer, 0u) << "no notification arrived while the transfer ran";
  std::ifstream downloaded(target, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(downloaded), {}),
            std::string(kFileSize, 'm'));
  ASSERT_EQ(module->Count(), 3);
  EXPECT_EQ(module->GetDevice(0), phone);
  EXPECT_TRUE(phone->Connected());
  EXPECT_EQ(DeviceKey(*module->GetDevice(1)->Device()), DeviceKey(pad));
  EXPECT_EQ(DeviceKey(*module->GetDevice(2)->Device()), DeviceKey(watch));
  EXPECT_EQ(lastEvent[module->GetDevice(1)], "disconnect");
  EXPECT_EQ(lastEvent[module->GetDevice(2)], "disconnect");
}

}  // namespace
