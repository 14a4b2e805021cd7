#include "tests/ui/core/RecordingView.h"

#include <vector>

#include "ui/core/FolderTree.h"

void TRecordingView::AppendLog(std::u16string_view Lines) {
  for (std::size_t start = 0;;) {
    const std::size_t end = Lines.find(u'\n', start);
    Log.emplace_back(Lines.substr(start, end - start));
    if (end == std::u16string_view::npos) break;
    start = end + 1;
  }
}

void TRecordingView::NodeRemoving(const TFolderNode& Node) {
  if (Node.Contains(Highlighted)) Highlighted = nullptr;
}

void TRecordingView::ShowFiles(const std::vector<TListedFile>& NewEntries) {
  Entries = NewEntries;
  Files.clear();
  for (const TListedFile& file : Entries) Files.push_back(file.Name);
}

void TRecordingView::ShowActivity(std::u16string_view Text) {
  Activity = Text;
  if (!Text.empty()) Activities.emplace_back(Text);
}

void TRecordingView::ProcessEvents() {
  FNotifications.RunQueued();
  if (WhileProcessing) WhileProcessing();
}
