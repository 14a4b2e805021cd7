// The manager against real shared libraries laid out for CommonProgramFiles;
// once loaded, their entries forward to the fake so calls can be asserted.
#include <filesystem>
#include <fstream>

#include "tests/device/ManagerTestSupport.h"
#include "tests/support/ForeignLibrary.h"
#include "tests/support/TemporaryFolder.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using DeviceModuleLoadingTest = LoadedManagerTest;

#define COUNT_RESOLVED(library, name) resolved += DeviceFuncs->lpf_##name != nullptr;
int ResolvedEntries() {
  int resolved = 0;
  AMD_FOR_EACH_ENTRY(COUNT_RESOLVED)
  return resolved;
}

int ResolvedOptionalEntries() {
  int resolved = 0;
  AMD_FOR_EACH_OPTIONAL_ENTRY(COUNT_RESOLVED)
  return resolved;
}
#undef COUNT_RESOLVED

}  // namespace

TEST_F(DeviceModuleLoadingTest, CompleteLibrariesLoadSubscribeAndDeliverNotifications) {
  UseLayout("complete");
  ASSERT_TRUE(manager->InitialModule());
  EXPECT_EQ(ResolvedEntries(), 33);
  EXPECT_EQ(ResolvedOptionalEntries(), 14);
  EXPECT_TRUE(DeviceFuncs->HasAppEntries());
  EXPECT_TRUE(DeviceFuncs->HasStringAccessors());
  EXPECT_EQ(manager->LastErrCode(), 0xFFFFFFFFu);

  ASSERT_TRUE(manager->Subscribe());
  EXPECT_EQ(manager->LastErrCode(), 0u);
  EXPECT_EQ(fake->CallTexts(),
            (std::vector<std::string>{"AMDeviceNotificationSubscribe(ptr, 0, 0, 0, ptr)"}));

  am_device device = MakeDeviceRecord(26, 4779);
  am_device_notification_callback_info info{&device, ADNCI_MSG_CONNECTED};
  ASSERT_NE(callback, nullptr);
  callback(&info);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].record, &device);
}

TEST_F(DeviceModuleLoadingTest, DestructorUnsubscribesFirstAndNeverDisconnects) {
  UseLayout("complete");
  ASSERT_TRUE(manager->InitialModule());
  ASSERT_TRUE(manager->Subscribe());
  am_device device = MakeDeviceRecord(1, 2);
  am_device_notification_callback_info info{&device, ADNCI_MSG_CONNECTED};
  callback(&info);
  ASSERT_TRUE(manager->GetDevice(0)->Connect());
  // A notification arriving while the subscription ends still finds the device.
  fake->AMDeviceNotificationUnsubscribe = [&](p_am_device_notification) {
    am_device_notification_callback_info detach{&device, ADNCI_MSG_DISCONNECTED};
    callback(&detach);
    return 0u;
  };
  fake->ClearCalls();

  DestroyManager();

  EXPECT_EQ(fake->CallTexts(),
            (std::vector<std::string>{"AMDeviceNotificationUnsubscribe(subscription)",
                                      "AMDeviceStopSession(ptr)", "AMDeviceDisconnect(ptr)"}));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].kind, "disconnect");
  EXPECT_EQ(DeviceFuncs, nullptr);
  // The manager is gone: the library's later notifications change nothing.
  callback(&info);
  EXPECT_EQ(events.size(), 2u);
}

TEST_F(DeviceModuleLoadingTest, LibraryMissingAnEntryIsReleasedAndSubscribeCallsNothing) {
  UseLayout("missing_entry");
  EXPECT_FALSE(manager->InitialModule());
  EXPECT_EQ(manager->LoadProblem().Failure, TLoadFailure::MissingEntry);
  EXPECT_EQ(manager->LoadProblem().MissingEntry, "AMDeviceCopyValue");
  EXPECT_NE(DeviceFuncs->lpf_AMDeviceStartService, nullptr);  // resolved before the gap
  EXPECT_EQ(DeviceFuncs->lpf_AMDeviceCopyValue, nullptr);
  EXPECT_EQ(DeviceFuncs->lpf_AFCConnectionOpen, nullptr);  // never looked up afterwards
  EXPECT_NE(DeviceFuncs->lpf_CFStringCreateWithCString, nullptr);

  EXPECT_FALSE(manager->Subscribe());
  EXPECT_TRUE(fake->CallNames().empty());
  EXPECT_EQ(manager->LastErrCode(), 0xFFFFFFFFu);
}

