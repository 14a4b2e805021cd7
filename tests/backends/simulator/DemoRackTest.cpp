// The demo rack script: two devices that connect as the application expects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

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

TEST_F(DemoRack, TwoAppsShareTheirDocumentsAndOneDoesNot) {
  Subscription subscription(0);
  am_device* record = subscription.WaitForKind(ADNCI_MSG_CONNECTED);
  ASSERT_NE(record, nullptr);
  ASSERT_NE(ConnectAfc(record, "com.apple.afc"), nullptr);
  const Entries& lib = Simulator();

  CFDictionaryRef apps = nullptr;
  ASSERT_EQ(lib.AMDeviceLookupApplications(record, nullptr, &apps), 0u);
  std::map<std::string, std::pair<std::string, bool>> listed;
  std::vector<const void*> ids(static_cast<std::size_t>(lib.CFDictionaryGetCount(apps)));
  std::vector<const void*> infos(ids.size());
  lib.CFDictionaryGetKeysAndValues(apps, ids.data(), infos.data());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const auto* info = static_cast<CFDictionaryRef>(infos[i]);
    const auto* shares = static_cast<CFBooleanRef>(
        lib.CFDictionaryGetValue(info, StringObject("UIFileSharingEnabled")));
    listed[TextOf(static_cast<CFStringRef>(ids[i]))] = {
        TextOf(static_cast<CFStringRef>(
            lib.CFDictionaryGetValue(info, StringObject("CFBundleDisplayName")))),
        lib.CFBooleanGetValue(shares) != 0};
  }
  lib.CFRelease(apps);
  EXPECT_EQ(listed, (std::map<std::string, std::pair<std::string, bool>>{
                        {"com.example.camera", {"Camera+", false}},
                        {"com.example.notes", {"备忘录", true}},
                        {"com.example.pdfreader", {"PDF Reader", true}}}));

  p_afc_connection service = nullptr, documents = nullptr;
  ASSERT_EQ(lib.AMDeviceStartHouseArrestService(record, StringObject("com.example.notes"), nullptr,
                                                &service, nullptr),
            0u);
  ASSERT_EQ(lib.AFCConnectionOpen(service, 0, &documents), 0u);
  const Listing listing = ListFolder(documents, "/Documents");
  EXPECT_EQ(listing.status, 0u);
  EXPECT_NE(std::find(listing.names.begin(), listing.names.end(), "购物清单.txt"),
            listing.names.end());
  EXPECT_EQ(lib.AFCConnectionClose(documents), 0u);

  // A device answers for an app that shares nothing as for one it lacks.
  service = nullptr;
  EXPECT_EQ(lib.AMDeviceStartHouseArrestService(record, StringObject("com.example.camera"), nullptr,
                                                &service, nullptr),
            AMD_STATUS_APP_NOT_FOUND);
  EXPECT_EQ(service, nullptr);
}

}  // namespace
}  // namespace simtest
