// Start-up, device detection and the device events of the main window.
#include "ui/core/Unit1.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "device/AMobileDevice.h"
#include "device/AMoblieDeviceModule.h"
#include "engine/devices/DeviceDetails.h"
#include "engine/texts/Formatting.h"
#include "engine/texts/Messages.h"
#include "platform/StringList.h"
#include "platform/TextCodec.h"

namespace {

std::u16string FromAnsi(const std::string& bytes) { return platform::AnsiToUtf16(bytes); }
// Identity values are UTF-8 on every platform, whatever the code page.
std::u16string FromIdentity(const std::string& bytes) { return platform::Utf8ToUtf16(bytes); }

}  // namespace

TfrmMain::TfrmMain(TMainView& View, TPrompts& Prompts) : FView(View), FPrompts(Prompts) {}

TfrmMain::~TfrmMain() {
  if (TAMobileDeviceModule* const manager = DeviceModule.load()) {
    manager->SetOnDeviceConnect({});
    manager->SetOnDeviceDisconnect({});
  }
}

void TfrmMain::Guarded(const std::function<void()>& Handler) {
  try {
    Handler();
  } catch (const std::exception& error) {
    FPrompts.ReportError(platform::Utf8ToUtf16(error.what()));
  } catch (...) {
    FPrompts.ReportError(u"未知错误");
  }
}

bool TfrmMain::RefusedWhileWorking() {
  if (FWork == TWork::None) return false;
  WriteLog(FWork == TWork::Listing ? texts::ListingRunning : texts::CommandRunning);
  return true;
}

void TfrmMain::RunCommand(const std::function<void()>& Command) {
  if (RefusedWhileWorking()) return;
  FWork = TWork::Command;
  Guarded(Command);
  FWork = TWork::None;
  RunDeferredWork();
}

void TfrmMain::RunDeferredWork() {
  CloseDepartedApps();
  for (TAMoblieDevice* const device : std::exchange(FDeferredConnects, {}))
    Guarded([this, device] { ConnectDevice(*device); });
  if (const TFolderNode* const click = std::exchange(FPendingClick, nullptr)) tvDirTreeClick(click);
  if (std::exchange(FCloseRequested, false)) FView.CloseWindow();
}

TAMoblieDevice* TfrmMain::ConnectedDevice() {
  if (FDevice == nullptr || !Reachable(*FDevice)) {
    WriteLog(texts::NoConnectedDevice);
    return nullptr;
  }
  if (FCurrentNode != nullptr && !FCurrentNode->IsFolder()) {
    WriteLog(texts::ChooseAFolder);
    return nullptr;
  }
  return FDevice;
}

bool TfrmMain::Reachable(const TAMoblieDevice& Device) const {
  if (!Device.Connected()) return false;
  // An app's documents keep their own connection after their device left.
  const TFolderNode* const app = AppNodeOf(Device);
  if (app == nullptr) return true;
  const TAMoblieDevice* const owner = app->DeviceNode().Device();
  return owner != nullptr && owner->Connected();
}

const TFolderNode* TfrmMain::AppNodeOf(const TAMoblieDevice& Device) const {
  for (const auto& deviceNode : FDeviceNodes)
    for (const auto& child : deviceNode->Children())
      if (child->Kind() == TNodeKind::Apps)
        for (const auto& app : child->Children())
          if (app->Documents() == &Device) return app.get();
  return nullptr;
}

bool TfrmMain::CloseQuery() {
  if (FWork == TWork::None) return true;
  // The running work still uses a device: close after it.
  FCloseRequested = true;
  FListingStopRequested = true;
  return false;
}

void TfrmMain::FormCreate() { FView.ClearLog(); }

void TfrmMain::WriteLog(std::u16string_view Text) {
  std::u16string lines(Text);
  for (std::size_t at = 0; (at = lines.find(u'\r', at)) != std::u16string::npos;)
    lines.replace(at, at + 1 < lines.size() && lines[at + 1] == u'\n' ? 2 : 1, u"\n");
  FView.AppendLog(lines);
}

void TfrmMain::btnConnectClick() {
  Guarded([this] {
    if (DeviceModule.load() != nullptr) return;
    auto manager = std::make_unique<TAMobileDeviceModule>();
    manager->SetOnDeviceConnect([this](TAMobileDeviceModule* Sender, TAMoblieDevice* Device) {
      DeviceConnected(Sender, Device);
    });
    manager->SetOnDeviceDisconnect([this](TAMobileDeviceModule* Sender, TAMoblieDevice* Device) {
      DeviceDisconnected(Sender, Device);
    });
    TAMobileDeviceModule* const module = manager.get();
    DeviceModule.store(manager.release());
    WriteLog(texts::InitialModule);
    if (!module->InitialModule()) {
      WriteLog(texts::LoadFailed(module->LoadProblem()));
      // Nothing worth keeping: the next press loads anew.
      const std::unique_ptr<TAMobileDeviceModule> failed(DeviceModule.exchange(nullptr));
      return;
    }
    WriteLog(texts::InitialModuleOk);
    WriteLog(texts::LibraryLoaded(module->MobileDevicePath()));
    WriteLog(texts::NotificationSubscribe);
    if (module->Subscribe())
      WriteLog(texts::NotificationSubscribeOk);
    else
      WriteLog(texts::SubscribeFailed(module->LastErrCode()));
  });
}

