#include "ui/qt/Unit1.h"

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <utility>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTreeWidget>

#include "device/AMobileDevice.h"
#include "device/AMobileDeviceFile.h"
#include "device/AMoblieDeviceModule.h"
#include "platform/FileStream.h"
#include "platform/StringList.h"
#include "platform/TextCodec.h"
#include "ui/core/LocalNames.h"
#include "ui/core/Transfers.h"

namespace {

// The window as designed, in pixels of its client area.
constexpr QSize DesignedClientSize(1157, 487);
constexpr QPoint DesignedPosition(63, 108);
constexpr QRect DesignedProgressBar(8, 464, 1141, 17);
constexpr int ProgressBarRightMargin =
    DesignedClientSize.width() - DesignedProgressBar.x() - DesignedProgressBar.width();
constexpr int ProgressBarBottomMargin =
    DesignedClientSize.height() - DesignedProgressBar.y() - DesignedProgressBar.height();

struct TColumn {
  const char* Caption;
  int Width;
};
constexpr std::array<TColumn, 5> FileViewColumns = {
    {{"名称", 260}, {"大小", 50}, {"类型", 50}, {"修改日期", 60}, {"备注", 60}}};

using TDetailField = std::string TDeviceDetailInfo::*;
struct TDetailLine {
  const char* Label;
  TDetailField Field;
};
constexpr std::array<TDetailLine, 16> DetailLines = {{
    {"设备名称：", &TDeviceDetailInfo::DeviceName},
    {"设备类型：", &TDeviceDetailInfo::DeviceClass},
    {"产品类型：", &TDeviceDetailInfo::ProductType},
    {"设备标识：", &TDeviceDetailInfo::UDID},
    {"系统版本：", &TDeviceDetailInfo::ProductVersion},
    {"序 列 号：", &TDeviceDetailInfo::SerialNumber},
    {"激活信息：", &TDeviceDetailInfo::ActivationState},
    {"基带版本：", &TDeviceDetailInfo::BasebandVersion},
    {"产品版本：", &TDeviceDetailInfo::BuildVersion},
    {"固件版本：", &TDeviceDetailInfo::FirmwareVersion},
    {"IMEI：", &TDeviceDetailInfo::IMEI},
    {"ICCID：", &TDeviceDetailInfo::ICCID},
    {"IMSI：", &TDeviceDetailInfo::IMSI},
    {"设备型号：", &TDeviceDetailInfo::ModelNumber},
    {"电话号码：", &TDeviceDetailInfo::PhoneNumber},
    {"SIM卡状态：", &TDeviceDetailInfo::SIMStatus},
}};

const QString Hint = QStringLiteral("提示");
const QString OverwriteQuestion = QStringLiteral("文件已存在，是否要覆盖该文件？");
const QString DeleteFailed = QStringLiteral("文件删除失败!");
const QString ExportFolderTitle = QStringLiteral("请选择文件导出目录");
const QString NoConnectedDevice = QStringLiteral("没有已连接的设备");
const QString CommandRunning = QStringLiteral("文件操作进行中，请稍后再试");
constexpr const char* NotAPlainFileName = "Invalid local file name";

QString FromAnsi(const std::string& bytes) {
  return QString::fromStdU16String(platform::AnsiToUtf16(bytes));
}

std::string DevicePathOf(const QString& pathText) {
  return ToDevicePath(pathText.toStdU16String());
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

void ExpandWithAllBelow(QTreeWidgetItem* node) {
  node->setExpanded(true);
  for (int i = 0; i < node->childCount(); ++i) ExpandWithAllBelow(node->child(i));
}

// The path of a folder node: its text, after the texts of its ancestors up to
// the nearest "/" node.
QString FolderPathOf(const QTreeWidgetItem* node) {
  QString path = node->text(0);
  for (const QTreeWidgetItem* ancestor = node->parent(); ancestor != nullptr;
       ancestor = ancestor->parent()) {
    if (ancestor->text(0) == u'/') return u'/' + path;
    path = ancestor->text(0) + u'/' + path;
  }
  return path;
}

}  // namespace

TfrmMain::TfrmMain(TPrompts& Prompts, QWidget* Parent)
    : QWidget(Parent), ImageList1{QIcon(QStringLiteral(":/images/folder.xpm"))}, FPrompts(Prompts) {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(QStringLiteral("IOS设备连接文件管理"));
  move(DesignedPosition);
  resize(DesignedClientSize);
  setFont(WindowFont());
  QPalette buttonFace = palette();
  buttonFace.setColor(QPalette::Window, buttonFace.color(QPalette::Button));
  setPalette(buttonFace);
  setAutoFillBackground(true);
  CreateControls();
  ConnectHandlers();
  FormCreate();
}

TfrmMain::~TfrmMain() {
  // A manager left at exit must not call back into a window that is gone.
  if (TAMobileDeviceModule* const manager = DeviceModule.load()) {
    manager->SetOnDeviceConnect({});
    manager->SetOnDeviceDisconnect({});
  }
}

void TfrmMain::CreateControls() {
  btnConnect = PlaceButton(this, "btnConnect", {8, 8, 75, 25}, "连接设备");
  btnDisconnect = PlaceButton(this, "btnDisconnect", {88, 8, 97, 25}, "断开连接设备");
  btnReadInfo = PlaceButton(this, "btnReadInfo", {192, 8, 97, 25}, "读取设备信息");

  lblCurrDir = Place<QLabel>(this, "lblCurrDir", {344, 16, 6, 12});
  // Folder names come from the device: show them as they are, never as markup.
  lblCurrDir->setTextFormat(Qt::PlainText);

  memLog = Place<QPlainTextEdit>(this, "memLog", {8, 40, 329, 417});
  memLog->setPlainText(QStringLiteral("Memo1"));
  memLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memLog->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  memLog->setTabChangesFocus(true);

  tvDirTree = Place<QTreeWidget>(this, "tvDirTree", {344, 40, 281, 417});
  tvDirTree->setHeaderHidden(true);
  tvDirTree->setIndentation(19);
  tvDirTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tvDirTree->setSelectionMode(QAbstractItemView::SingleSelection);
  tvDirTree->setIconSize({16, 16});

  lvFileView = Place<QTreeWidget>(this, "lvFileView", {632, 40, 513, 417});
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

  pbFileTrans = Place<QProgressBar>(this, "pbFileTrans", DesignedProgressBar);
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

  setTabOrder(btnConnect, memLog);
  setTabOrder(memLog, btnDisconnect);
  setTabOrder(btnDisconnect, btnReadInfo);
  // The progress bar, between them, never takes the focus.
  setTabOrder(btnReadInfo, tvDirTree);
  setTabOrder(tvDirTree, lvFileView);
}

void TfrmMain::ConnectHandlers() {
  for (const auto& [button, handler] : {std::pair{btnConnect, &TfrmMain::btnConnectClick},
                                        std::pair{btnDisconnect, &TfrmMain::btnDisconnectClick},
                                        std::pair{btnReadInfo, &TfrmMain::btnReadInfoClick}})
    connect(button, &QPushButton::clicked, this,
            [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
  for (const auto& [item, command] : {std::pair{btnDownLoad, &TfrmMain::btnDownLoadClick},
                                      std::pair{btnUpLoad, &TfrmMain::btnUpLoadClick},
                                      std::pair{btnDelete, &TfrmMain::btnDeleteClick}})
    connect(item, &QAction::triggered, this, [this, command] { RunCommand(command); });
  // Any click in the tree works on its selected node, as a click event does.
  tvDirTree->viewport()->installEventFilter(this);
  connect(lvFileView, &QWidget::customContextMenuRequested, this, [this](const QPoint& where) {
    pmFileManage->popup(lvFileView->viewport()->mapToGlobal(where));
  });
}

template <typename Handler>
void TfrmMain::Guarded(Handler&& handler) {
  try {
    std::forward<Handler>(handler)();
  } catch (const std::exception& error) {
    FPrompts.ReportError(this, QString::fromUtf8(error.what()));
  } catch (...) {
    FPrompts.ReportError(this, QStringLiteral("Unknown error"));
  }
}

void TfrmMain::RunCommand(void (TfrmMain::*Command)()) {
  if (RefusedWhileCommandRuns()) return;
  FCommandRunning = true;
  Guarded([this, Command] { (this->*Command)(); });
  FCommandRunning = false;
  RunDeferredWork();
}

bool TfrmMain::RefusedWhileCommandRuns() {
  if (!FCommandRunning) return false;
  WriteLog(CommandRunning);
  return true;
}

void TfrmMain::RunDeferredWork() {
  for (TAMoblieDevice* const device : std::exchange(FDeferredConnects, {}))
    Guarded([this, device] { DeviceConnected(DeviceModule.load(), device); });
  if (std::exchange(FCloseRequested, false)) close();
}

TAMoblieDevice* TfrmMain::ConnectedDevice() {
  if (FDevice != nullptr && FDevice->Connected()) return FDevice;
  WriteLog(NoConnectedDevice);
  return nullptr;
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  pbFileTrans->setGeometry(
      DesignedProgressBar.x(), height() - ProgressBarBottomMargin - DesignedProgressBar.height(),
      width() - DesignedProgressBar.x() - ProgressBarRightMargin, DesignedProgressBar.height());
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  // A running transfer still uses the device and its streams: close after it.
  if (FCommandRunning) {
    FCloseRequested = true;
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == tvDirTree->viewport() && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
    Guarded([this] { tvDirTreeClick(); });
  return QWidget::eventFilter(watched, event);
}

void TfrmMain::FormCreate() { memLog->clear(); }

void TfrmMain::WriteLog(const QString& Text) {
  QString lines = Text;
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
  memLog->appendPlainText(lines);
}

void TfrmMain::btnConnectClick() {
  if (DeviceModule.load() != nullptr) return;
  auto manager = std::make_unique<TAMobileDeviceModule>();
  manager->SetOnDeviceConnect([this](TAMobileDeviceModule* Sender, TAMoblieDevice* Device) {
    Guarded([&] { DeviceConnected(Sender, Device); });
  });
  manager->SetOnDeviceDisconnect([this](TAMobileDeviceModule* Sender, TAMoblieDevice* Device) {
    Guarded([&] { DeviceDisconnected(Sender, Device); });
  });
  TAMobileDeviceModule* const module = manager.get();
  DeviceModule.store(manager.release());
  WriteLog(QStringLiteral("InitialModule..."));
  if (module->InitialModule()) WriteLog(QStringLiteral("InitialModule...ok"));
  WriteLog(QStringLiteral("NotificationSubscribe..."));
  if (module->Subscribe()) WriteLog(QStringLiteral("NotificationSubscribe...ok"));
}

void TfrmMain::btnDisconnectClick() {
  if (RefusedWhileCommandRuns()) return;
  // Cleared first, so that a notification still on its way finds no manager.
  std::unique_ptr<TAMobileDeviceModule> manager(DeviceModule.exchange(nullptr));
  if (manager == nullptr) return;
  manager.reset();
  FDevice = nullptr;
}

void TfrmMain::DeviceDisconnected(TAMobileDeviceModule*, TAMoblieDevice* Device) {
  std::erase(FDeferredConnects, Device);
  WriteLog(FromAnsi(Device->DeviceDetailInfo().DeviceName) + QStringLiteral(" 已经断开连接!"));
}

void TfrmMain::DeviceConnected(TAMobileDeviceModule*, TAMoblieDevice* Device) {
  // A running command keeps using the current device: connect when it ends.
  if (FCommandRunning) {
    if (std::ranges::find(FDeferredConnects, Device) == FDeferredConnects.end())
      FDeferredConnects.push_back(Device);
    return;
  }
  if (!Device->Connect()) return;
  FDevice = Device;
  // The list may still show an earlier device's folder; no command may act on it.
  lvFileView->clear();
  WriteLog(FromAnsi(Device->DeviceDetailInfo().DeviceName) + QStringLiteral(" 已经连接!"));
  if (Device->JailBreakedStatus() == jbsTrue) WriteLog(QStringLiteral("越狱状态：已越狱"));
  if (Device->JailBreakedStatus() == jbsFalse) WriteLog(QStringLiteral("越狱状态：未越狱"));
  platform::TStringList folders;
  Device->GetDirectories("/", folders);
  QTreeWidgetItem* const root = AddFolderNode(nullptr, QStringLiteral("/"));
  for (const std::u16string& name : folders) AddFolderNode(root, QString::fromStdU16String(name));
  tvDirTree->expandAll();
  SetCurrentFolder(QStringLiteral("/"));
  WriteLog(QStringLiteral("设备大小：") + FromAnsi(Device->GetDeviceInfo()));
}

void TfrmMain::btnReadInfoClick() {
  if (FDevice == nullptr) {
    WriteLog(NoConnectedDevice);
    return;
  }
  const TDeviceDetailInfo& info = FDevice->DeviceDetailInfo();
  for (const TDetailLine& line : DetailLines)
    WriteLog(QString::fromUtf8(line.Label) + FromAnsi(info.*line.Field));
}

void TfrmMain::tvDirTreeClick() {
  QTreeWidgetItem* const node = tvDirTree->selectedItems().value(0);
  if (node == nullptr || RefusedWhileCommandRuns()) return;
  TAMoblieDevice* const device = ConnectedDevice();
  if (device == nullptr) return;
  const QString path = FolderPathOf(node);
  RefreshFileList(path);
  if (node->childCount() == 0) {
    platform::TStringList folders;
    device->GetDirectories(DevicePathOf(path), folders);
    for (const std::u16string& name : folders) AddFolderNode(node, QString::fromStdU16String(name));
    ExpandWithAllBelow(node);
  }
  SetCurrentFolder(path);
}

void TfrmMain::RefreshFileList(const QString& Path) {
  lvFileView->clear();
  if (FDevice == nullptr || !FDevice->Connected()) return;
  platform::TStringList files;
  FDevice->GetFiles(DevicePathOf(Path), files);
  for (const std::u16string& name : files) {
    auto* const item = new QTreeWidgetItem(lvFileView, {QString::fromStdU16String(name)});
    item->setIcon(0, ImageList1[0]);
  }
}

void TfrmMain::SetCurrentFolder(const QString& Path) {
  lblCurrDir->setText(Path);
  lblCurrDir->adjustSize();
}

QTreeWidgetItem* TfrmMain::AddFolderNode(QTreeWidgetItem* Parent, const QString& Name) {
  auto* const node = Parent != nullptr ? new QTreeWidgetItem(Parent, {Name})
                                       : new QTreeWidgetItem(tvDirTree, {Name});
  node->setIcon(0, ImageList1[0]);
  return node;
}

QStringList TfrmMain::SelectedFileNames() const {
  QStringList names;
  for (int i = 0; i < lvFileView->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* const item = lvFileView->topLevelItem(i);
    if (item->isSelected()) names << item->text(0);
  }
  return names;
}

void TfrmMain::btnUpLoadClick() {
  TAMoblieDevice* const device = ConnectedDevice();
  if (device == nullptr) return;
  const QString folder = lblCurrDir->text();
  if (const std::optional<QStringList> files = FPrompts.OpenFiles(this))
    for (const QString& file : *files) UploadFile(*device, folder, file);
  RefreshFileList(folder);
}

void TfrmMain::UploadFile(TAMoblieDevice& Device, const QString& Folder, const QString& LocalFile) {
  const std::u16string localPath = LocalFile.toStdU16String();
  const std::u16string pathText = JoinPathText(Folder.toStdU16String(), FileNamePart(localPath));
  const std::string devicePath = ToDevicePath(pathText);
  platform::TFileStream local(localPath, platform::TFileOpen::OpenRead);
  const std::int64_t size = local.GetSize();
  StartFileProgress(size);
  const auto endProgress = qScopeGuard([this] { EndFileProgress(); });
  try {
    if (Device.Exists(devicePath) && !AskOverwrite()) return;
    TDeviceFileReplacement upload(Device, devicePath);
    upload.Stream().SetOnProgressStep(TransferProgress(Device));
    platform::CopyStream(upload.Stream(), local, size);
    upload.Commit();
  } catch (const std::exception& error) {
    LogTransferError(pathText, error.what());
  }
}

void TfrmMain::btnDownLoadClick() {
  TAMoblieDevice* const device = ConnectedDevice();
  if (device == nullptr) return;
  QString localFolder;
  if (!BrowseFolder(FPrompts, this, ExportFolderTitle, localFolder)) return;
  const QString folder = lblCurrDir->text();
  for (const QString& name : SelectedFileNames()) DownloadFile(*device, folder, localFolder, name);
}

void TfrmMain::DownloadFile(TAMoblieDevice& Device, const QString& Folder,
                            const QString& LocalFolder, const QString& Name) {
  const std::u16string name = Name.toStdU16String();
  const std::u16string pathText = JoinPathText(Folder.toStdU16String(), name);
  // The name comes from the device: it must not lead the file out of the folder.
  if (!IsPlainFileName(name)) {
    LogTransferError(pathText, NotAPlainFileName);
    return;
  }
  const std::u16string localPath = JoinPathText(LocalFolder.toStdU16String(), name);
  if (LocalFileExists(localPath) && !AskOverwrite()) return;
  const std::string devicePath = ToDevicePath(pathText);
  const std::int64_t size = std::max<std::int64_t>(Device.GetFileSize64(devicePath), 0);
  TLocalFileReplacement download(localPath);
  const auto endProgress = qScopeGuard([this] { EndFileProgress(); });
  try {
    RequireConnected(Device);
    {
      TAMobileDeviceFileStream remote(Device, devicePath, AFC_FOPEN_RW);
      remote.SetOnProgressStep(TransferProgress(Device));
      StartFileProgress(size);
      remote.Seek(0, platform::TSeekOrigin::soBeginning);
      platform::CopyStream(download.Stream(), remote, size);
    }
    download.Commit();
  } catch (const std::exception& error) {
    LogTransferError(pathText, error.what());
  }
}

void TfrmMain::btnDeleteClick() {
  TAMoblieDevice* const device = ConnectedDevice();
  if (device == nullptr) return;
  const QString folder = lblCurrDir->text();
  for (const QString& name : SelectedFileNames())
    if (!device->DeleteFile(
            ToDevicePath(JoinPathText(folder.toStdU16String(), name.toStdU16String()))))
      FPrompts.Inform(this, DeleteFailed, Hint);
  RefreshFileList(folder);
}

void TfrmMain::FileTransProgress(platform::TStream*, std::uint32_t Step) {
  FBytesMoved += Step;
  pbFileTrans->setValue(FProgressScale.Position(FBytesMoved));
  QCoreApplication::processEvents();
}

TProgressStep TfrmMain::TransferProgress(const TAMoblieDevice& Device) {
  // After every chunk: a device unplugged meanwhile is asked nothing more.
  return [this, &Device](platform::TStream* Sender, std::uint32_t Step) {
    FileTransProgress(Sender, Step);
    RequireConnected(Device);
  };
}

bool TfrmMain::AskOverwrite() { return FPrompts.AskYesNo(this, OverwriteQuestion, Hint); }

void TfrmMain::StartFileProgress(std::int64_t Size) {
  FProgressScale = TProgressScale(Size);
  FBytesMoved = 0;
  pbFileTrans->setRange(0, FProgressScale.Maximum());
  pbFileTrans->setValue(0);
}

void TfrmMain::EndFileProgress() {
  FBytesMoved = 0;
  pbFileTrans->setValue(0);
}

void TfrmMain::LogTransferError(const std::u16string& PathText, const char* Message) {
  WriteLog(QString::fromStdU16String(PathText) + QStringLiteral("  ") + QString::fromUtf8(Message));
}

bool BrowseFolder(TPrompts& Prompts, QWidget* Owner, const QString& Title, QString& Folder) {
  const std::optional<QString> chosen = Prompts.PickFolder(Owner, Title);
  Folder = chosen.value_or(QString());
  return chosen.has_value();
}
