#include "ui/qt/MainWindow.h"

#include <algorithm>
#include <array>
#include <utility>

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidget>
#include <QUrl>

#include "engine/texts/Messages.h"
#include "ui/core/WindowLayout.h"
#include "ui/qt/FileIcons.h"

namespace {

constexpr QSize DesignedClientSize(layout::ClientWidth, layout::ClientHeight);

constexpr QRect ToQRect(const TControlRect& rect) {
  return QRect(rect.Left, rect.Top, rect.Width, rect.Height);
}

struct TColumn {
  const char* Caption;
  int Width;
};
constexpr std::array<TColumn, 5> FileViewColumns = {
    {{"名称", 260}, {"大小", 50}, {"类型", 50}, {"修改日期", 60}, {"备注", 60}}};

constexpr std::array<TFileColumn, 5> AllColumns = {TFileColumn::Name, TFileColumn::Size,
                                                   TFileColumn::Type, TFileColumn::Modified,
                                                   TFileColumn::Note};

QString ToQString(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

QFont WindowFont() {
  QFont font;
  // "宋体" where it is installed; the CJK font the setup installs elsewhere.
  font.setFamilies({QStringLiteral("宋体"), QStringLiteral("WenQuanYi Zen Hei")});
  font.setPixelSize(12);
  return font;
}

template <typename Widget>
Widget* Place(QWidget* parent, const char* name, const QRect& geometry) {
  auto* const widget = new Widget(parent);
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(geometry);
  return widget;
}

QPushButton* PlaceButton(QWidget* parent, const char* name, const QRect& geometry,
                         const char* caption) {
  auto* const button = Place<QPushButton>(parent, name, geometry);
  button->setText(QString::fromUtf8(caption));
  return button;
}

QAction* AddMenuItem(QMenu* menu, const char* name, const char* caption) {
  QAction* const item = menu->addAction(QString::fromUtf8(caption));
  item->setObjectName(QString::fromLatin1(name));
  return item;
}

QAction* AddSeparator(QMenu* menu, const char* name) {
  QAction* const separator = menu->addSeparator();
  separator->setObjectName(QString::fromLatin1(name));
  return separator;
}

void ExpandWithAllBelow(QTreeWidgetItem* item) {
  item->setExpanded(true);
  for (int i = 0; i < item->childCount(); ++i) ExpandWithAllBelow(item->child(i));
}

}  // namespace

TQtMainWindow::TQtMainWindow(TPrompts& Prompts, QWidget* Parent)
    : QWidget(Parent),
      ImageList1{QIcon(QStringLiteral(":/images/folder.xpm"))},
      Core(*this, Prompts) {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(ToQString(texts::Caption));
  move(layout::Left, layout::Top);
  resize(DesignedClientSize);
  // Smaller than designed, the controls would overlap.
  setMinimumSize(DesignedClientSize);
  setFont(WindowFont());
  QPalette buttonFace = palette();
  buttonFace.setColor(QPalette::Window, buttonFace.color(QPalette::Button));
  setPalette(buttonFace);
  setAutoFillBackground(true);
  CreateControls();
  ConnectHandlers();
  Core.FormCreate();
}

TQtMainWindow::~TQtMainWindow() { SetBusy(false); }

void TQtMainWindow::CreateControls() {
  btnConnect = PlaceButton(this, "btnConnect", ToQRect(layout::btnConnect), "连接设备");
  btnDisconnect =
      PlaceButton(this, "btnDisconnect", ToQRect(layout::btnDisconnect), "断开连接设备");
  btnReadInfo = PlaceButton(this, "btnReadInfo", ToQRect(layout::btnReadInfo), "读取设备信息");
  btnCancel = PlaceButton(this, "btnCancel", ToQRect(layout::btnCancel), "取消");
  btnCancel->hide();

  lblCurrDir = Place<QLabel>(this, "lblCurrDir", ToQRect(layout::lblCurrDir));
  // Folder names come from the device: show them as they are, never as markup.
  lblCurrDir->setTextFormat(Qt::PlainText);

  memLog = Place<QPlainTextEdit>(this, "memLog", ToQRect(layout::memLog));
  memLog->setPlainText(QStringLiteral("Memo1"));
  memLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memLog->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  memLog->setTabChangesFocus(true);

  tvDirTree = Place<QTreeWidget>(this, "tvDirTree", ToQRect(layout::tvDirTree));
  tvDirTree->setHeaderHidden(true);
  tvDirTree->setIndentation(19);
  tvDirTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tvDirTree->setSelectionMode(QAbstractItemView::SingleSelection);
  tvDirTree->setIconSize({16, 16});

  lvFileView = Place<QTreeWidget>(this, "lvFileView", ToQRect(layout::lvFileView));
  lvFileView->setColumnCount(static_cast<int>(FileViewColumns.size()));
  QStringList captions;
  for (const TColumn& column : FileViewColumns) captions << QString::fromUtf8(column.Caption);
  lvFileView->setHeaderLabels(captions);
  lvFileView->header()->setStretchLastSection(false);
  for (int i = 0; i < static_cast<int>(FileViewColumns.size()); ++i)
    lvFileView->setColumnWidth(i, FileViewColumns[static_cast<std::size_t>(i)].Width);
  lvFileView->setRootIsDecorated(false);
  lvFileView->setItemsExpandable(false);
  lvFileView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lvFileView->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvFileView->setAllColumnsShowFocus(true);
  lvFileView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvFileView->setIconSize({16, 16});
  lvFileView->setContextMenuPolicy(Qt::CustomContextMenu);
  // The core sorts: a header click asks it to.
  lvFileView->header()->setSectionsClickable(true);

  pbFileTrans = Place<QProgressBar>(this, "pbFileTrans", ToQRect(layout::pbFileTrans));
  pbFileTrans->setRange(0, 100);
  pbFileTrans->setValue(0);
  pbFileTrans->setTextVisible(false);

  pmFileManage = new QMenu(this);
  pmFileManage->setObjectName(QStringLiteral("pmFileManage"));
  btnDownLoad = AddMenuItem(pmFileManage, "btnDownLoad", "下载");
  N1 = AddSeparator(pmFileManage, "N1");
  btnUpLoad = AddMenuItem(pmFileManage, "btnUpLoad", "上传");
  N2 = AddSeparator(pmFileManage, "N2");
  btnDelete = AddMenuItem(pmFileManage, "btnDelete", "删除");
  N3 = AddSeparator(pmFileManage, "N3");
  btnRefresh = AddMenuItem(pmFileManage, "btnRefresh", "刷新");
  btnRefresh->setShortcut(QKeySequence::Refresh);
  CreateFolderMenus();

  setTabOrder(btnConnect, memLog);
  setTabOrder(memLog, btnDisconnect);
  setTabOrder(btnDisconnect, btnReadInfo);
  // The progress bar, between them, never takes the focus.
  setTabOrder(btnReadInfo, tvDirTree);
  setTabOrder(tvDirTree, lvFileView);
}

void TQtMainWindow::ConnectHandlers() {
  for (const auto& [button, handler] : {std::pair{btnConnect, &TfrmMain::btnConnectClick},
                                        std::pair{btnDisconnect, &TfrmMain::btnDisconnectClick},
                                        std::pair{btnReadInfo, &TfrmMain::btnReadInfoClick}})
    connect(button, &QPushButton::clicked, this, [this, handler] { (Core.*handler)(); });
  for (const auto& [item, handler] : {std::pair{btnDownLoad, &TfrmMain::btnDownLoadClick},
                                      std::pair{btnUpLoad, &TfrmMain::btnUpLoadClick},
                                      std::pair{btnDelete, &TfrmMain::btnDeleteClick},
                                      std::pair{btnRefresh, &TfrmMain::btnRefreshClick}})
    connect(item, &QAction::triggered, this, [this, handler] { (Core.*handler)(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { Core.btnCancelClick(); });
  auto* const escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, [this] { Core.btnCancelClick(); });
  // F5 works wherever the focus is in the window, not only while the menu is open.
  auto* const refresh = new QShortcut(QKeySequence::Refresh, this);
  connect(refresh, &QShortcut::activated, this, [this] { Core.btnRefreshClick(); });
  // Any click in the tree works on its selected node, as a click event does.
  tvDirTree->viewport()->installEventFilter(this);
  ConnectFolderWork();
  connect(lvFileView->header(), &QHeaderView::sectionClicked, this,
          [this](int column) { Core.lvFileViewColumnClick(static_cast<TFileColumn>(column)); });
  connect(lvFileView, &QWidget::customContextMenuRequested, this, [this](const QPoint& where) {
    pmFileManage->popup(lvFileView->viewport()->mapToGlobal(where));
  });
}

void TQtMainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const TWindowLayout placed = LayOutWindow(width(), height());
  memLog->setGeometry(ToQRect(placed.memLog));
  tvDirTree->setGeometry(ToQRect(placed.tvDirTree));
  lvFileView->setGeometry(ToQRect(placed.lvFileView));
  lblCurrDir->move(placed.lblCurrDir.Left, placed.lblCurrDir.Top);
  pbFileTrans->setGeometry(ToQRect(placed.pbFileTrans));
}

void TQtMainWindow::closeEvent(QCloseEvent* event) {
  if (!Core.CloseQuery()) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

bool TQtMainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == tvDirTree->viewport() && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
    Core.tvDirTreeClick(NodeOf(tvDirTree->selectedItems().value(0)));
  if (watched == tvDirTree->viewport() || watched == lvFileView->viewport())
    if (HandleDrop(static_cast<QWidget*>(watched), event)) return true;
  return QWidget::eventFilter(watched, event);
}

void TQtMainWindow::CreateFolderMenus() {
  N4 = AddSeparator(pmFileManage, "N4");
  btnNewFolder = AddMenuItem(pmFileManage, "btnNewFolder", "新建文件夹");
  btnRename = AddMenuItem(pmFileManage, "btnRename", "重命名");
  btnUpLoadFolder = AddMenuItem(pmFileManage, "btnUpLoadFolder", "上传文件夹");
  pmDirTree = new QMenu(this);
  pmDirTree->setObjectName(QStringLiteral("pmDirTree"));
  btnDownLoadFolder = AddMenuItem(pmDirTree, "btnDownLoadFolder", "下载文件夹");
  btnNewFolderInTree = AddMenuItem(pmDirTree, "btnNewFolderInTree", "新建文件夹");
  btnRenameFolder = AddMenuItem(pmDirTree, "btnRenameFolder", "重命名");
  btnDeleteFolder = AddMenuItem(pmDirTree, "btnDeleteFolder", "删除文件夹");
}

void TQtMainWindow::ConnectFolderWork() {
  const auto selectedNode = [this] { return NodeOf(tvDirTree->currentItem()); };
  connect(btnNewFolder, &QAction::triggered, this, [this] { Core.btnNewFolderClick(); });
  connect(btnUpLoadFolder, &QAction::triggered, this, [this] { Core.btnUpLoadFolderClick(); });
  connect(btnRename, &QAction::triggered, this, [this] {
    lvFileView->setFocus();
    StartRename();
  });
  connect(btnDownLoadFolder, &QAction::triggered, this,
          [this, selectedNode] { Core.DownloadFolder(selectedNode()); });
  connect(btnDeleteFolder, &QAction::triggered, this,
          [this, selectedNode] { Core.DeleteFolder(selectedNode()); });
  connect(btnNewFolderInTree, &QAction::triggered, this, [this, selectedNode] {
    // A new folder goes into the folder that is shown: browse there first.
    if (selectedNode() != Core.CurrentNode()) Core.tvDirTreeClick(selectedNode());
    if (selectedNode() == Core.CurrentNode()) Core.btnNewFolderClick();
  });
  connect(btnRenameFolder, &QAction::triggered, this, [this] {
    tvDirTree->setFocus();
    StartRename();
  });
  tvDirTree->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(tvDirTree, &QWidget::customContextMenuRequested, this, [this](const QPoint& where) {
    if (QTreeWidgetItem* const item = tvDirTree->itemAt(where)) {
      tvDirTree->setCurrentItem(item);
      pmDirTree->popup(tvDirTree->viewport()->mapToGlobal(where));
    }
  });
  auto* const rename = new QShortcut(QKeySequence(Qt::Key_F2), this);
  connect(rename, &QShortcut::activated, this, [this] { StartRename(); });
  auto* const deleteFiles = new QShortcut(QKeySequence::Delete, lvFileView, nullptr, nullptr,
                                          Qt::WidgetWithChildrenShortcut);
  connect(deleteFiles, &QShortcut::activated, this, [this] { Core.btnDeleteClick(); });
  auto* const deleteFolder = new QShortcut(QKeySequence::Delete, tvDirTree, nullptr, nullptr,
                                           Qt::WidgetWithChildrenShortcut);
  connect(deleteFolder, &QShortcut::activated, this,
          [this, selectedNode] { Core.DeleteFolder(selectedNode()); });
  for (QTreeWidget* view : {tvDirTree, lvFileView}) {
    view->viewport()->setAcceptDrops(true);
    view->viewport()->installEventFilter(this);
    connect(view, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem* item) { FinishRename(item); });
    connect(view->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
            [this] { FRenaming = nullptr; });
  }
}

