// Services and AFC connections end when they can no longer be used, so that
// plugging, unplugging and browsing leave nothing behind in the simulator.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>

#include "backends/simulator/Simulator.h"
#include "tests/backends/simulator/SimulatorLibrary.h"
#include "tests/backends/simulator/SimulatorTestSupport.h"
#include "tests/backends/simulator/TestRack.h"

namespace simtest {
namespace {

std::size_t ConnectionsHeld() { return simulator::Simulator::Instance().Connections().Size(); }

p_afc_connection StartService(am_device* record) {
  p_afc_connection service = nullptr;
  EXPECT_EQ(
      Simulator().AMDeviceStartService(record, StringObject("com.apple.afc"), &service, nullptr),
      0u);
  return service;
}

p_afc_connection StartDocuments(am_device* record) {
  p_afc_connection service = nullptr;
  EXPECT_EQ(Simulator().AMDeviceStartHouseArrestService(record, StringObject("com.example.notes"),
                                                        nullptr, &service, nullptr),
            0u);
  return service;
}

TEST(ConnectionLifetime, ClosedSpentAndDepartedConnectionsAreNotKept) {
  const Entries& md = Simulator();
  NotificationRecorder::InSlot(0).Reset();
  TestRack rack;
  const auto folder = rack.AddDevice("phone", PhoneSetup(UdidOfThisTest(), "Phone", false));
  const auto app = folder / "apps" / "com.example.notes";
  std::filesystem::create_directories(app / "container");
  WriteFile(app / "app.txt", "UIFileSharingEnabled=1\n");
  const Subscription subscription(0);
  constexpr std::size_t kCycles = 20;
  for (std::size_t cycle = 1; cycle <= kCycles; ++cycle) {
    SCOPED_TRACE(cycle);
    rack.Plug("phone");
    am_device* record = subscription.WaitForKind(ADNCI_MSG_CONNECTED, cycle);
    ASSERT_NE(record, nullptr);
    const p_afc_connection afc = ConnectAfc(record, "com.apple.afc");
    ASSERT_NE(afc, nullptr);
    // The service is spent by the open: only the AFC connection is held.
    EXPECT_EQ(ConnectionsHeld(), 1u);
    for (int round = 0; round < 5; ++round) {
      for (const p_afc_connection service : {StartService(record), StartDocuments(record)}) {
        p_afc_connection more = nullptr;
        ASSERT_EQ(md.AFCConnectionOpen(service, 0, &more), 0u);
        EXPECT_EQ(ListFolder(more, "/").status, 0u);
        EXPECT_EQ(md.AFCConnectionClose(more), 0u);
      }
    }
    EXPECT_EQ(ConnectionsHeld(), 1u);
    // Left open and never opened: the unplug ends them.
    StartService(record);
    StartDocuments(record);
    p_afc_connection open = nullptr;
    ASSERT_EQ(md.AFCConnectionOpen(StartDocuments(record), 0, &open), 0u);
    EXPECT_EQ(ConnectionsHeld(), 4u);
    rack.Unplug("phone");
    ASSERT_NE(subscription.WaitForKind(ADNCI_MSG_DISCONNECTED, cycle), nullptr);
    EXPECT_EQ(ConnectionsHeld(), 0u);
    EXPECT_EQ(ListFolder(afc, "/").status, 11u);
  }
}

}  // namespace
}  // namespace simtest
