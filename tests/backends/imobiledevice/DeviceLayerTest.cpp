// The application's device layer over the real backend: the manager, the
// device session, the file system and the file streams against emulated
// phones, with notifications carried to the test's thread as the window
// carries them to its own.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "device/AMobileDevice.h"
#include "device/AMobileDeviceFile.h"
#include "device/AMoblieDeviceFuncModule.h"
#include "device/AMoblieDeviceModule.h"
#include "engine/devices/ManagerInDeviceModule.h"
#include "engine/devices/QueuedNotifications.h"
#include "platform/FileStream.h"
#include "platform/StringList.h"
#include "platform/TextCodec.h"
#include "tests/backends/imobiledevice/BackendEntries.h"
#include "tests/backends/imobiledevice/EmulatedPhone.h"

namespace {

// AFC open modes, narrowed to the byte that the tests hand to TAMobileDeviceFileStream.
constexpr std::uint8_t kRead = AFC_FOPEN_RDONLY, kWrite = AFC_FOPEN_WRONLY;

// One notification as the fixture's handlers record it: `kind` is "connect" or "disconnect". The
// device is only pointed to, not owned, so tests compare these pointers to tell whether a phone
// came back as the same object.
struct DeviceEvent {
  std::string kind;
  TAMoblieDevice* device;
};

// Sorts the names, so that expectations do not depend on the order in which the phone lists a
// folder, and converts them to UTF-8 to compare with plain literals.
std::vector<std::string> Names(const platform::TStringList& list) {
  std::vector<std::string> names;
  for (const auto& name : list) names.push_back(platform::Utf16ToUtf8(name));
  std::ranges::sort(names);
  return names;
}

// A path in the temporary folder that names no file until Write or a creating stream makes one.
// The destructor removes whatever is there; finding nothing is no error. Copying is ruled out
// because two owners would remove the same file.
class LocalFile {
 public:
  LocalFile() : path_(std::filesystem::temp_directory_path() / ("afcdesk-local-" + Unique())) {}
  ~LocalFile() { std::filesystem::remove(path_); }
  LocalFile(const LocalFile&) = delete;
  LocalFile& operator=(const LocalFile&) = delete;

  std::u16string Path() const { return platform::Utf8ToUtf16(path_.string()); }
  std::string Content() const {
    std::ifstream file(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }
  void Write(const std::string& content) const {
    std::ofstream(path_, std::ios::binary).write(content.data(), content.size());
  }

 private:
  // The process id keeps test processes running at the same time apart, and the counter keeps
  // files within one process apart: process 4711 gets "4711-1", then "4711-2".
  static std::string Unique() {
    static int made = 0;
    return std::to_string(getpid()) + "-" + std::to_string(++made);
  }
  const std::filesystem::path path_;
};

class DeviceLayerTest : public ::testing::Test {
 protected:
  // The handlers are in place before Subscribe, so an early notification finds them. They only
  // append to `events`; NextEvent does the waiting and the choosing.
  void SetUp() override {
    manager->SetOnDeviceConnect([this](TAMobileDeviceModule*, TAMoblieDevice* device) {
      events.push_back({"connect", device});
    });
    manager->SetOnDeviceDisconnect([this](TAMobileDeviceModule*, TAMoblieDevice* device) {
      events.push_back({"disconnect", device});
    });
    ASSERT_TRUE(manager->InitialModule());
    ASSERT_TRUE(manager->Subscribe());
  }

  // Runs notifications as they arrive until the next event about `phone`;
  // null after ten seconds without one.
  const DeviceEvent* NextEvent(const EmulatedPhone& phone) {
    // The result points into `events`, which may reallocate when a later call runs more
    // notifications. Copy what must outlive the next NextEvent, as the replug test does with the
    // device pointer.
    const DeviceEvent* found = nullptr;
    const auto arrived = [&] {
      // `seen` moves past each event examined, the match included, so no event is returned twice
      // and those of other phones are skipped for good. With events for A and then B, asking for B
      // from `seen` 0 passes over index 0, finds index 1 and leaves `seen` at 2. The product id
      // identifies the phone because each EmulatedPhone takes a new one.
      for (; seen < events.size() && found == nullptr; ++seen)
        if (events[seen].device->Device()->product_id == phone.ProductId()) found = &events[seen];
      return found != nullptr;
    };
    // A timeout is recorded as a failure without ending the test, so callers must still check for
    // null before using the event.
    if (!queue.RunUntil(arrived, std::chrono::seconds(10)))
      ADD_FAILURE() << "no event for " << phone.Udid();
    return found;
  }

