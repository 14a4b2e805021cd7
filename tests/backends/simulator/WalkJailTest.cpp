// The same escapes against the folder file system built without openat2, so
// that the hand-made walk used on other kernels and systems is held to it.
#include <gtest/gtest.h>

#include <cstddef>

#include "backends/simulator/FolderFileSystem.h"
#include "backends/simulator/HostTree.h"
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

// A NUL ends a name for the system: "..\0" would be taken for "..".
TEST_F(WalkedJail, NamesWithANulAreRefusedBelowTheFileSystemToo) {
  const std::unique_ptr<folderfs::HostTree> tree =
      folderfs::HostTree::Open(folder_.Path() / "root");
  ASSERT_NE(tree, nullptr);
  const std::string dotsThenNul("..\0", 3);
  const std::vector<std::vector<std::string>> attempts = {{dotsThenNul},
                                                          {dotsThenNul, "outside"},
                                                          {"a", dotsThenNul, dotsThenNul},
                                                          {std::string("inside.txt\0x", 12)}};
  for (const std::vector<std::string>& names : attempts) {
    folderfs::EntryInfo info;
    std::vector<std::string> entries;
    std::unique_ptr<folderfs::HostFile> file;
    EXPECT_EQ(tree->Describe(names, info), std::errc::invalid_argument);
    EXPECT_EQ(tree->ListFolder(names, entries), std::errc::invalid_argument);
    EXPECT_EQ(tree->OpenFile(names, folderfs::AfcOpenMode::kReadOnly, file),
              std::errc::invalid_argument);
    EXPECT_EQ(tree->MakeFolders(names), std::errc::invalid_argument);
    EXPECT_EQ(tree->Remove(names), std::errc::invalid_argument);
    EXPECT_EQ(tree->Rename(names, std::vector<std::string>{"moved"}), std::errc::invalid_argument);
  }
  const auto before = SnapshotOutsideRoot(folder_.Path());
  std::vector<std::string> names;
  EXPECT_EQ(fileSystem_->ReadDirectory(std::string_view("/..\0", 4), names), 7u);
  folderfs::FileRef ref = 0;
  EXPECT_EQ(fileSystem_->OpenFile(std::string_view("/..\0/outside/new.txt", 21), 3, ref), 7u);
  EXPECT_EQ(SnapshotOutsideRoot(folder_.Path()), before);
}

TEST_F(WalkedJail, APathLongerThanTheSystemTakesIsRefusedBeforeAnyWork) {
  std::string deep;
  while (deep.size() < 64 * 1024) deep += "/z";
  EXPECT_EQ(fileSystem_->MakeDirectory(deep), 7u);
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "root" / "z"));
  std::vector<std::string> names;
  EXPECT_EQ(fileSystem_->ReadDirectory(deep, names), 7u);
}

// A hard link is the file outside itself: the jail can't tell it by its path,
// so such a file is read but never written.
TEST_F(WalkedJail, AFileWithASecondNameIsNeverWritten) {
  const std::filesystem::path outside = folder_.Path() / "outside" / "secret.txt";
  const std::string secret = ReadFile(outside);
  std::filesystem::create_hard_link(outside, folder_.Path() / "root" / "twin.txt");
  for (const std::uint32_t mode : {3u, 4u, 5u, 6u}) {
    folderfs::FileRef ref = 0;
    EXPECT_EQ(fileSystem_->OpenFile("/twin.txt", mode, ref), 10u) << "mode " << mode;
  }
  folderfs::FileRef ref = 0;
  ASSERT_EQ(fileSystem_->OpenFile("/twin.txt", 2, ref), 0u);
  std::string buffer(64, '\0');
  std::size_t delivered = 0;
  EXPECT_EQ(fileSystem_->ReadFile(ref, std::as_writable_bytes(std::span(buffer)), delivered), 0u);
  EXPECT_EQ(buffer.substr(0, delivered), secret);
  EXPECT_EQ(fileSystem_->WriteFile(ref, std::as_bytes(std::span(std::string_view("overwritten")))),
            10u);
  EXPECT_EQ(fileSystem_->SetFileSize(ref, 0), 10u);
  EXPECT_EQ(fileSystem_->CloseFile(ref), 0u);
  EXPECT_EQ(ReadFile(outside), secret);
  // Its own name can still go or be replaced: that touches no other name.
  EXPECT_EQ(fileSystem_->RemovePath("/twin.txt"), 0u);
  EXPECT_EQ(ReadFile(outside), secret);
}

}  // namespace
}  // namespace simtest