TEST_F(DeviceModuleLoadingTest, LibrariesWithoutTheOptionalEntriesLoadAndSubscribe) {
  UseLayout("no_optional");
  ASSERT_TRUE(manager->InitialModule());
  EXPECT_EQ(ResolvedEntries(), 33);
  EXPECT_EQ(ResolvedOptionalEntries(), 0);
  EXPECT_FALSE(DeviceFuncs->HasStringAccessors());
  EXPECT_FALSE(DeviceFuncs->HasAppEntries());
  EXPECT_TRUE(manager->LoadProblem().MissingEntry.empty());
  EXPECT_TRUE(manager->Subscribe());
}

TEST_F(DeviceModuleLoadingTest, MissingMobileDeviceFolderLoadsNothing) {
  UseLayout("no_folder");
  EXPECT_FALSE(manager->InitialModule());
  EXPECT_EQ(ResolvedEntries(), 0);  // CoreFoundation is not even tried
  EXPECT_FALSE(manager->Subscribe());
  EXPECT_TRUE(fake->CallNames().empty());
  EXPECT_EQ(manager->LastErrCode(), 0xFFFFFFFFu);
}

TEST_F(DeviceModuleLoadingTest, MissingCoreFoundationKeepsTheMobileDeviceEntries) {
  UseLayout("no_cf");
  EXPECT_FALSE(manager->InitialModule());
  EXPECT_EQ(manager->LoadProblem().Failure, TLoadFailure::FileMissing);
  EXPECT_EQ(manager->LoadProblem().LibraryPath, platform::Utf8ToUtf16(kFixtureRoot + "/no_cf") +
                                                    std::u16string(ApplicationSupportSubPath) +
                                                    platform::LibraryFileName(u"CoreFoundation"));
  EXPECT_EQ(ResolvedEntries(), 30);
  EXPECT_FALSE(manager->Subscribe());
  EXPECT_TRUE(fake->CallNames().empty());
}

TEST_F(DeviceModuleLoadingTest, UnsetVariableLooksUnderTheRoot) {
  UseLayout("complete");
  UnsetEnvironment("CommonProgramFiles");
  EXPECT_FALSE(manager->InitialModule());  // "/Apple/Mobile Device Support/" does not exist here
}

namespace {

#ifdef _WIN32
// Apple's installer's record of its folder, written for one test and removed
// after it; a machine with a real install keeps its own.
class RegisteredInstallFolder {
 public:
  static constexpr const wchar_t* kKey = L"SOFTWARE\\Apple Inc.\\Apple Mobile Device Support";

  static bool MachineHasOne() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }

  explicit RegisteredInstallFolder(const std::u16string& folder) {
    HKEY key = nullptr;
    FWritten = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                               nullptr) == ERROR_SUCCESS;
    if (!FWritten) return;
    RegSetValueExW(key, L"InstallDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>((folder.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
  }
  ~RegisteredInstallFolder() {
    if (!FWritten) return;
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kKey);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Apple Inc.");
  }
  bool Written() const { return FWritten; }

 private:
  bool FWritten = false;
};
#endif

struct TLibraryChoice {
  const char* Title;
  const char* Layout;      // what CommonProgramFiles names
  const char* Registered;  // the layout whose device folder the registry names, or none
  const char* ChosenLayout;
  const char16_t* ChosenName;
};

std::u16string MobileDeviceFolderOf(const std::string& layout) {
  return platform::Utf8ToUtf16(kFixtureRoot + "/" + layout) +
         std::u16string(MobileDeviceSupportSubPath);
}

}  // namespace

