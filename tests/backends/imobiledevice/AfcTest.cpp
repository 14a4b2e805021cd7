// Folders, information lists, paths and file references over an AFC
// connection, through the backend's entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/backends/imobiledevice/BackendEntries.h"
#include "tests/backends/imobiledevice/EmulatedPhone.h"

namespace {

constexpr afc_status kInvalidArgument = 7, kNotFound = 8, kDirectoryNotEmpty = 33;

// Gives each test a phone of its own and an AFC connection to it. The helpers drain a folder or an
// information list into standard containers and close the handle, so a test compares plain values.
class AfcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // AttachedRecord waits for the phone's attachment and gives null when none comes; ConnectAfc
    // takes that null and fails in turn.
    record = AttachedRecord(phone);
    afc = ConnectAfc(record);
    // A fatal failure in SetUp keeps gtest from running the test body, so tests may use afc
    // unchecked.
    ASSERT_NE(afc, nullptr);
  }

  // The listing ends with status 0 and a null name, not with an error, so the loop tests both. The
  // dots are kept in the result.
  std::vector<std::string> Names(const char* path) {
    p_afc_directory dir = nullptr;
    EXPECT_EQ(md.lpf_AFCDirectoryOpen(afc, path, &dir), 0u);
    std::vector<std::string> names;
    char* name = nullptr;
    while (md.lpf_AFCDirectoryRead(afc, dir, &name) == 0 && name != nullptr) names.push_back(name);
    EXPECT_EQ(md.lpf_AFCDirectoryClose(afc, dir), 0u);
    // Sorting makes the result independent of the order in which the entries are delivered.
    std::ranges::sort(names);
    return names;
  }

  // Takes over the list: it is closed here, so the caller must not read or close dict afterwards.
  // Each key and value is copied before the next read replaces the pointers.
  std::map<std::string, std::string> Pairs(p_afc_dictionary dict) {
    std::map<std::string, std::string> pairs;
    char *key = nullptr, *value = nullptr;
    while (md.lpf_AFCKeyValueRead(dict, &key, &value) == 0 && key != nullptr && value != nullptr)
      pairs[key] = value;
    EXPECT_EQ(md.lpf_AFCKeyValueClose(dict), 0u);
    return pairs;
  }

  // For entries that must exist: a refusal is recorded as a failure but does not stop the test.
  // Tests of missing entries call AFCFileInfoOpen themselves to see its status.
  std::map<std::string, std::string> FileInfo(const char* path) {
    p_afc_dictionary dict = nullptr;
    EXPECT_EQ(md.lpf_AFCFileInfoOpen(afc, path, &dict), 0u);
    return Pairs(dict);
  }

  // Checks with EXPECT because gtest's ASSERT macros return without a value and so do not compile
  // in a function that returns one.
  afc_file_ref Open(const char* path, std::uint32_t mode) {
    afc_file_ref file = 0;
    EXPECT_EQ(md.lpf_AFCFileRefOpen(afc, path, mode, 0, &file), 0u);
    return file;
  }

  // Members are built in this order and destroyed in reverse, so the subscription stands before
  // the phone is made and outlasts it. With the two swapped, the phone's attachment could be
  // missed and SetUp would wait in vain.
  ScopedSubscription subscription;
  EmulatedPhone phone;
  const TAMoblieDeviceFuncModule& md = Backend();
  p_am_device record = nullptr;
  p_afc_connection afc = nullptr;
};

}  // namespace

TEST_F(AfcTest, AFolderListsItsNamesWithTheDots) {
  phone.AddFolder("DCIM/100APPLE");
  phone.AddFile("DCIM/100APPLE/IMG_0001.JPG", "jpeg");
  phone.AddFile("照片 说明.txt", "x");
  // The order is by bytes: "." comes before "..", both before letters, and the UTF-8 name last
  // because its first byte is above 0x7F.
  EXPECT_EQ(Names("/"), (std::vector<std::string>{".", "..", "DCIM", "照片 说明.txt"}));
  EXPECT_EQ(Names("/DCIM/100APPLE"), (std::vector<std::string>{".", "..", "IMG_0001.JPG"}));

  p_afc_directory dir = nullptr;
  EXPECT_EQ(md.lpf_AFCDirectoryOpen(afc, "/missing", &dir), kNotFound);
  ASSERT_EQ(md.lpf_AFCDirectoryOpen(afc, "/DCIM", &dir), 0u);
  char* name = nullptr;
  // "/DCIM" holds three names, the two dots and "100APPLE", so these reads use it up and the
  // fourth must give status 0 with a null name.
  for (int read = 0; read < 3; ++read) ASSERT_EQ(md.lpf_AFCDirectoryRead(afc, dir, &name), 0u);
  EXPECT_EQ(md.lpf_AFCDirectoryRead(afc, dir, &name), 0u);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(md.lpf_AFCDirectoryClose(afc, dir), 0u);
  // The first close ended the handle, so a second one is refused as an argument that is not open.
  EXPECT_EQ(md.lpf_AFCDirectoryClose(afc, dir), kInvalidArgument);
}

