// The pieces of a transfer on their own: local names, path texts, the
// progress scale, temporary names and the local replacement file.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <set>

#include <unistd.h>

#include "engine/transfer/LocalNames.h"
#include "engine/transfer/ProgressScale.h"
#include "engine/transfer/Transfers.h"
#include "tests/ui/TestRack.h"

namespace {

struct TNameCase {
  std::u16string_view Name;
  TNameRules Rules;
  bool Plain;
};

class PlainFileNameTest : public ::testing::TestWithParam<TNameCase> {};

TEST_P(PlainFileNameTest, TellsNamesThatStayInTheirFolder) {
  EXPECT_EQ(IsPlainFileName(GetParam().Name, GetParam().Rules), GetParam().Plain);
}

constexpr TNameRules Posix = TNameRules::Posix;
constexpr TNameRules Windows = TNameRules::Windows;

INSTANTIATE_TEST_SUITE_P(
    Names, PlainFileNameTest,
    ::testing::Values(
        TNameCase{u"IMG_0001.JPG", Posix, true}, TNameCase{u"照片 说明.txt", Posix, true},
        TNameCase{u"...", Posix, true}, TNameCase{u"", Posix, false}, TNameCase{u".", Posix, false},
        TNameCase{u"..", Posix, false}, TNameCase{u"a/b", Posix, false},
        TNameCase{u"../evil", Posix, false}, TNameCase{u"..\\evil", Posix, false},
        TNameCase{std::u16string_view(u"a\0b", 3), Posix, false}, TNameCase{u"a:b", Posix, true},
        TNameCase{u"a:b", Windows, false}, TNameCase{u"CON", Posix, true},
        TNameCase{u"CON", Windows, false}, TNameCase{u"con.txt", Windows, false},
        TNameCase{u"NUL ", Windows, false}, TNameCase{u"Aux.tar.gz", Windows, false},
        TNameCase{u"COM1", Windows, false}, TNameCase{u"lpt9.log", Windows, false},
        TNameCase{u"COM\u00B9", Windows, false}, TNameCase{u"COM10", Windows, true},
        TNameCase{u"CONSOLE", Windows, true}, TNameCase{u"prn_report.txt", Windows, true},
        TNameCase{u"a\\b", Windows, false}));

struct TNamePartCase {
  std::u16string_view Path;
  TNameRules Rules;
  std::u16string_view Name;
};

class FileNamePartTest : public ::testing::TestWithParam<TNamePartCase> {};

TEST_P(FileNamePartTest, TakesWhatFollowsTheLastSeparator) {
  EXPECT_EQ(FileNamePart(GetParam().Path, GetParam().Rules), GetParam().Name);
}

INSTANTIATE_TEST_SUITE_P(Paths, FileNamePartTest,
                         ::testing::Values(TNamePartCase{u"/home/u/a b.txt", Posix, u"a b.txt"},
                                           TNamePartCase{u"/home/u/back\\slash", Posix,
                                                         u"back\\slash"},
                                           TNamePartCase{u"plain", Posix, u"plain"},
                                           TNamePartCase{u"/folder/", Posix, u""},
                                           TNamePartCase{u"C:\\dir\\a.txt", Windows, u"a.txt"},
                                           TNamePartCase{u"C:a.txt", Windows, u"a.txt"},
                                           TNamePartCase{u"C:/dir/a.txt", Windows, u"a.txt"}));

TEST(PathTextTest, JoinsFolderAndNameAsTheyStand) {
  EXPECT_EQ(JoinPathText(u"/", u"a.txt"), u"//a.txt");
  EXPECT_EQ(JoinPathText(u"/DCIM/100APPLE", u"IMG_0001.JPG"), u"/DCIM/100APPLE/IMG_0001.JPG");
  EXPECT_EQ(JoinPathText(u"C:\\", u"a.txt"), u"C:\\/a.txt");
}

TEST(PathTextTest, DevicePathsKeepUndecodableBytes) {
  // U+DCFF stands for the byte 0xFF that a listing could not decode.
  EXPECT_EQ(ToDevicePath(u"/raw\xDCFF"), std::string("/raw\xFF"));
  EXPECT_EQ(ToDevicePath(u"/照片"), std::string("/\xE7\x85\xA7\xE7\x89\x87"));
}

struct TScaleCase {
  std::int64_t Size;
  std::int64_t Moved;
  int Maximum;
  int Position;
};

class ProgressScaleTest : public ::testing::TestWithParam<TScaleCase> {};

TEST_P(ProgressScaleTest, FitsAnySizeIntoTheBarsRange) {
  const TProgressScale scale(GetParam().Size);
  EXPECT_EQ(scale.Maximum(), GetParam().Maximum);
  EXPECT_EQ(scale.Position(GetParam().Moved), GetParam().Position);
}

constexpr std::int64_t GiB = std::int64_t{1} << 30;

INSTANTIATE_TEST_SUITE_P(
    Sizes, ProgressScaleTest,
    ::testing::Values(
        TScaleCase{100000, 61440, 100000, 61440}, TScaleCase{100000, 100000, 100000, 100000},
        TScaleCase{INT_MAX, INT_MAX, INT_MAX, INT_MAX},
        TScaleCase{2 * GiB, GiB, static_cast<int>(GiB), static_cast<int>(GiB / 2)},
        TScaleCase{5 * GiB, 5 * GiB, static_cast<int>(5 * GiB / 4), static_cast<int>(5 * GiB / 4)},
        TScaleCase{5 * GiB, 61440, static_cast<int>(5 * GiB / 4), 15360},
        // An empty file still gets a range that is not a busy indicator.
        TScaleCase{0, 0, 1, 0}, TScaleCase{-1, 10, 1, 0}, TScaleCase{100, 500, 100, 100}));

TEST(TemporarySiblingTest, TakesTheFirstFreeNameInTheTargetsFolder) {
  const std::set<std::string> taken = {"/a/.afcdesk-1.part", "/a/.afcdesk-2.part"};
  const auto exists = [&](const std::string& path) { return taken.contains(path); };
  EXPECT_EQ(TemporarySibling(std::string("/a/b.txt"), exists), "/a/.afcdesk-3.part");
  EXPECT_EQ(TemporarySibling(std::string("//b.txt"), exists), "//.afcdesk-1.part");
  EXPECT_EQ(
      TemporarySibling(std::u16string(u"/下载/b.txt"), [](const std::u16string&) { return false; }),
      u"/下载/.afcdesk-1.part");
}

TEST(TemporarySiblingTest, GivesUpWhenEveryNameIsTaken) {
  EXPECT_EQ(TemporarySibling(std::string("/a/b"), [](const std::string&) { return true; }),
            std::nullopt);
}

TEST(TemporaryNameTest, OnlyTheNamesWeMakeAreOurs) {
  struct NameCase {
    const char* name;
    bool ours;
  };
  for (const NameCase row :
       {NameCase{".afcdesk-1.part", true}, NameCase{".afcdesk-100.part", true},
        NameCase{".afcdesk-101.part", false}, NameCase{".afcdesk-0.part", false},
        NameCase{".afcdesk-01.part", false}, NameCase{".afcdesk-+1.part", false},
        NameCase{".afcdesk--1.part", false}, NameCase{".afcdesk-.part", false},
        NameCase{".afcdesk-1x.part", false}, NameCase{"afcdesk-1.part", false},
        NameCase{".afcdesk-1.part.txt", false},
        NameCase{".afcdesk-99999999999999999999.part", false},
        NameCase{".afcdesk-3f2a9c01d4e5b6a7.part", false}}) {
    EXPECT_EQ(IsDeviceTemporaryName(row.name), row.ours) << row.name;
  }
  for (int attempt = 1; attempt <= MaxTemporaryAttempts; ++attempt)
    EXPECT_TRUE(IsDeviceTemporaryName(DeviceTemporaryName(attempt))) << attempt;
}

class LocalFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Folder = std::filesystem::temp_directory_path() /
             ("afcdesk-local-files-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(Folder);
    std::filesystem::create_directories(Folder);
    Target = Folder / "target.bin";
  }
  void TearDown() override { std::filesystem::remove_all(Folder); }

  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Folder))
      names.insert(entry.path().filename().string());
    return names;
  }
  std::u16string TargetText() const { return Target.u16string(); }
  void WriteToReplacement(TLocalFileReplacement& replacement, std::string_view bytes) {
    ASSERT_EQ(replacement.Stream().Write(bytes.data(), static_cast<std::int32_t>(bytes.size())),
              static_cast<std::int32_t>(bytes.size()));
  }

  std::filesystem::path Folder;
  std::filesystem::path Target;
};

