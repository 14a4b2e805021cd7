// The operations that change an entry by its path (truncate, modification
// time, links) against the folder file system itself: what they change
// inside the root, and that nothing outside it ever changes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "backends/simulator/FolderFileSystem.h"
#include "tests/backends/simulator/EscapeCases.h"
#include "tests/backends/simulator/TestRack.h"

namespace simtest {
namespace {

namespace fs = std::filesystem;
using folderfs::FolderFileSystem;
namespace status = folderfs::afc_status;

constexpr std::uint64_t kHard = 1, kSymbolic = 2;
constexpr std::int64_t kSetNs = 981'173'106'123'456'789;

std::int64_t ModifiedNs(const fs::path& entry) {
  struct stat info {};
  EXPECT_EQ(::lstat(entry.c_str(), &info), 0) << entry;
  return info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec;
}

// The escape bed, plus a file with a second name outside the root, a link
// to a missing file and a file nobody may write.
class PathChange : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeEscapeBed(folder_.Path());
    WriteFile(root() / "notes.txt", "0123456789");
    WriteFile(root() / "twin.txt", "twin");
    fs::create_hard_link(root() / "twin.txt", folder_.Path() / "outside" / "twin.txt");
    fs::create_symlink("missing.txt", root() / "ghost");
    WriteFile(root() / "locked.txt", "locked");
    fs::permissions(root() / "locked.txt", fs::perms::owner_read | fs::perms::group_read);
    fileSystem_ = FolderFileSystem::Open(root(), "Model", nullptr);
    ASSERT_NE(fileSystem_, nullptr);
    outsideBefore_ = SnapshotOutsideRoot(folder_.Path());
  }

  void TearDown() override {
    EXPECT_EQ(SnapshotOutsideRoot(folder_.Path()), outsideBefore_);
    EXPECT_FALSE(fs::exists(fs::symlink_status(root() / "missing.txt")));
  }

  fs::path root() const { return folder_.Path() / "root"; }

  TemporaryFolder folder_;
  std::unique_ptr<FolderFileSystem> fileSystem_;
  std::map<std::string, std::string> outsideBefore_;
};

TEST_F(PathChange, TruncateSetsTheSizeOfAnExistingWritableFileOnly) {
  struct Case {
    const char* path;
    std::uint64_t size;
    folderfs::AfcStatus expected;
  };
  const Case cases[] = {
      {"/notes.txt", 8, status::kSuccess},
      {"/a/../notes.txt", 6, status::kSuccess},
      {"/notes.txt", 9, status::kSuccess},
      {"/missing.txt", 0, status::kObjectNotFound},
      {"/ghost", 0, status::kObjectNotFound},
      {"/a", 0, status::kObjectIsDir},
      {"/twin.txt", 0, status::kPermDenied},
      {"/locked.txt", 0, status::kPermDenied},
      {"/../outside/secret.txt", 0, status::kPermDenied},
      {"/up/outside/secret.txt", 0, status::kObjectNotFound},
  };
  std::string notes = ReadFile(root() / "notes.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(fileSystem_->TruncatePath(c.path, c.size), c.expected);
    if (c.expected == status::kSuccess) notes.resize(c.size, '\0');
    EXPECT_EQ(ReadFile(root() / "notes.txt"), notes);
  }
  EXPECT_EQ(ReadFile(root() / "twin.txt"), "twin");
  EXPECT_EQ(ReadFile(root() / "locked.txt"), "locked");
}

TEST_F(PathChange, TheModificationTimeLandsOnTheEntryNamedNeverOnALinksTarget) {
  const std::int64_t notesBefore = ModifiedNs(root() / "notes.txt");
  const std::int64_t twinBefore = ModifiedNs(folder_.Path() / "outside" / "twin.txt");
  struct Case {
    const char* path;
    folderfs::AfcStatus expected;
    const char* changed;  // below the root
  };
  const Case cases[] = {
      {"/inside.txt", status::kSuccess, "inside.txt"},
      {"/a", status::kSuccess, "a"},
      {"/missing.txt", status::kObjectNotFound, nullptr},
      {"/ghost", status::kSuccess, "ghost"},
      {"/up", status::kSuccess, "up"},
      {"/../outside/secret.txt", status::kPermDenied, nullptr},
      // The same file as outside/twin.txt: refused as a write is.
      {"/twin.txt", status::kPermDenied, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(fileSystem_->SetModificationTime(c.path, kSetNs), c.expected);
    if (c.changed != nullptr) {
      EXPECT_EQ(ModifiedNs(root() / c.changed), kSetNs);
    }
  }
  EXPECT_EQ(fileSystem_->SetModificationTime("/notes.txt", std::uint64_t{1} << 63),
            status::kInvalidArg);
  EXPECT_EQ(ModifiedNs(root() / "notes.txt"), notesBefore);
  EXPECT_EQ(ModifiedNs(folder_.Path() / "outside" / "twin.txt"), twinBefore);
}

TEST_F(PathChange, OnlySymbolicLinksThatStayInsideTheRootAreMade) {
  struct Case {
    std::uint64_t kind;
    const char* target;
    const char* path;
    folderfs::AfcStatus expected;
  };
  const Case cases[] = {
      {kSymbolic, "../notes.txt", "/a/up-one", status::kSuccess},
      {kSymbolic, "/notes.txt", "/absolute", status::kSuccess},
      {kSymbolic, "a/../notes.txt", "/wandering", status::kSuccess},
      {kSymbolic, "../../outside/secret.txt", "/a/out", status::kPermDenied},
      {kSymbolic, "../outside", "/out", status::kPermDenied},
      {kSymbolic, "/../outside", "/absolute-out", status::kPermDenied},
      {kSymbolic, "..\\outside", "/backslash", status::kPermDenied},
      {kHard, "/notes.txt", "/hard", status::kPermDenied},
      {3, "/notes.txt", "/odd-kind", status::kInvalidArg},
      {kSymbolic, "", "/empty", status::kInvalidArg},
      {kSymbolic, "/notes.txt", "/inside.txt", status::kObjectExists},
      {kSymbolic, "/notes.txt", "/nowhere/link", status::kObjectNotFound},
      {kSymbolic, "/notes.txt", "/", status::kPermDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(fileSystem_->MakeLink(c.kind, c.target, c.path), c.expected);
    const fs::path made = root() / fs::path(c.path).relative_path();
    if (c.expected == status::kSuccess) {
      EXPECT_EQ(fs::read_symlink(made), c.target);
      // The host reads an absolute target from its own root, not the device's.
      if (c.target[0] != '/') {
        EXPECT_EQ(ReadFile(made), "0123456789");
      }
    } else if (std::string_view(c.path) != "/inside.txt" && std::string_view(c.path) != "/") {
      EXPECT_FALSE(fs::exists(fs::symlink_status(made)));
    }
  }
  EXPECT_EQ(ReadFile(root() / "inside.txt"), "inside");
}

}  // namespace
}  // namespace simtest