TEST_F(AfcTest, InformationListsDescribeEntriesAndTheDevice) {
  phone.AddFolder("Books");
  phone.AddFile("Books/a.epub", "12345");
  const auto file = FileInfo("/Books/a.epub");
  // Values are text even for numbers: the five bytes "12345" give "5".
  EXPECT_EQ(file.at("st_size"), "5");
  EXPECT_EQ(file.at("st_ifmt"), "S_IFREG");
  EXPECT_EQ(FileInfo("/Books").at("st_ifmt"), "S_IFDIR");

  p_afc_dictionary dict = nullptr;
  EXPECT_EQ(md.lpf_AFCFileInfoOpen(afc, "/Books/none", &dict), kNotFound);
  ASSERT_EQ(md.lpf_AFCDeviceInfoOpen(afc, &dict), 0u);
  const auto device = Pairs(dict);
  // Only the presence of the keys is checked, not their values.
  for (const char* key : {"Model", "FSTotalBytes", "FSFreeBytes", "FSBlockSize"})
    EXPECT_TRUE(device.contains(key)) << key;
  EXPECT_EQ(md.lpf_AFCKeyValueClose(dict), kInvalidArgument);  // closed by Pairs
}

TEST_F(AfcTest, FoldersAreMadeRenamedAndRemoved) {
  // "/made" does not exist yet, so one call has to create both levels.
  ASSERT_EQ(md.lpf_AFCDirectoryCreate(afc, "/made/deeper"), 0u);
  EXPECT_TRUE(phone.Has("made/deeper"));
  // Renaming the parent carries its content along, which the check of "moved/deeper" shows.
  ASSERT_EQ(md.lpf_AFCRenamePath(afc, "/made", "/moved"), 0u);
  EXPECT_TRUE(phone.Has("moved/deeper"));
  EXPECT_FALSE(phone.Has("made"));
  // Removal does not recurse: a folder with an entry is refused, and goes only once its child is
  // gone.
  EXPECT_EQ(md.lpf_AFCRemovePath(afc, "/moved"), kDirectoryNotEmpty);
  EXPECT_EQ(md.lpf_AFCRemovePath(afc, "/moved/deeper"), 0u);
  EXPECT_EQ(md.lpf_AFCRemovePath(afc, "/moved"), 0u);
  EXPECT_FALSE(phone.Has("moved"));
  EXPECT_EQ(md.lpf_AFCRemovePath(afc, "/moved"), kNotFound);
}

TEST_F(AfcTest, TransfersLargerThanOneRequestArriveWhole) {
  // More than three of the backend's 1 MiB requests, and not a multiple.
  const std::string content = PatternBytes((3u << 20) + 12345);
  const afc_file_ref written = Open("/big.bin", AFC_FOPEN_WRONLY);
  // A single call hands over all 3158073 bytes; splitting them into requests is left to the
  // backend.
  ASSERT_EQ(md.lpf_AFCFileRefWrite(afc, written, content.data(),
                                   static_cast<std::uint32_t>(content.size())),
            0u);
  std::uint64_t position = 0;
  // The position must count everything the write accepted, even before the close.
  EXPECT_EQ(md.lpf_AFCFileRefTell(afc, written, &position), 0u);
  EXPECT_EQ(position, content.size());
  EXPECT_EQ(md.lpf_AFCFileRefClose(afc, written), 0u);
  // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of content.
  EXPECT_TRUE(phone.ContentOf("big.bin") == content);

  const afc_file_ref read = Open("/big.bin", AFC_FOPEN_RW);
  // The buffer is 100 bytes longer than the file, so the read has to come back short and set
  // length to what it delivered.
  std::string back(content.size() + 100, '\0');
  std::uint32_t length = static_cast<std::uint32_t>(back.size());
  ASSERT_EQ(md.lpf_AFCFileRefRead(afc, read, back.data(), &length), 0u);
  EXPECT_EQ(length, content.size());
  back.resize(length);
  EXPECT_TRUE(back == content);
  // Reading at the end of the file is no error: the status is 0 and the length becomes 0.
  length = 10;
  EXPECT_EQ(md.lpf_AFCFileRefRead(afc, read, back.data(), &length), 0u);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(md.lpf_AFCFileRefClose(afc, read), 0u);
}

