/*
 * Checks how a device's key/value list becomes lines in a string list and the narrow text of
 * GetDeviceInfo, with the library's answers scripted. A test passes its steps to Script and then
 * calls GetKeyValueMap or GetDeviceInfo; the AFCKeyValueRead handler gives out one step per call
 * and advances a cursor. ExpectDrainedAndClosed afterwards compares that cursor and the fake's
 * call log with the script. Script has to come before the reading, and as the cursor is not
 * rewound, a fixture serves one script.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "device/AMobileDevice.h"
#include "platform/TextCodec.h"
#include "tests/device/FakeDeviceTree.h"

using platform::TStringList;

namespace {

// One answer of AFCKeyValueRead; a null key or value is passed on as null.
struct ReadStep {
  // Nonzero ends the reading even when key and value are present: {5, "c", "3"} adds no line.
  afc_status status;
  const char* key;
  const char* value;
};

struct MergeCase {
  const char* name;
  std::vector<std::u16string> before;
  std::vector<ReadStep> steps;  // the last step ends the reading
  std::vector<std::u16string> after;
};

// Failure messages name the case rather than dumping its bytes.
void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::u16string> Lines(const TStringList& list) { return {list.begin(), list.end()}; }

class InfoListsTest : public ::testing::Test {
 protected:
  // The list `dict` that the fake hands out answers from the scripted steps,
  // and fails the test when read on past them.
  InfoListsTest() {
    // The name is what the call log prints, so ExpectDrainedAndClosed can look for
    // "AFCKeyValueClose(dict)".
    d.fake.NamePointer(dict, "dict");
    d.fake.AFCKeyValueRead = [this](p_afc_dictionary list, char** key, char** value) {
      EXPECT_EQ(list, dict);
      // The failing status ends the caller's loop, so reading too far is one reported failure and
      // not an access beyond FSteps.
      if (FNext == FSteps.size()) {
        ADD_FAILURE() << "read past the end of the list";
        return afc_status{1};
      }
      const ReadStep& step = FSteps[FNext++];
      *key = const_cast<char*>(step.key);
      *value = const_cast<char*>(step.value);
      return step.status;
    };
    d.fake.AFCKeyValueClose = [this](p_afc_dictionary list) {
      EXPECT_EQ(list, dict);
      return afc_status{0};
    };
    d.fake.AFCDeviceInfoOpen = [this](p_afc_connection, p_afc_dictionary* out) {
      *out = dict;
      return afc_status{0};
    };
  }

  void Script(std::vector<ReadStep> steps) { FSteps = std::move(steps); }

  // Every scripted step was read, then the list was closed once.
  void ExpectDrainedAndClosed() {
    EXPECT_EQ(FNext, FSteps.size());
    const auto calls = d.fake.CallTexts();
    // An assertion that returns, because back() on an empty vector is undefined.
    ASSERT_FALSE(calls.empty());
    // Being last rules out a read after the close; the count below rules out a second close.
    EXPECT_EQ(calls.back(), "AFCKeyValueClose(dict)");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "AFCKeyValueClose(dict)"), 1);
  }

  FakeDevice d;
  // Only its address is used: it gives `dict` a distinct non-null value to compare and name, with
  // no list behind it.
  char dictToken = 0;
  p_afc_dictionary dict = reinterpret_cast<p_afc_dictionary>(&dictToken);

 private:
  std::vector<ReadStep> FSteps;
  std::size_t FNext = 0;
};

const ReadStep End = {0, nullptr, nullptr};

class KeyValueMerge : public InfoListsTest, public ::testing::WithParamInterface<MergeCase> {};

// Names match without regard to case: "K" with an empty value removes "k=old", and "NAME" replaces
// "Name=1" at index 0, ahead of "x=2". A byte that is not valid UTF-8 becomes the lone surrogate
// 0xDC00 plus the byte, so 0xFF turns into 0xDCFF.
const MergeCase kMergeCases[] = {
    {"PairsAppendInOrder", {}, {{0, "a", "1"}, {0, "b", "2"}, End}, {u"a=1", u"b=2"}},
    {"MergedIntoWhatTheListHolds", {u"x=0"}, {{0, "a", "1"}, End}, {u"x=0", u"a=1"}},
    {"EmptyValueDeletesTheEarlierLine", {u"k=old", u"x=0"}, {{0, "K", ""}, End}, {u"x=0"}},
    {"EmptyValueOfAnAbsentNameAddsNothing", {u"x=0"}, {{0, "k", ""}, End}, {u"x=0"}},
    {"RepeatedNameKeepsTheFirstPlaceWithTheLaterPair",
     {},
     {{0, "Name", "1"}, {0, "x", "2"}, {0, "NAME", "3"}, End},
     {u"NAME=3", u"x=2"}},
    {"StopsAtANullKey", {}, {{0, "a", "1"}, {0, nullptr, "v"}}, {u"a=1"}},
    {"StopsAtANullValue", {}, {{0, "a", "1"}, {0, "k", nullptr}}, {u"a=1"}},
    {"StopsAtAFailedRead", {}, {{0, "a", "1"}, {5, "c", "3"}}, {u"a=1"}},
    {"NonAsciiIsDecoded",
     {},
     {{0, "\xE5\x9E\x8B\xE5\x8F\xB7", "\xE8\xAE\xBE\xE5\xA4\x87"}, End},
     {u"\u578B\u53F7=\u8BBE\u5907"}},
    {"InvalidUtf8IsKeptLosslessly", {}, {{0, "bad", "\xFF\xFE"}, End}, {u"bad=\xDCFF\xDCFE"}},
};

}  // namespace

// The close is expected however the reading ended: by a null pair, by one null half or by a failed
// status.
TEST_P(KeyValueMerge, MergesAndCloses) {
  const MergeCase& c = GetParam();
  Script(c.steps);
  TStringList dest;
  for (const auto& line : c.before) dest.Add(line);

  d.device.GetKeyValueMap(dict, dest);

  EXPECT_EQ(Lines(dest), c.after);
  ExpectDrainedAndClosed();
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyValueMerge, ::testing::ValuesIn(kMergeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InfoListsTest, NullListReadsAndClosesNothing) {
  TStringList dest;
  dest.Add(u"kept=1");
  d.device.GetKeyValueMap(nullptr, dest);
  EXPECT_EQ(Lines(dest), (std::vector<std::u16string>{u"kept=1"}));
  EXPECT_TRUE(d.fake.CallTexts().empty());
}

TEST_F(InfoListsTest, DeviceInfoIsTheLinesEachEndedByCrLf) {
  Script({{0, "a", "1"}, {0, "b", "2"}, End});
  EXPECT_EQ(d.device.GetDeviceInfo(), "a=1\r\nb=2\r\n");
  EXPECT_EQ(d.fake.CallTexts().front(), "AFCDeviceInfoOpen(conn, ptr)");
  ExpectDrainedAndClosed();
}

// The expected text goes through Utf16ToAnsi because the bytes depend on the code page in use.
TEST_F(InfoListsTest, DeviceInfoIsConvertedToTheNarrowCodePage) {
  Script({{0, "Model", "\xE8\xAE\xBE\xE5\xA4\x87"}, End});
  EXPECT_EQ(d.device.GetDeviceInfo(), platform::Utf16ToAnsi(u"Model=\u8BBE\u5907\r\n"));
}

TEST_F(InfoListsTest, DeviceInfoIsEmptyWhenTheListWontOpen) {
  struct Row {
    afc_status status;
    bool handsOutList;
  };
  // A failed open that still hands out a list, a failed open without one, and a success with a
  // null list. In all three the open must be the only call, so nothing is read or closed.
  for (const Row row : {Row{1, true}, Row{0xFFFFFFFF, false}, Row{0, false}}) {
    d.fake.ClearCalls();
    d.fake.AFCDeviceInfoOpen = [&](p_afc_connection, p_afc_dictionary* out) {
      *out = row.handsOutList ? dict : nullptr;
      return row.status;
    };
    EXPECT_EQ(d.device.GetDeviceInfo(), "") << row.status;
    EXPECT_EQ(d.fake.CallTexts(), (std::vector<std::string>{"AFCDeviceInfoOpen(conn, ptr)"}));
  }
}

TEST_F(InfoListsTest, DeviceInfoWithoutAnAfcConnectionMakesNoCall) {
  // A zeroed record has no AFC connection, and the empty log shows that not even the open is
  // tried.
  am_device record{};
  TAMoblieDevice unconnected(&record);
  EXPECT_EQ(unconnected.GetDeviceInfo(), "");
  EXPECT_TRUE(d.fake.CallTexts().empty());
}
