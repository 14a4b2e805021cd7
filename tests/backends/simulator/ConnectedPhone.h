// A fixture: one plugged phone in a fresh rack, subscribed to and connected
// over AFC the way the application connects.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "tests/backends/simulator/SimulatorLibrary.h"
#include "tests/backends/simulator/SimulatorTestSupport.h"
#include "tests/backends/simulator/TestRack.h"

namespace simtest {

class ConnectedPhone : public ::testing::Test {
 protected:
  static constexpr const char* kPhone = "phone";

  void SetUp() override {
    NotificationRecorder::InSlot(0).Reset();
    deviceFolder_ = rack_.AddDevice(kPhone, PhoneSetup(UdidOfThisTest(), "Test Phone", true));
    PrepareRoot(rack_.RootOf(kPhone));
    rack_.Plug(kPhone);
    subscription_.emplace(0);
    record_ = subscription_->WaitForKind(ADNCI_MSG_CONNECTED);
    ASSERT_NE(record_, nullptr);
    afc_ = ConnectAfc(record_, "com.apple.afc2");
    ASSERT_NE(afc_, nullptr);
  }

  // Fills the phone's root before it is plugged.
  virtual void PrepareRoot(const std::filesystem::path&) {}

  std::filesystem::path Root() const { return rack_.RootOf(kPhone); }

  TestRack rack_;
  std::filesystem::path deviceFolder_;
  std::optional<Subscription> subscription_;
  am_device* record_ = nullptr;
  p_afc_connection afc_ = nullptr;
};

}  // namespace simtest
