// The window core on the simulator library, with a rack of its own, a
// recording view and scripted prompts; device notifications run when the
// core or the test lets events run.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/TemporaryFolder.h"
#include "tests/ui/ScriptedPrompts.h"
#include "tests/ui/TestRack.h"
#include "tests/ui/core/RecordingView.h"
#include "ui/core/Unit1.h"

std::string Utf8(const std::u16string& text);
// Every file below `folder`, as relative paths.
std::set<std::string> FilesBelow(const std::filesystem::path& folder);

// Each line matches the pattern at its place, and there are as many.
void ExpectLinesMatch(const std::vector<std::string>& lines,
                      const std::vector<std::string>& patterns);

class CoreTest : public ::testing::Test {
 protected:
  CoreTest();
  ~CoreTest() override;

  // Points CommonProgramFiles elsewhere before the connect button is pressed.
  void UseLibraryTree(const std::string& commonProgramFiles);
  // Lets events run until `done` or a deadline of 10 s; false at the deadline.
  bool WaitFor(const std::function<bool()>& done);
  bool WaitForLine(const std::u16string& line);
  bool HasLine(const std::u16string& line) const;
  // The first log line that contains `part`; empty when none does.
  std::u16string LineWith(const std::u16string& part) const;
  // The log's lines after those of loading and subscribing, once there are
  // `count` of them (fewer at the deadline).
  std::vector<std::string> LinesAfterStart(std::size_t count);
  // Presses the connect button and waits for "<name> 已经连接!".
  bool ConnectTo(const std::u16string& name);

  // The node of the device named `deviceName` (its tree's "/").
  const TFolderNode* DeviceNodeOf(const std::u16string& deviceName) const;
  // The node at `path` ("/a/b") below `deviceNode`, as far as it was loaded.
  static const TFolderNode* NodeAt(const TFolderNode* deviceNode, const std::u16string& path);
  static std::vector<std::u16string> ChildNames(const TFolderNode* node);
  void Click(const TFolderNode* node);

  TemporaryFolder Scratch;
  TTestRack Rack{Scratch.Path() / "rack"};
  QueuedNotifications Notifications;
  TRecordingView View{Notifications};
  TScriptedPrompts Prompts;
  TfrmMain Window{View, Prompts};
};