TEST_F(AfcTest, SmallReadsComeWholeAndLeaveTheCallersPositionToEveryOtherCall) {
  // Two of the backend's requests and a piece, read in the window's blocks.
  const std::string content = PatternBytes((2u << 20) + 777);
  phone.AddFile("big.bin", content);
  const afc_file_ref file = Open("/big.bin", AFC_FOPEN_RW);
  std::string back;
  std::vector<char> block(61440);
  // The starting 1 only lets the loop begin. The 2097929 bytes come as 34 full blocks, one of 8969
  // and then one of 0, which ends the loop; the size check holds for both short reads.
  for (std::uint32_t length = 1; length > 0;) {
    length = static_cast<std::uint32_t>(block.size());
    ASSERT_EQ(md.lpf_AFCFileRefRead(afc, file, block.data(), &length), 0u);
    // Only the last block comes short.
    if (length != block.size()) {
      EXPECT_EQ(back.size() + length, content.size());
    }
    back.append(block.data(), length);
  }
  EXPECT_TRUE(back == content);

  // The device has read further ahead than the caller each time.
  const auto readAt = [&](std::uint32_t size) {
    // size goes in as the wanted count and comes back as the delivered one, so the string is cut
    // to what was really read.
    std::string bytes(size, '\0');
    EXPECT_EQ(md.lpf_AFCFileRefRead(afc, file, bytes.data(), &size), 0u);
    return bytes.substr(0, size);
  };
  std::uint64_t position = 0;
  // From here the caller's position is followed call by call: 100000, then 100010 and 100020 after
  // two reads of 10.
  ASSERT_EQ(md.lpf_AFCFileRefSeek(afc, file, 100000, AFC_SEEK_SET), 0u);
  EXPECT_EQ(readAt(10), content.substr(100000, 10));
  ASSERT_EQ(md.lpf_AFCFileRefTell(afc, file, &position), 0u);
  EXPECT_EQ(position, 100010u);
  EXPECT_EQ(readAt(10), content.substr(100010, 10));
  // A relative seek must start from the caller's 100020 and reach 100015. Taken from where the
  // device has read to, it would land elsewhere.
  ASSERT_EQ(md.lpf_AFCFileRefSeek(afc, file, -5, AFC_SEEK_CUR), 0u);
  EXPECT_EQ(readAt(5), content.substr(100015, 5));
  // The read of 5 led back to 100020, so "XY" has to replace bytes 100020 and 100021 and leave the
  // position at 100022.
  ASSERT_EQ(md.lpf_AFCFileRefWrite(afc, file, "XY", 2), 0u);
  EXPECT_EQ(readAt(3), content.substr(100022, 3));
  // The read of 3 ended at 100025. Cutting the file to 200000 bytes must not move that position.
  ASSERT_EQ(md.lpf_AFCFileRefSetFileSize(afc, file, 200000), 0u);
  ASSERT_EQ(md.lpf_AFCFileRefTell(afc, file, &position), 0u);
  EXPECT_EQ(position, 100025u);
  EXPECT_EQ(md.lpf_AFCFileRefClose(afc, file), 0u);
  // The expected content is 100020 old bytes, the 2 written ones and 99978 old bytes, together
  // 200000. A write put at the device's read-ahead position would show here.
  EXPECT_TRUE(phone.ContentOf("big.bin") ==
              content.substr(0, 100020) + "XY" + content.substr(100022, 200000 - 100022));
}

TEST_F(AfcTest, FileReferencesSeekTellAndResize) {
  phone.AddFile("notes.txt", "0123456789");
  const afc_file_ref file = Open("/notes.txt", AFC_FOPEN_RW);
  // Four back from the end of ten bytes is position 6, which leaves "6789" to read although the
  // buffer has room for eight.
  ASSERT_EQ(md.lpf_AFCFileRefSeek(afc, file, -4, AFC_SEEK_END), 0u);
  std::uint64_t position = 0;
  ASSERT_EQ(md.lpf_AFCFileRefTell(afc, file, &position), 0u);
  EXPECT_EQ(position, 6u);
  char tail[8] = {};
  std::uint32_t length = sizeof tail;
  ASSERT_EQ(md.lpf_AFCFileRefRead(afc, file, tail, &length), 0u);
  EXPECT_EQ(std::string(tail, length), "6789");

  ASSERT_EQ(md.lpf_AFCFileRefSeek(afc, file, 2, AFC_SEEK_SET), 0u);
  // Written at position 2, "ab" makes the file "01ab456789"; the resize to 5 then leaves "01ab4".
  ASSERT_EQ(md.lpf_AFCFileRefWrite(afc, file, "ab", 2), 0u);
  EXPECT_EQ(md.lpf_AFCFileRefSetFileSize(afc, file, 5), 0u);
  EXPECT_EQ(md.lpf_AFCFlushData(afc, file), 0u);
  EXPECT_EQ(md.lpf_AFCFileRefClose(afc, file), 0u);
  EXPECT_EQ(phone.ContentOf("notes.txt"), "01ab4");

  afc_file_ref missing = 0;
  // Opening for reading does not create the file, unlike the AFC_FOPEN_WRONLY opens in the other
  // tests.
  EXPECT_EQ(md.lpf_AFCFileRefOpen(afc, "/none.txt", AFC_FOPEN_RDONLY, 0, &missing), kNotFound);
}

