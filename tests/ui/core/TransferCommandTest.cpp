// The transfer commands of the window core on the simulator: answers for
// every file, cancel, the summary, speed and time left.
#include <chrono>
#include <filesystem>
#include <regex>
#include <set>

#include "platform/TextCodec.h"
#include "tests/ui/core/CoreFixture.h"

namespace {

using TNames = std::vector<std::u16string>;
using TAnswer = TPrompts::TAnswer;

class TransferCommandTest : public CoreTest {
 protected:
  void SetUp() override {
    Rack.AddDevice("phone", "Phone One", false);
    std::filesystem::create_directories(Rack.Root("phone"));
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) Rack.WriteFile("phone", name, "device");
    ASSERT_TRUE(ConnectTo(u"Phone One"));
    Click(DeviceNodeOf(u"Phone One"));
    local = Scratch.Path() / "local";
    std::filesystem::create_directories(local);
  }

  std::u16string LocalFile(const char* name, std::string_view content) const {
    WriteWholeFile(local / name, content);
    return platform::Utf8ToUtf16((local / name).string());
  }

  void Upload(TNames files) {
    Prompts.FilesToOpen.push_back(std::move(files));
    Window.btnUpLoadClick();
  }

  void Download(TNames names) {
    View.Selected = std::move(names);
    Prompts.FoldersToPick.push_back(platform::Utf8ToUtf16(local.string()));
    Window.btnDownLoadClick();
  }

  std::filesystem::path local;
};

TEST_F(TransferCommandTest, OneAnswerCanHoldForEveryFile) {
  Prompts.AllAnswers = {TAnswer::YesToAll};
  Upload({LocalFile("a.txt", "new a"), LocalFile("b.txt", "new b"), LocalFile("c.txt", "new c")});
  const auto questions = Prompts.ShownOfKind("question for all");
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].Text, u"文件已存在，是否要覆盖该文件？\na.txt");
  for (const char* name : {"a.txt", "b.txt", "c.txt"})
    EXPECT_EQ(ReadWholeFile(Rack.Root("phone") / name), std::string("new ") + name[0]);

  Prompts.AllAnswers = {TAnswer::No, TAnswer::NoToAll};
  Download({u"a.txt", u"b.txt", u"c.txt"});
  EXPECT_EQ(Prompts.ShownOfKind("question for all").size(), 3u);
  for (const char* name : {"a.txt", "b.txt", "c.txt"})
    EXPECT_EQ(ReadWholeFile(local / name), std::string("new ") + name[0]);
  EXPECT_TRUE(
      std::regex_match(Utf8(View.Log.back()),
                       std::regex("下载完成：0 个文件，0 字节，用时 \\d\\d:\\d\\d，失败 0 个")))
      << Utf8(View.Log.back());
}

TEST_F(TransferCommandTest, CancelLeavesNothingPartialOnEitherSide) {
  const std::string big(1 << 20, 'x');
  const auto cancelAfterChunks = [this](int chunks) {
    View.WhileProcessing = [this, chunks, calls = 0]() mutable {
      if (++calls == chunks) Window.btnCancelClick();
    };
  };
  cancelAfterChunks(3);
  Upload({LocalFile("big.bin", big), LocalFile("later.bin", "l")});
  View.WhileProcessing = nullptr;
  EXPECT_EQ(FilesBelow(Rack.Root("phone")), (std::set<std::string>{"a.txt", "b.txt", "c.txt"}));
  EXPECT_TRUE(std::regex_match(
      Utf8(LineWith(u"上传已取消")),
      std::regex("上传已取消：完成 0 个文件，0 字节，用时 \\d\\d:\\d\\d，失败 0 个")));
  EXPECT_FALSE(View.CancelShown);

  Rack.WriteFile("phone", "big.bin", big);
  Window.btnRefreshClick();
  WriteWholeFile(local / "big.bin", "the user's own");
  std::filesystem::remove(local / "later.bin");
  Prompts.Answers = {true};
  cancelAfterChunks(3);
  Download({u"big.bin", u"a.txt"});
  EXPECT_EQ(ReadWholeFile(local / "big.bin"), "the user's own");
  // No temporary file left, and the files after the cancelled one not begun.
  EXPECT_EQ(FilesBelow(local), (std::set<std::string>{"big.bin"}));
  EXPECT_TRUE(LineWith(u"下载已取消").starts_with(u"下载已取消：完成 0 个文件"));
}