void TQtMainWindow::StartRename() {
  QTreeWidget* const view = tvDirTree->hasFocus() ? tvDirTree : lvFileView;
  QTreeWidgetItem* const item = view->currentItem();
  if (item == nullptr) return;
  // A device's "/", the apps' node and an app's documents have no name to change.
  if (view == tvDirTree && (NodeOf(item) == nullptr || !NodeOf(item)->IsOwnFolder())) return;
  // Made editable first: the flag's change is reported as a change of the item.
  item->setFlags(item->flags() | Qt::ItemIsEditable);
  FNameBeforeRename = item->text(0);
  FRenaming = item;
  view->editItem(item, 0);
}

void TQtMainWindow::FinishRename(QTreeWidgetItem* item) {
  if (item != FRenaming) return;
  FRenaming = nullptr;
  item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  const std::u16string newName = item->text(0).toStdU16String();
  if (item->treeWidget() == tvDirTree)
    Core.RenameFolder(NodeOf(item), newName);
  else
    Core.RenameFile(FNameBeforeRename.toStdU16String(), newName);
}

// Local files and folders dropped on the list go into the current folder;
// dropped on a tree node, into that node's folder.
bool TQtMainWindow::HandleDrop(QWidget* viewport, QEvent* event) {
  const auto type = event->type();
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
  auto* const drop = static_cast<QDropEvent*>(event);
  if (!drop->mimeData()->hasUrls()) return false;
  if (type != QEvent::Drop) {
    drop->acceptProposedAction();
    return true;
  }
  std::vector<std::u16string> paths;
  for (const QUrl& url : drop->mimeData()->urls())
    if (url.isLocalFile())
      paths.push_back(QDir::toNativeSeparators(url.toLocalFile()).toStdU16String());
  drop->acceptProposedAction();
  const TFolderNode* const node = viewport == tvDirTree->viewport()
                                      ? NodeOf(tvDirTree->itemAt(drop->position().toPoint()))
                                      : nullptr;
  if (!paths.empty()) Core.DropLocalPaths(node, paths);
  return true;
}