TEST_F(AfcTest, ArgumentsAndHandlesThatAreNotOpenAreRefused) {
  // A value that no open in this test returned. The calls given it must answer with a status, so a
  // connection has to be recognized before it is used.
  const auto stale = reinterpret_cast<p_afc_connection>(std::uintptr_t{0x7fff0001});
  p_afc_directory dir = nullptr;
  p_afc_dictionary dict = nullptr;
  afc_file_ref file = 0;
  char *key = nullptr, *value = nullptr;
  std::uint32_t length = 1;
  std::uint64_t position = 0;
  // The calls run in the order written, and their statuses are collected before the first check,
  // so a wrong one does not hide the rest. Each call has a bad argument besides any file reference
  // 1, which was never opened: a null pointer, the stale connection, an open mode of 9 or a seek
  // origin of 3.
  const std::vector<afc_status> refused = {
      md.lpf_AFCDirectoryOpen(stale, "/", &dir),
      md.lpf_AFCDirectoryOpen(afc, nullptr, &dir),
      md.lpf_AFCDirectoryOpen(afc, "/", nullptr),
      md.lpf_AFCDirectoryRead(afc, nullptr, &key),
      md.lpf_AFCFileInfoOpen(afc, "/", nullptr),
      md.lpf_AFCDeviceInfoOpen(stale, &dict),
      md.lpf_AFCKeyValueRead(nullptr, &key, &value),
      md.lpf_AFCDirectoryCreate(afc, nullptr),
      md.lpf_AFCRemovePath(stale, "/x"),
      md.lpf_AFCRenamePath(afc, "/x", nullptr),
      md.lpf_AFCFileRefOpen(afc, "/x", 9, 0, &file),
      md.lpf_AFCFileRefOpen(afc, "/x", AFC_FOPEN_WRONLY, 0, nullptr),
      md.lpf_AFCFileRefRead(afc, 1, nullptr, &length),
      md.lpf_AFCFileRefWrite(stale, 1, "x", 1),
      md.lpf_AFCFileRefSeek(afc, 1, 0, 3),
      md.lpf_AFCFileRefTell(afc, 1, nullptr),
      md.lpf_AFCFlushData(stale, 1),
      md.lpf_AFCConnectionClose(stale),
  };
  // A failure message gives the position in the list above, counted from 0.
  for (std::size_t i = 0; i < refused.size(); ++i)
    EXPECT_EQ(refused[i], kInvalidArgument) << "call " << i;
  // These arguments are well formed, so the unknown reference gets as far as the device and any
  // failure status will do.
  EXPECT_NE(md.lpf_AFCFileRefTell(afc, 12345, &position), 0u);  // the device's answer

  ASSERT_EQ(md.lpf_AFCConnectionClose(afc), 0u);
  // Once closed, the connection is refused just as the stale value was.
  EXPECT_EQ(md.lpf_AFCDirectoryOpen(afc, "/", &dir), kInvalidArgument);
}

namespace {

// CoalescedWriteTest also spells this number in its fault text, so the two must change together.
constexpr afc_status kNoSpaceLeft = 18;

struct CoalescedFailure {
  // Becomes the end of the test's name, so it must be unique in the list and made only of
  // characters gtest allows there.
  const char* name;
  std::uint64_t failAfter;  // bytes the device stores before the write fails
  int blocks;               // of the window's 61440 bytes
  bool flushFirst;          // AFCFlushData before the close
};

// Has its own phone, built with the fault knobs on, instead of the one from AfcTest. The
// subscription again comes first so that it stands before the phone is made. The test opens and
// closes the connection itself.
class CoalescedWriteTest : public ::testing::TestWithParam<CoalescedFailure> {
 protected:
  ScopedSubscription subscription;
  EmulatedPhone phone{PhoneOptions{.faultKnobs = true}};
  const TAMoblieDeviceFuncModule& md = Backend();
};

}  // namespace

