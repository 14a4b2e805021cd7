// Shorthands for driving the simulator through its entries.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "device/AMoblieDeviceModuleDef.h"
#include "tests/backends/simulator/TestRack.h"

namespace simtest {

// A UDID of this test alone, so that devices of earlier tests never answer.
std::string UdidOfThisTest(const std::string& suffix = "");

DeviceSetup PhoneSetup(const std::string& udid, const std::string& name, bool offersAfc2);

CFStringRef StringObject(const std::string& text);

// The application's connect sequence; null when any step fails.
p_afc_connection ConnectAfc(am_device* record, const char* service);

struct Listing {
  afc_status status;
  std::vector<std::string> names;
};
Listing ListFolder(p_afc_connection afc, const std::string& path);

struct Information {
  afc_status status;
  std::map<std::string, std::string> pairs;
};
Information FileInfo(p_afc_connection afc, const std::string& path);
Information DeviceInfo(p_afc_connection afc);

struct Opened {
  afc_status status;
  afc_file_ref ref;
};
Opened OpenFile(p_afc_connection afc, const std::string& path, std::uint32_t mode);

struct ReadResult {
  afc_status status;
  std::string bytes;
};
// One read of up to `wanted` bytes.
ReadResult ReadOnce(p_afc_connection afc, afc_file_ref ref, std::uint32_t wanted);
// Reads until the end of the file or a failure.
ReadResult ReadToEnd(p_afc_connection afc, afc_file_ref ref);
afc_status WriteBytes(p_afc_connection afc, afc_file_ref ref, const std::string& bytes);
afc_status CloseFile(p_afc_connection afc, afc_file_ref ref);

}  // namespace simtest