void TfrmMain::btnDisconnectClick() {
  Guarded([this] {
    if (RefusedWhileWorking()) return;
    // Cleared first, so that a notification still on its way finds no manager.
    std::unique_ptr<TAMobileDeviceModule> manager(DeviceModule.exchange(nullptr));
    if (manager == nullptr) return;
    FDevice = nullptr;
    FDeferredConnects.clear();
    UnbindDeviceNodes(nullptr);
    manager.reset();
  });
}

void TfrmMain::DeviceDisconnected(TAMobileDeviceModule*, TAMoblieDevice* Device) {
  Guarded([this, Device] {
    std::erase(FDeferredConnects, Device);
    if (FAwaitingTrust == Device) FAwaitingTrust = nullptr;
    WriteLog(DeviceLabel(*Device) + std::u16string(texts::DeviceDisconnected));
    UnbindDeviceNodes(Device);
  });
}

void TfrmMain::DeviceConnected(TAMobileDeviceModule*, TAMoblieDevice* Device) {
  Guarded([this, Device] {
    // Running work keeps using the current device and the tree: connect when it ends.
    if (FWork != TWork::None) {
      if (std::ranges::find(FDeferredConnects, Device) == FDeferredConnects.end())
        FDeferredConnects.push_back(Device);
      return;
    }
    ConnectDevice(*Device);
    // Devices that came while this one was asked to trust the computer.
    RunDeferredWork();
  });
}

void TfrmMain::ConnectDevice(TAMoblieDevice& Device) {
  if (!Device.Connect() && !TrustedAfterAsking(Device)) return;
  FDevice = &Device;
  // The list may still show another folder; no command may act on it.
  ShowFiles({});
  WriteLog(FromIdentity(Device.DeviceDetailInfo().DeviceName) +
           std::u16string(texts::DeviceConnected));
  for (const std::string& key : Device.RefusedValues())
    WriteLog(texts::ValueNotText(DeviceLabel(Device), key));
  if (Device.JailBreakedStatus() == jbsTrue) WriteLog(texts::Jailbroken);
  if (Device.JailBreakedStatus() == jbsFalse) WriteLog(texts::NotJailbroken);
  TFolderNode& node = NodeFor(Device);
  LoadDeviceNode(node, Device);
  for (const auto& deviceNode : FDeviceNodes) FView.ExpandNode(*deviceNode, true);
  SetCurrentFolder(&Device, &node, u"/");
  FView.HighlightNode(&node);
  // The words first: the size lines end with a blank line, which closes the device's block.
  const std::u16string storage = FromAnsi(Device.GetDeviceInfo());
  if (const std::u16string words = StorageInWords(storage); !words.empty()) WriteLog(words);
  WriteLog(std::u16string(texts::DeviceSize) + storage);
}

// The device's own node: the one it had, or one it had before it left (the
// same UDID), or a new one at the end.
TFolderNode& TfrmMain::NodeFor(TAMoblieDevice& Device) {
  const std::string identity = DeviceIdentity(Device);
  for (const auto& node : FDeviceNodes)
    if (node->Device() == &Device ||
        (node->Device() == nullptr && !identity.empty() && node->DeviceIdentity() == identity))
      return *node;
  FDeviceNodes.push_back(std::make_unique<TFolderNode>());
  TFolderNode& node = *FDeviceNodes.back();
  node.BindDevice(Device);
  FView.NodeAdded(node, FDeviceNodes.size() - 1);
  return node;
}

// The device's root folders under its node, anew: what was loaded before the
// device left may be gone.
void TfrmMain::LoadDeviceNode(TFolderNode& Node, TAMoblieDevice& Device) {
  Node.BindDevice(Device);
  FView.NodeChanged(Node);
  while (!Node.Children().empty()) RemoveNode(*Node.Children().back());
  platform::TStringList folders;
  Device.GetDirectories("/", folders);
  AddFolderNodes(Node, {folders.begin(), folders.end()});
  // After the folders, as the device's own content comes first.
  if (TAMoblieDevice::CanBrowseApps()) {
    const TFolderNode& apps = Node.AddAppsNode();
    FView.NodeAdded(apps, Node.Children().size() - 1);
  }
}

void TfrmMain::UnbindDeviceNodes(const TAMoblieDevice* Device) {
  for (const auto& node : FDeviceNodes)
    if (node->Device() != nullptr && (Device == nullptr || node->Device() == Device)) {
      node->UnbindDevice();
      FView.NodeChanged(*node);
    }
  if (FWork == TWork::None) CloseDepartedApps();
}

void TfrmMain::CloseDepartedApps() {
  for (const auto& node : FDeviceNodes)
    if (node->Device() == nullptr) CloseAppDocuments(*node);
}

void TfrmMain::CloseAppDocuments(TFolderNode& Node) {
  if (FDevice != nullptr)
    if (const TFolderNode* const app = AppNodeOf(*FDevice); app != nullptr && Node.Contains(app))
      FDevice = nullptr;
  Node.CloseDocuments();
}

void TfrmMain::btnReadInfoClick() {
  Guarded([this] {
    if (FDevice == nullptr) {
      WriteLog(texts::NoConnectedDevice);
      return;
    }
    const TDeviceDetailInfo& info = FDevice->DeviceDetailInfo();
    for (const TDetailField& line : DeviceDetailFields)
      WriteLog(std::u16string(line.Label) + FromIdentity(info.*line.Field));
    if (const std::u16string words = StorageInWords(FromAnsi(FDevice->GetDeviceInfo()));
        !words.empty())
      WriteLog(words);
  });
}
