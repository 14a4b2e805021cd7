// The application's own manager and device objects over the simulator: the
// libraries found through CommonProgramFiles, and a device connected and
// browsed as the window does it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "device/AMobileDevice.h"
#include "device/AMoblieDeviceModule.h"
#include "engine/devices/ManagerInDeviceModule.h"
#include "engine/devices/QueuedNotifications.h"
#include "platform/StringList.h"
#include "platform/TextCodec.h"
#include "tests/backends/simulator/SimulatorTestSupport.h"
#include "tests/backends/simulator/TestRack.h"

namespace simtest {
namespace {

class ManagerOnSimulator : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("CommonProgramFiles", AFCDESK_SIMULATOR_DIR, 1); }

  TestRack rack_;
  QueuedNotifications queue_;
  ManagerInDeviceModule manager_;
};

TEST_F(ManagerOnSimulator, LoadsSubscribesConnectsAndBrowses) {
  rack_.AddDevice("phone", PhoneSetup(UdidOfThisTest(), "演示 iPhone", true));
  WriteFile(rack_.RootOf("phone") / "photo.jpg", "jpeg");
  std::filesystem::create_directory(rack_.RootOf("phone") / "DCIM");
  rack_.Plug("phone");

  TAMoblieDevice* connected = nullptr;
  TAMoblieDevice* departed = nullptr;
  manager_->SetOnDeviceConnect([&](TAMobileDeviceModule*, TAMoblieDevice* device) {
    if (device->Connect()) connected = device;
  });
  manager_->SetOnDeviceDisconnect(
      [&](TAMobileDeviceModule*, TAMoblieDevice* device) { departed = device; });
  ASSERT_TRUE(manager_->InitialModule());
  ASSERT_TRUE(manager_->Subscribe());
  ASSERT_TRUE(queue_.RunUntil([&] { return connected != nullptr; }));

  EXPECT_EQ(connected->JailBreakedStatus(), jbsTrue);
  EXPECT_EQ(connected->DeviceDetailInfo().DeviceName, "演示 iPhone");
  EXPECT_EQ(connected->DeviceDetailInfo().UDID, UdidOfThisTest());
  platform::TStringList folders;
  platform::TStringList files;
  connected->GetDirectories("/", folders);
  connected->GetFiles("/", files);
  ASSERT_EQ(folders.Count(), 1);
  EXPECT_EQ(folders[0], u"DCIM");
  ASSERT_EQ(files.Count(), 1);
  EXPECT_EQ(files[0], u"photo.jpg");
  EXPECT_NE(connected->GetDeviceInfo().find("FSTotalBytes="), std::string::npos);

  rack_.Unplug("phone");
  ASSERT_TRUE(queue_.RunUntil([&] { return departed != nullptr; }));
  EXPECT_EQ(departed, connected);
  EXPECT_FALSE(departed->Connected());
  EXPECT_EQ(manager_->Count(), 1);
}

}  // namespace
}  // namespace simtest