TEST_P(CoalescedWriteTest, AFailedWriteIsReportedAtTheFlushOrTheCloseAtTheLatest) {
  const CoalescedFailure& failure = GetParam();
  const p_afc_connection afc = ConnectAfc(AttachedRecord(phone));
  ASSERT_NE(afc, nullptr);
  // The fault names only the write, so the open below still succeeds. With failAfter 65536 the
  // text is "AFCFileRefWrite=18@65536" and a line end.
  phone.SetFaults("AFCFileRefWrite=18@" + std::to_string(failure.failAfter) + "\n");
  afc_file_ref file = 0;
  ASSERT_EQ(md.lpf_AFCFileRefOpen(afc, "/upload.bin", AFC_FOPEN_WRONLY, 0, &file), 0u);
  const std::string block = PatternBytes(61440);
  // The loop goes on after an early failure, so later writes to the failed file are held to the
  // same two statuses.
  for (int written = 0; written < failure.blocks; ++written) {
    const afc_status status = md.lpf_AFCFileRefWrite(afc, file, block.data(), 61440);
    // A write may report the failure early, but never a different one.
    ASSERT_TRUE(status == 0 || status == kNoSpaceLeft) << status;
  }
  // Reporting the failure at the flush does not use it up: the close after it must give the same
  // status again.
  if (failure.flushFirst) {
    EXPECT_EQ(md.lpf_AFCFlushData(afc, file), kNoSpaceLeft);
  }
  EXPECT_EQ(md.lpf_AFCFileRefClose(afc, file), kNoSpaceLeft);
  // The device may keep a part of the data, but never more than the fault lets through.
  EXPECT_LE(phone.ContentOf("upload.bin").size(), failure.failAfter);
  EXPECT_EQ(md.lpf_AFCConnectionClose(afc), 0u);
}