TEST_F(TransferCommandTest, ProgressTellsFileNumberPercentSpeedAndTimeLeft) {
  // Each look at the clock is one second after the last.
  auto now = std::chrono::steady_clock::time_point();
  Window.SetClock([&now] { return now += std::chrono::seconds(1); });
  View.Activities.clear();
  Upload({LocalFile("three.bin", std::string(3 * 61440, 't'))});
  EXPECT_EQ(View.Activities.at(0), u"正在上传 three.bin（1/1） 33%  60.00 KB/s  剩余 00:02");
  EXPECT_EQ(View.Activities.at(1), u"正在上传 three.bin（1/1） 66%  60.00 KB/s  剩余 00:01");
  EXPECT_TRUE(
      std::regex_match(Utf8(LineWith(u"上传完成")),
                       std::regex("上传完成：1 个文件，180\\.00 KB，用时 00:0\\d，失败 0 个")));
  EXPECT_EQ(View.Activity, u"");
}

// A fault the device reports only once every write was accepted: at the
// flush or at the close of the uploaded file.
class LateUploadFailureTest : public TransferCommandTest,
                              public ::testing::WithParamInterface<const char*> {};

TEST_P(LateUploadFailureTest, KeepsTheDevicesFileAndLogsTheError) {
  const std::string entry = GetParam();
  Rack.SetFaults("phone", entry + "=18\n");
  Prompts.Answers = {true};
  Upload({LocalFile("a.txt", std::string(3 * 61440, 'n'))});
  Rack.SetFaults("phone", "");
  EXPECT_EQ(ReadWholeFile(Rack.Root("phone") / "a.txt"), "device");
  EXPECT_EQ(FilesBelow(Rack.Root("phone")), (std::set<std::string>{"a.txt", "b.txt", "c.txt"}));
  const std::string line = Utf8(LineWith(platform::Utf8ToUtf16(entry + " failed")));
  EXPECT_NE(line.find("a.txt  "), std::string::npos) << line;
  EXPECT_TRUE(line.ends_with(entry + " failed with error 0x00000012")) << line;
  EXPECT_TRUE(LineWith(u"上传完成").ends_with(u"失败 1 个")) << Utf8(LineWith(u"上传完成"));
}

INSTANTIATE_TEST_SUITE_P(Entries, LateUploadFailureTest,
                         ::testing::Values("AFCFlushData", "AFCFileRefClose"));

TEST_F(TransferCommandTest, DownloadLeavesTheDeviceAsItWas) {
  // Listed, then gone before the download: an error line, and no empty file
  // made on the device.
  std::filesystem::remove(Rack.Root("phone") / "b.txt");
  // A file the device won't open for writing still downloads.
  std::filesystem::permissions(Rack.Root("phone") / "c.txt", std::filesystem::perms::owner_read);
  Download({u"b.txt", u"c.txt"});
  EXPECT_TRUE(LineWith(u"/b.txt  AFCFileRefOpen failed with error 0x").size() > 0);
  EXPECT_FALSE(std::filesystem::exists(Rack.Root("phone") / "b.txt"));
  EXPECT_FALSE(std::filesystem::exists(local / "b.txt"));
  EXPECT_EQ(ReadWholeFile(local / "c.txt"), "device");
  EXPECT_TRUE(LineWith(u"下载完成：1 个文件").size() > 0) << Utf8(View.Log.back());
}

TEST_F(TransferCommandTest, AnUploadCutOffByAnUnplugLeavesNothingListedAndIsCleanedLater) {
  View.WhileProcessing = [this, unplugged = false]() mutable {
    if (!std::exchange(unplugged, true)) {
      Rack.Unplug("phone");
      WaitForLine(u"Phone One 已经断开连接!");
    }
  };
  Upload({LocalFile("big.bin", std::string(1 << 20, 'b'))});
  View.WhileProcessing = nullptr;
  ASSERT_TRUE(std::filesystem::exists(Rack.Root("phone") / ".afcdesk-1.part"))
      << "the unplug left the temporary file";
  // Another leftover of ours, and entries under like names that are not ours.
  Rack.WriteFile("phone", ".afcdesk-3.part", "left");
  std::filesystem::create_directories(Rack.Root("phone") / ".afcdesk-2.part");
  Rack.WriteFile("phone", ".afcdesk-01.part", "the user's");
  Rack.WriteFile("phone", ".afcdesk-9.part", "beyond the first free name");

  Rack.Plug("phone");
  ASSERT_TRUE(WaitFor([&] { return std::ranges::count(View.Log, u"Phone One 已经连接!") == 2; }));
  Click(DeviceNodeOf(u"Phone One"));
  EXPECT_EQ(View.Files,
            (std::vector<std::u16string>{u".afcdesk-01.part", u"a.txt", u"b.txt", u"c.txt"}));

  Upload({LocalFile("d.txt", "d")});
  EXPECT_EQ(FilesBelow(Rack.Root("phone")),
            (std::set<std::string>{".afcdesk-01.part", ".afcdesk-9.part", "a.txt", "b.txt", "c.txt",
                                   "d.txt"}));
  EXPECT_TRUE(std::filesystem::is_directory(Rack.Root("phone") / ".afcdesk-2.part"));
}

}  // namespace
