#include "tests/ui/core/CoreFixture.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/TextCodec.h"
#include "tests/support/TestEnvironment.h"
#include "ui/core/FolderTree.h"

std::string Utf8(const std::u16string& text) { return platform::Utf16ToUtf8(text); }

std::set<std::string> FilesBelow(const std::filesystem::path& folder) {
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (!entry.is_directory()) files.insert(entry.path().lexically_relative(folder).string());
  return files;
}

CoreTest::CoreTest() {
  SetEnvironment("CommonProgramFiles", AFCDESK_SIMULATOR_DIR);
  SetEnvironment("AFCDESK_SIM_RACK", Rack.Folder().string());
  Window.FormCreate();
}

CoreTest::~CoreTest() {
  // The manager is global: end detection before the rack goes.
  View.WhileProcessing = nullptr;
  Window.btnDisconnectClick();
  UnsetEnvironment("AFCDESK_SIM_RACK");
}

void CoreTest::UseLibraryTree(const std::string& commonProgramFiles) {
  SetEnvironment("CommonProgramFiles", commonProgramFiles);
}

bool CoreTest::WaitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Notifications.RunQueued();
  }
  return true;
}

bool CoreTest::HasLine(const std::u16string& line) const {
  return std::ranges::find(View.Log, line) != View.Log.end();
}

std::vector<std::string> CoreTest::LinesAfterStart(std::size_t count) {
  const auto start = [this] {
    const auto subscribed = std::ranges::find(View.Log, u"NotificationSubscribe...ok");
    return subscribed == View.Log.end()
               ? View.Log.size()
               : static_cast<std::size_t>(subscribed - View.Log.begin()) + 1;
  };
  EXPECT_TRUE(WaitFor([&] { return View.Log.size() >= start() + count; }));
  std::vector<std::string> lines;
  for (std::size_t i = start(); i < View.Log.size() && lines.size() < count; ++i)
    lines.push_back(Utf8(View.Log[i]));
  return lines;
}

bool CoreTest::WaitForLine(const std::u16string& line) {
  return WaitFor([&] { return HasLine(line); });
}

std::u16string CoreTest::LineWith(const std::u16string& part) const {
  for (const std::u16string& line : View.Log)
    if (line.find(part) != std::u16string::npos) return line;
  return {};
}

bool CoreTest::ConnectTo(const std::u16string& name) {
  Window.btnConnectClick();
  return WaitForLine(name + u" 已经连接!");
}

const TFolderNode* CoreTest::DeviceNodeOf(const std::u16string& deviceName) const {
  for (const auto& node : Window.DeviceNodes())
    if (node->DeviceName() == deviceName) return node.get();
  return nullptr;
}

const TFolderNode* CoreTest::NodeAt(const TFolderNode* deviceNode, const std::u16string& path) {
  return deviceNode != nullptr ? deviceNode->Find(path) : nullptr;
}

std::vector<std::u16string> CoreTest::ChildNames(const TFolderNode* node) {
  std::vector<std::u16string> names;
  for (const auto& child : node->Children()) names.push_back(child->Name());
  return names;
}

void CoreTest::Click(const TFolderNode* node) {
  View.Highlighted = node;
  Window.tvDirTreeClick(node);
}
