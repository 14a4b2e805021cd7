#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/AMobileDeviceFile.h"
#include "platform/Stream.h"
#include "tests/device/DeviceBackends.h"
#include "tests/platform/MemoryStream.h"

using platform::CopyStream;
using platform::TSeekOrigin;
using Steps = std::vector<std::uint32_t>;

namespace {

constexpr std::uint8_t kRead = AFC_FOPEN_RDONLY;
constexpr std::uint8_t kWrite = AFC_FOPEN_WRONLY;

// The message of the error `action` raises, or "no error".
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "no error";
}

// Records the steps a stream reports, checking that it names itself.
void RecordSteps(TAMobileDeviceHandleStream& stream, Steps& steps) {
  stream.SetOnProgressStep([&steps, &stream](platform::TStream* sender, std::uint32_t step) {
    EXPECT_EQ(sender, &stream);
    steps.push_back(step);
  });
}

}  // namespace

// --- results, on every backend ------------------------------------------

template <typename Backend>
class FileStreamResults : public DeviceBackendTest<Backend> {};
TYPED_TEST_SUITE(FileStreamResults, DeviceBackends);

TYPED_TEST(FileStreamResults, DownloadThroughTheCopyReportsEachBlock) {
  const std::string content = PatternBytes(100000);
  this->tree.AddFile("/big.bin", content);
  TAMobileDeviceFileStream stream(this->device, "/big.bin", kRead);
  Steps steps;
  RecordSteps(stream, steps);
  MemoryStream local;

  stream.Seek(0, TSeekOrigin::soBeginning);
  CopyStream(local, stream, 100000);

  EXPECT_EQ(steps, (Steps{61440, 38560}));
  EXPECT_EQ(local.Content(), content);
}

TYPED_TEST(FileStreamResults, UploadThroughTheCopyReportsEachBlock) {
  const std::string content = PatternBytes(100000);
  MemoryStream local(content);
  {
    TAMobileDeviceFileStream stream(this->device, "/up.bin", kWrite);
    Steps steps;
    RecordSteps(stream, steps);
    CopyStream(stream, local, 100000);
    EXPECT_EQ(steps, (Steps{61440, 38560}));
  }
  EXPECT_EQ(this->tree.ContentOf("/up.bin"), content);
}

TYPED_TEST(FileStreamResults, ReadAtTheEndDeliversNothingAndReportsAStepOfZero) {
  this->tree.AddFile("/f", "abc");
  TAMobileDeviceFileStream stream(this->device, "/f", kRead);
  Steps steps;
  RecordSteps(stream, steps);
  char buffer[16];
  EXPECT_EQ(stream.Read(buffer, sizeof buffer), 3);
  EXPECT_EQ(stream.Read(buffer, sizeof buffer), 0);
  EXPECT_EQ(steps, (Steps{3, 0}));
}

TYPED_TEST(FileStreamResults, SeekHonoursEveryOriginSoTheSizeIsReal) {
  this->tree.AddFile("/f", PatternBytes(1000));
  TAMobileDeviceFileStream stream(this->device, "/f", kRead);
  EXPECT_EQ(stream.Seek(10, TSeekOrigin::soBeginning), 10);
  EXPECT_EQ(stream.Seek(5, TSeekOrigin::soCurrent), 15);
  EXPECT_EQ(stream.Seek(-100, TSeekOrigin::soEnd), 900);
  EXPECT_EQ(stream.GetSize(), 1000);
  EXPECT_EQ(stream.Seek(0, TSeekOrigin::soCurrent), 900) << "the size query keeps the position";
  char byte = 0;
  EXPECT_EQ(stream.Read(&byte, 1), 1);
  EXPECT_EQ(byte, PatternBytes(1000)[900]);
}

