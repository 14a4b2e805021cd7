// Fault knobs: entries made to fail, read while the device runs.
#include <gtest/gtest.h>

#include "tests/backends/simulator/ConnectedPhone.h"

namespace simtest {
namespace {

class FaultKnobs : public ConnectedPhone {
 protected:
  void PrepareRoot(const std::filesystem::path& root) override {
    WriteFile(root / "big.bin", std::string(4000, 'b'));
  }
};

TEST_F(FaultKnobs, ReadFailsAfterTheGivenBytes) {
  rack_.SetFaults(kPhone, "# a cable that breaks\nAFCFileRefRead=4@1000\n");
  const Opened opened = OpenFile(afc_, "/big.bin", AFC_FOPEN_RDONLY);
  ASSERT_EQ(opened.status, 0u);
  EXPECT_EQ(ReadOnce(afc_, opened.ref, 600).bytes.size(), 600u);
  EXPECT_EQ(ReadOnce(afc_, opened.ref, 600).bytes.size(), 400u);
  const ReadResult broken = ReadOnce(afc_, opened.ref, 600);
  EXPECT_EQ(broken.status, 4u);
  EXPECT_TRUE(broken.bytes.empty());
  EXPECT_EQ(CloseFile(afc_, opened.ref), 0u);
}

TEST_F(FaultKnobs, WriteKeepsTheBytesBeforeTheLimit) {
  rack_.SetFaults(kPhone, "AFCFileRefWrite=18@5\n");
  const Opened opened = OpenFile(afc_, "/out.txt", AFC_FOPEN_WRONLY);
  ASSERT_EQ(opened.status, 0u);
  EXPECT_EQ(WriteBytes(afc_, opened.ref, "0123456789"), 18u);
  EXPECT_EQ(WriteBytes(afc_, opened.ref, "more"), 18u);
  EXPECT_EQ(CloseFile(afc_, opened.ref), 0u);
  EXPECT_EQ(ReadFile(Root() / "out.txt"), "01234");
}

TEST_F(FaultKnobs, KnobsAreReadWhileTheDeviceRunsAndNameOneEntry) {
  const Entries& md = Simulator();
  EXPECT_EQ(ListFolder(afc_, "/").status, 0u);
  rack_.SetFaults(kPhone, "AFCDirectoryOpen=20\nAMDeviceConnect=1\n");
  EXPECT_EQ(ListFolder(afc_, "/").status, 20u);
  EXPECT_EQ(FileInfo(afc_, "/big.bin").status, 0u);
  EXPECT_EQ(md.AMDeviceConnect(record_), 1u);
  rack_.SetFaults(kPhone, "");
  EXPECT_EQ(ListFolder(afc_, "/").status, 0u);
  EXPECT_EQ(md.AMDeviceConnect(record_), 0u);
}

// With the knobs switched off in its flags, a device never looks at its knob
// file, not even at attach and connect.
TEST(FaultKnobsSwitchedOff, TheKnobFileIsIgnored) {
  NotificationRecorder::InSlot(0).Reset();
  TestRack rack;
  DeviceSetup setup = PhoneSetup(UdidOfThisTest(), "Phone", true);
  setup.flags.emplace("fault_knobs", "0");
  rack.AddDevice("phone", setup);
  WriteFile(rack.RootOf("phone") / "big.bin", "bytes");
  rack.SetFaults("phone", "AMDeviceConnect=1\nAFCFileInfoOpen=20\n");
  rack.Plug("phone");
  Subscription subscription(0);
  am_device* const record = subscription.WaitForKind(ADNCI_MSG_CONNECTED);
  ASSERT_NE(record, nullptr);
  const p_afc_connection afc = ConnectAfc(record, "com.apple.afc2");
  ASSERT_NE(afc, nullptr);
  EXPECT_EQ(FileInfo(afc, "/big.bin").status, 0u);
}

}  // namespace
}  // namespace simtest
