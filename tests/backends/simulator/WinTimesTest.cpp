// Modification times set through the folder file system on a Windows host,
// which the emulator's AFC serves (the DLLs export no entry for it): a file
// with a second name keeps its time, as it keeps its bytes.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "backends/simulator/FolderFileSystem.h"
#include "tests/backends/simulator/TestRack.h"

namespace simtest {
namespace {

namespace fs = std::filesystem;
namespace status = folderfs::afc_status;

// A whole number of the host's 100 ns ticks.
constexpr std::uint64_t kSetNs = 981'173'106'000'000'000;

std::string ModifiedOf(const folderfs::FolderFileSystem& files, std::string_view path) {
  folderfs::KeyValueList info;
  EXPECT_EQ(files.GetFileInfo(path, info), status::kSuccess) << path;
  for (const auto& [key, value] : info) {
    if (key == "st_mtime") return value;
  }
  return {};
}

TEST(WindowsTimes, ASecondNameKeepsItsTimeWhileFoldersAndSingleFilesTakeOne) {
  TemporaryFolder folder;
  const fs::path root = folder.Path() / "root";
  fs::create_directories(root / "folder");
  WriteFile(root / "single.txt", "single");
  WriteFile(folder.Path() / "outside.txt", "outside");
  ASSERT_TRUE(::CreateHardLinkW((root / "twin.txt").c_str(),
                                (folder.Path() / "outside.txt").c_str(), nullptr));
  const auto files = folderfs::FolderFileSystem::Open(root, "Model", nullptr);
  const auto around = folderfs::FolderFileSystem::Open(folder.Path(), "Model", nullptr);
  ASSERT_NE(files, nullptr);
  ASSERT_NE(around, nullptr);
  const std::string outsideBefore = ModifiedOf(*around, "/outside.txt");

  EXPECT_EQ(files->SetModificationTime("/twin.txt", kSetNs), status::kPermDenied);
  EXPECT_EQ(ModifiedOf(*around, "/outside.txt"), outsideBefore);
  for (const char* path : {"/single.txt", "/folder"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(files->SetModificationTime(path, kSetNs), status::kSuccess);
    EXPECT_EQ(ModifiedOf(*files, path), std::to_string(kSetNs));
  }
}

}  // namespace
}  // namespace simtest