TEST_F(LocalFilesTest, CommitPutsTheNewFileInPlace) {
  WriteWholeFile(Target, "original");
  {
    TLocalFileReplacement replacement(TargetText());
    WriteToReplacement(replacement, "arrived whole");
    EXPECT_EQ(ReadWholeFile(Target), "original");
    replacement.Commit();
  }
  EXPECT_EQ(ReadWholeFile(Target), "arrived whole");
  EXPECT_EQ(Entries(), std::set<std::string>{"target.bin"});
}

TEST_F(LocalFilesTest, WithoutCommitTheOriginalStaysAndNothingIsLeft) {
  WriteWholeFile(Target, "original");
  {
    TLocalFileReplacement replacement(TargetText());
    WriteToReplacement(replacement, "half");
  }
  EXPECT_EQ(ReadWholeFile(Target), "original");
  EXPECT_EQ(Entries(), std::set<std::string>{"target.bin"});
}

TEST_F(LocalFilesTest, WithoutCommitAndOriginalNoFileIsLeft) {
  { TLocalFileReplacement replacement(TargetText()); }
  EXPECT_TRUE(Entries().empty());
}

TEST_F(LocalFilesTest, LeavesOtherFilesOfThatNameAlone) {
  WriteWholeFile(Folder / ".afcdesk-1.part", "someone else's");
  {
    TLocalFileReplacement replacement(TargetText());
    WriteToReplacement(replacement, "new");
    replacement.Commit();
  }
  EXPECT_EQ(ReadWholeFile(Folder / ".afcdesk-1.part"), "someone else's");
  EXPECT_EQ(ReadWholeFile(Target), "new");
}

