// The window core's own listing, download and upload sequences (temporary
// names and renames included) on a device library, timed, with a view that
// notes every moment the core lets window events run: prints the whole
// time, the longest stretch between two such moments and the growth of the
// peak resident size. Connecting and the clicks down to the folder are not
// counted.
//
//   window_bench COMMONPROGRAMFILES DEVICE list FOLDER
//   window_bench COMMONPROGRAMFILES DEVICE download DEVICEFILE LOCALFOLDER
//   window_bench COMMONPROGRAMFILES DEVICE upload LOCALFILE DEVICEFOLDER
//   window_bench COMMONPROGRAMFILES DEVICE download-folder DEVICEFOLDER LOCALFOLDER
//   window_bench COMMONPROGRAMFILES DEVICE upload-folder LOCALFOLDER DEVICEFOLDER
//
// DEVICE is the device's name. Prints "longest_ms=… seconds=…
// rss_growth_kib=… count=… started=…" (count: listed files, or bytes;
// started: when the command began, in seconds since the epoch, so that runs
// in parallel can be put on one time line); fails when the command logged a
// failed file.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench/PeakMemory.h"
#include "engine/devices/QueuedNotifications.h"
#include "platform/TextCodec.h"
#include "ui/core/FolderTree.h"
#include "ui/core/MainView.h"
#include "ui/core/Unit1.h"

namespace {

using TClock = std::chrono::steady_clock;

// A view that shows nothing and times the gaps between event runs.
class TStopwatchView final : public TMainView {
 public:
  explicit TStopwatchView(QueuedNotifications& notifications) : FNotifications(notifications) {}
  void Start() {
    FLast = TClock::now();
    FLongest = {};
  }
  TClock::duration Stop() {
    Mark();
    return FLongest;
  }
  std::size_t Files = 0;
  std::vector<std::u16string> Selected;
  std::u16string Log;

  void ClearLog() override {}
  void AppendLog(std::u16string_view Lines) override {
    Log += Lines;
    Log += u'\n';
  }
  void ShowCurrentFolder(std::u16string_view) override {}
  void NodeAdded(const TFolderNode&, std::size_t) override {}
  void NodeRemoving(const TFolderNode&) override {}
  void NodeChanged(const TFolderNode&) override {}
  void ExpandNode(const TFolderNode&, bool) override {}
  void HighlightNode(const TFolderNode*) override {}
  void ShowFiles(const std::vector<TListedFile>& Listed) override { Files = Listed.size(); }
  void ShowSortOrder(TFileColumn, bool) override {}
  std::vector<std::u16string> SelectedFileNames() const override { return Selected; }
  void ShowProgress(int, int) override {}
  void ShowActivity(std::u16string_view) override {}
  void SetBusy(bool) override {}
  void ShowCancel(bool) override {}
  void ProcessEvents() override {
    Mark();
    FNotifications.RunQueued();
  }
  void CloseWindow() override {}

 private:
  void Mark() {
    const TClock::time_point now = TClock::now();
    FLongest = std::max(FLongest, now - FLast);
    FLast = now;
  }

  QueuedNotifications& FNotifications;
  TClock::time_point FLast;
  TClock::duration FLongest{};
};

class TNoPrompts final : public TPrompts {
 public:
  std::u16string Folder;
  std::vector<std::u16string> Files;
  bool AskYesNo(std::u16string_view, std::u16string_view) override { return true; }
  TAnswer AskYesNoToAll(std::u16string_view, std::u16string_view) override {
    return TAnswer::YesToAll;
  }
  void Inform(std::u16string_view, std::u16string_view) override {}
  void ReportError(std::u16string_view Text) override {
    throw std::runtime_error(platform::Utf16ToUtf8(Text));
  }
  std::optional<std::u16string> AskText(std::u16string_view, std::u16string_view,
                                        std::u16string_view) override {
    return std::nullopt;
  }
  std::optional<std::vector<std::u16string>> OpenFiles() override { return Files; }
  std::optional<std::u16string> PickFolder(std::u16string_view) override { return Folder; }
};

// The bytes of the regular files in `folder` and below it.
std::uintmax_t BytesBelow(const std::filesystem::path& folder) {
  std::uintmax_t bytes = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) bytes += entry.file_size();
  return bytes;
}

