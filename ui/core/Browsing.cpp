// Browsing the device trees: clicks, listings that keep the window
// answering, and refresh.
#include <algorithm>
#include <chrono>
#include <set>
#include <utility>

#include "device/AMobileDevice.h"
#include "engine/AtExit.h"
#include "engine/texts/Messages.h"
#include "engine/transfer/Leftovers.h"
#include "platform/TextCodec.h"
#include "ui/core/NaturalOrder.h"
#include "ui/core/Unit1.h"

namespace {

// How often a listing's running count is redrawn; events run after every entry.
constexpr std::chrono::milliseconds CountInterval(100);

std::string DevicePathOf(const std::u16string& pathText) { return platform::Utf16ToUtf8(pathText); }

// Where `name` goes among the children of its kind, kept in natural order
// before the apps' node.
std::size_t NaturalPlace(const std::vector<std::unique_ptr<TFolderNode>>& children,
                         const std::u16string& name) {
  const auto kept = std::ranges::find_if(children, [](const std::unique_ptr<TFolderNode>& node) {
    return node->Kind() == TNodeKind::Apps;
  });
  const auto place =
      std::upper_bound(children.begin(), kept, name,
                       [](const std::u16string& wanted, const std::unique_ptr<TFolderNode>& node) {
                         return NaturalLess(wanted, node->Name());
                       });
  return static_cast<std::size_t>(place - children.begin());
}

}  // namespace

void TfrmMain::tvDirTreeClick(const TFolderNode* Selected) {
  Guarded([this, Selected] {
    if (Selected == nullptr) return;
    if (FWork == TWork::Listing) {
      // Ends the running listing; this click is handled once it has.
      FListingStopRequested = true;
      FPendingClick = Selected;
      return;
    }
    if (FWork == TWork::Command) {
      WriteLog(texts::CommandRunning);
      FView.HighlightNode(FCurrentNode);
      return;
    }
    BrowseTo(*Selected);
    RunDeferredWork();
  });
}

void TfrmMain::BrowseTo(const TFolderNode& Node) {
  const TFolderNode& deviceNode = Node.DeviceNode();
  TAMoblieDevice* const device = deviceNode.Device();
  if (device == nullptr || !device->Connected()) {
    WriteLog(device == nullptr && !deviceNode.DeviceIdentity().empty()
                 ? texts::DeviceAway(deviceNode.DeviceName())
                 : std::u16string(texts::NoConnectedDevice));
    FView.HighlightNode(FCurrentNode);
    return;
  }
  if (!Node.IsFolder()) return BrowseApps(Editable(Node), *device);
  TAMoblieDevice* const folderDevice = DeviceOfNode(Node);
  if (folderDevice == nullptr) {
    FView.HighlightNode(FCurrentNode);
    return;
  }
  const std::u16string path = Node.Path();
  TFolderContents contents;
  const TListingEnd end = ReadFolder(*folderDevice, path, contents);
  if (end == TListingEnd::Stopped || end == TListingEnd::DeviceLeft) {
    ReportListingEnd(end, path, *folderDevice);
    FView.HighlightNode(FCurrentNode);
    return;
  }
  ReportListingEnd(end, path, *folderDevice);
  ShowFiles(std::move(contents.Files));
  // The tree only grows here: sub-folders are loaded on a folder's first click.
  TFolderNode& node = Editable(Node);
  if (node.Children().empty()) {
    AddFolderNodes(node, contents.Folders);
    FView.ExpandNode(node, true);
  }
  SetCurrentFolder(folderDevice, &node, path);
  FView.HighlightNode(&node);
}

// The apps that share their documents, anew: those still there keep their
// open documents and what was loaded below them.
void TfrmMain::BrowseApps(TFolderNode& Node, TAMoblieDevice& Device) {
  std::vector<TSharedApp> apps;
  FView.SetBusy(true);
  const bool listed = Device.GetSharedApps(apps);
  FView.SetBusy(false);
  if (!listed) {
    WriteLog(texts::AppsRefused(DeviceLabel(Device), Device.LastErrCode()));
    FView.HighlightNode(FCurrentNode);
    return;
  }
  if (apps.empty()) WriteLog(texts::NoSharedApps(DeviceLabel(Device)));
  std::vector<std::u16string> captions;
  std::vector<std::string> bundleIds;
  for (const TSharedApp& app : apps) {
    captions.push_back(AppCaption(app));
    bundleIds.push_back(app.BundleId);
  }
  SyncFolderNodes(Node, captions, bundleIds);
  ShowFiles({});
  SetCurrentFolder(&Device, &Node, {});
  FView.HighlightNode(&Node);
}

TfrmMain::TListingEnd TfrmMain::ReadFolder(TAMoblieDevice& Device, const std::u16string& Path,
                                           TFolderContents& Contents) {
  // The window answers while the device lists; whatever ends the listing
  // gives the window back as it was.
  const TWork previous = std::exchange(FWork, TWork::Listing);
  FListingStopRequested = false;
  FView.SetBusy(true);
  FView.ShowCancel(true);
  const TAtExit restore([this, previous] {
    FView.ShowActivity({});
    FView.ShowCancel(false);
    FView.SetBusy(false);
    FWork = previous;
  });
  std::size_t entries = 0;
  auto lastCount = std::chrono::steady_clock::now();
  FView.ShowActivity(texts::ListingProgress(Path, 0));
  const bool whole = Device.ForEachEntry(DevicePathOf(Path), [&](const TDeviceEntry& entry) {
    if (entry.IsDirectory)
      Contents.Folders.push_back(platform::Utf8ToUtf16(entry.Name));
    else if (!IsUploadLeftover(entry))  // not the user's: removed at the next upload here
      Contents.Files.push_back(DescribeFile(entry));
    ++entries;
    if (const auto now = std::chrono::steady_clock::now(); now - lastCount >= CountInterval) {
      lastCount = now;
      FView.ShowActivity(texts::ListingProgress(Path, entries));
    }
    FView.ProcessEvents();
    return !FListingStopRequested && Reachable(Device);
  });
  SortNaturally(Contents.Folders);
  if (whole) return TListingEnd::Whole;
  if (!Reachable(Device)) return TListingEnd::DeviceLeft;
  if (FListingStopRequested) return TListingEnd::Stopped;
  return TListingEnd::Failed;
}

