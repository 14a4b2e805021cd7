/*
 * Copies files between the computer and a device one at a time, and plans the copying of whole
 * folders. PlanFolderDownload and PlanUpload turn a tree into lists of folders and files;
 * RunFolderDownload and RunUpload then make the folders and hand the files to a TTransferRun,
 * asking GoesOn before each. Upload and Download copy inside Guarded, which keeps one file's error
 * from ending the command. The streams call ChunkMoved, which moves the bar and breaks off the
 * copy on a cancel. Counts, the cancel request and an overwrite answer for all files are kept in
 * the run.
 */
#include "engine/transfer/TransferRun.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "device/AMobileDevice.h"
#include "device/AMobileDeviceFile.h"
#include "engine/AtExit.h"
#include "engine/devices/DeviceNames.h"
#include "engine/texts/Messages.h"
#include "engine/transfer/Leftovers.h"
#include "engine/transfer/LocalNames.h"
#include "engine/transfer/Transfers.h"
#include "platform/FileStream.h"
#include "platform/TextCodec.h"

namespace {

// Raised after a chunk when the user cancelled: the transfer's temporary file
// goes with it, so nothing partial is left on either side.
class TTransferCancelled : public std::runtime_error {
 public:
  TTransferCancelled() : std::runtime_error("已取消") {}
};

std::u16string TextOf(const std::filesystem::path& path) {
  return platform::Utf8ToUtf16(path.string());
}

// The plans hold the device's root as an empty text; this turns it back into "/".
std::string DevicePathOf(const std::u16string& folder) {
  return ToDevicePath(folder.empty() ? u"/" : folder);
}

}  // namespace

TTransferRun::TTransferRun(TTransferFace& Face, std::u16string Verb, std::size_t FileCount,
                           TSteadyClock Clock, TReachable Reachable)
    : FFace(Face),
      FMeter(std::move(Verb), FileCount, std::move(Clock)),
      FReachable(std::move(Reachable)) {}

bool TTransferRun::GoesOn(const TAMoblieDevice& Device) {
  // A cancel gets no line here because Summary tells it; a departed device gets its line, once as
  // long as the caller stops at the first false.
  if (FCancelRequested) return false;
  if (FReachable(Device)) return true;
  FFace.TransferLine(texts::StoppedByDeparture(DeviceLabel(Device)));
  return false;
}

// What touches the device runs inside Guarded, so its errors count against this file; opening the
// local file stays outside.
void TTransferRun::Upload(TAMoblieDevice& Device, const std::u16string& Folder,
                          const std::u16string& LocalFile) {
  const std::u16string name(FileNamePart(LocalFile));
  const std::u16string pathText = JoinPathText(Folder, name);
  const std::string devicePath = ToDevicePath(pathText);
  // A local file that can't be read ends the command, as the window always did.
  platform::TFileStream local(LocalFile, platform::TFileOpen::OpenRead);
  const std::int64_t size = local.GetSize();
  StartFileProgress(size);
  FMeter.StartFile(name, size);
  // Empties the bar however the file ends: copied, declined, or left by an exception.
  const TAtExit endProgress([this] { EndFileProgress(); });
  Guarded(pathText, [&] {
    if (Device.Exists(devicePath) && !AskOverwrite(name)) return false;
    // The insert succeeds only the first time a folder is seen, so each folder is swept once in a
    // run. The sweep has to come before this upload creates its own temporary file, which it would
    // otherwise take for a leftover.
    if (FSweptFolders.insert(Folder).second) RemoveUploadLeftovers(Device, devicePath);
    TDeviceFileReplacement upload(Device, devicePath);
    upload.Stream().SetOnProgressStep(
        [this, &Device](platform::TStream*, std::uint32_t Step) { ChunkMoved(Device, Step); });
    platform::CopyStream(upload.Stream(), local, size);
    // Reached only after the whole copy, since a cancel thrown in ChunkMoved leaves CopyStream as
    // an exception and skips it.
    upload.Commit();
    return true;
  });
}

void TTransferRun::Download(TAMoblieDevice& Device, const std::u16string& Folder,
                            const std::u16string& LocalFolder, const std::u16string& Name) {
  const std::u16string pathText = JoinPathText(Folder, Name);
  // The name comes from the device: it must not lead the file out of the folder.
  if (!IsPlainFileName(Name)) return FileFailed(pathText, texts::NotAPlainFileName);
  const std::u16string localPath = JoinPathText(LocalFolder, Name);
  if (LocalFileExists(localPath) && !AskOverwrite(Name)) return;
  const std::string devicePath = ToDevicePath(pathText);
  // A negative size counts as 0, which gives the bar a range of 1 and the text 0%.
  const std::int64_t size = std::max<std::int64_t>(Device.GetFileSize64(devicePath), 0);
  FMeter.StartFile(Name, size);
  // A local file that can't be made ends the command: the next would fail alike.
  TLocalFileReplacement download(localPath);
  const TAtExit endProgress([this] { EndFileProgress(); });
  Guarded(pathText, [&] {
    // Checked inside Guarded, so that an error raised here is this file's failure and not the end
    // of the command.
    RequireConnected(Device, FReachable(Device));
    {
      // The inner block ends the remote stream before Commit runs.
      TAMobileDeviceFileStream remote(Device, devicePath, AFC_FOPEN_RDONLY);
      remote.SetOnProgressStep(
          [this, &Device](platform::TStream*, std::uint32_t Step) { ChunkMoved(Device, Step); });
      StartFileProgress(size);
      remote.Seek(0, platform::TSeekOrigin::soBeginning);
      platform::CopyStream(download.Stream(), remote, size);
    }
    download.Commit();
    return true;
  });
}

