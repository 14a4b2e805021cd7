// Folder work in the main window: new folders, renaming, deleting folder
// trees, and whole folders up and down, under the same rules as single files.
#include <filesystem>
#include <system_error>

#include "device/AMobileDevice.h"
#include "engine/AtExit.h"
#include "engine/texts/Messages.h"
#include "engine/transfer/Leftovers.h"
#include "engine/transfer/LocalNames.h"
#include "engine/transfer/Transfers.h"
#include "platform/TextCodec.h"
#include "ui/core/Unit1.h"

namespace {

// A name that makes one entry of the folder it is put in, on the device.
bool IsDeviceEntryName(std::u16string_view name) {
  return IsPlainFileName(name, TNameRules::Posix);
}

}  // namespace

TAMoblieDevice* TfrmMain::DeviceOfNode(const TFolderNode& Node) {
  TAMoblieDevice* const device = Node.DeviceNode().Device();
  if (device == nullptr || !device->Connected()) {
    WriteLog(texts::NoConnectedDevice);
    return nullptr;
  }
  if (!Node.IsFolder()) {
    WriteLog(texts::ChooseAFolder);
    return nullptr;
  }
  TFolderNode& app = Editable(Node.ContainerNode());
  if (app.IsDeviceNode()) return device;
  if (app.Documents() == nullptr) {
    std::unique_ptr<TAMoblieDevice> documents = device->OpenAppDocuments(app.BundleId());
    if (documents == nullptr) {
      WriteLog(texts::AppDocumentsRefused(app.Name(), device->LastErrCode()));
      return nullptr;
    }
    app.OpenDocuments(std::move(documents));
  }
  return app.Documents();
}

void TfrmMain::btnNewFolderClick() {
  RunCommand([this] {
    TAMoblieDevice* const device = ConnectedDevice();
    if (device == nullptr || FCurrentNode == nullptr) return;
    const std::optional<std::u16string> name =
        FPrompts.AskText(texts::NewFolderTitle, texts::NewFolderLabel, texts::NewFolderTitle);
    if (!name) return;
    const std::u16string path = JoinPathText(FCurrentFolder == u"/" ? u"" : FCurrentFolder, *name);
    if (!IsDeviceEntryName(*name)) return WriteLog(texts::BadName(*name));
    if (device->Exists(ToDevicePath(path))) return WriteLog(texts::NameTaken(path));
    if (!device->CreateDirectory(ToDevicePath(path)))
      return WriteLog(texts::CreateFolderFailed(path, device->LastErrCode()));
    WriteLog(texts::FolderCreated(path));
    TFolderNode& node = Editable(*FCurrentNode);
    AddFolderNodes(node, {*name});
    FView.ExpandNode(node, false);
  });
}

bool TfrmMain::RenameEntry(TAMoblieDevice& Device, const std::u16string& Folder,
                           const std::u16string& Name, const std::u16string& NewName) {
  if (NewName == Name) return false;
  const std::u16string parent = Folder == u"/" ? u"" : Folder;
  const std::u16string path = JoinPathText(parent, Name);
  const std::u16string newPath = JoinPathText(parent, NewName);
  if (!IsDeviceEntryName(NewName)) {
    WriteLog(texts::BadName(NewName));
    return false;
  }
  // A rename over an existing entry would replace it: nothing is lost here.
  if (Device.Exists(ToDevicePath(newPath))) {
    WriteLog(texts::NameTaken(newPath));
    return false;
  }
  if (!Device.Rename(ToDevicePath(path), ToDevicePath(newPath))) {
    WriteLog(texts::RenameFailed(path, Device.LastErrCode()));
    return false;
  }
  WriteLog(texts::Renamed(path, newPath));
  return true;
}

void TfrmMain::RenameFile(const std::u16string& Name, const std::u16string& NewName) {
  if (NewName == Name) return;
  RunCommand([&] {
    TAMoblieDevice* const device = ConnectedDevice();
    if (device != nullptr && RenameEntry(*device, FCurrentFolder, Name, NewName))
      RefreshFileList(FCurrentFolder);
    else
      ShowFiles(std::move(FListedFiles));  // the view shows the old name again
  });
}

void TfrmMain::RenameFolder(const TFolderNode* Node, const std::u16string& NewName) {
  RunCommand([&] {
    TAMoblieDevice* const device =
        Node == nullptr || !Node->IsOwnFolder() ? nullptr : DeviceOfNode(*Node);
    if (device == nullptr || !RenameEntry(*device, Node->Parent()->Path(), Node->Name(), NewName)) {
      if (Node != nullptr) FView.NodeChanged(*Node);
      return;
    }
    TFolderNode& parent = *Node->Parent();
    const bool wasCurrent = Node->Contains(FCurrentNode);
    RemoveNode(Editable(*Node));
    AddFolderNodes(parent, {NewName});
    if (wasCurrent) {
      SetCurrentFolder(device, &parent, parent.Path());
      FView.HighlightNode(&parent);
      RefreshFileList(FCurrentFolder);
    }
  });
}