double Milliseconds(TClock::duration span) {
  return std::chrono::duration<double, std::milli>(span).count();
}

int Run(int argc, char** argv) {
  if (argc < 5) throw std::runtime_error("usage: see the comment at the top of the source");
  const std::string mode = argv[3];
  if (::setenv("CommonProgramFiles", argv[1], 1) != 0)
    throw std::runtime_error("cannot set CommonProgramFiles");
  const std::u16string deviceName = platform::Utf8ToUtf16(argv[2]);

  QueuedNotifications notifications;
  TStopwatchView view(notifications);
  TNoPrompts prompts;
  TfrmMain window(view, prompts);
  window.btnConnectClick();
  const TFolderNode* deviceNode = nullptr;
  const auto deviceArrived = [&] {
    for (const auto& node : window.DeviceNodes())
      if (node->DeviceName() == deviceName && node->Enabled()) deviceNode = node.get();
    return deviceNode != nullptr;
  };
  if (!notifications.RunUntil(deviceArrived, std::chrono::seconds(30)))
    throw std::runtime_error("the device never came");

  const bool transfer = mode == "download" || mode == "upload" || mode == "download-folder" ||
                        mode == "upload-folder";
  if (mode != "list" && (!transfer || argc < 6)) throw std::runtime_error("unknown mode " + mode);
  const bool uploading = mode == "upload" || mode == "upload-folder";
  const std::u16string path = platform::Utf8ToUtf16(uploading ? argv[5] : argv[4]);
  const std::size_t slash = path.rfind(u'/');
  const std::u16string folderPath =
      mode == "download" ? (slash == 0 ? u"/" : path.substr(0, slash)) : path;
  const TFolderNode* const folder =
      deviceNode->Find(folderPath, [&](const TFolderNode& node) { window.tvDirTreeClick(&node); });
  if (folder == nullptr) throw std::runtime_error("no such folder in the tree");
  // A transfer starts in the folder of its device file, as the user's would.
  if (mode != "list") window.tvDirTreeClick(folder);
  if (mode == "download") view.Selected = {path.substr(slash + 1)};
  if (mode == "download" || mode == "download-folder")
    prompts.Folder = platform::Utf8ToUtf16(argv[5]);
  if (mode == "upload") prompts.Files = {platform::Utf8ToUtf16(argv[4])};
  if (mode == "upload-folder") prompts.Folder = platform::Utf8ToUtf16(argv[4]);
  view.Log.clear();
  const TPeakMemoryGrowth memory;
  const double started =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  const TClock::time_point start = TClock::now();
  view.Start();
  std::uintmax_t count = 0;
  if (mode == "list") {
    window.tvDirTreeClick(folder);
    count = view.Files;
  } else if (mode == "download") {
    window.btnDownLoadClick();
    const std::string file(argv[4]);
    count = std::filesystem::file_size(std::filesystem::path(argv[5]) /
                                       file.substr(file.rfind('/') + 1));
  } else if (mode == "upload") {
    window.btnUpLoadClick();
    count = std::filesystem::file_size(argv[4]);
  } else if (mode == "download-folder") {
    window.DownloadFolder(folder);
    count = BytesBelow(std::filesystem::path(argv[5]) / std::filesystem::path(argv[4]).filename());
  } else {
    window.btnUpLoadFolderClick();
    count = BytesBelow(argv[4]);
  }
  const TClock::duration longest = view.Stop();
  const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
  const std::int64_t growth = memory.GrowthKiB();
  window.btnDisconnectClick();
  // The summary line of a transfer ends with its count of failed files.
  if (mode != "list" && view.Log.find(u"失败 0 个") == std::u16string::npos)
    throw std::runtime_error("the command failed: " + platform::Utf16ToUtf8(view.Log));
  std::printf("longest_ms=%.3f seconds=%.6f rss_growth_kib=%lld count=%ju started=%.6f\n",
              Milliseconds(longest), seconds, static_cast<long long>(growth), count, started);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "window_bench: %s\n", error.what());
    return 1;
  }
}