// One file's transfer, counted: done, declined (false), cancelled, or failed
// with its error line; the command goes on with the next file either way.
void TTransferRun::Guarded(const std::u16string& PathText, const std::function<bool()>& Transfer) {
  // The cancel class derives from std::runtime_error, so its handler must stay first; below the
  // general one, a cancel would be counted and reported as a failed file.
  try {
    if (Transfer()) {
      FMeter.FileDone();
      ++FDone;
    }
  } catch (const TTransferCancelled&) {
  } catch (const std::exception& error) {
    FileFailed(PathText, platform::Utf8ToUtf16(error.what()));
  }
}

void TTransferRun::FileFailed(const std::u16string& PathText, std::u16string_view Message) {
  FMeter.FileFailed();
  ++FFailed;
  FFace.TransferLine(PathText + u"  " + std::u16string(Message));
}

std::u16string TTransferRun::Summary() {
  // Goes by the request and not by a thrown cancel, so a command stopped between two files is
  // summed up as cancelled too.
  if (FCancelRequested) FMeter.Cancelled();
  return FMeter.Summary();
}

bool TTransferRun::AskOverwrite(std::u16string_view Name) {
  // Empty until an answer for all files is given; from then on that answer holds for the rest of
  // the run and nothing more is asked.
  if (FOverwriteAll) return *FOverwriteAll;
  // The question users know, and which file it is about.
  const std::u16string question =
      std::u16string(texts::OverwriteQuestion) + u"\n" + std::u16string(Name);
  // The second argument is true from two files up, the only case where an answer for all has a
  // use.
  switch (FFace.AskOverwrite(question, FMeter.FileCount() >= 2)) {
    case TOverwriteAnswer::YesToAll:
      FOverwriteAll = true;
      return true;
    case TOverwriteAnswer::NoToAll:
      FOverwriteAll = false;
      return false;
    case TOverwriteAnswer::Yes:
      return true;
    case TOverwriteAnswer::No:
      break;
  }
  return false;
}

// The bar starts empty for each file, on a scale that fits its size.
void TTransferRun::StartFileProgress(std::int64_t Size) {
  // For 3221225472 bytes, one more than an int can hold being reached at 2147483648, the scale
  // halves: the range is 1610612736, and 1073741824 bytes moved stand at 536870912.
  FProgressScale = TProgressScale(Size);
  FBytesMoved = 0;
  FFace.FileProgress(0, FProgressScale.Maximum());
}

void TTransferRun::EndFileProgress() {
  FBytesMoved = 0;
  FFace.FileProgress(0, FProgressScale.Maximum());
}

// After every chunk: a device unplugged meanwhile is asked nothing more.
void TTransferRun::ChunkMoved(const TAMoblieDevice& Device, std::uint32_t Step) {
  FBytesMoved += Step;
  // Moved must be called for every chunk because it also adds up the bytes; an empty text means
  // that none is due yet.
  const std::u16string text = FMeter.Moved(Step) ? FMeter.ProgressText() : std::u16string();
  FFace.ChunkMoved(FProgressScale.Position(FBytesMoved), FProgressScale.Maximum(), text);
  RequireConnected(Device, FReachable(Device));
  if (FCancelRequested) throw TTransferCancelled();
}