TEST_F(LocalFilesTest, AFolderThatCantTakeFilesEndsWithTheCreateError) {
  const std::filesystem::path missing = Folder / "missing" / "target.bin";
  try {
    TLocalFileReplacement replacement(missing.u16string());
    FAIL() << "created a file in a missing folder";
  } catch (const std::runtime_error& error) {
    EXPECT_TRUE(std::string_view(error.what())
                    .starts_with("Cannot create file \"" + missing.string() + "\". "))
        << error.what();
  }
}

TEST_F(LocalFilesTest, AFailedMoveReportsAndCleansUp) {
  std::filesystem::create_directories(Target / "occupied");
  {
    TLocalFileReplacement replacement(TargetText());
    WriteToReplacement(replacement, "new");
    EXPECT_THROW(replacement.Commit(), std::runtime_error);
  }
  EXPECT_EQ(Entries(), std::set<std::string>{"target.bin"});
  EXPECT_TRUE(std::filesystem::is_directory(Target / "occupied"));
}

TEST_F(LocalFilesTest, ExistenceFollowsLinks) {
  WriteWholeFile(Folder / "file", "x");
  std::filesystem::create_symlink("file", Folder / "good link");
  std::filesystem::create_symlink("gone", Folder / "dangling link");
  EXPECT_TRUE(LocalFileExists((Folder / "file").u16string()));
  EXPECT_TRUE(LocalFileExists((Folder / "good link").u16string()));
  EXPECT_FALSE(LocalFileExists((Folder / "dangling link").u16string()));
  EXPECT_FALSE(LocalFileExists((Folder / "none").u16string()));
}

}  // namespace
