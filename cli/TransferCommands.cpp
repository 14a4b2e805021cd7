// get and put: files and whole folders between a device and local folders,
// through the engine's transfer run; with --all on every attached device.
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>
#include <variant>
#include <vector>

#include "cli/AttachedDevices.h"
#include "cli/Commands.h"
#include "cli/ConsoleFace.h"
#include "cli/Interrupt.h"
#include "cli/Output.h"
#include "cli/Terminal.h"
#include "cli/WorkPlace.h"
#include "device/AMobileDevice.h"
#include "engine/devices/DeviceNames.h"
#include "engine/texts/Messages.h"
#include "engine/transfer/LocalNames.h"
#include "engine/transfer/TransferRun.h"
#include "engine/transfer/Transfers.h"

namespace {

TOverwritePolicy OverwritePolicy(const TCliOptions& Options) {
  if (Options.Force) return TOverwritePolicy::Replace;
  return IsTerminal(stdin) && IsTerminal(stderr) ? TOverwritePolicy::Ask : TOverwritePolicy::Skip;
}

// One device's part of a command: the work place, the face its lines go
// through and the run, with the status the part ends with.
class TDeviceTransfer {
 public:
  TDeviceTransfer(TCommandContext& Context, const TWorkPlace& Place, std::u16string Prefix)
      : FContext(Context),
        FPlace(Place),
        FFace(Context.Err, Context.In, OverwritePolicy(Context.Options), IsTerminal(stderr),
              Context.Devices, Context.Interrupt, std::move(Prefix)) {}

  TConsoleFace& Face() { return FFace; }

  // Runs `Work` on a run of `FileCount` files, tells its summary and answers
  // the part's exit status.
  int Run(std::u16string Verb, std::size_t FileCount,
          const std::function<void(TTransferRun&)>& Work) {
    // A departure is known once its notification has run: run those waiting first.
    TTransferRun run(FFace, std::move(Verb), FileCount, std::chrono::steady_clock::now,
                     [this](const TAMoblieDevice&) {
                       FContext.Devices.RunEvents();
                       return FPlace.Reachable();
                     });
    FFace.SetRun(&run);
    try {
      if (FFace.GoesOn()) Work(run);
    } catch (const std::exception& error) {
      // A local file that can't be read or made ends the command, told as it is.
      FFace.TransferLine(Utf16(error.what()));
    }
    FFace.SetRun(nullptr);
    FFace.Line(run.Summary());
    if (FContext.Interrupt.Interrupted()) return ExitInterrupted;
    // Every line the run told is a file that failed, was refused or skipped.
    const bool whole = run.FilesFailed() == 0 && FFace.Problems() == 0 && FPlace.Reachable();
    return whole ? ExitDone : ExitSomeFailed;
  }

