#include <gtest/gtest.h>

#include "device/AMoblieDeviceModule.h"
#include "tests/support/FakeDeviceLibrary.h"

TEST(DeviceKey, IsBothIdsAsEightUpperCaseHexDigits) {
  struct Case {
    std::uint32_t deviceId, productId;
    const char* key;
  };
  const Case cases[] = {
      {26, 4779, "0000001A000012AB"},
      {0, 0, "0000000000000000"},
      {0xFFFFFFFF, 0xABCDEF01, "FFFFFFFFABCDEF01"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DeviceKey(MakeDeviceRecord(c.deviceId, c.productId)), c.key);
}
