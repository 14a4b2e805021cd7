// The device backends that the result-level device tests run against. A
// backend gives a connected `device` and a `tree` to lay out and inspect its
// file system (AddFolder, AddFile, AddLink, Has, ContentOf); tests that look
// at the exact library calls use the fake alone.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/StringList.h"
#include "platform/TextCodec.h"
#include "tests/device/FakeDeviceTree.h"

// Where the simulator is built, the same tests run once more against it, so
// that the fake and a real device library cannot drift apart.
#ifdef AFCDESK_DEVICE_TESTS_ON_SIMULATOR
#include "tests/support/SimulatorDevice.h"
using DeviceBackends = ::testing::Types<FakeDevice, SimulatorDevice>;
#else
using DeviceBackends = ::testing::Types<FakeDevice>;
#endif

template <typename Backend>
class DeviceBackendTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if constexpr (requires { backend.tree.OpenReferences(); }) {
      EXPECT_EQ(backend.tree.OpenReferences(), 0) << "a reference was left open";
    }
  }

  Backend backend;
  TAMoblieDevice& device = backend.device;
  decltype(backend.tree)& tree = backend.tree;
};

// The names of a listing as device bytes, sorted: backends list in their own order.
inline std::vector<std::string> SortedNames(const platform::TStringList& list) {
  std::vector<std::string> names;
  for (const auto& name : list) names.push_back(platform::Utf16ToUtf8(name));
  std::ranges::sort(names);
  return names;
}