TYPED_TEST(FileStreamResults, ModeIsCheckedBeforeTheCount) {
  this->tree.AddFile("/f", "abc");
  char buffer[4] = {};
  TAMobileDeviceFileStream reader(this->device, "/f", kRead);
  TAMobileDeviceFileStream writer(this->device, "/g", kWrite);
  EXPECT_EQ(ErrorOf([&] { writer.Read(buffer, 0); }), "Stream open for write only");
  EXPECT_EQ(ErrorOf([&] { writer.Read(buffer, 4); }), "Stream open for write only");
  EXPECT_EQ(ErrorOf([&] { reader.Read(buffer, 0); }), "Stream Read Count error");
  EXPECT_EQ(ErrorOf([&] { reader.Read(buffer, -1); }), "Stream Read Count error");
  EXPECT_EQ(ErrorOf([&] { reader.Write(buffer, 4); }), "Stream open for read only");
}

TYPED_TEST(FileStreamResults, OpenOfAMissingFileRaisesWithItsStatus) {
  const std::string message =
      ErrorOf([&] { TAMobileDeviceFileStream(this->device, "/missing", kRead); });
  EXPECT_TRUE(
      std::regex_match(message, std::regex("AFCFileRefOpen failed with error 0x[0-9A-F]{8}")))
      << message;
  EXPECT_NE(message, "AFCFileRefOpen failed with error 0x00000000");
}

TYPED_TEST(FileStreamResults, BothReadModesReadAndNeitherCreatesOrEmpties) {
  for (const std::uint8_t mode : {AFC_FOPEN_RDONLY, AFC_FOPEN_RW}) {
    SCOPED_TRACE(static_cast<int>(mode));
    this->tree.AddFile("/f", "abc");
    {
      TAMobileDeviceFileStream stream(this->device, "/f", mode);
      char buffer[4];
      EXPECT_EQ(stream.Read(buffer, 4), 3);
      EXPECT_EQ(std::string(buffer, 3), "abc");
      EXPECT_EQ(ErrorOf([&] { stream.Write(buffer, 1); }), "Stream open for read only");
    }
    EXPECT_EQ(this->tree.ContentOf("/f"), "abc");
  }
  EXPECT_NE(ErrorOf([&] { TAMobileDeviceFileStream(this->device, "/gone", kRead); }), "no error");
  EXPECT_FALSE(this->device.Exists("/gone")) << "a read open must not create the file";
}

TYPED_TEST(FileStreamResults, ConnectionStaysUsableAfterTheStreamIsGone) {
  this->tree.AddFile("/f", "abc");
  { TAMobileDeviceFileStream stream(this->device, "/f", kRead); }
  EXPECT_TRUE(this->device.Exists("/f"));
  TAMobileDeviceFileStream again(this->device, "/f", kRead);
  char buffer[4];
  EXPECT_EQ(again.Read(buffer, 4), 3);
}

// --- exact library calls and statuses, on the fake ----------------------

class FileStreamCalls : public DeviceBackendTest<FakeDevice> {
 protected:
  FakeDeviceLibrary& fake = backend.fake;

  std::vector<std::string> CallsTo(const std::string& entry) const {
    std::vector<std::string> texts;
    for (const FakeCall& call : fake.Calls())
      if (call.entry == entry) texts.push_back(call.Text());
    return texts;
  }
};

TEST_F(FileStreamCalls, OpenPassesThePathAndModeUnchanged) {
  tree.AddFolder("/base");
  device.SetCurrentDirectory("/base");
  tree.AddFile("/f", "x");
  EXPECT_EQ(ErrorOf([&] { TAMobileDeviceFileStream(device, "f", kRead); }),
            "AFCFileRefOpen failed with error 0x00000008");
  { TAMobileDeviceFileStream stream(device, "/f", kRead); }
  EXPECT_EQ(fake.CallTexts(), (std::vector<std::string>{"AFCFileRefOpen(conn, \"f\", 1, 0, ptr)",
                                                        "AFCFileRefOpen(conn, \"/f\", 1, 0, ptr)",
                                                        "AFCFileRefClose(conn, 1)"}));
}