// With requests of 1 MiB, 3 blocks are 184320 bytes and fit in one, which fails at 65536. 20
// blocks are 1228800 bytes, so the failure at 1048586 falls 10 bytes into the second. 18 blocks
// are 1105920 bytes: 17 do not fill a request and the 18th does, so the failure after 1000 bytes
// lies in a full request.
INSTANTIATE_TEST_SUITE_P(
    Writes, CoalescedWriteTest,
    ::testing::Values(CoalescedFailure{"InsideTheOnlyRequestAtTheFlush", 65536, 3, true},
                      CoalescedFailure{"InsideTheOnlyRequestAtTheClose", 65536, 3, false},
                      CoalescedFailure{"InTheSecondRequestAtTheFlush", (1u << 20) + 10, 20, true},
                      CoalescedFailure{"InTheSecondRequestAtTheClose", (1u << 20) + 10, 20, false},
                      CoalescedFailure{"InAFullRequestAtTheClose", 1000, 18, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AfcTest, ACoalescedWriteArrivesWholeAtTheFlush) {
  const std::string content = PatternBytes(5 * 61440 + 17);
  const afc_file_ref file = Open("/small.bin", AFC_FOPEN_WRONLY);
  // Six writes: five full blocks and one of 17 bytes, 307217 in all, which is less than one
  // request.
  for (std::size_t at = 0; at < content.size(); at += 61440) {
    const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(61440, content.size() - at));
    ASSERT_EQ(md.lpf_AFCFileRefWrite(afc, file, content.data() + at, size), 0u);
  }
  ASSERT_EQ(md.lpf_AFCFlushData(afc, file), 0u);
  // Checked before the close, so that it is the flush that must have delivered the data.
  EXPECT_TRUE(phone.ContentOf("small.bin") == content);
  EXPECT_EQ(md.lpf_AFCFileRefClose(afc, file), 0u);
}

namespace {

// A change to /list through the library, and what the query of `path` must
// then answer: the status, and the size or type when it is found.
struct ListingChange {
  // The test's name suffix, unique within the list.
  const char* name;
  std::function<void(const TAMoblieDeviceFuncModule&, p_afc_connection)> change;
  const char* path;
  afc_status status;
  // key and value are looked at only when the expected status is 0.
  const char* key;
  const char* value;
};

// AfcTest already derives from gtest's Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class PrefetchTest : public AfcTest, public ::testing::WithParamInterface<ListingChange> {};

// Opening with AFC_FOPEN_WRONLY empties an existing file, so it ends up holding exactly content. A
// failed ASSERT leaves only this function, and the calling test goes on.
void WriteThrough(const TAMoblieDeviceFuncModule& md, p_afc_connection afc, const char* path,
                  std::string_view content) {
  afc_file_ref file = 0;
  ASSERT_EQ(md.lpf_AFCFileRefOpen(afc, path, AFC_FOPEN_WRONLY, 0, &file), 0u);
  ASSERT_EQ(
      md.lpf_AFCFileRefWrite(afc, file, content.data(), static_cast<std::uint32_t>(content.size())),
      0u);
  ASSERT_EQ(md.lpf_AFCFileRefClose(afc, file), 0u);
}

}  // namespace

TEST_P(PrefetchTest, AChangeAfterTheListingIsNeverAnsweredFromThePrefetch) {
  const ListingChange& change = GetParam();
  phone.AddFolder("list");
  // Entry i holds i bytes, so that every answer tells which entry it is.
  for (int i = 0; i < 40; ++i)
    phone.AddFile("list/f" + std::to_string(i), std::string(static_cast<std::size_t>(i), 'x'));
  // The 40 files and the two dots.
  ASSERT_EQ(Names("/list").size(), 42u);
  // The first query starts the prefetch; then time for it to answer the rest.
  ASSERT_EQ(FileInfo("/list/f0")["st_size"], "0");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The change uses the same connection as the listing, so the library sees it and can drop what
  // it fetched before.
  change.change(md, afc);
  p_afc_dictionary dict = nullptr;
  const afc_status status = md.lpf_AFCFileInfoOpen(afc, change.path, &dict);
  // Fatal, so that dict is read only after the expected status came.
  ASSERT_EQ(status, change.status);
  if (status == 0) {
    EXPECT_EQ(Pairs(dict)[change.key], change.value);
  }
  // An entry nobody changed is still told right.
  EXPECT_EQ(FileInfo("/list/f39")["st_size"], "39");
}

// In each row the outdated answer differs from the right one. f7 had 7 bytes and gets 3; f2 had 2
// and takes over the single byte of f1; f3 must be gone; f4 turns from a file into a folder; f9
// drops from 9 bytes to 0. A new row needs the same difference, or it would pass on an old answer.
INSTANTIATE_TEST_SUITE_P(
    Changes, PrefetchTest,
    ::testing::Values(
        ListingChange{"Write",
                      [](const auto& md, auto afc) { WriteThrough(md, afc, "/list/f7", "new"); },
                      "/list/f7", 0, "st_size", "3"},
        ListingChange{"Rename",
                      [](const auto& md, auto afc) {
                        // The target exists already and is replaced by the rename.
                        ASSERT_EQ(md.lpf_AFCRenamePath(afc, "/list/f1", "/list/f2"), 0u);
                      },
                      "/list/f2", 0, "st_size", "1"},
        ListingChange{
            "Remove",
            [](const auto& md, auto afc) { ASSERT_EQ(md.lpf_AFCRemovePath(afc, "/list/f3"), 0u); },
            "/list/f3", kNotFound, "", ""},
        ListingChange{"FolderInPlaceOfAFile",
                      [](const auto& md, auto afc) {
                        ASSERT_EQ(md.lpf_AFCRemovePath(afc, "/list/f4"), 0u);
                        ASSERT_EQ(md.lpf_AFCDirectoryCreate(afc, "/list/f4"), 0u);
                      },
                      "/list/f4", 0, "st_ifmt", "S_IFDIR"},
        ListingChange{"EmptiedByAnOpen",
                      [](const auto& md, auto afc) {
                        afc_file_ref file = 0;
                        // Opening for writing is the whole change here: nothing is written, yet
                        // the size must become 0.
                        ASSERT_EQ(
                            md.lpf_AFCFileRefOpen(afc, "/list/f9", AFC_FOPEN_WRONLY, 0, &file), 0u);
                        ASSERT_EQ(md.lpf_AFCFileRefClose(afc, file), 0u);
                      },
                      "/list/f9", 0, "st_size", "0"}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

// The departure tests also spell this as "status 11" in the text from SizeOrStatus, so those
// strings must follow the value.
constexpr afc_status kDeviceGone = 11;

// The connections this process holds open to the emulator: sockets of its own
// whose peer is the emulator's port, whatever state the peer left them in.
std::size_t ConnectionsToEmulator() {
  std::set<std::string> ownSockets;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    // A descriptor may be closed between the listing and this read. The error then leaves an empty
    // target, which is skipped, where the overload without it would throw.
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
    // Linux shows a socket as "socket:[12345]". Dropping the 8 characters in front and the bracket
    // behind leaves the inode, "12345".
    if (target.starts_with("socket:[")) ownSockets.insert(target.substr(8, target.size() - 9));
  }
  const std::string& address = SharedEmulator().Address();
  char peer[8];
  // The table writes ports as four uppercase hex digits, so port 8080 is looked for as ":1F90".
  // The address must end in a colon and the decimal port.
  std::snprintf(peer, sizeof peer, ":%04X", std::stoi(address.substr(address.rfind(':') + 1)));
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the column names
  std::size_t count = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    // The inode is the tenth field, so the nine before it must be read although only the remote
    // address is used.
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> inode;
    // The table also lists sockets of other processes; the inode check keeps only those this
    // process holds.
    if (remote.ends_with(peer) && ownSockets.contains(inode)) ++count;
  }
  return count;
}

class DepartureTest : public AfcTest {
 protected:
  // A folder of `count` entries, entry i holding 100 + i bytes, listed: its
  // entries' information is asked for from the first query on.
  void ListFolder(int count) {
    // Runs before any query, so the test decides when the prefetch starts.
    phone.AddFolder("list");
    for (int i = 0; i < count; ++i)
      phone.AddFile("list/f" + std::to_string(i),
                    std::string(100 + static_cast<std::size_t>(i), 'x'));
    ASSERT_EQ(Names("/list").size(), static_cast<std::size_t>(count) + 2);
  }

  void UnplugAndWait() {
    phone.Unplug();
    // Next takes the oldest notification about this phone. That is the departure only because
    // SetUp has already taken the attachment.
    const auto notification = Notifications().Next(phone.ProductId());
    ASSERT_TRUE(notification && notification->msg == ADNCI_MSG_DISCONNECTED);
  }

  // "size N" for an answer, "status N" for a refusal.
  std::string SizeOrStatus(p_afc_connection connection, const char* path) {
    // One text for both outcomes lets a test compare an answer and a refusal in the same way.
    p_afc_dictionary dict = nullptr;
    const afc_status status = md.lpf_AFCFileInfoOpen(connection, path, &dict);
    return status == 0 ? "size " + Pairs(dict)["st_size"] : "status " + std::to_string(status);
  }
};

}  // namespace