TFolderDownloadPlan PlanFolderDownload(TAMoblieDevice& Device, const std::u16string& DevicePath,
                                       const std::u16string& TopName,
                                       const std::u16string& LocalFolder, TTransferFace& Face,
                                       const std::function<bool()>& GoesOn) {
  TFolderDownloadPlan plan;
  const auto refuse = [&Face](const std::u16string& path) {
    Face.TransferLine(path + u"  " + std::u16string(texts::NotAPlainFileName));
  };
  // Folder names come from the device: none may lead out of the chosen folder.
  if (!IsPlainFileName(TopName)) {
    refuse(DevicePath);
    return plan;
  }
  plan.Folders.push_back(
      {DevicePath == u"/" ? u"" : DevicePath, JoinPathText(LocalFolder, TopName)});
  bool goesOn = true;
  // The list is result and work queue in one: folders found are appended and visited later, so a
  // parent stands before its subfolders. The loop needs an index because the list grows under it.
  for (std::size_t i = 0; i < plan.Folders.size() && goesOn; ++i) {
    // A copy, since push_back in the callback may move the vector's elements and leave a reference
    // dangling.
    const TFolderDownloadPlan::TFolder folder = plan.Folders[i];
    Device.ForEachEntry(DevicePathOf(folder.DevicePath), [&](const TDeviceEntry& entry) {
      const std::u16string name = platform::Utf8ToUtf16(entry.Name);
      // Links are neither followed nor fetched, so one that points to a parent folder can't keep
      // the queue growing.
      if (entry.Type == dftLink || IsUploadLeftover(entry)) return true;
      // Only folders are refused here. A file with such a name is still planned, and Download
      // refuses it and counts the failure.
      if (entry.IsDirectory && !IsPlainFileName(name))
        refuse(JoinPathText(folder.DevicePath, name));
      else if (entry.IsDirectory)
        plan.Folders.push_back(
            {JoinPathText(folder.DevicePath, name), JoinPathText(folder.LocalPath, name)});
      else
        plan.Files.push_back({i, name});
      // Returned, it stops this folder's listing; kept outside the callback, it also stops the
      // outer loop. The plan made so far is still returned.
      goesOn = GoesOn();
      return goesOn;
    });
  }
  return plan;
}

void RunFolderDownload(TTransferRun& Run, TAMoblieDevice& Device, const TFolderDownloadPlan& Plan) {
  if (Run.CancelRequested()) return;
  // All folders are made before the first file, so empty ones are copied too.
  for (const TFolderDownloadPlan::TFolder& folder : Plan.Folders) {
    std::error_code error;
    std::filesystem::create_directories(ToFileSystemPath(folder.LocalPath), error);
  }
  for (const TFolderDownloadPlan::TFile& file : Plan.Files) {
    if (!Run.GoesOn(Device)) break;
    const TFolderDownloadPlan::TFolder& folder = Plan.Folders[file.Folder];
    Run.Download(Device, folder.DevicePath, folder.LocalPath, file.Name);
  }
}

TUploadPlan PlanUpload(const std::vector<std::u16string>& LocalPaths,
                       const std::u16string& DeviceFolder) {
  const std::u16string base = DeviceFolder == u"/" ? u"" : DeviceFolder;
  TUploadPlan plan;
  for (const std::u16string& path : LocalPaths) {
    const std::filesystem::path local = ToFileSystemPath(path);
    std::error_code error;
    // symlink_status looks at the link itself, so a linked folder isn't walked. Whatever is no
    // folder, a missing path included, is planned as a file, and opening it in Upload shows what
    // is wrong.
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(local, error))) {
      plan.Files.push_back({base.empty() ? u"/" : base, path});
      continue;
    }
    const std::u16string top = JoinPathText(base, TextOf(local.filename()));
    plan.DeviceFolders.push_back(top);
    // The walk gives a folder before its contents, so DeviceFolders has parents first, the order
    // in which RunUpload creates them.
    for (std::filesystem::recursive_directory_iterator walk(local, error), end;
         !error && walk != end; walk.increment(error)) {
      const std::u16string relative = TextOf(walk->path().lexically_relative(local));
      std::u16string devicePath = top + u"/" + relative;
      // On Windows the relative path has backslashes: "/Books/Trip" and "day1\a.jpg" become
      // "/Books/Trip/day1/a.jpg", and the file's folder below is cut to "/Books/Trip/day1".
      std::ranges::replace(devicePath, u'\\', u'/');
      // is_directory follows links, so without the second test a linked folder would be created on
      // the device and stay empty. A link to a regular file passes the test below and is uploaded
      // as a file.
      if (walk->is_directory(error) && !walk->is_symlink(error))
        plan.DeviceFolders.push_back(devicePath);
      else if (walk->is_regular_file(error))
        plan.Files.push_back({devicePath.substr(0, devicePath.rfind(u'/')), TextOf(walk->path())});
    }
  }
  return plan;
}

void RunUpload(TTransferRun& Run, TAMoblieDevice& Device, const TUploadPlan& Plan,
               TTransferFace& Face) {
  // A folder that can't be created but exists is no failure, so uploading into an existing tree
  // stays quiet. Other failures only give a line, and the files are still tried.
  for (const std::u16string& folder : Plan.DeviceFolders)
    if (!Device.CreateDirectory(ToDevicePath(folder)) && !Device.Exists(ToDevicePath(folder)))
      Face.TransferLine(texts::CreateFolderFailed(folder, Device.LastErrCode()));
  for (const TUploadPlan::TFile& file : Plan.Files) {
    if (!Run.GoesOn(Device)) break;
    Run.Upload(Device, file.DeviceFolder, file.LocalFile);
  }
}
