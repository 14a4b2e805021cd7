// The main window: the log, device detection, the device's folder tree and
// file list, and the upload, download and delete commands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "device/AMobileDeviceFile.h"
#include "ui/core/ProgressScale.h"
#include "ui/core/Prompts.h"

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TAMobileDeviceModule;
class TAMoblieDevice;

class TfrmMain final : public QWidget {
 public:
  explicit TfrmMain(TPrompts& Prompts, QWidget* Parent = nullptr);
  ~TfrmMain() override;
  TfrmMain(const TfrmMain&) = delete;
  TfrmMain& operator=(const TfrmMain&) = delete;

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
  // Image 0: the folder picture of the tree and the list.
  const QList<QIcon> ImageList1;

  void FormCreate();
  void WriteLog(const QString& Text);
  void btnConnectClick();
  void btnDisconnectClick();
  void DeviceConnected(TAMobileDeviceModule* Sender, TAMoblieDevice* Device);
  void DeviceDisconnected(TAMobileDeviceModule* Sender, TAMoblieDevice* Device);
  void btnReadInfoClick();
  void tvDirTreeClick();
  void RefreshFileList(const QString& Path);
  void btnUpLoadClick();
  void btnDownLoadClick();
  void btnDeleteClick();
  void FileTransProgress(platform::TStream* Sender, std::uint32_t Step);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  void ConnectHandlers();
  // Runs a handler so that no error leaves it: one that escapes is reported.
  template <typename Handler>
  void Guarded(Handler&& handler);
  // Runs a file command, or refuses it while another one is under way.
  void RunCommand(void (TfrmMain::*Command)());
  bool RefusedWhileCommandRuns();
  void RunDeferredWork();
  TAMoblieDevice* ConnectedDevice();

  void SetCurrentFolder(const QString& Path);
  QTreeWidgetItem* AddFolderNode(QTreeWidgetItem* Parent, const QString& Name);
  QStringList SelectedFileNames() const;

  void UploadFile(TAMoblieDevice& Device, const QString& Folder, const QString& LocalFile);
  void DownloadFile(TAMoblieDevice& Device, const QString& Folder, const QString& LocalFolder,
                    const QString& Name);
  TProgressStep TransferProgress(const TAMoblieDevice& Device);
  bool AskOverwrite();
  void StartFileProgress(std::int64_t Size);
  void EndFileProgress();
  void LogTransferError(const std::u16string& PathText, const char* Message);

  TPrompts& FPrompts;
  // The current device; it belongs to the device manager.
  TAMoblieDevice* FDevice = nullptr;
  bool FCommandRunning = false;
  bool FCloseRequested = false;
  // Devices that connected while a command ran, handled when it ends.
  std::vector<TAMoblieDevice*> FDeferredConnects;
  TProgressScale FProgressScale{0};
  std::int64_t FBytesMoved = 0;
};

// Asks for a local folder; false, with `Folder` empty, when none was chosen.
bool BrowseFolder(TPrompts& Prompts, QWidget* Owner, const QString& Title, QString& Folder);