QTreeWidgetItem* TQtMainWindow::ItemOf(const TFolderNode& node) const {
  const auto found = FItems.find(&node);
  return found == FItems.end() ? nullptr : found->second;
}

const TFolderNode* TQtMainWindow::NodeOf(const QTreeWidgetItem* item) const {
  if (item == nullptr) return nullptr;
  return reinterpret_cast<const TFolderNode*>(item->data(0, Qt::UserRole).value<quintptr>());
}

void TQtMainWindow::ShowNode(QTreeWidgetItem& item, const TFolderNode& node) const {
  item.setText(0, ToQString(node.Caption()));
  // A departed device's tree stays in view, greyed, but can still be clicked
  // so that the window can say why nothing happens.
  item.setForeground(
      0, node.Enabled() ? palette().text() : palette().brush(QPalette::Disabled, QPalette::Text));
  if (node.IsDeviceNode() && !node.DeviceIdentity().empty())
    item.setToolTip(0, QString::fromStdString(node.DeviceIdentity()));
}

void TQtMainWindow::ClearLog() { memLog->clear(); }

void TQtMainWindow::AppendLog(std::u16string_view Lines) {
  memLog->appendPlainText(ToQString(Lines));
}

void TQtMainWindow::ShowCurrentFolder(std::u16string_view Path) {
  lblCurrDir->setText(ToQString(Path));
  lblCurrDir->adjustSize();
}