void TfrmMain::ReportListingEnd(TListingEnd End, const std::u16string& Path,
                                const TAMoblieDevice& Device) {
  switch (End) {
    case TListingEnd::Whole:
      break;
    case TListingEnd::Stopped:
      WriteLog(texts::ListingStopped(Path));
      break;
    case TListingEnd::DeviceLeft:
      WriteLog(texts::ListingCutByDeparture(Path, DeviceLabel(Device)));
      break;
    case TListingEnd::Failed:
      WriteLog(texts::ListingFailed(Path, Device.LastErrCode()));
      break;
  }
}

void TfrmMain::RefreshFileList(const std::u16string& Path) {
  Guarded([this, &Path] {
    ShowFiles({});
    if (FDevice == nullptr || !Reachable(*FDevice)) return;
    TFolderContents contents;
    const TListingEnd end = ReadFolder(*FDevice, Path, contents);
    ReportListingEnd(end, Path, *FDevice);
    if (end == TListingEnd::Whole || end == TListingEnd::Failed)
      ShowFiles(std::move(contents.Files));
  });
}

void TfrmMain::btnRefreshClick() {
  RunCommand([this] { RefreshCommand(); });
}

void TfrmMain::RefreshCommand() {
  // On the apps' node: the apps anew.
  if (FCurrentNode != nullptr && !FCurrentNode->IsFolder()) return BrowseTo(*FCurrentNode);
  TAMoblieDevice* const device = ConnectedDevice();
  if (device == nullptr || FCurrentNode == nullptr) return;
  TFolderContents contents;
  const TListingEnd end = ReadFolder(*device, FCurrentFolder, contents);
  ReportListingEnd(end, FCurrentFolder, *device);
  if (end == TListingEnd::Whole || end == TListingEnd::Failed) {
    ShowFiles(std::move(contents.Files));
    SyncFolderNodes(Editable(*FCurrentNode), contents.Folders);
  }
}

TFolderNode& TfrmMain::Editable(const TFolderNode& Node) {
  // Every node is the core's own; views and handlers only ever get to read them.
  return const_cast<TFolderNode&>(Node);
}

void TfrmMain::AddFolderNodes(TFolderNode& Node, const std::vector<std::u16string>& Names,
                              const std::vector<std::string>& BundleIds) {
  for (std::size_t i = 0; i < Names.size(); ++i) {
    const std::size_t at = NaturalPlace(Node.Children(), Names[i]);
    FView.NodeAdded(Node.InsertChild(at, Names[i], i < BundleIds.size() ? BundleIds[i] : ""), at);
  }
}

// The node's children become `Names`: gone folders go, new ones come in
// their place; those that stay keep what was loaded below them.
void TfrmMain::SyncFolderNodes(TFolderNode& Node, const std::vector<std::u16string>& Names,
                               const std::vector<std::string>& BundleIds) {
  const std::set<std::u16string> wanted(Names.begin(), Names.end());
  std::set<std::u16string> kept;
  for (std::size_t i = Node.Children().size(); i-- > 0;) {
    TFolderNode& child = *Node.Children()[i];
    if (child.Kind() == TNodeKind::Apps) continue;  // not one of the device's folders
    if (wanted.contains(child.Name()))
      kept.insert(child.Name());
    else
      RemoveNode(child);
  }
  std::vector<std::u16string> added;
  std::vector<std::string> addedIds;
  for (std::size_t i = 0; i < Names.size(); ++i)
    if (!kept.contains(Names[i])) {
      added.push_back(Names[i]);
      if (i < BundleIds.size()) addedIds.push_back(BundleIds[i]);
    }
  AddFolderNodes(Node, added, addedIds);
  FView.ExpandNode(Node, false);
}

void TfrmMain::RemoveNode(TFolderNode& Node) {
  CloseAppDocuments(Node);
  if (Node.Contains(FCurrentNode)) FCurrentNode = &Node.DeviceNode();
  if (Node.Contains(FPendingClick)) FPendingClick = nullptr;
  FView.NodeRemoving(Node);
  Node.Parent()->TakeChild(Node);
}

void TfrmMain::ShowFiles(std::vector<TListedFile> Files) {
  FListedFiles = std::move(Files);
  SortFiles(FListedFiles, FSortColumn, FSortAscending);
  FView.ShowFiles(FListedFiles);
}

void TfrmMain::lvFileViewColumnClick(TFileColumn Column) {
  FSortAscending = Column == FSortColumn ? !FSortAscending : true;
  FSortColumn = Column;
  FView.ShowSortOrder(FSortColumn, FSortAscending);
  ShowFiles(std::move(FListedFiles));
}

void TfrmMain::SetCurrentFolder(TAMoblieDevice* Device, const TFolderNode* Node,
                                std::u16string Path) {
  FDevice = Device;
  FCurrentNode = Node;
  FCurrentFolder = std::move(Path);
  FView.ShowCurrentFolder(Node != nullptr ? Node->Whereabouts() : FCurrentFolder);
}