void TfrmMain::DeleteFolder(const TFolderNode* Node) {
  RunCommand([&] {
    if (Node == nullptr || !Node->IsOwnFolder()) return;
    TAMoblieDevice* const device = DeviceOfNode(*Node);
    if (device == nullptr) return;
    if (!FPrompts.AskYesNo(texts::DeleteFolderQuestion(Node->Name()), texts::Hint)) return;
    const std::u16string path = Node->Path();
    device->DeleteDirectory(ToDevicePath(path), true);
    if (device->Exists(ToDevicePath(path))) return WriteLog(texts::DeleteFolderFailed(path));
    WriteLog(texts::FolderDeleted(path));
    TFolderNode& parent = *Node->Parent();
    const bool wasCurrent = Node->Contains(FCurrentNode);
    RemoveNode(Editable(*Node));
    if (wasCurrent) {
      SetCurrentFolder(device, &parent, parent.Path());
      FView.HighlightNode(&parent);
      RefreshFileList(FCurrentFolder);
    }
  });
}

void TfrmMain::DownloadFolder(const TFolderNode* Node) {
  RunCommand([&] {
    if (Node == nullptr) return;
    TAMoblieDevice* const device = DeviceOfNode(*Node);
    if (device == nullptr) return;
    std::u16string localFolder;
    if (!BrowseFolder(FPrompts, texts::ExportFolderTitle, localFolder)) return;
    DownloadTree(*device, *Node, localFolder);
  });
}

// The files of the folder and of every folder below it, each under its own
// temporary name as a single file is.
void TfrmMain::DownloadTree(TAMoblieDevice& Device, const TFolderNode& Node,
                            const std::u16string& LocalFolder) {
  // A whole device goes into a folder named after it.
  const std::u16string top = Node.IsDeviceNode() ? Node.DeviceName() : Node.Name();
  FCancelRequested = false;
  FView.ShowCancel(true);
  const TFolderDownloadPlan plan =
      PlanFolderDownload(Device, Node.Path(), top, LocalFolder, *this, [this] {
        FView.ProcessEvents();
        return !FCancelRequested;
      });
  FView.ShowCancel(false);
  if (plan.Folders.empty()) return;
  BeginTransfers(u"下载", plan.Files.size());
  const TAtExit summary([this] { EndTransfers(); });
  RunFolderDownload(*FRun, Device, plan);
}

void TfrmMain::btnUpLoadFolderClick() {
  RunCommand([this] {
    TAMoblieDevice* const device = ConnectedDevice();
    if (FCurrentNode == nullptr || device == nullptr) return;
    if (const std::optional<std::u16string> folder = FPrompts.PickFolder(texts::UploadFolderTitle))
      UploadPaths(*device, *FCurrentNode, {*folder});
  });
}

void TfrmMain::DropLocalPaths(const TFolderNode* Node, const std::vector<std::u16string>& Paths) {
  RunCommand([&] {
    const TFolderNode* const target = Node != nullptr ? Node : FCurrentNode;
    TAMoblieDevice* const device = target != nullptr ? DeviceOfNode(*target) : nullptr;
    if (device != nullptr) UploadPaths(*device, *target, Paths);
  });
}

// Files go into the node's folder; a folder goes in whole, as a folder of the
// same name with everything below it. Local links are not followed.
void TfrmMain::UploadPaths(TAMoblieDevice& Device, const TFolderNode& Node,
                           const std::vector<std::u16string>& Paths) {
  const TUploadPlan plan = PlanUpload(Paths, Node.Path());
  {
    BeginTransfers(u"上传", plan.Files.size());
    const TAtExit summary([this] { EndTransfers(); });
    RunUpload(*FRun, Device, plan, *this);
  }
  const std::u16string base = Node.Path() == u"/" ? u"" : Node.Path();
  // New folders show in the tree where they were loaded; the list shows the current folder.
  if (!Node.Children().empty() || &Node == FCurrentNode) {
    platform::TStringList names;
    Device.GetDirectories(ToDevicePath(base.empty() ? u"/" : base), names);
    SyncFolderNodes(Editable(Node), {names.begin(), names.end()});
  }
  RefreshFileList(FCurrentFolder);
}
