// Apps' documents in the device layer: against the fake for what is called
// and released, and against the simulator for apps listed, a container
// browsed and written, and bundle ids refused.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "device/AMobileDevice.h"
#include "platform/TextCodec.h"
#include "tests/support/FakeDeviceLibrary.h"

namespace {

constexpr CFTypeID kStringType = 7, kDictionaryType = 18, kBooleanType = 21;

// A connected device of the fake whose CoreFoundation keeps track of every
// object it makes or hands out, and of every release.
class AppEntriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.NamePointer(&record, "dev");
    fake.AMDeviceIsPaired = [](p_am_device) { return 1; };
    fake.AMDeviceStartService = [this](p_am_device, CFStringRef, p_afc_connection* handle,
                                       std::uint32_t*) {
      *handle = reinterpret_cast<p_afc_connection>(&service);
      return 0u;
    };
    fake.AFCConnectionOpen = [this](p_afc_connection, std::uint32_t, p_afc_connection* conn) {
      *conn = reinterpret_cast<p_afc_connection>(&afc);
      return 0u;
    };
    ASSERT_TRUE(device.Connect());
  }

  // Installs the optional entries over a small CoreFoundation of the test's own.
  void OfferAppEntries() {
    fake.InstallOptionalEntries(*DeviceFuncs);
    fake.CFStringCreateWithCString = [this](void*, const char* data, std::uint32_t) {
      return static_cast<CFStringRef>(Made(fake.MakeValue(data)));
    };
    fake.CFGetTypeID = [this](CFTypeRef object) {
      if (dictionaries.contains(object)) return kDictionaryType;
      return object == &yes || object == &no ? kBooleanType : kStringType;
    };
    fake.CFStringGetTypeID = [] { return kStringType; };
    // In UTF-16 units, as CoreFoundation counts.
    fake.CFStringGetLength = [](CFStringRef text) {
      return static_cast<CFIndex>(platform::Utf8ToUtf16(FakeDeviceLibrary::TextOf(text)).size());
    };
    fake.CFStringGetCString = [](CFStringRef text, char* buffer, CFIndex size, CFStringEncoding) {
      const std::string bytes = FakeDeviceLibrary::TextOf(text);
      if (size <= static_cast<CFIndex>(bytes.size())) return Boolean{0};
      std::memcpy(buffer, bytes.c_str(), bytes.size() + 1);
      return Boolean{1};
    };
    fake.CFDictionaryGetTypeID = [] { return kDictionaryType; };
    fake.CFBooleanGetTypeID = [] { return kBooleanType; };
    fake.CFBooleanGetValue = [this](CFBooleanRef value) { return Boolean{value == Yes()}; };
    fake.CFDictionaryGetCount = [this](CFDictionaryRef dictionary) {
      return static_cast<CFIndex>(dictionaries.at(dictionary).size());
    };
    fake.CFDictionaryGetKeysAndValues = [this](CFDictionaryRef dictionary, const void** keys,
                                               const void** values) {
      for (const auto& [key, value] : dictionaries.at(dictionary)) {
        *keys++ = key;
        *values++ = value;
      }
    };
    fake.CFDictionaryGetValue = [this](CFDictionaryRef dictionary, const void* key) -> const void* {
      for (const auto& [itemKey, value] : dictionaries.at(dictionary))
        if (Text(itemKey) == Text(key)) return value;
      return nullptr;
    };
    fake.CFRelease = [this](CFTypeRef object) { released.push_back(object); };
    fake.AMDeviceLookupApplications = [this](p_am_device, CFDictionaryRef,
                                             CFDictionaryRef* answer) {
      *answer = static_cast<CFDictionaryRef>(Made(appsAnswer));
      return lookupStatus;
    };
  }

  const void* Made(const void* object) {
    made.insert(object);
    return object;
  }
  static std::string Text(const void* object) {
    return FakeDeviceLibrary::TextOf(static_cast<CFStringRef>(object));
  }
  CFBooleanRef Yes() const { return reinterpret_cast<CFBooleanRef>(&yes); }
  CFBooleanRef No() const { return reinterpret_cast<CFBooleanRef>(&no); }

  // A dictionary of string keys; values are strings unless given as objects.
  const void* Dictionary(std::vector<std::pair<std::string, const void*>> items) {
    cells.emplace_back();
    std::vector<std::pair<const void*, const void*>>& entries = dictionaries[&cells.back()];
    for (auto& [key, value] : items) entries.emplace_back(fake.MakeValue(key), value);
    return &cells.back();
  }
  const void* String(const std::string& text) { return fake.MakeValue(text); }

  FakeDeviceLibrary fake;
  am_device record = MakeDeviceRecord(1, 2);
  int service = 0, afc = 0, yes = 0, no = 0;
  TAMoblieDevice device{&record};
  std::deque<int> cells;
  std::map<const void*, std::vector<std::pair<const void*, const void*>>> dictionaries;
  std::set<const void*> made;
  std::vector<const void*> released;
  const void* appsAnswer = nullptr;
  afc_status lookupStatus = 0;
};

