// The main window in Qt 6 Widgets: the controls under their names, showing
// what the window core says and handing it the user's clicks and keys.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include <QIcon>
#include <QList>
#include <QWidget>

#include "ui/core/MainView.h"
#include "ui/core/Unit1.h"

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class TQtMainWindow final : public QWidget, private TMainView {
 public:
  explicit TQtMainWindow(TPrompts& Prompts, QWidget* Parent = nullptr);
  ~TQtMainWindow() override;
  TQtMainWindow(const TQtMainWindow&) = delete;
  TQtMainWindow& operator=(const TQtMainWindow&) = delete;

  // The controls, owned by the window; each one's objectName is its name.
  QPushButton* btnConnect;
  QPushButton* btnDisconnect;
  QPushButton* btnReadInfo;
  QLabel* lblCurrDir;
  QPlainTextEdit* memLog;
  QTreeWidget* tvDirTree;
  QTreeWidget* lvFileView;
  QProgressBar* pbFileTrans;
  QMenu* pmFileManage;
  QAction* btnDownLoad;
  QAction* N1;
  QAction* btnUpLoad;
  QAction* N2;
  QAction* btnDelete;
  QAction* N3;
  QAction* btnRefresh;
  // Folder work on the list's menu: in the current folder.
  QAction* N4;
  QAction* btnNewFolder;
  QAction* btnRename;
  QAction* btnUpLoadFolder;
  // The tree's own menu: on the folder a node names.
  QMenu* pmDirTree;
  QAction* btnDownLoadFolder;
  QAction* btnRenameFolder;
  QAction* btnDeleteFolder;
  QAction* btnNewFolderInTree;
  // Shown beside lblCurrDir while a transfer or a listing runs; Esc does the same.
  QPushButton* btnCancel;
  // Image 0: the folder picture of the tree and the list.
  const QList<QIcon> ImageList1;

  // The window's behaviour.
  TfrmMain Core;

  // The tree item that shows `node`, or none.
  QTreeWidgetItem* ItemOf(const TFolderNode& node) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  void ConnectHandlers();
  const TFolderNode* NodeOf(const QTreeWidgetItem* item) const;
  void ShowNode(QTreeWidgetItem& item, const TFolderNode& node) const;
  void CreateFolderMenus();
  void ConnectFolderWork();
  // F2: the list's current file, or the tree's current folder, edited in place.
  void StartRename();
  void FinishRename(QTreeWidgetItem* item);
  bool HandleDrop(QWidget* viewport, QEvent* event);

  // TMainView
  void ClearLog() override;
  void AppendLog(std::u16string_view Lines) override;
  void ShowCurrentFolder(std::u16string_view Path) override;
  void NodeAdded(const TFolderNode& Node, std::size_t Index) override;
  void NodeRemoving(const TFolderNode& Node) override;
  void NodeChanged(const TFolderNode& Node) override;
  void ExpandNode(const TFolderNode& Node, bool WithAllBelow) override;
  void HighlightNode(const TFolderNode* Node) override;
  void ShowFiles(const std::vector<TListedFile>& Files) override;
  void ShowSortOrder(TFileColumn Column, bool Ascending) override;
  std::vector<std::u16string> SelectedFileNames() const override;
  void ShowProgress(int Position, int Maximum) override;
  void ShowActivity(std::u16string_view Text) override;
  void SetBusy(bool Busy) override;
  void ShowCancel(bool Shown) override;
  void ProcessEvents() override;
  void CloseWindow() override;

  std::unordered_map<const TFolderNode*, QTreeWidgetItem*> FItems;
  bool FBusy = false;
  // The item being renamed in place, and its name before.
  QTreeWidgetItem* FRenaming = nullptr;
  QString FNameBeforeRename;
};
