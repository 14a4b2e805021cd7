// The main window's behaviour, without a toolkit: device detection, the
// device trees and file list, the file commands and their re-entrancy rules.
// A view (Qt, Win32) shows what it says through TMainView and hands it the
// user's clicks through the handlers below. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "device/AMobileDeviceFile.h"
#include "engine/transfer/TransferRun.h"
#include "ui/core/FolderTree.h"
#include "ui/core/MainView.h"
#include "ui/core/Prompts.h"

class TAMobileDeviceModule;
class TAMoblieDevice;

class TfrmMain : private TTransferFace {
 public:
  TfrmMain(TMainView& View, TPrompts& Prompts);
  // Unhooks a manager that is left, so that it never calls into a window that is gone.
  ~TfrmMain() override;
  TfrmMain(const TfrmMain&) = delete;
  TfrmMain& operator=(const TfrmMain&) = delete;

  // Handlers. None lets an error out: one that ends a handler is reported.
  void FormCreate();
  void WriteLog(std::u16string_view Text);
  void btnConnectClick();
  void btnDisconnectClick();
  void DeviceConnected(TAMobileDeviceModule* Sender, TAMoblieDevice* Device);
  void DeviceDisconnected(TAMobileDeviceModule* Sender, TAMoblieDevice* Device);
  void btnReadInfoClick();
  // A click in the tree; `Selected` is the node it left selected (none: nothing).
  void tvDirTreeClick(const TFolderNode* Selected);
  void RefreshFileList(const std::u16string& Path);
  // F5 and the popup's 刷新: the current folder's files and sub-folders anew.
  void btnRefreshClick();
  // A click on a column header: sorts by it, the other way round when it already was.
  void lvFileViewColumnClick(TFileColumn Column);
  void btnUpLoadClick();
  void btnDownLoadClick();
  void btnDeleteClick();
  // Folder work: in the current folder, or on the folder a tree node names.
  void btnNewFolderClick();
  void RenameFile(const std::u16string& Name, const std::u16string& NewName);
  void RenameFolder(const TFolderNode* Node, const std::u16string& NewName);
  void DeleteFolder(const TFolderNode* Node);
  void DownloadFolder(const TFolderNode* Node);
  void btnUpLoadFolderClick();
  // Local files and folders dropped on the list (no node) or on a tree node.
  void DropLocalPaths(const TFolderNode* Node, const std::vector<std::u16string>& Paths);
  // After each chunk of a transfer: the file's bar, the progress text when due,
  // and the window's waiting events, so that it repaints and takes 取消.
  void FileTransProgress(int Position, int Maximum, std::u16string_view ProgressText);
  // 取消 and Esc: a transfer stops after its current chunk, a listing after its entry.
  void btnCancelClick();
  // The clock transfers measure their speed with; the steady clock unless a test sets one.
  void SetClock(TSteadyClock Clock) { FClock = std::move(Clock); }
  // Whether the window may close now; if not, it is closed once the running command ends.
  bool CloseQuery();

  // What the window shows, for views and tests.
  const std::u16string& CurrentFolder() const { return FCurrentFolder; }
  const TFolderNode* CurrentNode() const { return FCurrentNode; }
  TAMoblieDevice* CurrentDevice() const { return FDevice; }
  const std::vector<std::unique_ptr<TFolderNode>>& DeviceNodes() const { return FDeviceNodes; }
  const std::vector<TListedFile>& ListedFiles() const { return FListedFiles; }

 private:
  enum class TWork { None, Command, Listing };
  enum class TListingEnd { Whole, Stopped, DeviceLeft, Failed };
  struct TFolderContents {
    std::vector<TListedFile> Files;
    std::vector<std::u16string> Folders;
  };

  void Guarded(const std::function<void()>& Handler);
  // Runs a file command, or refuses it while other work runs.
  void RunCommand(const std::function<void()>& Command);
  bool RefusedWhileWorking();
  void RunDeferredWork();
  // The current device object, when it is reachable and the current node is a folder.
  TAMoblieDevice* ConnectedDevice();
  // Whether the device object may be asked anything: connected, and for an
  // app's documents, on a device that is still there.
  bool Reachable(const TAMoblieDevice& Device) const;
  const TFolderNode* AppNodeOf(const TAMoblieDevice& Device) const;