  // The phone's device object, connected.
  TAMoblieDevice& Connected(const EmulatedPhone& phone) {
    // Throws instead of asserting, since gtest's ASSERT macros need a function returning void and
    // there is no device to refer to. A refused Connect only records a failure: the reference
    // comes back all the same.
    const DeviceEvent* event = NextEvent(phone);
    if (event == nullptr) throw std::runtime_error("the phone never came");
    EXPECT_TRUE(event->device->Connect());
    return *event->device;
  }

  // Declared before the manager, hence built before it and destroyed after it: the queue is there
  // for the manager's whole life.
  QueuedNotifications queue;
  ManagerInDeviceModule manager;
  std::vector<DeviceEvent> events;
  // Index of the first event NextEvent has not examined yet.
  std::size_t seen = 0;
};

}  // namespace

TEST_F(DeviceLayerTest, TheManagerFollowsPlugUnplugAndReplug) {
  EmulatedPhone phone;
  const DeviceEvent* attached = NextEvent(phone);
  ASSERT_NE(attached, nullptr);
  EXPECT_EQ(attached->kind, "connect");
  // Copied out now, because the next NextEvent may move the event that `attached` points to.
  TAMoblieDevice* const device = attached->device;
  const p_am_device record = device->Device();
  // False on the first arrival and true after the replug below: this is how a returning phone is
  // told from a new one.
  EXPECT_FALSE(device->ReConnect());
  // Taken as a baseline and compared after the replug, so the test does not depend on how many
  // devices the manager knows in total.
  const int count = manager->Count();

  phone.Unplug();
  const DeviceEvent* detached = NextEvent(phone);
  ASSERT_NE(detached, nullptr);
  EXPECT_EQ(detached->kind, "disconnect");
  EXPECT_EQ(detached->device, device);

  phone.Plug();
  const DeviceEvent* again = NextEvent(phone);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->kind, "connect");
  // A replugged phone must bring back the same object, and below the same am_device record, so
  // pointers kept across an unplug still match.
  EXPECT_EQ(again->device, device);
  EXPECT_TRUE(device->ReConnect());
  EXPECT_EQ(device->Device(), record);
  EXPECT_EQ(manager->Count(), count);
  EXPECT_TRUE(device->Connect());
}

struct JailbreakCase {
  const char* name;
  bool jailbroken;
  TJailBreakedStatus status;
};

// Test listings and failures name the case rather than dumping its bytes.
void PrintTo(const JailbreakCase& c, std::ostream* os) { *os << c.name; }

// Adds only the parameter interface: the fixture already derives from testing::Test, and
// TestWithParam would bring in a second copy of that base.
class ConnectTest : public DeviceLayerTest, public ::testing::WithParamInterface<JailbreakCase> {};

TEST_P(ConnectTest, ConnectTellsTheJailbreakAndReadsTheIdentity) {
  EmulatedPhone phone({.name = "演示 iPhone", .jailbroken = GetParam().jailbroken});
  TAMoblieDevice& device = Connected(phone);
  ASSERT_TRUE(device.Connected());
  EXPECT_EQ(device.JailBreakedStatus(), GetParam().status);

  const TDeviceDetailInfo& info = device.DeviceDetailInfo();
  const auto& values = phone.Profile().values;
  // Pairs each field with the key of the profile value it must show. Several differ in name, for
  // example IMEI, which is read from InternationalMobileEquipmentIdentity. A key the profile lacks
  // makes values.at throw, so it cannot pass unnoticed.
  const std::vector<std::pair<const std::string*, const char*>> fields = {
      {&info.DeviceName, "DeviceName"},
      {&info.DeviceClass, "DeviceClass"},
      {&info.ProductType, "ProductType"},
      {&info.ProductVersion, "ProductVersion"},
      {&info.SerialNumber, "SerialNumber"},
      {&info.ActivationState, "ActivationState"},
      {&info.BasebandVersion, "BasebandVersion"},
      {&info.BuildVersion, "BuildVersion"},
      {&info.FirmwareVersion, "FirmwareVersion"},
      {&info.IMEI, "InternationalMobileEquipmentIdentity"},
      {&info.ICCID, "IntegratedCircuitCardIdentity"},
      {&info.IMSI, "InternationalMobileSubscriberIdentity"},
      {&info.ModelNumber, "ModelNumber"},
      {&info.PhoneNumber, "PhoneNumber"},
      {&info.SIMStatus, "SIMStatus"},
      {&info.UDID, "UniqueDeviceID"}};
  for (const auto& [field, key] : fields) EXPECT_EQ(*field, values.at(key)) << key;
  EXPECT_NE(device.GetDeviceInfo().find("FSTotalBytes="), std::string::npos);

  EXPECT_TRUE(device.DisConnect());
  EXPECT_FALSE(device.Connected());
  // The details read while connected stay readable after DisConnect.
  EXPECT_EQ(device.DeviceDetailInfo().DeviceName, "演示 iPhone");
}