TEST_F(DeviceModuleLoadingTest, FindsTheDeviceLibraryByEitherNameAndTellsWhichOne) {
  std::vector<TLibraryChoice> choices = {
      {"older name", "complete", nullptr, "complete", u"iTunesMobileDevice"},
      {"newer name alone", "newer_name", nullptr, "newer_name", u"MobileDevice"},
      {"both names: the older one", "both_names", nullptr, "both_names", u"iTunesMobileDevice"},
  };
#ifdef _WIN32
  if (RegisteredInstallFolder::MachineHasOne()) GTEST_SKIP() << "Apple's own install is registered";
  choices.push_back({"the registered folder when CommonProgramFiles has none", "no_folder",
                     "registry_install", "registry_install", u"MobileDevice"});
  choices.push_back({"CommonProgramFiles before the registered folder", "complete",
                     "registry_install", "complete", u"iTunesMobileDevice"});
  choices.push_back({"both libraries in the registered folder, none under CommonProgramFiles",
                     "nowhere", "registry_both", "registry_both", u"iTunesMobileDevice"});
#endif
  for (const TLibraryChoice& choice : choices) {
    SCOPED_TRACE(choice.Title);
    UseLayout(choice.Layout);
    const Forwarding registeredLibraries(choice.Registered ? choice.Registered : choice.Layout,
                                         *fakeTable);
#ifdef _WIN32
    // Written as installers write it, without the closing separator.
    std::u16string registered;
    if (choice.Registered != nullptr) {
      registered = MobileDeviceFolderOf(choice.Registered);
      registered.pop_back();
    }
    const auto registration =
        registered.empty() ? nullptr : std::make_unique<RegisteredInstallFolder>(registered);
    ASSERT_TRUE(registration == nullptr || registration->Written());
#endif
    ASSERT_TRUE(manager->InitialModule());
    EXPECT_TRUE(manager->LoadProblem().LibraryPath.empty());
    EXPECT_EQ(manager->MobileDevicePath(), MobileDeviceFolderOf(choice.ChosenLayout) +
                                               platform::LibraryFileName(choice.ChosenName));
    EXPECT_EQ(ResolvedEntries(), 33);
    EXPECT_TRUE(manager->Subscribe());
    DestroyManager();
    forwarding.reset();
  }
}

TEST_F(DeviceModuleLoadingTest, RefusedSubscriptionKeepsTheLibraryStatus) {
  UseLayout("complete");
  subscribeStatus = 0xE8000063;
  ASSERT_TRUE(manager->InitialModule());
  EXPECT_FALSE(manager->Subscribe());
  EXPECT_EQ(manager->LastErrCode(), 0xE8000063u);
  fake->ClearCalls();
  DestroyManager();
  EXPECT_TRUE(fake->CallNames().empty());  // nothing to unsubscribe
}

namespace {

struct TBrokenLibrary {
  const char* Title;
  const char* Contents;  // what the device library file holds; nullptr: the foreign header
  TLoadFailure Failure;
};

}  // namespace

// A device library that is there but won't load is named with its cause, and
// the manager neither claims success nor subscribes.
TEST_F(DeviceModuleLoadingTest, ExplainsWhyAFoundLibraryWouldNotLoad) {
  const std::u16string libraryName = platform::LibraryFileName(u"iTunesMobileDevice");
  for (const TBrokenLibrary& broken : {
           TBrokenLibrary{"a text file", "not a library at all\n", TLoadFailure::NotALibrary},
           TBrokenLibrary{"an empty file", "", TLoadFailure::NotALibrary},
           TBrokenLibrary{"a 32-bit library", nullptr, TLoadFailure::OtherArchitecture},
       }) {
    SCOPED_TRACE(broken.Title);
    const TemporaryFolder root;
    const auto folder = root.Path() / "Apple" / "Mobile Device Support";
    std::filesystem::create_directories(folder);
    const std::string contents = broken.Contents ? broken.Contents : ForeignLibraryHeader();
    std::ofstream(folder / std::filesystem::path(libraryName), std::ios::binary) << contents;
    SetEnvironment("CommonProgramFiles", root.Path().string());
    MakeBareManager();

    EXPECT_FALSE(manager->InitialModule());
    EXPECT_EQ(manager->LoadProblem().Failure, broken.Failure);
    EXPECT_EQ(manager->LoadProblem().LibraryPath, platform::Utf8ToUtf16(root.Path().string()) +
                                                      std::u16string(MobileDeviceSupportSubPath) +
                                                      libraryName);
    EXPECT_FALSE(manager->Subscribe());
    DestroyManager();
  }
}

#ifdef _WIN32
// Apple's device library needs CoreFoundation's DLL to load at all: its
// absence is named, not the device library's.
TEST_F(DeviceModuleLoadingTest, NamesTheMissingCoreFoundationADeviceLibraryNeeds) {
  UseLayout("needs_cf");
  EXPECT_FALSE(manager->InitialModule());
  const std::u16string root = platform::Utf8ToUtf16(kFixtureRoot + "/needs_cf");
  EXPECT_EQ(manager->LoadProblem().Failure, TLoadFailure::DependencyMissing);
  EXPECT_EQ(manager->LoadProblem().LibraryPath,
            root + std::u16string(MobileDeviceSupportSubPath) + u"iTunesMobileDevice.dll");
  EXPECT_EQ(manager->LoadProblem().DependencyPath,
            root + std::u16string(ApplicationSupportSubPath) + u"CoreFoundation.dll");
}
#endif
