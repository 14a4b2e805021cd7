// Several AFC requests on their way at once on one connection, reads ahead
// and writes behind, through the backend's entries. The emulator counts the
// requests that found the client's next one already there when their answer
// was due; a client that waits for each answer never gets counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tests/backends/imobiledevice/BackendEntries.h"
#include "tests/backends/imobiledevice/EmulatedPhone.h"

namespace {

constexpr std::size_t kRequest = 1u << 20;  // the most the library asks in one request
constexpr std::uint32_t kBlock = 61440;     // what the window reads and writes at a time
constexpr afc_status kDeviceGone = 11, kNoSpaceLeft = 18;

class PipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    record = AttachedRecord(phone);
    afc = ConnectAfc(record);
    ASSERT_NE(afc, nullptr);
    // Answers a little late: a request sent without waiting is there by then.
    phone.Device().Knobs().requestDelayMs = 100;
  }

  afc_file_ref Open(const char* path, std::uint32_t mode) {
    afc_file_ref file = 0;
    EXPECT_EQ(md.lpf_AFCFileRefOpen(afc, path, mode, 0, &file), 0u);
    return file;
  }

  // Reads on in calls of `block` bytes until a read delivers nothing; every
  // call but the last two must fill its buffer.
  std::string ReadThrough(afc_file_ref file, std::uint32_t block) {
    std::string content;
    std::string buffer(block, '\0');
    bool cameShort = false;
    for (;;) {
      std::uint32_t length = block;
      EXPECT_EQ(md.lpf_AFCFileRefRead(afc, file, buffer.data(), &length), 0u);
      if (length == 0) return content;
      EXPECT_FALSE(cameShort) << "a short read before the end, at " << content.size();
      cameShort = length < block;
      content.append(buffer, 0, length);
    }
  }

  // Writes `content` in calls of `block` bytes; the statuses, first to last.
  std::vector<afc_status> WriteInBlocks(afc_file_ref file, std::string_view content,
                                        std::uint32_t block) {
    std::vector<afc_status> statuses;
    for (std::size_t at = 0; at < content.size(); at += block) {
      const auto size =
          static_cast<std::uint32_t>(std::min<std::size_t>(block, content.size() - at));
      statuses.push_back(md.lpf_AFCFileRefWrite(afc, file, content.data() + at, size));
    }
    return statuses;
  }

  void UnplugAndWait() {
    phone.Unplug();
    const auto notification = Notifications().Next(phone.ProductId());
    ASSERT_TRUE(notification && notification->msg == ADNCI_MSG_DISCONNECTED);
  }

  std::uint64_t Followed() { return phone.Device().RequestsFollowed(); }

  ScopedSubscription subscription;
  EmulatedPhone phone{PhoneOptions{.faultKnobs = true}};
  const TAMoblieDeviceFuncModule& md = Backend();
  p_am_device record = nullptr;
  p_afc_connection afc = nullptr;
};

struct TransferSize {
  const char* name;
  std::size_t size;
  std::uint32_t block;  // bytes a call
};

class TransferSizeTest : public PipelineTest, public ::testing::WithParamInterface<TransferSize> {};

}  // namespace