TEST_F(AppEntriesTest, WithoutTheEntriesAppsAreOffAndNothingIsCalled) {
  fake.ClearCalls();
  EXPECT_FALSE(TAMoblieDevice::CanBrowseApps());
  std::vector<TSharedApp> apps{{"stale", "stale"}};
  EXPECT_FALSE(device.GetSharedApps(apps));
  EXPECT_TRUE(apps.empty());
  EXPECT_EQ(device.OpenAppDocuments("com.example.notes"), nullptr);
  EXPECT_TRUE(fake.Calls().empty());
}

TEST_F(AppEntriesTest, SharingAppsAreListedInOrderWithTheirNamesAndEveryObjectIsReleased) {
  OfferAppEntries();
  appsAnswer = Dictionary({
      {"com.example.notes", Dictionary({{"CFBundleDisplayName", String("备忘录")},
                                        {"CFBundleName", String("Notes")},
                                        {"UIFileSharingEnabled", Yes()}})},
      {"com.example.hidden",
       Dictionary({{"CFBundleName", String("Hidden")}, {"UIFileSharingEnabled", No()}})},
      {"com.example.reader",
       Dictionary({{"CFBundleName", String("Reader")}, {"UIFileSharingEnabled", Yes()}})},
      {"com.example.flagless", Dictionary({{"CFBundleName", String("Flagless")}})},
      // A flag that is no boolean does not count as sharing.
      {"com.example.text", Dictionary({{"UIFileSharingEnabled", String("1")}})},
      {"com.example.bare", Dictionary({{"UIFileSharingEnabled", Yes()}})},
  });
  fake.ClearCalls();

  std::vector<TSharedApp> apps;
  ASSERT_TRUE(TAMoblieDevice::CanBrowseApps());
  ASSERT_TRUE(device.GetSharedApps(apps));
  std::vector<std::pair<std::string, std::string>> listed;
  for (const TSharedApp& app : apps) listed.emplace_back(app.BundleId, app.DisplayName);
  EXPECT_EQ(listed, (std::vector<std::pair<std::string, std::string>>{
                        {"com.example.notes", "备忘录"},
                        {"com.example.reader", "Reader"},
                        {"com.example.bare", "com.example.bare"}}));

  const std::vector<std::string> calls = fake.CallNames();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 3),
            (std::vector<std::string>{"AMDeviceStartSession", "AMDeviceLookupApplications",
                                      "AMDeviceStopSession"}));
  EXPECT_EQ(std::set<const void*>(released.begin(), released.end()), made);
  EXPECT_EQ(released.size(), made.size()) << "an object was released twice";
}

TEST_F(AppEntriesTest, ARefusedLookupKeepsItsStatusAndStillReleasesTheAnswer) {
  OfferAppEntries();
  appsAnswer = Dictionary({});
  lookupStatus = 0xE8000087;
  std::vector<TSharedApp> apps;
  EXPECT_FALSE(device.GetSharedApps(apps));
  EXPECT_EQ(device.LastErrCode(), 0xE8000087u);
  EXPECT_EQ(released, std::vector<const void*>{appsAnswer});
}