void TQtMainWindow::NodeAdded(const TFolderNode& Node, std::size_t Index) {
  auto* const item = new QTreeWidgetItem();
  item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(&Node)));
  item->setIcon(0, ImageList1[0]);
  ShowNode(*item, Node);
  if (QTreeWidgetItem* const parent = Node.Parent() ? ItemOf(*Node.Parent()) : nullptr)
    parent->insertChild(static_cast<int>(Index), item);
  else
    tvDirTree->insertTopLevelItem(static_cast<int>(Index), item);
  FItems.emplace(&Node, item);
}

void TQtMainWindow::NodeRemoving(const TFolderNode& Node) {
  QTreeWidgetItem* const item = ItemOf(Node);
  if (item == nullptr) return;
  const auto forget = [this](const auto& self, QTreeWidgetItem* gone) -> void {
    FItems.erase(NodeOf(gone));
    for (int i = 0; i < gone->childCount(); ++i) self(self, gone->child(i));
  };
  forget(forget, item);
  delete item;
}

void TQtMainWindow::NodeChanged(const TFolderNode& Node) {
  if (QTreeWidgetItem* const item = ItemOf(Node)) ShowNode(*item, Node);
  // A device that leaves or returns greys or lights its whole tree.
  for (const auto& child : Node.Children()) NodeChanged(*child);
}

