// One transfer command of any face: files up or down, one after another, each
// written under a temporary name and put in place only once whole; the
// overwrite question, a cancel that takes effect after the current chunk,
// progress with speed and time left, and one summary line at the end.
// The thread that runs the command only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/transfer/ProgressScale.h"
#include "engine/transfer/TransferMeter.h"

class TAMoblieDevice;

enum class TOverwriteAnswer { Yes, No, YesToAll, NoToAll };

// What the face running a transfer shows and answers.
class TTransferFace {
 public:
  virtual ~TTransferFace() = default;
  // A line for the log: a file that failed, a folder not made, the device's departure.
  virtual void TransferLine(std::u16string_view Line) = 0;
  // Whether an existing file is replaced; `Question` names it. `Several`: the
  // command moves more than one file, so the answers "to all" may be offered.
  virtual TOverwriteAnswer AskOverwrite(std::u16string_view Question, bool Several) = 0;
  // A file's bar at its start and end: `Position` of `Maximum`.
  virtual void FileProgress(int Position, int Maximum) = 0;
  // After each chunk: the current file's bytes as `Position` of `Maximum`, and
  // the command's progress text when it is due again (else empty). The face
  // may handle its events here; a cancel then ends the file after this chunk.
  virtual void ChunkMoved(int Position, int Maximum, std::u16string_view ProgressText) = 0;
};

// Whether a device object may still be asked anything; a face may know more
// than the object does (an app's documents outlive their device).
using TReachable = std::function<bool(const TAMoblieDevice&)>;

class TTransferRun {
 public:
  // `Verb`: "上传" or "下载"; `FileCount`: the files the command moves.
  TTransferRun(TTransferFace& Face, std::u16string Verb, std::size_t FileCount, TSteadyClock Clock,
               TReachable Reachable);
  TTransferRun(const TTransferRun&) = delete;
  TTransferRun& operator=(const TTransferRun&) = delete;

  // From the face, between chunks or between files: stop after the current chunk.
  void Cancel() { FCancelRequested = true; }
  [[nodiscard]] bool CancelRequested() const { return FCancelRequested; }
  // Whether the command goes on with its next file: not after a cancel, nor
  // after the device left (told once, not once per file left).
  [[nodiscard]] bool GoesOn(const TAMoblieDevice& Device);

  // `LocalFile` into the device folder `Folder` under its own name. Each
  // failure is a line and the run goes on, but a local file that can't be
  // opened (upload) or made (download) throws: it ends the command.
  void Upload(TAMoblieDevice& Device, const std::u16string& Folder,
              const std::u16string& LocalFile);
  // The file `Name` of the device folder `Folder` into `LocalFolder`.
  void Download(TAMoblieDevice& Device, const std::u16string& Folder,
                const std::u16string& LocalFolder, const std::u16string& Name);
  // A file that could not even be started, counted and told as failed.
  void FileFailed(const std::u16string& PathText, std::u16string_view Message);

  [[nodiscard]] std::size_t FilesDone() const { return FDone; }
  [[nodiscard]] std::size_t FilesFailed() const { return FFailed; }
  // "下载完成：3 个文件，12.50 MB，用时 00:04，失败 0 个", or its cancelled form.
  [[nodiscard]] std::u16string Summary();

 private:
  bool AskOverwrite(std::u16string_view Name);
  void StartFileProgress(std::int64_t Size);
  void EndFileProgress();
  void ChunkMoved(const TAMoblieDevice& Device, std::uint32_t Step);
  void Guarded(const std::u16string& PathText, const std::function<bool()>& Transfer);

  TTransferFace& FFace;
  TTransferMeter FMeter;
  const TReachable FReachable;
  std::optional<bool> FOverwriteAll;
  // Folders this run has cleared of earlier uploads' leftovers.
  std::set<std::u16string> FSweptFolders;
  bool FCancelRequested = false;
  TProgressScale FProgressScale{0};
  std::int64_t FBytesMoved = 0;
  std::size_t FDone = 0;
  std::size_t FFailed = 0;
};

// A whole folder's download: the local folders to make, and each file with
// the index of its folder.
struct TFolderDownloadPlan {
  struct TFolder {
    std::u16string DevicePath;  // "" for the device's "/"
    std::u16string LocalPath;
  };
  struct TFile {
    std::size_t Folder;
    std::u16string Name;
  };
  std::vector<TFolder> Folders;
  std::vector<TFile> Files;
};

// Walks the device folder `DevicePath` ("/" or "/a/b") into a plan that puts
// it into `LocalFolder` as `TopName` with everything below it. Links are not
// followed and upload leftovers are passed over; names that can't be local
// file names are told on `Face` and left out. `GoesOn` is asked after every
// entry; false stops the walk.
[[nodiscard]] TFolderDownloadPlan PlanFolderDownload(
    TAMoblieDevice& Device, const std::u16string& DevicePath, const std::u16string& TopName,
    const std::u16string& LocalFolder, TTransferFace& Face, const std::function<bool()>& GoesOn);
// Makes the plan's local folders and downloads its files into them.
void RunFolderDownload(TTransferRun& Run, TAMoblieDevice& Device, const TFolderDownloadPlan& Plan);

// Local files and whole local folders into a device folder: the device
// folders to make, and each local file with the device folder it goes into.
struct TUploadPlan {
  std::vector<std::u16string> DeviceFolders;
  struct TFile {
    std::u16string DeviceFolder;
    std::u16string LocalFile;
  };
  std::vector<TFile> Files;
};

// Files go into `DeviceFolder` ("/" or "/a/b"); a folder goes in whole, as a
// folder of the same name with everything below it. Local links are not followed.
[[nodiscard]] TUploadPlan PlanUpload(const std::vector<std::u16string>& LocalPaths,
                                     const std::u16string& DeviceFolder);
// Makes the plan's device folders (a failure is a line) and uploads its files.
void RunUpload(TTransferRun& Run, TAMoblieDevice& Device, const TUploadPlan& Plan,
               TTransferFace& Face);