TEST_F(DepartureTest, PrefetchedAnswersAreNotGivenOutAfterTheDeviceLeftNorAfterItCameBack) {
  ListFolder(40);
  ASSERT_EQ(FileInfo("/list/f0")["st_size"], "100");
  // Time for the prefetch to answer the rest.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  UnplugAndWait();
  // f30 was never asked for, and the prefetch had time to fetch its 130 bytes. "size 130" would be
  // an answer given out after the departure.
  EXPECT_EQ(SizeOrStatus(afc, "/list/f30"), "status 11");

  phone.Plug();
  const p_am_device returned = AttachedRecord(phone);
  ASSERT_EQ(returned, record);
  // f31 had 131 bytes before the departure and has 3 now, so an old answer can be told from a new
  // one.
  phone.AddFile("list/f31", "abc");
  EXPECT_EQ(SizeOrStatus(afc, "/list/f31"), "status 11");
  // Connecting anew changes what the old connection answers: 11 until here, 7 afterwards.
  const p_afc_connection fresh = ConnectAfc(returned);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(SizeOrStatus(fresh, "/list/f31"), "size 3");
  // The connection from before went with the device connection made anew.
  EXPECT_EQ(SizeOrStatus(afc, "/list/f31"), "status 7");
  EXPECT_EQ(md.lpf_AFCConnectionClose(fresh), 0u);
}