 private:
  TCommandContext& FContext;
  const TWorkPlace& FPlace;
  TConsoleFace FFace;
};

// The worse of two parts' statuses: an interrupt over a failure over success.
int Worse(int a, int b) {
  if (a == ExitInterrupted || b == ExitInterrupted) return ExitInterrupted;
  return std::max(a, b);
}

// Runs `Part` on the device the locations name, or with --all on each attached device in turn.
int OnDevices(TCommandContext& Context, const std::vector<TDeviceLocation>& Locations,
              const std::function<int(const TWorkPlace&, std::u16string)>& Part) {
  if (!Context.Options.All) {
    auto opened = TWorkPlace::Open(Context, Locations);
    if (const int* status = std::get_if<int>(&opened)) return *status;
    return Part(std::get<TWorkPlace>(opened), {});
  }
  for (const TDeviceLocation& location : Locations)
    if (!location.Device.empty()) {
      WriteLine(Context.Err, texts::AllNamesNoDevice);
      return ExitUsage;
    }
  Context.Devices.AwaitArrivals();
  Context.Devices.ConnectAll(true);
  // A copy: a device leaving during one part leaves the list.
  const std::vector<TAMoblieDevice*> devices = Context.Devices.Present();
  int result = ExitDone;
  bool any = false;
  for (TAMoblieDevice* const device : devices) {
    if (!device->Connected() || Context.Interrupt.Interrupted()) continue;
    any = true;
    auto opened = TWorkPlace::OpenOn(Context, *device);
    const std::u16string prefix = DeviceLabel(*device) + u": ";
    const int status = std::holds_alternative<int>(opened)
                           ? std::get<int>(opened)
                           : Part(std::get<TWorkPlace>(opened), prefix);
    result = Worse(result, status);
  }
  if (!any) {
    WriteLine(Context.Err, texts::NoConnectedDevice);
    return ExitDeviceChoice;
  }
  return result;
}

bool IsLocalFolder(const std::u16string& Path) {
  std::error_code error;
  return std::filesystem::is_directory(ToFileSystemPath(Path), error);
}

// What a get asks of one device: single files, and whole folders as plans.
int GetFrom(TCommandContext& Context, const TWorkPlace& Place,
            const std::vector<TDeviceLocation>& Sources, std::u16string LocalFolder,
            std::u16string Prefix) {
  TAMoblieDevice& files = Place.Files();
  // Several devices' files go each into a folder of its own, named by its UDID.
  if (Context.Options.All) {
    LocalFolder = JoinPathText(LocalFolder, Utf16(DeviceIdentity(Place.Device())));
    std::error_code error;
    std::filesystem::create_directory(ToFileSystemPath(LocalFolder), error);
  }
  TDeviceTransfer transfer(Context, Place, std::move(Prefix));
  struct TSingle {
    std::u16string Folder;
    std::u16string Name;
  };
  std::vector<TSingle> singles;
  std::vector<TFolderDownloadPlan> plans;
  std::vector<std::u16string> missing;
  std::size_t fileCount = 0;
  for (const TDeviceLocation& source : Sources) {
    if (!transfer.Face().GoesOn()) break;
    const std::string path = Place.PathOf(source.Path);
    if (files.IsDirectory(path)) {
      // The whole device goes into a folder named after it, an app's
      // Documents into one named after the app.
      const std::u16string top = source.Path != "/"    ? Utf16(LastName(path))
                                 : Context.Options.App ? Utf16(*Context.Options.App)
                                                       : DeviceLabel(Place.Device());
      plans.push_back(PlanFolderDownload(files, Utf16(path), top, LocalFolder, transfer.Face(),
                                         [&] { return transfer.Face().GoesOn(); }));
      fileCount += plans.back().Files.size();
    } else if (files.GetFileType(path) == dftUnknown) {
      missing.push_back(Utf16(path));
    } else {
      singles.push_back({Utf16(ParentPath(path)), Utf16(LastName(path))});
      ++fileCount;
    }
  }
  return transfer.Run(u"下载", fileCount + missing.size(), [&](TTransferRun& Run) {
    for (const std::u16string& path : missing) Run.FileFailed(path, texts::NoSuchEntryReason);
    for (const TSingle& single : singles) {
      if (!Run.GoesOn(files)) return;
      Run.Download(files, single.Folder, LocalFolder, single.Name);
    }
    for (const TFolderDownloadPlan& plan : plans) {
      if (!Run.GoesOn(files)) return;
      RunFolderDownload(Run, files, plan);
    }
  });
}

}  // namespace

int RunGet(TCommandContext& Context) {
  std::vector<std::string> operands = Context.Options.Operands;
  const std::u16string localFolder = Utf16(operands.back());
  operands.pop_back();
  const auto sources = DeviceLocations(Context, operands, true);
  if (!sources) return ExitUsage;
  if (!IsLocalFolder(localFolder)) {
    WriteLine(Context.Err, texts::LocalFolderMissing(localFolder));
    return ExitSomeFailed;
  }
  return OnDevices(Context, *sources, [&](const TWorkPlace& Place, std::u16string Prefix) {
    return GetFrom(Context, Place, *sources, localFolder, std::move(Prefix));
  });
}

int RunPut(TCommandContext& Context) {
  std::vector<std::string> operands = Context.Options.Operands;
  const auto target = DeviceLocations(Context, {operands.back()}, false);
  if (!target) return ExitUsage;
  operands.pop_back();
  std::vector<std::u16string> locals;
  for (const std::string& operand : operands) locals.push_back(Utf16(operand));
  return OnDevices(Context, *target, [&](const TWorkPlace& Place, std::u16string Prefix) {
    const std::string folder = Place.PathOf(target->front().Path);
    if (!Place.Files().IsDirectory(folder)) {
      WriteLine(Context.Err, Prefix + texts::NotAFolder(Utf16(folder)));
      return static_cast<int>(ExitSomeFailed);
    }
    const TUploadPlan plan = PlanUpload(locals, Utf16(folder));
    TDeviceTransfer transfer(Context, Place, std::move(Prefix));
    return transfer.Run(u"上传", plan.Files.size(), [&](TTransferRun& Run) {
      RunUpload(Run, Place.Files(), plan, transfer.Face());
    });
  });
}
