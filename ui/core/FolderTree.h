// The folder tree the window shows: one top-level node per device, each the
// device's "/", with the folders below it as far as they were loaded.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "device/AMoblieDeviceModuleDef.h"

class TAMoblieDevice;

class TFolderNode {
 public:
  // A device's "/" node.
  TFolderNode();
  // A folder named `name` below `parent`.
  TFolderNode(TFolderNode& parent, std::u16string name);
  TFolderNode(const TFolderNode&) = delete;
  TFolderNode& operator=(const TFolderNode&) = delete;

  // "/" for a device's node, else the folder's name as the device gave it.
  const std::u16string& Name() const { return FName; }
  TFolderNode* Parent() const { return FParent; }
  const std::vector<std::unique_ptr<TFolderNode>>& Children() const { return FChildren; }
  bool IsDeviceNode() const { return FParent == nullptr; }
  // The device's node of the tree this node is in.
  TFolderNode& DeviceNode();
  const TFolderNode& DeviceNode() const;

  // The folder's device path as text: "/" for the device's node, "/a/b" below.
  std::u16string Path() const;
  // What the tree shows: the name; for a device's node also which device it is.
  std::u16string Caption() const;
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

  // Children in tree order; the new one goes where `at` says.
  TFolderNode& InsertChild(std::size_t at, std::u16string name);
  std::unique_ptr<TFolderNode> TakeChild(const TFolderNode& child);
  bool Contains(const TFolderNode* node) const;
  // The loaded folder at `path` ("/a/b") below this node, or none; each node
  // on the way, this one first, is passed to `onTheWay` before its children
  // are looked at (to open them, say).
  const TFolderNode* Find(std::u16string_view path,
                          const std::function<void(const TFolderNode&)>& onTheWay = {}) const;

 private:
  std::u16string FName;
  TFolderNode* FParent = nullptr;
  std::vector<std::unique_ptr<TFolderNode>> FChildren;
  TAMoblieDevice* FDevice = nullptr;
  std::string FDeviceIdentity;
  std::u16string FDeviceName;
  TJailBreakedStatus FJailbreak = jbsUnknown;
};

// How the window names a device: its name, else its UDID, else the library's key.
std::u16string DeviceLabel(const TAMoblieDevice& device);
// What identifies a device across its departures and across managers.
std::string DeviceIdentity(const TAMoblieDevice& device);