// The generator names the instances after the case, so they are listed with /Plain and /Jailbroken
// instead of /0 and /1.
INSTANTIATE_TEST_SUITE_P(Devices, ConnectTest,
                         ::testing::Values(JailbreakCase{"Plain", false, jbsFalse},
                                           JailbreakCase{"Jailbroken", true, jbsTrue}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceLayerTest, AnUnpairedPhoneThatRefusesPairingDoesNotConnect) {
  EmulatedPhone phone({.paired = false});
  // Set before Connect is called, which is where this test expects the pairing to be refused.
  phone.Device().Knobs().refusePairing = true;
  const DeviceEvent* attached = NextEvent(phone);
  ASSERT_NE(attached, nullptr);
  EXPECT_FALSE(attached->device->Connect());
  EXPECT_FALSE(attached->device->Connected());
  // The refusal must show in each place a caller may look: the result, the failure kind and the
  // error code. The jailbreak status stays unknown, and no pair record may be left behind.
  EXPECT_EQ(attached->device->ConnectFailure(), TConnectFailure::NotPaired);
  EXPECT_EQ(attached->device->LastErrCode(), AMD_STATUS_PAIRING_DENIED);
  EXPECT_EQ(attached->device->JailBreakedStatus(), jbsUnknown);
  EXPECT_FALSE(SharedEmulator().HasPairRecord(phone.Udid()));
}

TEST_F(DeviceLayerTest, TheFileSystemListsCreatesRenamesAndDeletes) {
  EmulatedPhone phone;
  // Folders come first, since AddFile does not create missing parents.
  phone.AddFolder("DCIM/100APPLE");
  phone.AddFile("DCIM/100APPLE/IMG_0001.JPG", "jpeg");
  phone.AddFolder("Downloads");
  phone.AddFile("Downloads/报告 2024.pdf", PatternBytes(4321));
  phone.AddFile("a b_c.txt", "abc");
  TAMoblieDevice& device = Connected(phone);

  platform::TStringList folders, files;
  device.GetDirectories("/", folders);
  device.GetFiles("/", files);
  // Only direct children count: 100APPLE, one level down, must not appear.
  EXPECT_EQ(Names(folders), (std::vector<std::string>{"DCIM", "Downloads"}));
  EXPECT_EQ(Names(files), (std::vector<std::string>{"a b_c.txt"}));
  EXPECT_EQ(device.GetFileSize("/Downloads/报告 2024.pdf"), 4321);
  EXPECT_TRUE(device.IsDirectory("/DCIM/100APPLE"));
  EXPECT_TRUE(device.Exists("/a b_c.txt"));
  EXPECT_FALSE(device.Exists("/nothing"));

  // Neither New nor Inner exists yet, so the missing parent has to be created too.
  EXPECT_TRUE(device.CreateDirectory("/New/Inner"));
  EXPECT_TRUE(phone.Has("New/Inner"));
  // The target lies in another folder, so Rename has to move the file as well as change its name.
  EXPECT_TRUE(device.Rename("/a b_c.txt", "/New/moved.txt"));
  EXPECT_EQ(phone.ContentOf("New/moved.txt"), "abc");
  EXPECT_TRUE(device.DeleteFile("/New/moved.txt"));
  EXPECT_FALSE(phone.Has("New/moved.txt"));
  EXPECT_FALSE(device.DeleteDirectory("/DCIM"));  // not empty
  EXPECT_TRUE(device.DeleteDirectory("/DCIM", true));
  EXPECT_FALSE(phone.Has("DCIM"));
}

TEST_F(DeviceLayerTest, StreamsMoveFilesByteForByte) {
  EmulatedPhone phone;
  // The two transfers use different seeds and sizes, so one content cannot pass for the other.
  // Neither 300000 nor 200003 is a multiple of 4096, so a copy in blocks of that size ends on a
  // partial one.
  const std::string onPhone = PatternBytes(300000, 1);
  phone.AddFile("photo.heic", onPhone);
  TAMoblieDevice& device = Connected(phone);

  LocalFile downloaded;
  {
    // Both streams end with this block, so the local file is closed before it is read back.
    TAMobileDeviceFileStream source(device, "/photo.heic", kRead);
    platform::TFileStream target(downloaded.Path(), platform::TFileOpen::Create);
    source.Seek(0, platform::TSeekOrigin::soBeginning);
    platform::CopyStream(target, source, device.GetFileSize64("/photo.heic"));
  }
  // Compared inside EXPECT_TRUE, so that a mismatch does not print 300000 bytes of binary data.
  EXPECT_TRUE(downloaded.Content() == onPhone);

  LocalFile uploaded;
  const std::string onComputer = PatternBytes(200003, 2);
  uploaded.Write(onComputer);
  {
    platform::TFileStream source(uploaded.Path(), platform::TFileOpen::OpenRead);
    // Closed at the end of the block, before the content on the phone is checked.
    TAMobileDeviceFileStream target(device, "/upload.bin", kWrite);
    platform::CopyStream(target, source, static_cast<std::int64_t>(onComputer.size()));
  }
  EXPECT_TRUE(phone.ContentOf("upload.bin") == onComputer);
}

TEST_F(DeviceLayerTest, AConnectionDroppedInATransferEndsItWithAnError) {
  EmulatedPhone phone;
  const std::string movie = PatternBytes(4u << 20);
  phone.AddFile("movie.mov", movie);
  // The film has 4194304 bytes and the connection drops after 1048576, so the copy is cut off
  // about a quarter of the way through.
  phone.Device().Knobs().dropAfterBytes = 1u << 20;
  TAMoblieDevice& device = Connected(phone);

  const auto started = std::chrono::steady_clock::now();
  LocalFile local;
  TAMobileDeviceFileStream source(device, "/movie.mov", kRead);
  platform::TFileStream target(local.Path(), platform::TFileOpen::Create);
  EXPECT_THROW(platform::CopyStream(target, source, 4 << 20), std::runtime_error);
  // Well before the 30 s libimobiledevice would wait for a peer that went
  // silent: the dropped connection itself ends the transfer.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  // What arrived is the film's beginning, without a byte the phone never sent.
  const std::string arrived = local.Content();
  EXPECT_LT(arrived.size(), 1u << 20);
  // A prefix check, because the exact length that arrives is not fixed; padding or stale buffer
  // content after the cut would fail it.
  EXPECT_TRUE(movie.starts_with(arrived));
}

TEST_F(DeviceLayerTest, AppsSharingDocumentsAreListedThroughTheInstallationProxy) {
  EmulatedPhone phone;
  phone.AddApp("com.example.notes",
               "CFBundleDisplayName=备忘录\nCFBundleName=Notes\nUIFileSharingEnabled=1\n");
  // Has no CFBundleDisplayName, so the list must fall back to CFBundleName, "Reader". The camera
  // app below sets UIFileSharingEnabled to 0 and must be left out, although it has a display name.
  phone.AddApp("com.example.reader", "CFBundleName=Reader\nUIFileSharingEnabled=1\n");
  phone.AddApp("com.example.camera", "CFBundleDisplayName=Camera+\nUIFileSharingEnabled=0\n");
  TAMoblieDevice& device = Connected(phone);

  ASSERT_TRUE(TAMoblieDevice::CanBrowseApps());
  std::vector<TSharedApp> apps;
  ASSERT_TRUE(device.GetSharedApps(apps)) << std::hex << device.LastErrCode();
  std::vector<std::pair<std::string, std::string>> listed;
  for (const TSharedApp& app : apps) listed.emplace_back(app.BundleId, app.DisplayName);
  EXPECT_EQ(listed, (std::vector<std::pair<std::string, std::string>>{
                        {"com.example.notes", "备忘录"}, {"com.example.reader", "Reader"}}));
  // The phone's own file system goes on answering.
  EXPECT_TRUE(device.IsDirectory("/"));
}

TEST_F(DeviceLayerTest, AnAppsDocumentsBrowseAndTakeAnUploadThatDownloadsBack) {
  EmulatedPhone phone;
  const std::filesystem::path container =
      phone.AddApp("com.example.notes", "UIFileSharingEnabled=1\n");
  // Written straight into the host folder, so the listing has something that did not arrive
  // through the device layer.
  std::ofstream(container / "Documents" / "旧笔记.txt") << "old";
  TAMoblieDevice& device = Connected(phone);

  std::unique_ptr<TAMoblieDevice> documents = device.OpenAppDocuments("com.example.notes");
  ASSERT_NE(documents, nullptr) << std::hex << device.LastErrCode();
  EXPECT_TRUE(documents->Connected());
  // The documents session is a device object of its own, yet it carries the identity of the phone
  // it was opened from.
  EXPECT_EQ(documents->DeviceDetailInfo().UDID, phone.Udid());
  platform::TStringList files;
  documents->GetFiles("/Documents", files);
  EXPECT_EQ(Names(files), std::vector<std::string>{"旧笔记.txt"});

  LocalFile uploaded, downloaded;
  const std::string content = PatternBytes(300001, 5);
  uploaded.Write(content);
  {
    platform::TFileStream source(uploaded.Path(), platform::TFileOpen::OpenRead);
    TAMobileDeviceFileStream target(*documents, "/Documents/新笔记.bin", kWrite);
    platform::CopyStream(target, source, static_cast<std::int64_t>(content.size()));
  }
  {
    TAMobileDeviceFileStream source(*documents, "/Documents/新笔记.bin", kRead);
    platform::TFileStream target(downloaded.Path(), platform::TFileOpen::Create);
    platform::CopyStream(target, source, static_cast<std::int64_t>(content.size()));
  }
  EXPECT_TRUE(downloaded.Content() == content);
  // Read on the host as well: an upload and a download that garbled the bytes in matching ways
  // would still agree with each other.
  std::ifstream host(container / "Documents" / "新笔记.bin", std::ios::binary);
  EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(host), {}) == content);
  // Nothing outside the container: not the app's manifest, not the phone's root.
  EXPECT_FALSE(documents->Exists("/../app.txt"));
  EXPECT_FALSE(phone.Has("Documents/新笔记.bin"));
  // The vended connection is the documents' AFC connection's alone, to end
  // with it: its service handle is spent.
  p_afc_connection again = nullptr;
  EXPECT_EQ(DeviceFuncs->lpf_AFCConnectionOpen(documents->AFCHandle(), 0, &again), 7u);

  // Ending the documents session must leave the phone's own connection working.
  documents.reset();
  EXPECT_TRUE(device.IsDirectory("/"));
}