TEST_F(AppEntriesTest, DocumentsAreAnAfcConnectionOfTheirOwnClosedWithTheObject) {
  OfferAppEntries();
  int arrest = 0, documentsAfc = 0;
  fake.NamePointer(&arrest, "arrest");
  fake.NamePointer(&documentsAfc, "documents");
  fake.AMDeviceStartHouseArrestService = [&](p_am_device, CFStringRef id, CFDictionaryRef options,
                                             p_afc_connection* handle, unsigned int*) {
    EXPECT_EQ(FakeDeviceLibrary::TextOf(id), "com.example.notes");
    EXPECT_EQ(options, nullptr);
    *handle = reinterpret_cast<p_afc_connection>(&arrest);
    return 0u;
  };
  fake.AFCConnectionOpen = [&](p_afc_connection, std::uint32_t, p_afc_connection* conn) {
    *conn = reinterpret_cast<p_afc_connection>(&documentsAfc);
    return 0u;
  };
  fake.ClearCalls();
  {
    const std::unique_ptr<TAMoblieDevice> documents = device.OpenAppDocuments("com.example.notes");
    ASSERT_NE(documents, nullptr);
    EXPECT_TRUE(documents->Connected());
    EXPECT_EQ(documents->Device(), device.Device());
    EXPECT_EQ(documents->AFConnection(), reinterpret_cast<p_afc_connection>(&documentsAfc));
    EXPECT_EQ(documents->DeviceDetailInfo().UDID, device.DeviceDetailInfo().UDID);
  }
  EXPECT_EQ(fake.CallTexts(),
            (std::vector<std::string>{
                "CFStringCreateWithCString(null, \"com.example.notes\", 134217984)",
                "AMDeviceStartSession(dev)",
                "AMDeviceStartHouseArrestService(dev, \"com.example.notes\", null, ptr, null)",
                "AMDeviceStopSession(dev)", "AFCConnectionOpen(arrest, 0, ptr)",
                "CFRelease(\"com.example.notes\")", "AFCConnectionClose(documents)"}));
  EXPECT_TRUE(device.Connected());
}

TEST_F(AppEntriesTest, ARefusedHouseArrestGivesNoObjectAndKeepsTheStatus) {
  OfferAppEntries();
  fake.AMDeviceStartHouseArrestService = [](p_am_device, CFStringRef, CFDictionaryRef,
                                            p_afc_connection*,
                                            unsigned int*) { return 0xE8000029u; };
  EXPECT_EQ(device.OpenAppDocuments("com.example.gone"), nullptr);
  EXPECT_EQ(device.LastErrCode(), 0xE8000029u);
  EXPECT_EQ(fake.CallNames().back(), "CFRelease");
}

}  // namespace

#ifdef AFCDESK_DEVICE_TESTS_ON_SIMULATOR
#include <filesystem>
#include <fstream>
#include <iterator>

#include "device/AMobileDeviceFile.h"
#include "tests/support/SimulatorDevice.h"

namespace {

// A connected simulator device with apps laid out in its folder.
class SimulatorAppsTest : public ::testing::Test {
 protected:
  // apps/<id>/app.txt holding `manifest`, and an empty container/Documents.
  void AddApp(const std::string& bundleId, const std::string& manifest) {
    const std::filesystem::path app = phone.Folder() / "apps" / bundleId;
    std::filesystem::create_directories(app / "container" / "Documents");
    std::ofstream(app / "app.txt", std::ios::binary) << manifest;
  }
  std::filesystem::path Container(const std::string& bundleId) const {
    return phone.Folder() / "apps" / bundleId / "container";
  }