TEST_F(FileStreamCalls, StatusesPrintAsEightUpperCaseHexDigits) {
  struct Row {
    afc_status status;
    const char* digits;
  };
  for (const Row row :
       {Row{10, "0000000A"}, Row{0xFFFFFFFF, "FFFFFFFF"}, Row{0x1234abcd, "1234ABCD"}}) {
    SCOPED_TRACE(row.digits);
    tree.AddFile("/f", "abc");
    fake.ClearCalls();
    const auto treeOpen = fake.AFCFileRefOpen;
    const afc_status status = row.status;
    fake.AFCFileRefOpen = [status](p_afc_connection, const char*, std::uint32_t, std::uint32_t,
                                   afc_file_ref*) { return status; };
    EXPECT_EQ(ErrorOf([&] { TAMobileDeviceFileStream(device, "/f", kRead); }),
              std::string("AFCFileRefOpen failed with error 0x") + row.digits);
    EXPECT_TRUE(CallsTo("AFCFileRefClose").empty()) << "no stream, nothing to close";

    fake.AFCFileRefOpen = treeOpen;
    TAMobileDeviceFileStream reader(device, "/f", kRead);
    Steps steps;
    RecordSteps(reader, steps);
    fake.AFCFileRefRead = [status](p_afc_connection, afc_file_ref, void*, std::uint32_t*) {
      return status;
    };
    char buffer[4];
    EXPECT_EQ(ErrorOf([&] { reader.Read(buffer, 4); }),
              std::string("AFCFileRefRead error = 0x") + row.digits);

    TAMobileDeviceFileStream writer(device, "/g", kWrite);
    RecordSteps(writer, steps);
    fake.AFCFileRefWrite = [status](p_afc_connection, afc_file_ref, const void*, std::uint32_t) {
      return status;
    };
    EXPECT_EQ(ErrorOf([&] { writer.Write(buffer, 4); }),
              std::string("AFCFileRefWrite error = 0x") + row.digits);
    EXPECT_TRUE(steps.empty()) << "a failed read or write reports no progress";
  }
}

TEST_F(FileStreamCalls, UploadWhoseLibraryWritesFailEndsWithTheWriteError) {
  MemoryStream local(PatternBytes(100000));
  TAMobileDeviceFileStream stream(device, "/up.bin", kWrite);
  Steps steps;
  RecordSteps(stream, steps);
  fake.AFCFileRefWrite = [](p_afc_connection, afc_file_ref, const void*, std::uint32_t) {
    return afc_status{0x20};
  };
  EXPECT_EQ(ErrorOf([&] { CopyStream(stream, local, 100000); }),
            "AFCFileRefWrite error = 0x00000020");
  EXPECT_TRUE(steps.empty());
}

TEST_F(FileStreamCalls, EachReadIsOneLibraryCallWithTheWholeCount) {
  tree.AddFile("/f", PatternBytes(100));
  TAMobileDeviceFileStream stream(device, "/f", kRead);
  const auto treeRead = fake.AFCFileRefRead;
  std::vector<std::uint32_t> asked;
  fake.AFCFileRefRead = [&](p_afc_connection conn, afc_file_ref handle, void* buffer,
                            std::uint32_t* len) {
    asked.push_back(*len);
    return treeRead(conn, handle, buffer, len);
  };
  std::vector<char> buffer(100000);
  EXPECT_EQ(stream.Read(buffer.data(), 100000), 100) << "a short delivery keeps its count";
  EXPECT_EQ(asked, (std::vector<std::uint32_t>{100000}));
}

TEST_F(FileStreamCalls, WriteOfZeroWritesZeroAndANegativeCountWritesNothing) {
  TAMobileDeviceFileStream stream(device, "/f", kWrite);
  Steps steps;
  RecordSteps(stream, steps);
  const char byte = 'x';
  EXPECT_EQ(stream.Write(&byte, 0), 0);
  EXPECT_EQ(stream.Write(&byte, -5), 0);
  EXPECT_EQ(CallsTo("AFCFileRefWrite"),
            (std::vector<std::string>{"AFCFileRefWrite(conn, 1, ptr, 0)"}));
  EXPECT_EQ(steps, (Steps{0}));
}