TEST_F(DepartureTest, EveryCallOnADepartedConnectionAnswersTheDepartureWhatItHoldsIncluded) {
  const std::string content = PatternBytes(200000);
  phone.AddFile("read.bin", content);
  phone.AddFolder("Books");
  const afc_file_ref reading = Open("/read.bin", AFC_FOPEN_RDONLY);
  char bytes[10];
  std::uint32_t length = sizeof bytes;
  ASSERT_EQ(md.lpf_AFCFileRefRead(afc, reading, bytes, &length), 0u);  // the rest is read ahead
  ASSERT_EQ(std::string(bytes, length), content.substr(0, 10));
  const afc_file_ref writing = Open("/write.bin", AFC_FOPEN_WRONLY);
  // Reported as written while the phone is still there; the flush and the close after the
  // departure must not claim that the data arrived.
  ASSERT_EQ(md.lpf_AFCFileRefWrite(afc, writing, "collected", 9), 0u);
  p_afc_directory folder = nullptr;
  ASSERT_EQ(md.lpf_AFCDirectoryOpen(afc, "/", &folder), 0u);
  p_afc_dictionary info = nullptr;
  ASSERT_EQ(md.lpf_AFCFileInfoOpen(afc, "/read.bin", &info), 0u);
  p_afc_connection service = nullptr;
  // Started but not opened, so that AFCConnectionOpen can be tried on it once the phone has left.
  ASSERT_EQ(md.lpf_AMDeviceStartService(record, Text("com.apple.afc"), &service, nullptr), 0u);
  UnplugAndWait();

  length = sizeof bytes;
  EXPECT_EQ(md.lpf_AFCFileRefRead(afc, reading, bytes, &length), kDeviceGone);
  // Although the bytes after the first 10 were read ahead, none are given out and length is set to
  // 0.
  EXPECT_EQ(length, 0u);
  p_afc_directory dir = nullptr;
  p_afc_dictionary dict = nullptr;
  p_afc_connection other = nullptr;
  afc_file_ref file = 0;
  std::uint64_t position = 0;
  // The calls run in this order. The two closes stand last because the calls before them need
  // their file references open.
  const std::vector<std::pair<const char*, afc_status>> calls = {
      {"AFCConnectionOpen", md.lpf_AFCConnectionOpen(service, 0, &other)},
      {"AFCDirectoryOpen", md.lpf_AFCDirectoryOpen(afc, "/Books", &dir)},
      {"AFCFileInfoOpen", md.lpf_AFCFileInfoOpen(afc, "/Books", &dict)},
      {"AFCDeviceInfoOpen", md.lpf_AFCDeviceInfoOpen(afc, &dict)},
      {"AFCDirectoryCreate", md.lpf_AFCDirectoryCreate(afc, "/made")},
      {"AFCRemovePath", md.lpf_AFCRemovePath(afc, "/read.bin")},
      {"AFCRenamePath", md.lpf_AFCRenamePath(afc, "/read.bin", "/moved.bin")},
      {"AFCFileRefOpen", md.lpf_AFCFileRefOpen(afc, "/read.bin", AFC_FOPEN_RDONLY, 0, &file)},
      {"AFCFileRefSeek", md.lpf_AFCFileRefSeek(afc, reading, 0, AFC_SEEK_SET)},
      {"AFCFileRefTell", md.lpf_AFCFileRefTell(afc, reading, &position)},
      {"AFCFileRefWrite", md.lpf_AFCFileRefWrite(afc, writing, "more", 4)},
      {"AFCFileRefSetFileSize", md.lpf_AFCFileRefSetFileSize(afc, writing, 1)},
      {"AFCFlushData", md.lpf_AFCFlushData(afc, writing)},
      {"AFCFileRefClose (writing)", md.lpf_AFCFileRefClose(afc, writing)},
      {"AFCFileRefClose (reading)", md.lpf_AFCFileRefClose(afc, reading)},
  };
  for (const auto& [name, status] : calls) EXPECT_EQ(status, kDeviceGone) << name;

  // What an open folder or information list holds is like any listing.
  char* name = nullptr;
  EXPECT_EQ(md.lpf_AFCDirectoryRead(afc, folder, &name), 0u);
  EXPECT_NE(name, nullptr);
  EXPECT_EQ(md.lpf_AFCDirectoryClose(afc, folder), 0u);
  EXPECT_EQ(Pairs(info)["st_size"], "200000");

  // The first close reports the departure and still ends the handle, so the second finds nothing
  // open.
  EXPECT_EQ(md.lpf_AFCConnectionClose(afc), kDeviceGone);
  EXPECT_EQ(md.lpf_AFCConnectionClose(afc), kInvalidArgument);
}

TEST_F(DepartureTest, TheDepartureEndsThePrefetchWhileACallWaitsForIt) {
  // Counted after SetUp, so the connections the fixture itself holds belong to the baseline.
  const std::size_t before = ConnectionsToEmulator();
  ListFolder(60);
  // Slow answers: the prefetch is under way when the device leaves.
  phone.Device().Knobs().requestDelayMs = 20;
  // Shared between the calling thread and the test, hence atomic.
  std::atomic<int> answered{0}, afterDeparture{0};
  std::atomic<bool> departed{false}, stop{false};
  std::atomic<int> wrongAfterDeparture{0};
  std::thread caller([&] {
    for (int i = 0; !stop; i = (i + 1) % 60) {
      // Read before the call: one that began before the departure was known may still rightly
      // return a size, so only calls begun later are judged.
      const bool knownGone = departed;
      const std::string answer = SizeOrStatus(afc, ("/list/f" + std::to_string(i)).c_str());
      if (answer.starts_with("size")) ++answered;
      if (knownGone) {
        if (answer != "status 11") ++wrongAfterDeparture;
        ++afterDeparture;
      }
    }
  });
  // Polls every 5 ms for at most 20 seconds, so a call that hangs fails the expectation here
  // instead of blocking in this wait.
  const auto waitFor = [](const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
  };
  // EXPECT, not ASSERT: leaving the test before the join would destroy a running std::thread,
  // which ends the whole program.
  EXPECT_TRUE(waitFor([&] { return answered >= 3; }));
  const std::size_t prefetching = ConnectionsToEmulator();
  UnplugAndWait();
  departed = true;
  // The prefetch's connections were closed before the departure was told.
  const std::size_t after = ConnectionsToEmulator();
  EXPECT_TRUE(waitFor([&] { return afterDeparture >= 20; }));
  // stop must be set before the join, or the caller would loop forever.
  stop = true;
  caller.join();
  // Shows that the prefetch really had connections of its own; without this the next check could
  // pass with nothing closed.
  EXPECT_GT(prefetching, before);
  EXPECT_LE(after, before);
  EXPECT_EQ(wrongAfterDeparture, 0);
}