// A phone answers for an app that shares no documents as for one it lacks.
TEST_F(DeviceLayerTest, BundleIdsOfNoAppOrOfAppsSharingNothingAreRefusedAsUnknownApps) {
  EmulatedPhone phone;
  phone.AddApp("com.example.notes", "UIFileSharingEnabled=1\n");
  phone.AddApp("com.example.camera", "CFBundleDisplayName=Camera+\nUIFileSharingEnabled=0\n");
  phone.AddApp("com.example.silent", "CFBundleName=Silent\n");
  TAMoblieDevice& device = Connected(phone);
  // The second and third ids would reach outside apps/ or to the real notes folder if they were
  // used as paths, so they must be matched as plain ids. The camera app switches sharing off,
  // while the silent one never mentions it; both count as not sharing.
  for (const char* bundleId : {"com.example.missing", "../com.example.notes", "com.example.notes/",
                               "com.example.camera", "com.example.silent"}) {
    EXPECT_EQ(device.OpenAppDocuments(bundleId), nullptr) << bundleId;
    EXPECT_EQ(device.LastErrCode(), AMD_STATUS_APP_NOT_FOUND) << bundleId;
  }
  // The refusals must not spoil the session: a valid id still opens afterwards.
  EXPECT_NE(device.OpenAppDocuments("com.example.notes"), nullptr);
}
