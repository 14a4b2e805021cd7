/*
 * Drives the window through cycles of plugging in, browsing, uploading, downloading and
 * unplugging, with choices drawn from a seeded generator. MakeSoakRack comes first and returns the
 * big file's bytes for the constructor; Connect must then succeed before RunCycle is called. An
 * armed cut unplugs a device from inside a running transfer, and Transfer decides afterwards
 * whether the outcome was to be expected. Wrong results are counted and the run goes on, but a
 * device that doesn't come or go in time throws.
 */
#include "tests/soak/SoakCycles.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/TextCodec.h"
#include "ui/core/FolderTree.h"

namespace {

constexpr std::chrono::seconds DeviceDeadline{30};
constexpr std::size_t BigFileSize = 1 << 20;  // 17 of the window's blocks
constexpr std::u16string_view NotesApp = u"备忘录 (com.example.notes)";
constexpr std::size_t UnexplainedShown = 20;

std::string RandomBytes(std::mt19937& Random, std::size_t Size) {
  std::string bytes(Size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(Random());
  return bytes;
}

std::u16string Utf16(const std::filesystem::path& Path) {
  return platform::Utf8ToUtf16(Path.string());
}

bool Holds(const std::vector<std::u16string>& Names, std::u16string_view Name) {
  return std::ranges::find(Names, Name) != Names.end();
}

// The failed count of the summary a transfer command ends with
// ("上传完成：1 个文件，…，失败 0 个"); none without a summary.
std::optional<int> FailuresInSummary(const std::vector<std::u16string>& Log, std::size_t From,
                                     const std::u16string& Verb) {
  // Searches from the newest line back to the command's first, so the latest summary wins and an
  // older command's is not taken for it.
  for (std::size_t i = Log.size(); i-- > From;) {
    const std::u16string& line = Log[i];
    if (!line.starts_with(Verb + u"完成：") && !line.starts_with(Verb + u"已取消")) continue;
    const std::size_t at = line.rfind(u"失败 ");
    if (at == std::u16string::npos) return std::nullopt;
    // The label is three UTF-16 units long, its space included, and stoi stops after the digits:
    // "失败 0 个" gives 0.
    return std::stoi(platform::Utf16ToUtf8(line.substr(at + 3)));
  }
  return std::nullopt;
}

std::vector<TSoakDevice> SoakDevices() {
  return {{"phone", u"Soak iPhone"}, {"pad", u"Soak iPad"}};
}

}  // namespace

std::string MakeSoakRack(TTestRack& Rack, unsigned Seed) {
  std::mt19937 random(Seed);
  // Drawn once and written to both devices, so a download from either can be compared with the
  // same bytes.
  std::string bigFile = RandomBytes(random, BigFileSize);
  for (const TSoakDevice& device : SoakDevices()) {
    const bool jailbroken = device.Folder == "phone";
    Rack.AddDevice(device.Folder, platform::Utf16ToUtf8(device.Name), jailbroken);
    // Fault knobs off: no look at a knob file on every call.
    Rack.SetFlags(device.Folder,
                  std::string("afc2=") + (jailbroken ? "1" : "0") + "\nfault_knobs=0\n");
    Rack.WriteFile(device.Folder, "Inbox/seed.txt", "seed");
    Rack.WriteFile(device.Folder, "Inbox/big.bin", bigFile);
    Rack.AddApp(device.Folder, "com.example.notes", "备忘录", true);
    WriteWholeFile(Rack.AppDocuments(device.Folder, "com.example.notes") / "todo.txt", "milk");
  }
  return bigFile;
}

TSoakCycles::TSoakCycles(TDevicePower& Power, const std::filesystem::path& LocalFolder,
                         std::string BigFile, unsigned Seed)
    : FPower(Power),
      FLocal(LocalFolder),
      FRandom(Seed),
      FBigFile(std::move(BigFile)),
      FDevices(SoakDevices()) {
  std::filesystem::create_directories(FLocal / "up");
  std::filesystem::create_directories(FLocal / "down");
}

TSoakCycles::~TSoakCycles() {
  // The callback may still hold an armed cut that uses this object; it has to go before the
  // disconnect below, which could otherwise set it off.
  FView.WhileProcessing = nullptr;
  FWindow.btnDisconnectClick();
}

void TSoakCycles::Connect() {
  FWindow.FormCreate();
  FWindow.btnConnectClick();
  WaitUntil(
      [this] { return std::ranges::all_of(FDevices, [this](auto& d) { return Connected(d); }); },
      "both devices to connect");
}

// The condition never holds, so notifications are handled for the whole span.
void TSoakCycles::Pump(std::chrono::milliseconds Span) {
  (void)FNotifications.RunUntil([] { return false; }, Span);
}

void TSoakCycles::WaitUntil(const std::function<bool()>& Done, const std::string& What) {
  if (!FNotifications.RunUntil(Done, DeviceDeadline))
    throw std::runtime_error("waited in vain for " + What);
}

// Finds the device by its display name, not its rack folder. Null means that the window doesn't
// show the device or that the path isn't in its tree.
const TFolderNode* TSoakCycles::NodeOf(const TSoakDevice& Device, std::u16string_view Path) const {
  for (const auto& node : FWindow.DeviceNodes())
    if (node->DeviceName() == Device.Name) return node->Find(Path);
  return nullptr;
}

// A root node that is missing and one that is disabled both count as not connected.
bool TSoakCycles::Connected(const TSoakDevice& Device) const {
  const TFolderNode* node = NodeOf(Device, u"/");
  return node != nullptr && node->Enabled();
}

void TSoakCycles::PlugAll() {
  for (TSoakDevice& device : FDevices) {
    // The last cycle may have left this one plugged in; the wait below covers both devices all the
    // same.
    if (device.Plugged) continue;
    FPower.Plug(device.Folder);
    device.Plugged = true;
  }
  WaitUntil(
      [this] { return std::ranges::all_of(FDevices, [this](auto& d) { return Connected(d); }); },
      "the devices to come back");
}

void TSoakCycles::Unplug(TSoakDevice& Device) {
  FPower.Unplug(Device.Folder);
  // Cleared before the wait, and RunCycle reads it to skip the work that needs this device. The
  // call can come from within a transfer, in which case the wait handles notifications inside that
  // transfer.
  Device.Plugged = false;
  WaitUntil([&] { return !Connected(Device); }, platform::Utf16ToUtf8(Device.Name) + " to leave");
}

void TSoakCycles::ArmCut(TSoakDevice& Device, int AtEvent, bool OfTheTransfer) {
  FCutFired = false;
  FCutOfTheTransfer = OfTheTransfer;
  FView.WhileProcessing = [this, &Device, countdown = AtEvent]() mutable {
    // With AtEvent 3 the first two calls lower the count to 2 and 1, and the third brings it to 0
    // and fires. Calls after that return at once, including those that arrive while Unplug is
    // still waiting, so a cut can't fire twice.
    if (countdown <= 0 || --countdown > 0) return;
    FCutFired = true;
    FCycleHadCut = true;
    Unplug(Device);
  };
}

void TSoakCycles::Unexplained(int Cycle, const std::string& What) {
  ++FCounts.Unexplained;
  // The count goes on rising after the list of messages is full.
  if (FCounts.FirstUnexplained.size() < UnexplainedShown)
    FCounts.FirstUnexplained.push_back("cycle " + std::to_string(Cycle) + ": " + What);
}

bool TSoakCycles::Click(const TFolderNode* Node, const std::u16string& Path, int Cycle) {
  if (Node == nullptr) {
    Unexplained(Cycle, platform::Utf16ToUtf8(Path) + " is not in the tree");
    return false;
  }
  FView.Highlighted = Node;
  FWindow.tvDirTreeClick(Node);
  return true;
}

bool TSoakCycles::Lists(TSoakDevice& Device, const std::u16string& Path,
                        const std::u16string& Expected, int Cycle) {
  if (!Click(NodeOf(Device, Path), Path, Cycle)) return false;
  // Looks at the files as soon as the click returns, so the listing must be complete by then.
  if (Holds(FView.Files, Expected)) return true;
  Unexplained(Cycle,
              platform::Utf16ToUtf8(Path) + " listed without " + platform::Utf16ToUtf8(Expected));
  return false;
}

bool TSoakCycles::Transfer(const std::u16string& Verb, const std::function<void()>& Command,
                           int Cycle) {
  // Marks where this command's lines begin, since the log may already hold the summary of an
  // upload from the same cycle.
  const std::size_t from = FView.Log.size();
  Command();
  // A cut that didn't get its turn must not strike during the next command.
  FView.WhileProcessing = nullptr;
  ++FCounts.Transfers;
  const std::optional<int> failures = FailuresInSummary(FView.Log, from, Verb);
  // A missing summary is not equal to 0 and so counts as a failure.
  const bool whole = failures == 0;
  const bool cut = std::exchange(FCutFired, false);
  // A planned cut may come too late to spoil the transfer, so both outcomes are accepted and the
  // failed ones are counted apart. A cut of the other device is no excuse: this transfer must
  // still be whole. The same goes for a cut that was armed but never fired.
  if (cut && FCutOfTheTransfer) {
    ++FCounts.PlannedCuts;
    if (!whole) ++FCounts.CutsFailed;
  } else {
    if (cut) ++FCounts.OtherUnplugged;
    if (!whole)
      Unexplained(Cycle, platform::Utf16ToUtf8(Verb) + " failed: " +
                             platform::Utf16ToUtf8(FView.Log.empty() ? u"" : FView.Log.back()));
  }
  return whole;
}

bool TSoakCycles::Upload(const std::string& Bytes, int Cycle) {
  const std::filesystem::path file = FLocal / "up" / "soak.bin";
  WriteWholeFile(file, Bytes);
  FPrompts.FilesToOpen = {Utf16(file)};
  return Transfer(
      u"上传", [this] { FWindow.btnUpLoadClick(); }, Cycle);
}

void TSoakCycles::Download(const std::u16string& Name, const std::string& Expected, int Cycle) {
  const std::filesystem::path file = FLocal / "down" / std::filesystem::path(Name);
  // A copy left by an earlier cycle would look like a partial file if this download failed.
  std::filesystem::remove(file);
  FView.Selected = {Name};
  FPrompts.FolderToPick = Utf16(FLocal / "down");
  const bool whole = Transfer(
      u"下载", [this] { FWindow.btnDownLoadClick(); }, Cycle);
  // A whole transfer must match byte for byte, and a failed one must leave nothing behind, even
  // after a planned cut.
  if (whole && ReadWholeFile(file) != Expected)
    Unexplained(Cycle, platform::Utf16ToUtf8(Name) + " came down different");
  if (!whole && std::filesystem::exists(file))
    Unexplained(Cycle, platform::Utf16ToUtf8(Name) + " failed and left a local file");
}

TSoakCycles::TPlan TSoakCycles::NextPlan(bool UnplugBoth) {
  TPlan plan;
  plan.Worker = FRandom() % FDevices.size();
  // Gives 1 to 8, the call of the processing callback at which an armed cut fires. It is drawn
  // even when no cut follows, so the number of draws here is the same for each plan.
  plan.CutAtEvent = 1 + static_cast<int>(FRandom() % 8);
  // Three of the six values cut nothing during the work; each kind of cut has one value.
  switch (FRandom() % 6) {
    case 3:
      plan.Cut = TCut::DuringUpload;
      break;
    case 4:
      plan.Cut = TCut::DuringDownload;
      break;
    case 5:
      plan.Cut = TCut::OtherDuringDownload;
      break;
    default:
      plan.Cut = TCut::AfterWork;
  }
  const unsigned leaving = 1 + FRandom() % 3;  // 1 the worker, 2 the other, 3 both
  // The two low bits stand for the two devices, and the value is never 0, so at least one is
  // chosen to leave in each cycle.
  plan.UnplugWorker = UnplugBoth || (leaving & 1) != 0;
  plan.UnplugOther = UnplugBoth || (leaving & 2) != 0;
  return plan;
}

void TSoakCycles::RunCycle(int Cycle, bool UnplugBoth) {
  FView.Log.clear();
  FView.Activities.clear();
  FPrompts.Errors.clear();
  FCycleHadCut = false;
  PlugAll();
  const TPlan plan = NextPlan(UnplugBoth);
  TSoakDevice& worker = FDevices[plan.Worker];
  // Works because there are exactly two devices: 1 - 0 is 1 and 1 - 1 is 0.
  TSoakDevice& other = FDevices[1 - plan.Worker];

  // The second listing leaves /Inbox highlighted for the transfers that follow. If either step
  // fails, the work is skipped, but the unplugging at the end still takes place.
  const bool listed =
      Click(NodeOf(worker, u"/"), u"/", Cycle) && Lists(worker, u"/Inbox", u"seed.txt", Cycle);
  if (listed) {
    const bool cutUpload = plan.Cut == TCut::DuringUpload;
    if (cutUpload) ArmCut(worker, plan.CutAtEvent, true);
    // An upload to be cut sends the 1 MiB file, which gives the cut time to land; the others send
    // 1 to 65536 random bytes.
    const std::string bytes =
        cutUpload ? FBigFile : RandomBytes(FRandom, 1 + FRandom() % (64 << 10));
    const bool uploaded = Upload(bytes, Cycle);
    // After a cut upload the worker is gone and no download is tried. The big file has been on the
    // device from the start, so these two branches don't ask whether the upload worked; the last
    // one fetches the uploaded file back and has to.
    if (worker.Plugged && plan.Cut == TCut::DuringDownload) {
      ArmCut(worker, plan.CutAtEvent, true);
      Download(u"big.bin", FBigFile, Cycle);
    } else if (worker.Plugged && plan.Cut == TCut::OtherDuringDownload) {
      ArmCut(other, plan.CutAtEvent, false);
      Download(u"big.bin", FBigFile, Cycle);
    } else if (worker.Plugged && uploaded) {
      Download(u"soak.bin", bytes, Cycle);
    }
    const std::u16string apps = u"/" + std::u16string(AppsNodeName);
    if (worker.Plugged && Click(NodeOf(worker, apps), apps, Cycle))
      (void)Lists(worker, apps + u"/" + std::u16string(NotesApp), u"todo.txt", Cycle);
  }
  FView.WhileProcessing = nullptr;
  // Once a cut has fired in this cycle, error messages are expected and none is counted.
  for (const std::u16string& error : FPrompts.Errors)
    if (!FCycleHadCut) Unexplained(Cycle, "error shown: " + platform::Utf16ToUtf8(error));
  // A device that a cut has already taken is skipped here. One that isn't chosen to leave stays
  // plugged in for the next cycle.
  if (plan.UnplugWorker && worker.Plugged) Unplug(worker);
  if (plan.UnplugOther && other.Plugged) Unplug(other);
}