  SimulatorDevice phone;
};

TEST_F(SimulatorAppsTest, AppsThatShareAreListedByBundleIdWithTheirNames) {
  AddApp("com.example.notes",
         "CFBundleDisplayName=备忘录\nCFBundleName=Notes\nUIFileSharingEnabled=1\n");
  AddApp("com.example.reader", "CFBundleName=Reader\nUIFileSharingEnabled=1\n");
  AddApp("com.example.bare", "UIFileSharingEnabled=1\n");
  AddApp("com.example.private", "CFBundleDisplayName=Private\nUIFileSharingEnabled=0\n");
  AddApp("com.example.silent", "CFBundleDisplayName=Silent\n");

  ASSERT_TRUE(TAMoblieDevice::CanBrowseApps());
  std::vector<TSharedApp> apps;
  ASSERT_TRUE(phone.device.GetSharedApps(apps)) << std::hex << phone.device.LastErrCode();
  std::vector<std::pair<std::string, std::string>> listed;
  for (const TSharedApp& app : apps) listed.emplace_back(app.BundleId, app.DisplayName);
  EXPECT_EQ(listed, (std::vector<std::pair<std::string, std::string>>{
                        {"com.example.bare", "com.example.bare"},
                        {"com.example.notes", "备忘录"},
                        {"com.example.reader", "Reader"}}));
  // The device itself goes on as before.
  EXPECT_TRUE(phone.device.Exists("/"));
}

TEST_F(SimulatorAppsTest, DocumentsBrowseAndTakeAFileThatReadsBack) {
  AddApp("com.example.notes", "UIFileSharingEnabled=1\n");
  std::ofstream(Container("com.example.notes") / "Documents" / "old.txt") << "old";
  std::unique_ptr<TAMoblieDevice> documents = phone.device.OpenAppDocuments("com.example.notes");
  ASSERT_NE(documents, nullptr) << std::hex << phone.device.LastErrCode();
  EXPECT_TRUE(documents->Connected());
  EXPECT_EQ(documents->DeviceDetailInfo().DeviceName, "Simulated iPhone");
  EXPECT_TRUE(documents->IsDirectory("/Documents"));

  std::vector<std::string> names;
  ASSERT_TRUE(documents->ForEachEntry("/Documents", [&](const TDeviceEntry& entry) {
    if (entry.Name != "." && entry.Name != "..") names.push_back(entry.Name);
    return true;
  }));
  EXPECT_EQ(names, std::vector<std::string>{"old.txt"});

  const std::string content = "新的笔记\n";
  {
    TAMobileDeviceFileStream out(*documents, "/Documents/笔记.txt", AFC_FOPEN_WRONLY);
    out.Write(content.data(), static_cast<std::int32_t>(content.size()));
    out.Close();
  }
  std::ifstream host(Container("com.example.notes") / "Documents" / "笔记.txt", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(host), {}), content);
  {
    TAMobileDeviceFileStream in(*documents, "/Documents/笔记.txt", AFC_FOPEN_RDONLY);
    std::string back(content.size() + 8, '\0');
    back.resize(
        static_cast<std::size_t>(in.Read(back.data(), static_cast<std::int32_t>(back.size()))));
    EXPECT_EQ(back, content);
  }
  // The container is the whole of what the documents object reaches.
  EXPECT_FALSE(documents->Exists("/../../root"));
  EXPECT_FALSE(documents->Exists("/../app.txt"));
  documents.reset();
  EXPECT_TRUE(phone.device.Exists("/"));
}

TEST_F(SimulatorAppsTest, BundleIdsOfNoAppAreRefusedWithAStatus) {
  AddApp("com.example.notes", "UIFileSharingEnabled=1\n");
  std::filesystem::create_directories(phone.Folder() / "apps" / "com.example.empty");
  const struct {
    std::string bundleId;
    std::uint32_t status;
  } kCases[] = {
      {"com.example.missing", AMD_STATUS_APP_NOT_FOUND},
      {"com.example.empty", AMD_STATUS_APP_NOT_FOUND},  // no container
      {"", AMD_STATUS_APP_NOT_FOUND},
      {std::string("com.example.notes\0/x", 20), AMD_STATUS_APP_NOT_FOUND},
      {"..", 7},
      {"../com.example.notes", 7},
      {"com.example.notes/container", 7},
      {"com.example..notes", 7},
      {".hidden", 7},
  };
  for (const auto& refused : kCases) {
    EXPECT_EQ(phone.device.OpenAppDocuments(refused.bundleId), nullptr) << refused.bundleId;
    EXPECT_EQ(phone.device.LastErrCode(), refused.status) << refused.bundleId;
  }
  EXPECT_NE(phone.device.OpenAppDocuments("com.example.notes"), nullptr);
}

}  // namespace
#endif
