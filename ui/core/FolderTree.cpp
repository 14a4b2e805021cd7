#include "ui/core/FolderTree.h"

#include <algorithm>

#include "device/AMobileDevice.h"
#include "device/AMoblieDeviceModule.h"
#include "platform/TextCodec.h"

TFolderNode::TFolderNode() : FName(u"/") {}

TFolderNode::TFolderNode(TFolderNode& parent, std::u16string name, TNodeKind kind,
                         std::string bundleId)
    : FName(std::move(name)), FKind(kind), FParent(&parent), FBundleId(std::move(bundleId)) {}

TFolderNode::~TFolderNode() = default;

TFolderNode& TFolderNode::DeviceNode() {
  TFolderNode* node = this;
  while (node->FParent != nullptr) node = node->FParent;
  return *node;
}

const TFolderNode& TFolderNode::DeviceNode() const {
  return const_cast<TFolderNode*>(this)->DeviceNode();
}

const TFolderNode& TFolderNode::ContainerNode() const {
  const TFolderNode* node = this;
  while (node->FKind != TNodeKind::Device && node->FKind != TNodeKind::App) node = node->FParent;
  return *node;
}

std::u16string TFolderNode::Path() const {
  switch (FKind) {
    case TNodeKind::Device:
      return u"/";
    case TNodeKind::Apps:
      return {};
    case TNodeKind::App:
      return std::u16string(AppDocumentsPath);
    case TNodeKind::Folder:
      break;
  }
  const std::u16string parent = FParent->Path();
  return (parent == u"/" ? std::u16string() : parent) + u'/' + FName;
}

std::u16string TFolderNode::Caption() const {
  if (!IsDeviceNode()) return FName;
  std::u16string caption = u"/ " + FDeviceName;
  if (FJailbreak == jbsTrue) caption += u"（已越狱）";
  if (FJailbreak == jbsFalse) caption += u"（未越狱）";
  if (FDevice == nullptr) caption += u"（已断开）";
  return caption;
}

std::u16string TFolderNode::Whereabouts() const {
  const TFolderNode& container = ContainerNode();
  if (container.IsDeviceNode()) return FKind == TNodeKind::Apps ? FName : Path();
  // The tree's way to the app, then where the folder is inside it.
  return container.FParent->FName + u" > " + container.FName + u" > " + Path();
}

void TFolderNode::BindDevice(TAMoblieDevice& device) {
  FDevice = &device;
  FDeviceIdentity = ::DeviceIdentity(device);
  FDeviceName = DeviceLabel(device);
  FJailbreak = device.JailBreakedStatus();
}

void TFolderNode::OpenDocuments(std::unique_ptr<TAMoblieDevice> documents) {
  FDocuments = std::move(documents);
}

void TFolderNode::CloseDocuments() {
  FDocuments.reset();
  for (const auto& child : FChildren)
    if (child->FKind != TNodeKind::Folder) child->CloseDocuments();
}

TFolderNode& TFolderNode::InsertChild(std::size_t at, std::u16string name, std::string bundleId) {
  at = std::min(at, FChildren.size());
  const TNodeKind kind = FKind == TNodeKind::Apps ? TNodeKind::App : TNodeKind::Folder;
  auto child = std::make_unique<TFolderNode>(*this, std::move(name), kind, std::move(bundleId));
  return **FChildren.insert(FChildren.begin() + static_cast<std::ptrdiff_t>(at), std::move(child));
}

TFolderNode& TFolderNode::AddAppsNode() {
  FChildren.push_back(
      std::make_unique<TFolderNode>(*this, std::u16string(AppsNodeName), TNodeKind::Apps, ""));
  return *FChildren.back();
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

std::u16string AppCaption(const TSharedApp& app) {
  const std::u16string bundleId = platform::Utf8ToUtf16(app.BundleId);
  if (app.DisplayName.empty() || app.DisplayName == app.BundleId) return bundleId;
  return platform::Utf8ToUtf16(app.DisplayName) + u" (" + bundleId + u")";
}