void TQtMainWindow::ExpandNode(const TFolderNode& Node, bool WithAllBelow) {
  QTreeWidgetItem* const item = ItemOf(Node);
  if (item == nullptr) return;
  if (WithAllBelow)
    ExpandWithAllBelow(item);
  else
    item->setExpanded(true);
}

void TQtMainWindow::HighlightNode(const TFolderNode* Node) {
  QTreeWidgetItem* const item = Node != nullptr ? ItemOf(*Node) : nullptr;
  if (item != nullptr)
    tvDirTree->setCurrentItem(item);
  else
    tvDirTree->clearSelection();
}

void TQtMainWindow::ShowFiles(const std::vector<TListedFile>& Files) {
  lvFileView->clear();
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(Files.size()));
  for (const TListedFile& file : Files) {
    auto* const item = new QTreeWidgetItem();
    for (const TFileColumn column : AllColumns)
      item->setText(static_cast<int>(column), ToQString(ColumnText(file, column)));
    item->setToolTip(static_cast<int>(TFileColumn::Size), ToQString(ExactSize(file)));
    item->setTextAlignment(static_cast<int>(TFileColumn::Size), Qt::AlignRight | Qt::AlignVCenter);
    item->setIcon(0, FileIcon(file.Kind));
    items.append(item);
  }
  lvFileView->addTopLevelItems(items);
}

void TQtMainWindow::ShowSortOrder(TFileColumn Column, bool Ascending) {
  lvFileView->header()->setSortIndicatorShown(true);
  lvFileView->header()->setSortIndicator(static_cast<int>(Column),
                                         Ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

std::vector<std::u16string> TQtMainWindow::SelectedFileNames() const {
  std::vector<std::u16string> names;
  for (int i = 0; i < lvFileView->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* const item = lvFileView->topLevelItem(i);
    if (item->isSelected()) names.push_back(item->text(0).toStdU16String());
  }
  return names;
}

void TQtMainWindow::ShowProgress(int Position, int Maximum) {
  pbFileTrans->setRange(0, Maximum);
  pbFileTrans->setValue(Position);
}

void TQtMainWindow::ShowActivity(std::u16string_view Text) {
  pbFileTrans->setFormat(ToQString(Text));
  pbFileTrans->setTextVisible(!Text.empty());
}

void TQtMainWindow::SetBusy(bool Busy) {
  if (std::exchange(FBusy, Busy) == Busy) return;
  if (Busy)
    QApplication::setOverrideCursor(Qt::BusyCursor);
  else
    QApplication::restoreOverrideCursor();
}

void TQtMainWindow::ShowCancel(bool Shown) { btnCancel->setVisible(Shown); }

void TQtMainWindow::ProcessEvents() { QCoreApplication::processEvents(); }

void TQtMainWindow::CloseWindow() { close(); }
