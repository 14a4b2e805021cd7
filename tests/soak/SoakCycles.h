// The soak's plug and unplug cycles through the window core, as a user would
// drive it: two devices plugged, a folder listed, a small upload downloaded
// again and compared, an app's documents opened and listed, then one or both
// devices unplugged, sometimes in the middle of a transfer.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/devices/QueuedNotifications.h"
#include "tests/soak/DevicePower.h"
#include "tests/ui/TestRack.h"
#include "tests/ui/core/RecordingView.h"
#include "ui/core/Prompts.h"
#include "ui/core/Unit1.h"

// Says yes to every question and gives the files and folder the cycle chose;
// an error shown is kept for the cycle to judge.
class TSoakPrompts final : public TPrompts {
 public:
  std::vector<std::u16string> FilesToOpen;
  std::u16string FolderToPick;
  std::vector<std::u16string> Errors;

  bool AskYesNo(std::u16string_view, std::u16string_view) override { return true; }
  TAnswer AskYesNoToAll(std::u16string_view, std::u16string_view) override {
    return TAnswer::YesToAll;
  }
  void Inform(std::u16string_view, std::u16string_view) override {}
  void ReportError(std::u16string_view Text) override { Errors.emplace_back(Text); }
  std::optional<std::u16string> AskText(std::u16string_view, std::u16string_view,
                                        std::u16string_view) override {
    return std::nullopt;
  }
  std::optional<std::vector<std::u16string>> OpenFiles() override { return FilesToOpen; }
  std::optional<std::u16string> PickFolder(std::u16string_view) override { return FolderToPick; }
};

struct TSoakDevice {
  std::string Folder;  // in the rack
  std::u16string Name;
  bool Plugged = true;
};

struct TSoakCounts {
  int Transfers = 0;
  int PlannedCuts = 0;     // transfers whose device was unplugged on purpose during them
  int CutsFailed = 0;      // of those, the ones that failed (the rest had moved every byte)
  int OtherUnplugged = 0;  // transfers during which the other device was unplugged
  int Unexplained = 0;     // failures no planned unplug explains
  std::vector<std::string> FirstUnexplained;
};

// Makes the soak's two devices in `Rack`, plugged, with the files the cycles
// use; the bytes of the large file on both.
[[nodiscard]] std::string MakeSoakRack(TTestRack& Rack, unsigned Seed);

class TSoakCycles {
 public:
  // `BigFile`: what MakeSoakRack answered; local files go below `LocalFolder`.
  TSoakCycles(TDevicePower& Power, const std::filesystem::path& LocalFolder, std::string BigFile,
              unsigned Seed);
  ~TSoakCycles();
  TSoakCycles(const TSoakCycles&) = delete;
  TSoakCycles& operator=(const TSoakCycles&) = delete;

  // Presses the connect button and waits for both devices; throws when they don't come.
  void Connect();
  // One cycle; `UnplugBoth` ends it with both devices gone whatever the plan says.
  void RunCycle(int Cycle, bool UnplugBoth);
  // Plugs what is unplugged and waits for the window to connect it; throws at the deadline.
  void PlugAll();
  // Lets queued notifications run for a while.
  void Pump(std::chrono::milliseconds Span);
  const TSoakCounts& Counts() const { return FCounts; }

 private:
  enum class TCut { AfterWork, DuringUpload, DuringDownload, OtherDuringDownload };
  struct TPlan {
    std::size_t Worker = 0;
    TCut Cut = TCut::AfterWork;
    bool UnplugWorker = false;
    bool UnplugOther = false;
    int CutAtEvent = 1;  // the how-manieth time the core lets events run
  };

  TPlan NextPlan(bool UnplugBoth);
  const TFolderNode* NodeOf(const TSoakDevice& Device, std::u16string_view Path) const;
  bool Connected(const TSoakDevice& Device) const;
  void WaitUntil(const std::function<bool()>& Done, const std::string& What);
  void Unplug(TSoakDevice& Device);
  // Unplugs `Device` the `AtEvent`th time the core lets events run; whether
  // that explains a failed transfer is `OfTheTransfer`.
  void ArmCut(TSoakDevice& Device, int AtEvent, bool OfTheTransfer);
  [[nodiscard]] bool Click(const TFolderNode* Node, const std::u16string& Path, int Cycle);
  [[nodiscard]] bool Lists(TSoakDevice& Device, const std::u16string& Path,
                           const std::u16string& Expected, int Cycle);
  // A transfer command and its summary; true when it moved every file.
  [[nodiscard]] bool Transfer(const std::u16string& Verb, const std::function<void()>& Command,
                              int Cycle);
  [[nodiscard]] bool Upload(const std::string& Bytes, int Cycle);
  void Download(const std::u16string& Name, const std::string& Expected, int Cycle);
  void Unexplained(int Cycle, const std::string& What);

  TDevicePower& FPower;
  const std::filesystem::path FLocal;
  std::mt19937 FRandom;
  std::string FBigFile;
  std::vector<TSoakDevice> FDevices;
  TSoakCounts FCounts;
  // Set by the armed cut once it has unplugged its device.
  bool FCutFired = false;
  bool FCutOfTheTransfer = false;
  bool FCycleHadCut = false;
  QueuedNotifications FNotifications;
  TRecordingView FView{FNotifications};
  TSoakPrompts FPrompts;
  TfrmMain FWindow{FView, FPrompts};
};