  void ConnectDevice(TAMoblieDevice& Device);
  // After a failed Connect: waits for the device's trust when that is what it
  // lacks, else says why it failed. True once it connected.
  bool TrustedAfterAsking(TAMoblieDevice& Device);
  bool PauseForTrust(std::chrono::steady_clock::time_point Deadline);
  TFolderNode& NodeFor(TAMoblieDevice& Device);
  void LoadDeviceNode(TFolderNode& Node, TAMoblieDevice& Device);
  void UnbindDeviceNodes(const TAMoblieDevice* Device);
  // Apps' documents go before their device disconnects or its manager goes;
  // those in use by running work go when it ends.
  void CloseDepartedApps();
  void CloseAppDocuments(TFolderNode& Node);

  void BrowseTo(const TFolderNode& Node);
  void BrowseApps(TFolderNode& Node, TAMoblieDevice& Device);
  TListingEnd ReadFolder(TAMoblieDevice& Device, const std::u16string& Path,
                         TFolderContents& Contents);
  void ReportListingEnd(TListingEnd End, const std::u16string& Path, const TAMoblieDevice& Device);
  static TFolderNode& Editable(const TFolderNode& Node);
  // `BundleIds`, when given, are those of the apps named by `Names`, one each.
  void AddFolderNodes(TFolderNode& Node, const std::vector<std::u16string>& Names,
                      const std::vector<std::string>& BundleIds = {});
  void SyncFolderNodes(TFolderNode& Node, const std::vector<std::u16string>& Names,
                       const std::vector<std::string>& BundleIds = {});
  void RemoveNode(TFolderNode& Node);
  void ShowFiles(std::vector<TListedFile> Files);
  void SetCurrentFolder(TAMoblieDevice* Device, const TFolderNode* Node, std::u16string Path);

  void RefreshCommand();
  void UploadCommand();
  void UploadPaths(TAMoblieDevice& Device, const TFolderNode& Node,
                   const std::vector<std::u16string>& Paths);
  void DownloadTree(TAMoblieDevice& Device, const TFolderNode& Node,
                    const std::u16string& LocalFolder);
  bool RenameEntry(TAMoblieDevice& Device, const std::u16string& Folder, const std::u16string& Name,
                   const std::u16string& NewName);
  // The device object whose files the node's folder holds: its device's, or
  // its app's documents, opened on first use. None, with a line, when unreachable.
  TAMoblieDevice* DeviceOfNode(const TFolderNode& Node);
  void DownloadCommand();
  void DeleteCommand();
  void BeginTransfers(std::u16string Verb, std::size_t FileCount);
  void EndTransfers();
  // What the running transfer asks of the window.
  void TransferLine(std::u16string_view Line) override;
  TOverwriteAnswer AskOverwrite(std::u16string_view Question, bool Several) override;
  void FileProgress(int Position, int Maximum) override;
  void ChunkMoved(int Position, int Maximum, std::u16string_view ProgressText) override;

  TMainView& FView;
  TPrompts& FPrompts;
  // The current device object; it belongs to the device manager, or to an
  // app's node for that app's documents.
  TAMoblieDevice* FDevice = nullptr;
  // The current folder's path on FDevice, and the node it names; lblCurrDir
  // shows the node's whereabouts.
  std::u16string FCurrentFolder;
  const TFolderNode* FCurrentNode = nullptr;
  std::vector<std::unique_ptr<TFolderNode>> FDeviceNodes;
  std::vector<TListedFile> FListedFiles;
  TFileColumn FSortColumn = TFileColumn::Name;
  bool FSortAscending = true;

  TWork FWork = TWork::None;
  // A click during a listing stops it and is handled once it has ended.
  bool FListingStopRequested = false;
  const TFolderNode* FPendingClick = nullptr;
  bool FCloseRequested = false;
  // The device asked to trust this computer while the window waits; none
  // once it has left.
  TAMoblieDevice* FAwaitingTrust = nullptr;
  // Devices that connected while work ran, handled when it ends.
  std::vector<TAMoblieDevice*> FDeferredConnects;
  TSteadyClock FClock = std::chrono::steady_clock::now;
  // The running transfer command.
  std::optional<TTransferRun> FRun;
  // 取消 while no transfer runs yet: the trust wait, a folder's walk.
  bool FCancelRequested = false;
};

// Asks for a local folder; false, with `Folder` empty, when none was chosen.
bool BrowseFolder(TPrompts& Prompts, std::u16string_view Title, std::u16string& Folder);
