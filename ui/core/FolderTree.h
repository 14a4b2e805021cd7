// The folder tree the window shows: one top-level node per device, each the
// device's "/", with the folders below it as far as they were loaded, and
// after them the node of the apps that share their documents.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "device/AMoblieDeviceModuleDef.h"
#include "engine/devices/DeviceNames.h"

class TAMoblieDevice;
struct TSharedApp;

enum class TNodeKind : std::uint8_t {
  Device,  // a device's "/"
  Folder,  // a folder of the device, or of an app's documents
  Apps,    // the apps that share their documents; not a folder
  App,     // one of them: its folder is the app's "/Documents"
};

// The node of the apps that share their documents, and where their documents are.
inline constexpr std::u16string_view AppsNodeName = u"应用文档";
inline constexpr std::u16string_view AppDocumentsPath = u"/Documents";

class TFolderNode {
 public:
  // A device's "/" node.
  TFolderNode();
  // A child named `name` below `parent`: the apps' node below a device's
  // node, an app (`bundleId`) below the apps' node, else a folder.
  TFolderNode(TFolderNode& parent, std::u16string name, TNodeKind kind, std::string bundleId);
  // Closes the app's documents it holds.
  ~TFolderNode();
  TFolderNode(const TFolderNode&) = delete;
  TFolderNode& operator=(const TFolderNode&) = delete;

  // "/" for a device's node, else the folder's name as the device gave it,
  // or the caption of the apps' node or an app.
  const std::u16string& Name() const { return FName; }
  TNodeKind Kind() const { return FKind; }
  TFolderNode* Parent() const { return FParent; }
  const std::vector<std::unique_ptr<TFolderNode>>& Children() const { return FChildren; }
  bool IsDeviceNode() const { return FKind == TNodeKind::Device; }
  // Whether the node is a folder that files go into (all but the apps' node).
  bool IsFolder() const { return FKind != TNodeKind::Apps; }
  // Whether the folder may be renamed or deleted: not a device's "/", nor an app's documents.
  bool IsOwnFolder() const { return FKind == TNodeKind::Folder; }
  // The device's node of the tree this node is in.
  TFolderNode& DeviceNode();
  const TFolderNode& DeviceNode() const;
  // The node whose "/" the node's path starts from: the device's, or its app's.
  const TFolderNode& ContainerNode() const;

  // The folder's path as text on the device object that reaches it: "/" for
  // the device's node, "/a/b" below; "/Documents/a" in an app. Empty for the apps' node.
  std::u16string Path() const;
  // What the tree shows: the name; for a device's node also which device it is.
  std::u16string Caption() const;
  // Where the node is, as the window tells the user: a device folder's path;
  // for an app's folder, the nodes above it and its path in the app.
  std::u16string Whereabouts() const;
  // False while the device of this tree is away: the node refuses clicks.
  bool Enabled() const { return DeviceNode().FDevice != nullptr; }

  // --- a device's node only ---
  // The device, while it is attached and its manager lives; it belongs to the manager.
  TAMoblieDevice* Device() const { return FDevice; }
  // Which device the node was made for: its UDID, or the library's key for it.
  const std::string& DeviceIdentity() const { return FDeviceIdentity; }
  // The device's name as the node shows it (its UDID or key when it has none).
  const std::u16string& DeviceName() const { return FDeviceName; }
  void BindDevice(TAMoblieDevice& device);
  // The device left, or its manager went: the node stays, greyed, until it returns.
  void UnbindDevice() { FDevice = nullptr; }

  // --- an app's node only ---
  const std::string& BundleId() const { return FBundleId; }
  // The app's documents while they are open; they belong to the node.
  TAMoblieDevice* Documents() const { return FDocuments.get(); }
  void OpenDocuments(std::unique_ptr<TAMoblieDevice> documents);
  // Destroys every app's documents object in this node's tree.
  void CloseDocuments();

  // Children in tree order; the new one goes where `at` says, of the kind
  // this node's children have.
  TFolderNode& InsertChild(std::size_t at, std::u16string name, std::string bundleId = {});
  // The apps' node, after every folder.
  TFolderNode& AddAppsNode();
  std::unique_ptr<TFolderNode> TakeChild(const TFolderNode& child);
  bool Contains(const TFolderNode* node) const;
  // The loaded folder at `path` ("/a/b") below this node, or none; each node
  // on the way, this one first, is passed to `onTheWay` before its children
  // are looked at (to open them, say).
  const TFolderNode* Find(std::u16string_view path,
                          const std::function<void(const TFolderNode&)>& onTheWay = {}) const;

 private:
  std::u16string FName;
  TNodeKind FKind = TNodeKind::Device;
  TFolderNode* FParent = nullptr;
  std::vector<std::unique_ptr<TFolderNode>> FChildren;
  TAMoblieDevice* FDevice = nullptr;
  std::string FDeviceIdentity;
  std::u16string FDeviceName;
  TJailBreakedStatus FJailbreak = jbsUnknown;
  std::string FBundleId;
  std::unique_ptr<TAMoblieDevice> FDocuments;
};

// How the tree names an app: "备忘录 (com.example.notes)", or its bundle id alone when it has no
// name.
std::u16string AppCaption(const TSharedApp& app);
