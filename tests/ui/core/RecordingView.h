// A view of the window core that records what it is told, reads the tree
// from the core itself, and runs queued device notifications whenever the
// core lets events run: the UI thread of the core tests.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/devices/QueuedNotifications.h"
#include "ui/core/MainView.h"

class TRecordingView final : public TMainView {
 public:
  explicit TRecordingView(QueuedNotifications& Notifications) : FNotifications(Notifications) {}

  std::vector<std::u16string> Log;
  std::u16string CurrentFolder;
  std::vector<std::u16string> Files;  // the names, in list order
  std::vector<TListedFile> Entries;
  TFileColumn SortColumn = TFileColumn::Name;
  bool SortAscending = true;
  std::vector<std::u16string> Selected;
  const TFolderNode* Highlighted = nullptr;
  bool Busy = false;
  bool CancelShown = false;
  std::u16string Activity;
  std::vector<std::u16string> Activities;
  int Position = 0;
  int Maximum = 100;
  int CloseCount = 0;
  // Runs each time the core lets events run, as a user's input would.
  std::function<void()> WhileProcessing;

  void ClearLog() override { Log.clear(); }
  void AppendLog(std::u16string_view Lines) override;
  void ShowCurrentFolder(std::u16string_view Path) override { CurrentFolder = Path; }
  void NodeAdded(const TFolderNode&, std::size_t) override {}
  void NodeRemoving(const TFolderNode& Node) override;
  void NodeChanged(const TFolderNode&) override {}
  void ExpandNode(const TFolderNode&, bool) override {}
  void HighlightNode(const TFolderNode* Node) override { Highlighted = Node; }
  void ShowFiles(const std::vector<TListedFile>& NewEntries) override;
  void ShowSortOrder(TFileColumn Column, bool Ascending) override {
    SortColumn = Column;
    SortAscending = Ascending;
  }
  std::vector<std::u16string> SelectedFileNames() const override { return Selected; }
  void ShowProgress(int NewPosition, int NewMaximum) override {
    Position = NewPosition;
    Maximum = NewMaximum;
  }
  void ShowActivity(std::u16string_view Text) override;
  void SetBusy(bool NewBusy) override { Busy = NewBusy; }
  void ShowCancel(bool Shown) override { CancelShown = Shown; }
  void ProcessEvents() override;
  void CloseWindow() override { ++CloseCount; }

 private:
  QueuedNotifications& FNotifications;
};
