// What the window core asks of a view: show what the core says. A view hands
// the core its clicks and keys through TfrmMain's handlers. Everything runs
// on the UI thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/core/FileList.h"

class TFolderNode;

class TMainView {
 public:
  virtual ~TMainView() = default;

  // --- memLog ---
  virtual void ClearLog() = 0;
  // One line, or several when `Lines` holds line breaks.
  virtual void AppendLog(std::u16string_view Lines) = 0;

  // --- lblCurrDir ---
  virtual void ShowCurrentFolder(std::u16string_view Path) = 0;

  // --- tvDirTree: nodes live in the core; a view keeps one item per node ---
  // `Node` was inserted at `Index` among its parent's children (or the top level).
  virtual void NodeAdded(const TFolderNode& Node, std::size_t Index) = 0;
  // `Node` and every node below it are about to go.
  virtual void NodeRemoving(const TFolderNode& Node) = 0;
  // Its caption or whether it is enabled changed.
  virtual void NodeChanged(const TFolderNode& Node) = 0;
  virtual void ExpandNode(const TFolderNode& Node, bool WithAllBelow) = 0;
  // Moves the highlight to `Node` (none when null) without a click.
  virtual void HighlightNode(const TFolderNode* Node) = 0;

  // --- lvFileView ---
  virtual void ShowFiles(const std::vector<TListedFile>& Files) = 0;
  // The column the list is sorted by, for the header's sort mark.
  virtual void ShowSortOrder(TFileColumn Column, bool Ascending) = 0;
  // Captions of the selected items, in list order.
  virtual std::vector<std::u16string> SelectedFileNames() const = 0;

  // --- pbFileTrans and the signs of long work ---
  virtual void ShowProgress(int Position, int Maximum) = 0;
  // A short text on what runs ("正在读取…"); empty when nothing does.
  virtual void ShowActivity(std::u16string_view Text) = 0;
  virtual void SetBusy(bool Busy) = 0;
  // Whether the cancel button (and Esc) is offered: while a transfer or a listing runs.
  virtual void ShowCancel(bool Shown) = 0;
  // Lets waiting window events run (repaint, input), then returns.
  virtual void ProcessEvents() = 0;

  // Closes the window: asked for while a command ran, done once it ended.
  virtual void CloseWindow() = 0;
};
