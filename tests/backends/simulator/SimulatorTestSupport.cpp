#include "tests/backends/simulator/SimulatorTestSupport.h"

#include <gtest/gtest.h>

#include "tests/backends/simulator/SimulatorLibrary.h"

namespace simtest {

std::string UdidOfThisTest(const std::string& suffix) {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string(test->test_suite_name()) + "." + test->name() + suffix;
}

DeviceSetup PhoneSetup(const std::string& udid, const std::string& name, bool offersAfc2) {
  return {{{"UniqueDeviceID", udid},
           {"DeviceName", name},
           {"DeviceClass", "iPhone"},
           {"ProductType", "iPhone10,3"},
           {"ProductVersion", "14.8"}},
          {{"paired", "1"}, {"pairing_valid", "1"}, {"afc2", offersAfc2 ? "1" : "0"}}};
}

CFStringRef StringObject(const std::string& text) {
  return Simulator().CFStringCreateWithCString(nullptr, text.c_str(), 0);
}

p_afc_connection ConnectAfc(am_device* record, const char* service) {
  const Entries& md = Simulator();
  p_afc_connection handle = nullptr;
  p_afc_connection afc = nullptr;
  const bool connected =
      md.AMDeviceConnect(record) == 0 && md.AMDeviceIsPaired(record) != 0 &&
      md.AMDeviceValidatePairing(record) == 0 && md.AMDeviceStartSession(record) == 0 &&
      md.AMDeviceStartService(record, StringObject(service), &handle, nullptr) == 0 &&
      md.AFCConnectionOpen(handle, 0, &afc) == 0;
  return connected ? afc : nullptr;
}

Listing ListFolder(p_afc_connection afc, const std::string& path) {
  const Entries& md = Simulator();
  Listing listing{};
  p_afc_directory dir = nullptr;
  listing.status = md.AFCDirectoryOpen(afc, path.c_str(), &dir);
  if (listing.status != 0) return listing;
  char* name = nullptr;
  while (md.AFCDirectoryRead(afc, dir, &name) == 0 && name != nullptr) {
    listing.names.emplace_back(name);
  }
  md.AFCDirectoryClose(afc, dir);
  return listing;
}

namespace {
Information Drain(afc_status status, p_afc_dictionary dict) {
  Information information{status, {}};
  if (status != 0) return information;
  char* key = nullptr;
  char* value = nullptr;
  while (Simulator().AFCKeyValueRead(dict, &key, &value) == 0 && key != nullptr &&
         value != nullptr) {
    information.pairs.emplace(key, value);
  }
  Simulator().AFCKeyValueClose(dict);
  return information;
}
}  // namespace

Information FileInfo(p_afc_connection afc, const std::string& path) {
  p_afc_dictionary dict = nullptr;
  const afc_status status = Simulator().AFCFileInfoOpen(afc, path.c_str(), &dict);
  return Drain(status, dict);
}

Information DeviceInfo(p_afc_connection afc) {
  p_afc_dictionary dict = nullptr;
  const afc_status status = Simulator().AFCDeviceInfoOpen(afc, &dict);
  return Drain(status, dict);
}

Opened OpenFile(p_afc_connection afc, const std::string& path, std::uint32_t mode) {
  Opened opened{};
  opened.status = Simulator().AFCFileRefOpen(afc, path.c_str(), mode, 0, &opened.ref);
  return opened;
}

ReadResult ReadOnce(p_afc_connection afc, afc_file_ref ref, std::uint32_t wanted) {
  std::string buffer(wanted, '\0');
  std::uint32_t length = wanted;
  const afc_status status = Simulator().AFCFileRefRead(afc, ref, buffer.data(), &length);
  buffer.resize(status == 0 ? length : 0);
  return {status, std::move(buffer)};
}

ReadResult ReadToEnd(p_afc_connection afc, afc_file_ref ref) {
  ReadResult whole{0, {}};
  for (;;) {
    ReadResult part = ReadOnce(afc, ref, 4096);
    whole.status = part.status;
    whole.bytes += part.bytes;
    if (part.status != 0 || part.bytes.empty()) return whole;
  }
}

afc_status WriteBytes(p_afc_connection afc, afc_file_ref ref, const std::string& bytes) {
  return Simulator().AFCFileRefWrite(afc, ref, bytes.data(),
                                     static_cast<std::uint32_t>(bytes.size()));
}

afc_status CloseFile(p_afc_connection afc, afc_file_ref ref) {
  return Simulator().AFCFileRefClose(afc, ref);
}

}  // namespace simtest
