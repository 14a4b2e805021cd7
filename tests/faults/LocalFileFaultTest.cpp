// A download's local side against a folder others can write to, a close that
// fails and a disk that fills up: the user's file stays as it was, nothing is
// left behind and nothing outside the folder is written.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "device/AMobileDeviceFile.h"
#include "engine/transfer/Transfers.h"
#include "platform/FileStream.h"
#include "platform/Stream.h"
#include "tests/support/SimulatorDevice.h"
#include "tests/support/TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;

std::string Content(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write(const fs::path& file, const std::string& content) {
  std::ofstream(file, std::ios::binary) << content;
}

std::set<std::string> Entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

void Fill(TLocalFileReplacement& replacement, const std::string& bytes) {
  ASSERT_EQ(replacement.Stream().Write(bytes.data(), static_cast<std::int32_t>(bytes.size())),
            static_cast<std::int32_t>(bytes.size()));
}

// The descriptor this process holds on `file`; -1 when none.
int DescriptorOn(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const fs::path target = fs::read_symlink(entry.path(), error);
    if (!error && target.parent_path() == folder && target.filename().string().ends_with(".part"))
      return std::stoi(entry.path().filename().string());
  }
  return -1;
}

class HostileFolderTest : public ::testing::Test {
 protected:
  fs::path Folder() const { return folder.Path() / "downloads"; }
  fs::path Target() const { return Folder() / "photo.jpg"; }
  fs::path Victim() const { return folder.Path() / "victim.txt"; }

  void SetUp() override {
    fs::create_directory(Folder());
    Write(Victim(), "the victim's own");
  }

  TemporaryFolder folder;
};

TEST_F(HostileFolderTest, ANewFileNeverFollowsALinkAtItsName) {
  for (const fs::path& pointsTo : {Victim(), folder.Path() / "not yet there"}) {
    SCOPED_TRACE(pointsTo);
    const fs::path planted = Folder() / "planted";
    fs::remove(planted);
    fs::create_symlink(pointsTo, planted);
    EXPECT_THROW(platform::TFileStream(planted.u16string(), platform::TFileOpen::CreateNew),
                 platform::TFileExists);
    EXPECT_EQ(Content(Victim()), "the victim's own");
    EXPECT_FALSE(fs::exists(folder.Path() / "not yet there"));
  }
}

TEST_F(HostileFolderTest, PlantedTemporaryNamesNeitherBlockNorRedirectADownload) {
  // Links at the names a predictable scheme would take, one after the other.
  for (int n = 1; n <= MaxTemporaryAttempts; ++n)
    fs::create_symlink(Victim(), Folder() / (".afcdesk-" + std::to_string(n) + ".part"));
  const std::set<std::string> planted = Entries(Folder());
  for (int download = 0; download < 20; ++download) {
    TLocalFileReplacement replacement(Target().u16string());
    Fill(replacement, "device bytes " + std::to_string(download));
    replacement.Commit();
  }
  EXPECT_EQ(Content(Target()), "device bytes 19");
  EXPECT_EQ(Content(Victim()), "the victim's own");
  std::set<std::string> expected = planted;
  expected.insert("photo.jpg");
  EXPECT_EQ(Entries(Folder()), expected);
}

TEST_F(HostileFolderTest, AFailedCloseKeepsTheUsersFileAndLeavesNothing) {
  Write(Target(), "the user's original");
  {
    TLocalFileReplacement replacement(Target().u16string());
    Fill(replacement, "half a download");
    // What a file system that reports write-back failures at close does: the
    // close fails (here because the descriptor is gone behind the stream's back).
    const int descriptor = DescriptorOn(Folder());
    ASSERT_GE(descriptor, 0);
    ::close(descriptor);
    try {
      replacement.Commit();
      ADD_FAILURE() << "a failed close was taken for success";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(
          std::string(error.what()).rfind("Cannot close file \"" + Target().string() + "\". ", 0),
          0u)
          << error.what();
    }
  }
  EXPECT_EQ(Content(Target()), "the user's original");
  EXPECT_EQ(Entries(Folder()), std::set<std::string>{"photo.jpg"});
}

// The disk fills up in the middle of a download from the simulator: a file
// size limit stands for the full disk, in a child process so that the limit
// ends with it. The child runs the whole test again (threads and forks don't
// mix), so it also judges the folder after the failure.
class FullDiskTest : public ::testing::Test {
 protected:
  static constexpr rlim_t kRoomLeft = 200 * 1024;
  static constexpr std::int64_t kDeviceFileSize = 1024 * 1024;

  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    fs::create_directory(local.Path() / "downloads");
    Write(Target(), "the user's original");
    phone.tree.AddFile("/big.bin", std::string(kDeviceFileSize, 'x'));
  }

  fs::path Target() const { return local.Path() / "downloads" / "big.bin"; }

  // Runs in the child: the download's pieces as the window strings them.
  // Exits with 3 once the download failed and left the folder as it was.
  [[noreturn]] void DownloadWithLittleRoom() {
    const rlimit room{kRoomLeft, kRoomLeft};
    ::setrlimit(RLIMIT_FSIZE, &room);
    std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
    try {
      TLocalFileReplacement replacement(Target().u16string());
      TAMobileDeviceFileStream source(phone.device, "/big.bin", AFC_FOPEN_RW);
      platform::CopyStream(replacement.Stream(), source, kDeviceFileSize);
      replacement.Commit();
    } catch (const std::runtime_error& error) {
      std::fprintf(stderr, "raised: %s\n", error.what());
      const bool untouched =
          Content(Target()) == "the user's original" &&
          Entries(local.Path() / "downloads") == std::set<std::string>{"big.bin"};
      std::_Exit(untouched ? 3 : 4);
    }
    std::_Exit(0);
  }

  TemporaryFolder local;
  SimulatorDevice phone;
};

TEST_F(FullDiskTest, TheDownloadFailsAndTheUsersFileStaysWhole) {
  EXPECT_EXIT(DownloadWithLittleRoom(), ::testing::ExitedWithCode(3), "raised: Stream write error");
}

}  // namespace