TEST_P(TransferSizeTest, BytesArriveAsTheyWereBothWaysWithRequestsOnTheirWayAtOnce) {
  const TransferSize& transfer = GetParam();
  const std::string content = PatternBytes(transfer.size, static_cast<unsigned>(transfer.size));
  // Three requests or more: the reads ahead and the writes behind overlap.
  const bool overlapping = transfer.size >= 3 * kRequest;

  phone.AddFile("down.bin", content);
  const std::uint64_t beforeDownload = Followed();
  const afc_file_ref reading = Open("/down.bin", AFC_FOPEN_RDONLY);
  const std::string downloaded = ReadThrough(reading, transfer.block);
  EXPECT_EQ(md.lpf_AFCFileRefClose(afc, reading), 0u);
  EXPECT_EQ(downloaded.size(), content.size());
  EXPECT_TRUE(downloaded == content) << "the download differs";
  if (overlapping) {
    EXPECT_GT(Followed(), beforeDownload) << "no read was asked before the last one was answered";
  }

  const std::uint64_t beforeUpload = Followed();
  const afc_file_ref writing = Open("/up.bin", AFC_FOPEN_WRONLY);
  for (const afc_status status : WriteInBlocks(writing, content, transfer.block))
    ASSERT_EQ(status, 0u);
  EXPECT_EQ(md.lpf_AFCFlushData(afc, writing), 0u);
  EXPECT_EQ(md.lpf_AFCFileRefClose(afc, writing), 0u);
  const std::string uploaded = phone.ContentOf("up.bin");
  EXPECT_EQ(uploaded.size(), content.size());
  EXPECT_TRUE(uploaded == content) << "the upload differs";
  if (overlapping) {
    EXPECT_GT(Followed(), beforeUpload) << "no write was sent before the last one was answered";
  }
  EXPECT_EQ(md.lpf_AFCConnectionClose(afc), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, TransferSizeTest,
    ::testing::Values(TransferSize{"Empty", 0, kBlock}, TransferSize{"OneByte", 1, kBlock},
                      TransferSize{"OneBlock", kBlock, kBlock},
                      TransferSize{"ARequestLessOne", kRequest - 1, kBlock},
                      TransferSize{"ARequest", kRequest, kBlock},
                      TransferSize{"ARequestAndOne", kRequest + 1, kBlock},
                      TransferSize{"FourRequests", 4 * kRequest, kBlock},
                      TransferSize{"FourRequestsAndOne", 4 * kRequest + 1, kBlock},
                      TransferSize{"NineRequestsAndABitInBlocks", 9 * kRequest + 12345, kBlock},
                      TransferSize{"SixRequestsInCallsOfTwoAndAHalf", 6 * kRequest + 3,
                                   static_cast<std::uint32_t>(5 * kRequest / 2)}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

struct WriteFailure {
  const char* name;
  std::uint64_t failAfter;  // bytes the device stores before its writes fail
  bool flushFirst;          // AFCFlushData before the close
};

class PipelinedWriteFailureTest : public PipelineTest,
                                  public ::testing::WithParamInterface<WriteFailure> {};

}  // namespace

TEST_P(PipelinedWriteFailureTest, IsReportedOnceKnownAndAtTheFlushOrTheCloseAtTheLatest) {
  const WriteFailure& failure = GetParam();
  phone.SetFaults("AFCFileRefWrite=18@" + std::to_string(failure.failAfter) + "\n");
  const std::string content = PatternBytes(6 * kRequest);
  const std::uint64_t before = Followed();
  const afc_file_ref file = Open("/upload.bin", AFC_FOPEN_WRONLY);
  const std::vector<afc_status> statuses = WriteInBlocks(file, content, kBlock);
  // Success until the failure is known, the failure from then on.
  const auto firstFailed = std::ranges::find_if(statuses, [](afc_status s) { return s != 0; });
  for (auto status = firstFailed; status != statuses.end(); ++status)
    ASSERT_EQ(*status, kNoSpaceLeft) << "write " << (status - statuses.begin());
  if (failure.flushFirst) {
    EXPECT_EQ(md.lpf_AFCFlushData(afc, file), kNoSpaceLeft);
  }
  EXPECT_EQ(md.lpf_AFCFileRefClose(afc, file), kNoSpaceLeft);
  EXPECT_LE(phone.ContentOf("upload.bin").size(), failure.failAfter);
  EXPECT_GT(Followed(), before) << "no write was sent before the last one was answered";
  EXPECT_EQ(md.lpf_AFCConnectionClose(afc), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, PipelinedWriteFailureTest,
    ::testing::Values(WriteFailure{"InTheFirstRequestAtTheClose", 10000, false},
                      WriteFailure{"InTheThirdRequestAtTheFlush", 2 * kRequest + 10, true},
                      WriteFailure{"InTheThirdRequestAtTheClose", 2 * kRequest + 10, false},
                      WriteFailure{"InTheLastRequestAtTheFlush", 5 * kRequest + 10, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PipelineTest, AnUnplugDuringAReadWithReadsOnTheirWayEndsItAndFailsEveryCallAfter) {
  const std::string content = PatternBytes(12 * kRequest);
  phone.AddFile("big.bin", content);
  const afc_file_ref file = Open("/big.bin", AFC_FOPEN_RDONLY);
  const std::uint64_t before = Followed();
  std::string start(3 * kRequest, '\0');
  std::uint32_t length = static_cast<std::uint32_t>(start.size());
  ASSERT_EQ(md.lpf_AFCFileRefRead(afc, file, start.data(), &length), 0u);
  ASSERT_TRUE(start == content.substr(0, start.size()));
  ASSERT_GT(Followed(), before) << "no read was asked before the last one was answered";

  // Slow answers: the next call waits for the device when it leaves.
  phone.Device().Knobs().requestDelayMs = 300;
  std::string rest(content.size(), '\0');
  auto reading = std::async(std::launch::async, [&] {
    std::uint32_t got = static_cast<std::uint32_t>(rest.size());
    const afc_status status = md.lpf_AFCFileRefRead(afc, file, rest.data(), &got);
    return std::make_pair(status, got);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  UnplugAndWait();
  ASSERT_EQ(reading.wait_for(std::chrono::seconds(20)), std::future_status::ready)
      << "the read still waits for a device that has gone";
  // The call under way fails, or delivers what arrived before the device
  // left, short of the end: the next bytes of the file, never others.
  const auto [status, got] = reading.get();
  if (status == 0) {
    EXPECT_GT(got, 0u);
    EXPECT_LT(got, content.size() - start.size());
    EXPECT_TRUE(rest.substr(0, got) == content.substr(start.size(), got));
  } else {
    EXPECT_EQ(status, kDeviceGone);
    EXPECT_EQ(got, 0u);
  }

  std::uint64_t position = 0;
  length = kBlock;
  EXPECT_EQ(md.lpf_AFCFileRefRead(afc, file, start.data(), &length), kDeviceGone);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(md.lpf_AFCFileRefTell(afc, file, &position), kDeviceGone);
  EXPECT_EQ(md.lpf_AFCFileRefClose(afc, file), kDeviceGone);
  EXPECT_EQ(md.lpf_AFCConnectionClose(afc), kDeviceGone);
}

TEST_F(PipelineTest, AnUnplugWithWritesOnTheirWayFailsTheFlushAndTheClose) {
  const std::string content = PatternBytes(3 * kRequest + kBlock);
  const afc_file_ref file = Open("/upload.bin", AFC_FOPEN_WRONLY);
  // Slow answers: the writes sent are not answered when the device leaves.
  phone.Device().Knobs().requestDelayMs = 300;
  const std::uint64_t before = Followed();
  for (const afc_status status : WriteInBlocks(file, content, kBlock)) ASSERT_EQ(status, 0u);
  UnplugAndWait();
  EXPECT_GT(Followed(), before) << "no write was sent before the last one was answered";

  EXPECT_EQ(md.lpf_AFCFileRefWrite(afc, file, content.data(), kBlock), kDeviceGone);
  EXPECT_EQ(md.lpf_AFCFlushData(afc, file), kDeviceGone);
  EXPECT_EQ(md.lpf_AFCFileRefClose(afc, file), kDeviceGone);
  EXPECT_EQ(md.lpf_AFCConnectionClose(afc), kDeviceGone);
  EXPECT_LT(phone.ContentOf("upload.bin").size(), content.size());
}