TEST_F(FileStreamCalls, WrongModeOrCountMakesNoLibraryCall) {
  char buffer[4] = {};
  for (const std::uint8_t mode : {0, 4, 5, 6}) {
    TAMobileDeviceHandleStream stream(tree.Connection(), 0, mode);
    EXPECT_EQ(ErrorOf([&] { stream.Read(buffer, 4); }), "Stream open for write only");
    EXPECT_EQ(ErrorOf([&] { stream.Write(buffer, 4); }), "Stream open for read only");
  }
  TAMobileDeviceHandleStream reader(tree.Connection(), 0, kRead);
  EXPECT_EQ(ErrorOf([&] { reader.Read(buffer, 0); }), "Stream Read Count error");
  EXPECT_TRUE(fake.Calls().empty()) << "and a stream without a reference closes nothing";
}

TEST_F(FileStreamCalls, SeekPassesTheOriginAndAsksForThePosition) {
  tree.AddFile("/f", PatternBytes(1000));
  TAMobileDeviceFileStream stream(device, "/f", kRead);
  fake.ClearCalls();
  EXPECT_EQ(stream.Seek(-100, TSeekOrigin::soEnd), 900);
  EXPECT_EQ(fake.CallTexts(), (std::vector<std::string>{"AFCFileRefSeek(conn, 1, -100, 2)",
                                                        "AFCFileRefTell(conn, 1, ptr)"}));
}

TEST_F(FileStreamCalls, FailedSeekOrTellGivesMinusOne) {
  tree.AddFile("/f", PatternBytes(1000));
  TAMobileDeviceFileStream stream(device, "/f", kRead);
  EXPECT_EQ(stream.Seek(-1, TSeekOrigin::soBeginning), -1) << "the library refuses the seek";

  fake.AFCFileRefTell = [](p_afc_connection, afc_file_ref, std::uint64_t*) {
    return afc_status{7};
  };
  EXPECT_EQ(stream.Seek(10, TSeekOrigin::soBeginning), -1);
  EXPECT_EQ(CallsTo("AFCFileRefTell").size(), 1u) << "no position asked after a failed seek";
}

TEST_F(FileStreamCalls, SetSizePassesSixtyFourBits) {
  TAMobileDeviceFileStream stream(device, "/f", kWrite);
  fake.AFCFileRefSetFileSize = [](p_afc_connection, afc_file_ref, std::uint64_t) {
    return afc_status{0};
  };
  stream.SetSize(5000000000);
  EXPECT_EQ(CallsTo("AFCFileRefSetFileSize"),
            (std::vector<std::string>{"AFCFileRefSetFileSize(conn, 1, 5000000000)"}));
}

TEST_F(FileStreamCalls, DestructionClosesTheReferenceOnce) {
  tree.AddFile("/f", "abc");
  auto stream = std::make_unique<TAMobileDeviceFileStream>(device, "/f", kRead);
  const afc_file_ref handle = stream->Handle();
  stream.reset();
  EXPECT_EQ(CallsTo("AFCFileRefClose"),
            (std::vector<std::string>{"AFCFileRefClose(conn, " + std::to_string(handle) + ")"}));
}

TEST_F(FileStreamCalls, FlushAndCloseThrowWhatTheLibraryReports) {
  fake.AFCFlushData = [](p_afc_connection, afc_file_ref) { return afc_status{18}; };
  // The device closes the reference and reports a write it could not store.
  fake.AFCFileRefClose = [close = fake.AFCFileRefClose](p_afc_connection conn,
                                                        afc_file_ref handle) {
    close(conn, handle);
    return afc_status{18};
  };
  auto stream = std::make_unique<TAMobileDeviceFileStream>(device, "/f", kWrite);
  EXPECT_EQ(ErrorOf([&] { stream->Flush(); }), "AFCFlushData failed with error 0x00000012");
  EXPECT_EQ(ErrorOf([&] { stream->Close(); }), "AFCFileRefClose failed with error 0x00000012");
  // A reference closed, even by a close that failed, is not closed again.
  EXPECT_EQ(ErrorOf([&] { stream->Close(); }), "no error");
  stream.reset();
  EXPECT_EQ(CallsTo("AFCFileRefClose").size(), 1u);
}
