#include "ui/core/FolderTree.h"

#include <algorithm>

#include "device/AMobileDevice.h"
#include "device/AMoblieDeviceModule.h"
#include "platform/TextCodec.h"

TFolderNode::TFolderNode() : FName(u"/") {}

TFolderNode::TFolderNode(TFolderNode& parent, std::u16string name)
    : FName(std::move(name)), FParent(&parent) {}

TFolderNode& TFolderNode::DeviceNode() {
  TFolderNode* node = this;
  while (node->FParent != nullptr) node = node->FParent;
  return *node;
}

const TFolderNode& TFolderNode::DeviceNode() const {
  return const_cast<TFolderNode*>(this)->DeviceNode();
}

std::u16string TFolderNode::Path() const {
  if (IsDeviceNode()) return u"/";
  std::u16string path = FName;
  for (const TFolderNode* ancestor = FParent; !ancestor->IsDeviceNode();
       ancestor = ancestor->FParent)
    path = ancestor->FName + u'/' + path;
  return u'/' + path;
}

std::u16string TFolderNode::Caption() const {
  if (!IsDeviceNode()) return FName;
  std::u16string caption = u"/ " + FDeviceName;
  if (FJailbreak == jbsTrue) caption += u"（已越狱）";
  if (FJailbreak == jbsFalse) caption += u"（未越狱）";
  if (FDevice == nullptr) caption += u"（已断开）";
  return caption;
}

void TFolderNode::BindDevice(TAMoblieDevice& device) {
  FDevice = &device;
  FDeviceIdentity = ::DeviceIdentity(device);
  FDeviceName = DeviceLabel(device);
  FJailbreak = device.JailBreakedStatus();
}

TFolderNode& TFolderNode::InsertChild(std::size_t at, std::u16string name) {
  at = std::min(at, FChildren.size());
  auto child = std::make_unique<TFolderNode>(*this, std::move(name));
  return **FChildren.insert(FChildren.begin() + static_cast<std::ptrdiff_t>(at), std::move(child));
}

std::unique_ptr<TFolderNode> TFolderNode::TakeChild(const TFolderNode& child) {
  const auto found = std::ranges::find_if(
      FChildren, [&](const std::unique_ptr<TFolderNode>& node) { return node.get() == &child; });
  if (found == FChildren.end()) return nullptr;
  std::unique_ptr<TFolderNode> taken = std::move(*found);
  FChildren.erase(found);
  return taken;
}

bool TFolderNode::Contains(const TFolderNode* node) const {
  for (; node != nullptr; node = node->FParent)
    if (node == this) return true;
  return false;
}

const TFolderNode* TFolderNode::Find(
    std::u16string_view path, const std::function<void(const TFolderNode&)>& onTheWay) const {
  const TFolderNode* node = this;
  for (std::size_t start = 1; node != nullptr && start < path.size();) {
    if (onTheWay) onTheWay(*node);
    const std::size_t end = std::min(path.find(u'/', start), path.size());
    const std::u16string_view name = path.substr(start, end - start);
    const auto found = std::ranges::find_if(
        node->FChildren,
        [name](const std::unique_ptr<TFolderNode>& child) { return child->FName == name; });
    node = found == node->FChildren.end() ? nullptr : found->get();
    start = end + 1;
  }
  return node;
}

std::u16string DeviceLabel(const TAMoblieDevice& device) {
  const TDeviceDetailInfo& info = device.DeviceDetailInfo();
  if (!info.DeviceName.empty()) return platform::Utf8ToUtf16(info.DeviceName);
  return platform::Utf8ToUtf16(DeviceIdentity(device));
}

std::string DeviceIdentity(const TAMoblieDevice& device) {
  const std::string& udid = device.DeviceDetailInfo().UDID;
  if (!udid.empty()) return udid;
  return device.Device() != nullptr ? DeviceKey(*device.Device()) : std::string();
}
