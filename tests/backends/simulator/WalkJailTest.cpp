// The same escapes against the folder file system built without openat2, so
// that the hand-made walk used on other kernels and systems is held to it.
#include <gtest/gtest.h>

#include <cstddef>

#include "backends/simulator/FolderFileSystem.h"
#include "tests/backends/simulator/EscapeCases.h"
#include "tests/backends/simulator/TestRack.h"

namespace simtest {
namespace {

using folderfs::FolderFileSystem;

afc_status RunDirectly(FolderFileSystem& fileSystem, const EscapeCase& attempt) {
  switch (attempt.operation) {
    case JailOperation::kList: {
      std::vector<std::string> names;
      return fileSystem.ReadDirectory(attempt.path, names);
    }
    case JailOperation::kInfo: {
      folderfs::KeyValueList info;
      return fileSystem.GetFileInfo(attempt.path, info);
    }
    case JailOperation::kOpenRead:
    case JailOperation::kOpenWrite: {
      const bool reading = attempt.operation == JailOperation::kOpenRead;
      folderfs::FileRef ref = 0;
      const afc_status status = fileSystem.OpenFile(
          attempt.path,
          static_cast<std::uint32_t>(reading ? folderfs::AfcOpenMode::kReadOnly
                                             : folderfs::AfcOpenMode::kWriteOnly),
          ref);
      if (status == 0) fileSystem.CloseFile(ref);
      return status;
    }
    case JailOperation::kMakeFolder:
      return fileSystem.MakeDirectory(attempt.path);
    case JailOperation::kRemove:
      return fileSystem.RemovePath(attempt.path);
    case JailOperation::kRename:
      return fileSystem.RenamePath(attempt.path, attempt.second);
  }
  return 0;
}

class WalkedJail : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeEscapeBed(folder_.Path());
    fileSystem_ = FolderFileSystem::Open(folder_.Path() / "root", "Model", nullptr);
    ASSERT_NE(fileSystem_, nullptr);
  }

  std::vector<std::string> List(const char* path) {
    std::vector<std::string> names;
    EXPECT_EQ(fileSystem_->ReadDirectory(path, names), 0u) << path;
    return names;
  }

  TemporaryFolder folder_;
  std::unique_ptr<FolderFileSystem> fileSystem_;
};

TEST_F(WalkedJail, EveryEscapeIsRefusedAndNothingOutsideChanges) {
  const auto before = SnapshotOutsideRoot(folder_.Path());
  for (const EscapeCase& attempt : EscapeCases()) {
    SCOPED_TRACE(attempt.title);
    EXPECT_EQ(RunDirectly(*fileSystem_, attempt), attempt.expected);
    EXPECT_EQ(SnapshotOutsideRoot(folder_.Path()), before);
    EXPECT_EQ(ReadFile(folder_.Path() / "root" / "inside.txt"), "inside");
  }
}

TEST_F(WalkedJail, LinksResolveInsideTheRoot) {
  const std::vector<std::string> root = List("/");
  EXPECT_EQ(List("/up"), root);
  EXPECT_EQ(List("/rootlink/a/.."), root);
  EXPECT_EQ(List("/rootlink"), root);

  folderfs::FileRef ref = 0;
  ASSERT_EQ(fileSystem_->OpenFile("/rootlink/inside.txt", 1, ref), 0u);
  std::string buffer(16, '\0');
  std::size_t delivered = 0;
  EXPECT_EQ(fileSystem_->ReadFile(ref, std::as_writable_bytes(std::span(buffer)), delivered), 0u);
  EXPECT_EQ(buffer.substr(0, delivered), "inside");
  EXPECT_EQ(fileSystem_->CloseFile(ref), 0u);
}

TEST_F(WalkedJail, CreatesThroughLinksInsideTheRoot) {
  EXPECT_EQ(fileSystem_->MakeDirectory("/rootlink/new/deeper"), 0u);
  EXPECT_TRUE(std::filesystem::is_directory(folder_.Path() / "root" / "new" / "deeper"));
  std::filesystem::create_symlink("/new/made.txt", folder_.Path() / "root" / "pointer");
  folderfs::FileRef ref = 0;
  ASSERT_EQ(fileSystem_->OpenFile("/pointer", 3, ref), 0u);
  EXPECT_EQ(fileSystem_->CloseFile(ref), 0u);
  EXPECT_TRUE(std::filesystem::is_regular_file(folder_.Path() / "root" / "new" / "made.txt"));
}

TEST_F(WalkedJail, LinkLoopsEnd) {
  std::filesystem::create_symlink("loop2", folder_.Path() / "root" / "loop1");
  std::filesystem::create_symlink("loop1", folder_.Path() / "root" / "loop2");
  std::vector<std::string> names;
  EXPECT_EQ(fileSystem_->ReadDirectory("/loop1", names), 8u);
}

}  // namespace
}  // namespace simtest
