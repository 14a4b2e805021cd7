// The demo rack script: two devices that connect as the application expects.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/backends/simulator/SimulatorLibrary.h"
#include "tests/backends/simulator/SimulatorTestSupport.h"

namespace simtest {
namespace {

class DemoRack : public ::testing::Test {
 protected:
  void SetUp() override {
    NotificationRecorder::InSlot(0).Reset();
    MakeRack();
    MakeRack();  // a second run starts the devices afresh
  }

  void MakeRack() {
    const std::string command = std::string("'") + AFCDESK_DEMO_RACK_SCRIPT + "' '" +
                                rack_.path().string() + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  TestRack rack_;
};

TEST_F(DemoRack, OneJailbrokenAndOnePlainDeviceArePlugged) {
  Subscription subscription(0);
  ASSERT_NE(subscription.WaitForKind(ADNCI_MSG_CONNECTED, 2), nullptr);
  const Entries& md = Simulator();
  std::map<std::string, bool> offersAfc2;
  for (const Notification& notification : subscription.recorder().Received()) {
    am_device* record = notification.record;
    ASSERT_NE(ConnectAfc(record, "com.apple.afc"), nullptr);
    const std::string name = TextOf(md.AMDeviceCopyValue(record, 0, StringObject("DeviceName")));
    offersAfc2[name] = ConnectAfc(record, "com.apple.afc2") != nullptr;
  }
  EXPECT_EQ(offersAfc2, (std::map<std::string, bool>{{"演示 iPhone", true}, {"Demo iPad", false}}));
}

TEST_F(DemoRack, TreesHoldTheAdvertisedEntries) {
  Subscription subscription(0);
  am_device* record = subscription.WaitForKind(ADNCI_MSG_CONNECTED);
  ASSERT_NE(record, nullptr);
  const p_afc_connection afc = ConnectAfc(record, "com.apple.afc");
  ASSERT_NE(afc, nullptr);

  EXPECT_EQ(ListFolder(afc, "/Documents/Many Files").names.size(), 1002u);
  EXPECT_EQ(ListFolder(afc, "/Camera Roll").names, ListFolder(afc, "/DCIM/100APPLE").names);
  EXPECT_EQ(FileInfo(afc, "/notes link").pairs.at("st_ifmt"), "S_IFLNK");
  EXPECT_EQ(FileInfo(afc, "/dangling link").pairs.at("st_ifmt"), "S_IFLNK");
  EXPECT_EQ(FileInfo(afc, "/DCIM/100APPLE/IMG_0001.JPG").pairs.at("st_ifmt"), "S_IFREG");
  EXPECT_GE(std::stoull(FileInfo(afc, "/DCIM/100APPLE/IMG_0007.MOV").pairs.at("st_size")),
            1024u * 1024u);
  EXPECT_EQ(FileInfo(afc, "/Downloads/会议记录.txt").status, 0u);
}

}  // namespace
}  // namespace simtest
