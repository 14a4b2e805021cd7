// The main window driven against the simulator library: layout, device
// detection, the device view and browsing.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFontInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRawFont>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <atomic>
#include <memory>
#include <thread>

#include "device/AMoblieDeviceModule.h"
#include "tests/ui/qt/WindowFixture.h"
#include "tests/ui/qt/WindowTestMain.h"
#include "ui/qt/NotificationDispatch.h"
#include "ui/qt/Translations.h"

namespace {

// Exercises the main window against simulated devices whose contents are plain folders on the
// host, so a test can change a device's files with filesystem calls. A window test first calls
// Start, which builds a fresh fixture, then puts devices on its rack, connects, and drives the
// widgets by clicks, keys, drops and resizes. Results are read back from the log, the folder tree,
// the file list and the host folders. Device arrivals and departures reach the window
// asynchronously, so the tests wait for a log line before they look at the widgets. The fixture is
// destroyed after each test, so no window or device carries over.
const QString Connected = QStringLiteral(" 已经连接!");
// Like the suffix above it starts with a blank, because it is appended straight to a device name:
// "Phone One" + Departed is the whole log line.
const QString Departed = QStringLiteral(" 已经断开连接!");
const QString NoConnectedDevice = QStringLiteral("没有已连接的设备");

// Gives the names of the direct sub-folders and leaves files out. The directory iterator promises
// no order, so the names are sorted here and callers must sort what they compare with them.
QStringList HostFolders(const std::filesystem::path& folder) {
  QStringList names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (std::filesystem::is_directory(entry.path())) names << ToQString(entry.path().filename());
  names.sort();
  return names;
}

// Takes its list by value, so the caller's copy keeps its order. Used where a comparison should
// not depend on the order in which names were listed.
QStringList Sorted(QStringList names) {
  names.sort();
  return names;
}

// The log lines from `first` on, up to and including the next empty line.
QStringList EntryFrom(const QStringList& lines, const QString& first) {
  // Matches by prefix. If no line matches, start is the end of the list, the search below finds
  // nothing either, and the result is an empty list.
  const auto start = std::find_if(lines.begin(), lines.end(),
                                  [&](const QString& line) { return line.startsWith(first); });
  // A null QString equals an empty one, so this finds the blank line that closes a block. One is
  // added to keep that line, except when there is none, where adding it would step past the end.
  const auto end = std::find(start, lines.end(), QString());
  return QStringList(start, end == lines.end() ? end : end + 1);
}

}  // namespace

// Qt Test runs each private slot as a test of its own; a slot whose name ends in _data fills the
// table of rows for the slot of the same name and is not a test itself.
class TMainWindowTest : public QObject {
  Q_OBJECT

 private:
  // Null until Start runs and again after cleanup, so a test must call Start before it touches F.
  // The tests that need no window leave it null.
  std::unique_ptr<TWindowFixture> F;

  // The argument names the folder under which the device library is looked for. Only the connect
  // button test passes one, to bring about load failures.
  void Start(const QString& commonProgramFiles = QString()) {
    F = std::make_unique<TWindowFixture>(commonProgramFiles);
  }
  // Needs Start first, because the rack's folder comes from the fixture. The script runs to its
  // end before this returns, so the demo devices are in place before a connection begins. A failed
  // QCOMPARE leaves this helper only, not the test that called it.
  void MakeDemoRack() const {
    QCOMPARE(QProcess::execute(QStringLiteral("bash"), {QStringLiteral(AFCDESK_DEMO_RACK_SCRIPT),
                                                        ToQString(F->Rack.Folder())}),
             0);
  }

 private slots:
  // Qt Test calls this after each test function and each data row, also after a failed one, so the
  // old window is gone before the next Start builds another.
  void cleanup() { F.reset(); }

  void layoutAsDesigned() {
    Start();
    TQtMainWindow& w = *F->Window;
    QCOMPARE(w.windowTitle(), QStringLiteral("IOS设备连接文件管理"));
    // This is also the smallest size the window takes: largerWindowGrowsThePanes asks for 900x400
    // and gets 1157x487 again.
    QCOMPARE(w.size(), QSize(1157, 487));
    QCOMPARE(w.font().pixelSize(), 12);
    QCOMPARE(w.font().families().value(0), QStringLiteral("宋体"));

    struct TPlacement {
      const char* Name;
      QRect Geometry;
      const char* Caption;
    };
    // Left, top, width, height. The panes stand 7 apart: the log ends at 8 + 329 = 337 and the
    // tree starts at 344, the tree ends at 625 and the list starts at 632. The panes end at 40 +
    // 417 = 457, 7 above the progress bar.
    const TPlacement placements[] = {
        {"btnConnect", {8, 8, 75, 25}, "连接设备"},
        {"btnDisconnect", {88, 8, 97, 25}, "断开连接设备"},
        {"btnReadInfo", {192, 8, 97, 25}, "读取设备信息"},
        {"lblCurrDir", {344, 16, 6, 12}, ""},
        {"memLog", {8, 40, 329, 417}, nullptr},
        {"tvDirTree", {344, 40, 281, 417}, nullptr},
        {"lvFileView", {632, 40, 513, 417}, nullptr},
        {"pbFileTrans", {8, 464, 1141, 17}, nullptr},
    };
    for (const TPlacement& placement : placements) {
      // Controls are looked up by object name, so renaming one breaks this test even if its place
      // is unchanged.
      auto* const control = w.findChild<QWidget*>(QString::fromLatin1(placement.Name));
      QVERIFY2(control != nullptr, placement.Name);
      // Geometry is relative to the parent, so the numbers compared next mean a place in the
      // window only if the window is the direct parent.
      QCOMPARE(control->parentWidget(), &w);
      QCOMPARE(control->geometry(), placement.Geometry);
      // Captions are compared for push buttons only; the null captions of the panes are never
      // read, and the label's empty text is checked separately below.
      if (auto* const button = qobject_cast<QPushButton*>(control))
        QCOMPARE(button->text(), QString::fromUtf8(placement.Caption));
    }
    // A Qt layout on the window would move the controls by its own rules and override the geometry
    // that is set directly.
    QVERIFY(w.layout() == nullptr);
    QCOMPARE(w.lblCurrDir->text(), QString());
    QCOMPARE(w.pbFileTrans->minimum(), 0);
    QCOMPARE(w.pbFileTrans->maximum(), 100);
    QCOMPARE(w.memLog->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(w.memLog->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QVERIFY(!w.memLog->isReadOnly());
    QCOMPARE(w.tvDirTree->indentation(), 19);
    QCOMPARE(w.tvDirTree->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(w.lvFileView->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(w.lvFileView->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(w.lvFileView->editTriggers(), QAbstractItemView::NoEditTriggers);

    const QStringList columns = {QStringLiteral("名称"), QStringLiteral("大小"),
                                 QStringLiteral("类型"), QStringLiteral("修改日期"),
                                 QStringLiteral("备注")};
    // Together 480 pixels, which fits in the list's designed width of 513.
    const int widths[] = {260, 50, 50, 60, 60};
    QCOMPARE(w.lvFileView->columnCount(), 5);
    for (int i = 0; i < 5; ++i) {
      QCOMPARE(w.lvFileView->headerItem()->text(i), columns[i]);
      QCOMPARE(w.lvFileView->columnWidth(i), widths[i]);
    }

    // The five designed items, then refresh and the folder work.
    const QList<QAction*> items = w.pmFileManage->actions();
    // Separators carry object names too, so this list covers the whole menu in its order, and
    // inserting an action anywhere shifts the comparison.
    const QStringList names = {QStringLiteral("btnDownLoad"),    QStringLiteral("N1"),
                               QStringLiteral("btnUpLoad"),      QStringLiteral("N2"),
                               QStringLiteral("btnDelete"),      QStringLiteral("N3"),
                               QStringLiteral("btnRefresh"),     QStringLiteral("N4"),
                               QStringLiteral("btnNewFolder"),   QStringLiteral("btnRename"),
                               QStringLiteral("btnUpLoadFolder")};
    // Runs parallel to names. An empty caption also marks the entry as a separator, which is why
    // the loop below derives isSeparator from it.
    const QStringList captions = {QStringLiteral("下载"),       QString(),
                                  QStringLiteral("上传"),       QString(),
                                  QStringLiteral("删除"),       QString(),
                                  QStringLiteral("刷新"),       QString(),
                                  QStringLiteral("新建文件夹"), QStringLiteral("重命名"),
                                  QStringLiteral("上传文件夹")};
    QCOMPARE(items.size(), names.size());
    for (int i = 0; i < names.size(); ++i) {
      QCOMPARE(items[i]->objectName(), names[i]);
      QCOMPARE(items[i]->isSeparator(), captions[i].isEmpty());
      QCOMPARE(items[i]->text(), captions[i]);
      QVERIFY(items[i]->isEnabled());
    }
    // With this policy the list emits a signal for a right click instead of handling the menu
    // itself, which leaves the window to open pmFileManage.
    QCOMPARE(w.lvFileView->contextMenuPolicy(), Qt::CustomContextMenu);

    const QList<QWidget*> tabOrder = {w.btnConnect,  w.memLog,    w.btnDisconnect,
                                      w.btnReadInfo, w.tvDirTree, w.lvFileView};
    QCOMPARE(w.pbFileTrans->focusPolicy(), Qt::NoFocus);
    QList<QWidget*> chain;
    // The focus chain is a ring that also holds widgets such as scroll bars and viewports. The
    // walk starts at the connect button, skips what is not in tabOrder, and stops once six
    // controls are gathered, so the comparison tests their relative order.
    for (QWidget* next = w.btnConnect; chain.size() < tabOrder.size();
         next = next->nextInFocusChain())
      if (tabOrder.contains(next) && !chain.contains(next)) chain.append(next);
    QCOMPARE(chain, tabOrder);
    // The log is editable, so without this setting the Tab key would insert a tab character and
    // the focus would stick there.
    QVERIFY(w.memLog->tabChangesFocus());

    // The corner pixel must be fully transparent, so that the folder picture has no visible square
    // around it on a selected or coloured row.
    const QPixmap folder = w.ImageList1.value(0).pixmap(16, 16);
    QCOMPARE(folder.size(), QSize(16, 16));
    QVERIFY(folder.hasAlphaChannel());
    QCOMPARE(folder.toImage().pixelColor(0, 0).alpha(), 0);
  }

  void startsWithAnEmptyLog() {
    Start();
    QCOMPARE(F->Window->memLog->toPlainText(), QString());
  }

  // Each row gives a library folder and the complete log expected after one press of the connect
  // button. The steps that are not reached write nothing, so a failing load shows no subscribe
  // lines.
  void connectButtonWritesItsOutcome_data() {
    QTest::addColumn<QString>("commonProgramFiles");
    QTest::addColumn<QStringList>("lines");
    const QString initial = QStringLiteral("InitialModule...");
    const QString initialOk = QStringLiteral("InitialModule...ok");
    const QString subscribe = QStringLiteral("NotificationSubscribe...");
    const QString subscribeOk = QStringLiteral("NotificationSubscribe...ok");
    QTest::newRow("load and subscribe succeed")
        << QStringLiteral(AFCDESK_SIMULATOR_DIR)
        << QStringList{initial, initialOk,
                       QStringLiteral("已加载设备库 " AFCDESK_SIMULATOR_DIR
                                      "/Apple/Mobile Device Support/iTunesMobileDevice.so"),
                       subscribe, subscribeOk};
    // Each failure adds the line that names the library and says what to do, and ends there.
    const QString repair =
        QStringLiteral("：请重新安装 afcdesk，或把环境变量 CommonProgramFiles 指向完整的设备库");
    // This folder holds a library that is found but lacks an entry, while the next row's folder
    // has no library at all; the two cases must be told apart in the log.
    const QString missingEntry = QStringLiteral(AFCDESK_FIXTURE_ROOT "/missing_entry");
    QTest::newRow("a library lacks an entry")
        << missingEntry
        << QStringList{
               initial,
               QStringLiteral("设备库 iTunesMobileDevice.so 缺少入口 AMDeviceCopyValue（文件夹 ") +
                   missingEntry + QStringLiteral("/Apple/Mobile Device Support/）") + repair};
    const QString noFolder = QStringLiteral(AFCDESK_FIXTURE_ROOT "/no_folder");
    QTest::newRow("load fails")
        << noFolder
        << QStringList{initial,
                       QStringLiteral("找不到设备库 iTunesMobileDevice.so（查找的文件夹：") +
                           noFolder + QStringLiteral("/Apple/Mobile Device Support/）") + repair};
  }
  void connectButtonWritesItsOutcome() {
    QFETCH(QString, commonProgramFiles);
    QFETCH(QStringList, lines);
    Start(commonProgramFiles);
    F->Window->btnConnect->click();
    QCOMPARE(F->LogLines(), lines);
    // Failures are reported in the log alone, without a message box.
    QVERIFY(F->Prompts.Shown.empty());

    // A second press does nothing once loaded, and tries again after a failure.
    const bool loaded = lines.contains(QStringLiteral("InitialModule...ok"));
    F->Window->btnConnect->click();
    // The log is not cleared between presses, so a failed second attempt shows the same lines
    // twice in a row, while a loaded module leaves the log as it was.
    QCOMPARE(F->LogLines(), loaded ? lines : lines + lines);
    // Disconnect, then connect, tries again in any case.
    F->Window->btnDisconnect->click();
    // The shared module pointer must be null after the disconnect, whether or not the load had
    // succeeded; that is what lets the next press go through all steps again.
    QVERIFY(DeviceModule.load() == nullptr);
    const QStringList before = F->LogLines();
    F->Window->btnConnect->click();
    QCOMPARE(F->LogLines(), before + lines);
  }

  void disconnectWithoutManagerDoesNothing() {
    Start();
    F->Window->btnDisconnect->click();
    QCOMPARE(F->Window->memLog->toPlainText(), QString());
  }

  void demoDevicesConnect() {
    Start();
    MakeDemoRack();
    QVERIFY(F->ConnectTo(QStringLiteral("演示 iPhone")));
    // The two devices are announced separately and in no promised order, so finding the first does
    // not mean that the second is there yet.
    QVERIFY(F->WaitForLogLine(QStringLiteral("Demo iPad") + Connected));
    const QStringList lines = F->LogLines();
    for (const auto& [name, jailbreak] :
         {std::pair{QStringLiteral("演示 iPhone"), QStringLiteral("越狱状态：已越狱")},
          std::pair{QStringLiteral("Demo iPad"), QStringLiteral("越狱状态：未越狱")}}) {
      const QStringList entry = EntryFrom(lines, name + Connected);
      // Guards the fixed indexes below. If the device's line were missing, EntryFrom would return
      // an empty list and entry[1] would be out of range.
      QVERIFY2(entry.size() >= 5, qPrintable(lines.join(u'\n')));
      QCOMPARE(entry[1], jailbreak);
      // The storage in words before the size lines, whose blank line ends the block.
      QVERIFY(entry[2].startsWith(QStringLiteral("容量 ")));
      QVERIFY(entry[3].startsWith(QStringLiteral("设备大小：")));
      // Joined and split again so that the search works on single lines, even if one element of
      // the log held several.
      const QStringList storage =
          QStringList(entry.begin() + 3, entry.end()).join(u'\n').split(u'\n');
      // The filter matches anywhere in a line, so this demands that each key occurs in exactly one
      // line: a missing value and a repeated one both fail.
      for (const char* key : {"Model=", "FSTotalBytes=", "FSFreeBytes=", "FSBlockSize="})
        QVERIFY2(storage.filter(QString::fromLatin1(key)).size() == 1, key);
      QCOMPARE(entry.last(), QString());
    }

    QCOMPARE(F->Window->tvDirTree->topLevelItemCount(), 2);
    // The folders of the jailbroken phone serve as the expected ones for both demo devices, which
    // therefore have to offer the same top-level folders.
    const QStringList rootFolders = HostFolders(F->Rack.Folder() / "jailbroken-iphone" / "root");
    QVERIFY(rootFolders.contains(QStringLiteral("Camera Roll")));
    const QStringList rootCaptions = {QStringLiteral("/ 演示 iPhone（已越狱）"),
                                      QStringLiteral("/ Demo iPad（未越狱）")};
    for (int i = 0; i < 2; ++i) {
      QTreeWidgetItem* const root = F->RootNode(i);
      // Either caption is accepted at either position, because the tree's order follows the order
      // of arrival.
      QVERIFY(rootCaptions.contains(root->text(0)));
      QVERIFY(root->isExpanded());
      QStringList children = F->ChildNames(root);
      // Taken off before sorting, since its place at the end is part of what is tested and sorting
      // would lose it.
      QCOMPARE(children.takeLast(), QStringLiteral("应用文档"));  // after the folders
      QCOMPARE(Sorted(children), rootFolders);
    }
    QCOMPARE(F->Window->lblCurrDir->text(), QStringLiteral("/"));
  }

  void departureAndReturn() {
    Start();
    F->Rack.AddDevice("phone", "Phone One", true);
    F->Rack.WriteFile("phone", "Docs/readme.txt", "hello");
    QVERIFY(F->ConnectTo(QStringLiteral("Phone One")));

    F->Rack.Unplug("phone");
    QVERIFY(F->WaitForLogLine(QStringLiteral("Phone One") + Departed));
    QCOMPARE(F->RootNode(0)->text(0), QStringLiteral("/ Phone One（已越狱）（已断开）"));
    // The exact grey is left open; it must only differ from the colour of normal text in an active
    // window.
    QVERIFY(F->RootNode(0)->foreground(0).color() !=
            F->Window->palette().color(QPalette::Active, QPalette::Text));
    // The log still holds the "connected" line of the first connection. Searching from this count
    // on makes sure that the line found later belongs to the return.
    const int linesBeforeReturn = F->LogLines().size();

    // The device gets its own node back, refreshed, not a second one.
    std::filesystem::create_directories(F->Rack.Root("phone") / "Later");
    // The folder above was made while the device was away, so it can appear in the tree only if
    // the return reads the device's folders anew.
    F->Rack.Plug("phone");
    QVERIFY(QTest::qWaitFor(
        [&] {
          return F->LogLines()
              .mid(linesBeforeReturn)
              .contains(QStringLiteral("Phone One") + Connected);
        },
        NotificationDeadlineMs));
    QCOMPARE(F->Window->tvDirTree->topLevelItemCount(), 1);
    QCOMPARE(F->RootNode(0)->text(0), QStringLiteral("/ Phone One（已越狱）"));
    QCOMPARE(
        F->ChildNames(F->RootNode(0)),
        (QStringList{QStringLiteral("Docs"), QStringLiteral("Later"), QStringLiteral("应用文档")}));
  }

  // The apps' node after the device's folders, an app's documents listed on
  // a click, and the whole tree greyed when the device leaves.
  void appsOfADevice() {
    Start();
    F->Rack.AddDevice("phone", "Phone One", false);
    F->Rack.WriteFile("phone", "Docs/readme.txt", "hello");
    F->Rack.AddApp("phone", "com.example.notes", "备忘录", true);
    WriteWholeFile(F->Rack.AppDocuments("phone", "com.example.notes") / "todo.txt", "milk");
    QVERIFY(F->ConnectTo(QStringLiteral("Phone One")));
    QTreeWidgetItem* const root = F->RootNode(0);
    QCOMPARE(F->ChildNames(root),
             (QStringList{QStringLiteral("Docs"), QStringLiteral("应用文档")}));

    QTreeWidgetItem* const apps = F->Child(root, QStringLiteral("应用文档"));
    F->ClickNode(apps);
    QCOMPARE(F->Window->lblCurrDir->text(), QStringLiteral("应用文档"));
    // An app's node shows its name with the bundle identifier in brackets, and the same caption is
    // used in the path label.
    const QString notes = QStringLiteral("备忘录 (com.example.notes)");
    QCOMPARE(F->ChildNames(apps), QStringList{notes});
    QVERIFY(apps->isExpanded());
    QTreeWidgetItem* const app = F->Child(apps, notes);
    F->ClickNode(app);
    QCOMPARE(F->ListedFiles(), QStringList{QStringLiteral("todo.txt")});
    QCOMPARE(F->Window->lblCurrDir->text(),
             QStringLiteral("应用文档 > ") + notes + QStringLiteral(" > /Documents"));
    // Its documents have no name to change.
    QTreeWidget* const tree = F->Window->tvDirTree;
    tree->setFocus();
    // The click made this node the current one, which F2 acts on. Without this check, a missing
    // editor could simply mean that the key went to another node.
    QCOMPARE(tree->currentItem(), app);
    QTest::keyClick(tree, Qt::Key_F2);
    // An edit in place would create a line edit inside the tree; folderWorkByKeysAndDrops uses the
    // same probe to find the editor that does open for a file.
    QVERIFY(tree->findChild<QLineEdit*>() == nullptr);

    F->Rack.Unplug("phone");
    QVERIFY(F->WaitForLogLine(QStringLiteral("Phone One") + Departed));
    const QColor active = F->Window->palette().color(QPalette::Active, QPalette::Text);
    // The departure has to reach nodes at all three depths, not just the device's own.
    for (const QTreeWidgetItem* item : {root, apps, app})
      QVERIFY2(item->foreground(0).color() != active, qPrintable(item->text(0)));
  }

  void readInfoWritesSixteenLinesAndTheStorage() {
    Start();
    F->Rack.AddDevice("phone", "Phone One", false);
    QVERIFY(F->ConnectTo(QStringLiteral("Phone One")));
    QVERIFY(F->LogLines().contains(QStringLiteral("越狱状态：未越狱")));
    const QStringList expected = {
        QStringLiteral("设备名称：Phone One"),
        QStringLiteral("设备类型：iPhone"),
        QStringLiteral("产品类型：iPhone12,1"),
        QStringLiteral("设备标识：udid-phone"),
        QStringLiteral("系统版本：15.1"),
        QStringLiteral("序 列 号：SERphone"),
        QStringLiteral("激活信息：Activated"),
        QStringLiteral("基带版本：3.01"),
        QStringLiteral("产品版本：19B74"),
        QStringLiteral("固件版本：iBoot-7429"),
        QStringLiteral("IMEI：35000"),
        QStringLiteral("ICCID：8986"),
        QStringLiteral("IMSI：460"),
        QStringLiteral("设备型号：MWLT2"),
        QStringLiteral("电话号码：+86 10 1234"),
        QStringLiteral("SIM卡状态："),
    };
    // Counted before each press, because the connection has already written lines of its own and
    // the log only grows.
    int before = F->LogLines().size();
    F->Window->btnReadInfo->click();
    const QStringList read = F->LogLines().mid(before);
    QCOMPARE(read.mid(0, expected.size()), expected);
    // Sixteen values and one storage line, 17 in all. The storage line is compared by its start
    // only, since its figures depend on the device.
    QCOMPARE(read.size(), expected.size() + 1);
    QVERIFY2(read.last().startsWith(QStringLiteral("容量 ")), qPrintable(read.last()));

    // Unplugged, the device still tells what was read at its connection (its storage it can't).
    F->Rack.Unplug("phone");
    QVERIFY(F->WaitForLogLine(QStringLiteral("Phone One") + Departed));
    before = F->LogLines().size();
    F->Window->btnReadInfo->click();
    // Compared whole: exactly the sixteen remembered lines, with no storage line after them.
    QCOMPARE(F->LogLines().mid(before), expected);
  }

  void clickingFoldersBrowses() {
    Start();
    F->Rack.AddDevice("phone", "Phone One", false);
    F->Rack.WriteFile("phone", "top.txt", "t");
    F->Rack.WriteFile("phone", "a/a1.txt", "a");
    F->Rack.WriteFile("phone", "a/b/b1.txt", "b");
    F->Rack.WriteFile("phone", "a/b/b2.txt", "b");
    F->Rack.WriteFile("phone", "a/b/c/c1.txt", "c");
    QVERIFY(F->ConnectTo(QStringLiteral("Phone One")));
    QTreeWidgetItem* const root = F->RootNode(0);

    F->ClickNode(root);
    QCOMPARE(F->Window->lblCurrDir->text(), QStringLiteral("/"));
    // The file list shows files only; the sub-folder "a" appears in the tree and not here.
    QCOMPARE(F->ListedFiles(), QStringList{QStringLiteral("top.txt")});
    QCOMPARE(F->ChildNames(root), (QStringList{QStringLiteral("a"), QStringLiteral("应用文档")}));

    QTreeWidgetItem* const a = F->Child(root, QStringLiteral("a"));
    F->ClickNode(a);
    QCOMPARE(F->Window->lblCurrDir->text(), QStringLiteral("/a"));
    QCOMPARE(F->ListedFiles(), QStringList{QStringLiteral("a1.txt")});
    QCOMPARE(F->ChildNames(a), QStringList{QStringLiteral("b")});
    QVERIFY(a->isExpanded());

    QTreeWidgetItem* const b = F->Child(a, QStringLiteral("b"));
    F->ClickNode(b);
    QCOMPARE(F->Window->lblCurrDir->text(), QStringLiteral("/a/b"));
    QCOMPARE(Sorted(F->ListedFiles()),
             (QStringList{QStringLiteral("b1.txt"), QStringLiteral("b2.txt")}));
    QCOMPARE(F->ChildNames(b), QStringList{QStringLiteral("c")});

    // Sub-folders are loaded once; files are listed anew on every click.
    std::filesystem::create_directories(F->Rack.Root("phone") / "a" / "later");
    // A folder and a file are both added after "a" was first opened. The second click must show
    // the file but not the folder; f5ReadsTheFolderAgain covers the way to get new folders.
    F->Rack.WriteFile("phone", "a/a2.txt", "a");
    F->ClickNode(a);
    QCOMPARE(F->ChildNames(a), QStringList{QStringLiteral("b")});
    QCOMPARE(Sorted(F->ListedFiles()),
             (QStringList{QStringLiteral("a1.txt"), QStringLiteral("a2.txt")}));
    QCOMPARE(F->Window->lblCurrDir->text(), QStringLiteral("/a"));
  }

  void keyboardSelectionDoesNotBrowse() {
    Start();
    F->Rack.AddDevice("phone", "Phone One", false);
    F->Rack.WriteFile("phone", "a/a1.txt", "a");
    QVERIFY(F->ConnectTo(QStringLiteral("Phone One")));
    QTreeWidget* const tree = F->Window->tvDirTree;
    tree->setFocus();
    tree->setCurrentItem(F->RootNode(0));
    QTest::keyClick(tree, Qt::Key_Down);
    QCOMPARE(tree->currentItem(), F->Child(F->RootNode(0), QStringLiteral("a")));
    // The path was set to "/" by the connection and has to stay there although the highlight has
    // moved to "a". Browsing on each arrow key would read folders the user is only passing by.
    QCOMPARE(F->Window->lblCurrDir->text(), QStringLiteral("/"));
    QCOMPARE(F->ListedFiles(), QStringList());
  }

  void nonAsciiFoldersBrowseLikeAnyOther_data() {
    QTest::addColumn<QByteArray>("folderBytes");
    QTest::newRow("Chinese with a blank") << QByteArray("照片 2024_夏");
    // The bytes 0xFF and 0xFE cannot occur in UTF-8, so this name has no exact text form. Opening
    // it works only if the window keeps the original bytes and does not rebuild the path from the
    // caption.
    QTest::newRow("bytes that are not UTF-8") << QByteArray("raw\xff\xfe name");
  }
  void nonAsciiFoldersBrowseLikeAnyOther() {
    QFETCH(QByteArray, folderBytes);
    Start();
    F->Rack.AddDevice("phone", "Phone One", false);
    const std::string folder = folderBytes.toStdString();
    F->Rack.WriteFile("phone", folder + "/inner 文件.txt", "x");
    F->Rack.WriteFile("phone", folder + "/深/deeper.txt", "x");
    QVERIFY(F->ConnectTo(QStringLiteral("Phone One")));
    // Fetched by position, because the caption of an undecodable name is not fixed here. The
    // folder is the only one on the device, and folders come before the apps' node.
    QTreeWidgetItem* const node = F->RootNode(0)->child(0);
    QVERIFY(node != nullptr);
    F->ClickNode(node);
    QCOMPARE(F->ListedFiles(), QStringList{QStringLiteral("inner 文件.txt")});
    QCOMPARE(F->ChildNames(node), QStringList{QStringLiteral("深")});
    // Compared with the node's own caption, so the test demands that tree and label show the name
    // alike without laying down how the odd bytes look.
    QCOMPARE(F->Window->lblCurrDir->text(), QStringLiteral("/") + node->text(0));
    F->ClickNode(node->child(0));
    QCOMPARE(F->ListedFiles(), QStringList{QStringLiteral("deeper.txt")});
  }

  void largerWindowGrowsThePanes() {
    Start();
    TQtMainWindow& w = *F->Window;
    // Only direct children are recorded; the viewports and scroll bars inside the panes are placed
    // by Qt.
    QMap<QString, QRect> designed;
    for (QWidget* control : w.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      designed.insert(control->objectName(), control->geometry());

    // Smaller than designed it can't get: the controls would overlap.
    w.resize(900, 400);
    QCOMPARE(w.size(), QSize(1157, 487));
    for (QWidget* control : w.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      QCOMPARE(control->geometry(), designed.value(control->objectName()));

    const QSize size(1600, 800);
    w.resize(size);
    QCOMPARE(w.size(), size);
    for (QPushButton* button : {w.btnConnect, w.btnDisconnect, w.btnReadInfo})
      QCOMPARE(button->geometry(), designed.value(button->objectName()));
    const QRect log = w.memLog->geometry();
    const QRect tree = w.tvDirTree->geometry();
    const QRect list = w.lvFileView->geometry();
    QCOMPARE(log.topLeft(), QPoint(8, 40));
    for (const QRect& pane : {log, tree, list}) {
      QCOMPARE(pane.top(), 40);
      // QRect::bottom() is top + height - 1, hence the + 1 here and in the gaps below. The space
      // under the panes must stay 487 - 457 = 30, which holds the progress bar and its margins.
      QCOMPARE(size.height() - (pane.bottom() + 1), 487 - 457);
    }
    // The designed gaps stay, the list keeps its right margin, and grows most.
    QCOMPARE(tree.left() - (log.right() + 1), 344 - 337);
    QCOMPARE(list.left() - (tree.right() + 1), 632 - 625);
    QCOMPARE(size.width() - (list.right() + 1), 1157 - 1145);
    // With fixed gaps and margins the three growths share the whole gain of 1600 - 1157 = 443
    // pixels. Their order is tested, not the exact shares.
    const int logGrowth = log.width() - 329, treeGrowth = tree.width() - 281,
              listGrowth = list.width() - 513;
    QVERIFY(logGrowth > 0 && treeGrowth > logGrowth && listGrowth > treeGrowth);
    QCOMPARE(w.lblCurrDir->x(), tree.x());
    // For 1600x800 this is 8, 777, 1584, 17: the bar follows the lower edge, keeps 6 pixels below
    // it as designed, and takes the full gain in width.
    QCOMPARE(w.pbFileTrans->geometry(), QRect(8, size.height() - 23, size.width() - 16, 17));
  }

  void withoutDeviceNothingTouchesOne() {
    Start();
    TQtMainWindow& w = *F->Window;
    w.btnReadInfo->click();
    for (QAction* command : {w.btnUpLoad, w.btnDownLoad, w.btnDelete}) command->trigger();
    // One line for the read button and one for each of the three commands.
    QCOMPARE(F->LogLines(), QStringList(4, NoConnectedDevice));
    // The check for a device comes before any question or folder choice, so the user is not asked
    // about something that can't be done.
    QVERIFY(F->Prompts.Shown.empty());
  }

  void unpluggedDeviceIsNotAskedAnything() {
    Start();
    F->Rack.AddDevice("phone", "Phone One", false);
    F->Rack.WriteFile("phone", "a/a1.txt", "a");
    F->Rack.WriteFile("phone", "top.txt", "t");
    QVERIFY(F->ConnectTo(QStringLiteral("Phone One")));
    F->ClickNode(F->RootNode(0));
    // Selected while the device is still there, so that delete and download have a file to work on
    // and the missing device is the reason for their refusal.
    F->SelectFiles({QStringLiteral("top.txt")});
    F->Rack.Unplug("phone");
    QVERIFY(F->WaitForLogLine(QStringLiteral("Phone One") + Departed));

    const int before = F->LogLines().size();
    F->Window->btnDelete->trigger();
    F->Window->btnDownLoad->trigger();
    F->ClickNode(F->Child(F->RootNode(0), QStringLiteral("a")));
    // The two commands write the general line, while the click on a folder names the device it
    // belongs to.
    QCOMPARE(F->LogLines().mid(before),
             (QStringList{NoConnectedDevice, NoConnectedDevice,
                          QStringLiteral("设备 Phone One 已经断开连接：请重新插上设备后再浏览")}));
    QVERIFY(F->Prompts.Shown.empty());
    QVERIFY(std::filesystem::exists(F->Rack.Root("phone") / "top.txt"));
    QCOMPARE(F->Window->lblCurrDir->text(), QStringLiteral("/"));
    // The refused click leaves the highlight on the folder that is shown.
    QCOMPARE(F->Window->tvDirTree->currentItem(), F->RootNode(0));
  }

  void laterConnectionEmptiesTheFileList() {
    Start();
    F->Rack.AddDevice("first", "First", false);
    F->Rack.WriteFile("first", "a/a1.txt", "a");
    QVERIFY(F->ConnectTo(QStringLiteral("First")));
    F->ClickNode(F->Child(F->RootNode(0), QStringLiteral("a")));
    QCOMPARE(F->ListedFiles(), QStringList{QStringLiteral("a1.txt")});

    // No further press of the connect button is needed: once subscribed, a device added to the
    // rack is announced by itself.
    F->Rack.AddDevice("second", "Second", false);
    QVERIFY(F->WaitForLogLine(QStringLiteral("Second") + Connected));
    // The listed file belonged to the first device, while the path label now refers to the root of
    // the new one; leaving it would show files under the wrong device.
    QCOMPARE(F->ListedFiles(), QStringList());
    QCOMPARE(F->Window->lblCurrDir->text(), QStringLiteral("/"));
  }

  void notificationsAreHandledOnTheUiThread() {
    // Atomic because a wrong implementation would write it from the library thread while this
    // thread reads it.
    std::atomic<QThread*> ranOn{nullptr};
    std::thread library([&] { PostToUiThread([&] { ranOn = QThread::currentThread(); }); });
    library.join();
    // The thread has ended and this one has not gone back to its event loop, so the posted work
    // must still be waiting. A value here would mean that it ran on the library thread.
    QVERIFY(ranOn.load() == nullptr);
    // The waiting macro runs the event loop, which is what delivers the posted work.
    QTRY_COMPARE_WITH_TIMEOUT(ranOn.load(), QThread::currentThread(), NotificationDeadlineMs);
  }

  void slowListingShowsBusyCursorAndCount() {
    Start();
    F->Rack.AddDevice("phone", "Phone One", false);
    for (int i = 0; i < 200; ++i)
      F->Rack.WriteFile("phone", "Many/file" + std::to_string(i) + ".txt", "x");
    QVERIFY(F->ConnectTo(QStringLiteral("Phone One")));
    // Set after the connection, so that the delay slows the listing and not the steps before it.
    F->Rack.SetFaults("phone", "delay_ms=2\n");
    bool busyCursor = false;
    QString shownText;
    // The timer fires while ClickNode is still running, which is possible only if the listing lets
    // events through as it reads. If it blocked, the timer would come too late, and busyCursor and
    // shownText would keep their initial values.
    QTimer::singleShot(150, F->Window.get(), [&] {
      busyCursor = QApplication::overrideCursor() != nullptr &&
                   QApplication::overrideCursor()->shape() == Qt::BusyCursor;
      if (F->Window->pbFileTrans->isTextVisible()) shownText = F->Window->pbFileTrans->text();
      F->Window->grab().save(QStringLiteral(AFCDESK_ARTIFACT_DIR "/main-window-listing.png"));
    });
    F->ClickNode(F->Child(F->RootNode(0), QStringLiteral("Many")));
    QVERIFY(busyCursor);
    QVERIFY2(shownText.startsWith(QStringLiteral("正在读取 /Many：已读取 ")),
             qPrintable(shownText));
    QCOMPARE(F->ListedFiles().size(), 200);
    // Tells natural order from plain text order: by characters, file0, file1, file10 would come
    // first, and the third entry would not be file2.
    QCOMPARE(F->ListedFiles().value(2), QStringLiteral("file2.txt"));
    // Both signs of work must be taken back at the end, or the busy cursor would stay on the whole
    // application.
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QVERIFY(!F->Window->pbFileTrans->isTextVisible());
  }

  void headerClickSortsAndDetailsShow() {
    Start();
    F->Rack.AddDevice("phone", "Phone One", false);
    F->Rack.WriteFile("phone", "big.mov", std::string(5000, 'b'));
    F->Rack.WriteFile("phone", "small.jpg", "s");
    QVERIFY(F->ConnectTo(QStringLiteral("Phone One")));
    F->ClickNode(F->RootNode(0));
    QCOMPARE(F->ListedFiles(),
             (QStringList{QStringLiteral("big.mov"), QStringLiteral("small.jpg")}));
    const QTreeWidgetItem* const big = F->Window->lvFileView->topLevelItem(0);
    // 5000 / 1024 = 4.88 rounded to two places; the tooltip keeps the exact count.
    QCOMPARE(big->text(1), QStringLiteral("4.88 KB"));
    QCOMPARE(big->toolTip(1), QStringLiteral("5,000 字节"));
    QCOMPARE(big->text(2), QStringLiteral("MOV 视频"));
    QVERIFY(!big->text(3).isEmpty());
    // Each kind its own picture, none the folder's.
    const QImage movie = big->icon(0).pixmap(16, 16).toImage();
    const QImage picture = F->Window->lvFileView->topLevelItem(1)->icon(0).pixmap(16, 16).toImage();
    QVERIFY(movie != picture);
    QVERIFY(movie != F->Window->ImageList1[0].pixmap(16, 16).toImage());

    QHeaderView* const header = F->Window->lvFileView->header();
    // Ten pixels into the size column and at half height, clear of the border between sections,
    // where a press would resize the column. The position is in viewport coordinates, so the
    // clicks go to the viewport.
    const QPoint sizeSection(header->sectionViewportPosition(1) + 10, header->height() / 2);
    // The first click sorts upwards: 1 byte before 5000. The second, on the same section, turns
    // the order round.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, sizeSection);
    QCOMPARE(F->ListedFiles(),
             (QStringList{QStringLiteral("small.jpg"), QStringLiteral("big.mov")}));
    QCOMPARE(header->sortIndicatorSection(), 1);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, sizeSection);
    QCOMPARE(F->ListedFiles(),
             (QStringList{QStringLiteral("big.mov"), QStringLiteral("small.jpg")}));
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
  }

  void folderWorkByKeysAndDrops() {
    Start();
    F->Rack.AddDevice("phone", "Phone One", false);
    F->Rack.WriteFile("phone", "a.txt", "a");
    F->Rack.WriteFile("phone", "b.txt", "b");
    F->Rack.WriteFile("phone", "Docs/in.txt", "i");
    QVERIFY(F->ConnectTo(QStringLiteral("Phone One")));
    F->ClickNode(F->RootNode(0));
    const std::filesystem::path root = F->Rack.Root("phone");

    // F2 edits the name in place.
    QTreeWidget* const list = F->Window->lvFileView;
    list->setFocus();
    // The list is sorted by name, so its first row is a.txt.
    list->setCurrentItem(list->topLevelItem(0));
    QTest::keyClick(list, Qt::Key_F2);
    auto* const editor = list->findChild<QLineEdit*>();
    QVERIFY(editor != nullptr);
    // Selects the whole name, extension included, so that the typed text replaces it whatever the
    // editor had selected on opening.
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("renamed.txt"));
    QTest::keyClick(editor, Qt::Key_Return);
    // The rename may follow the Return key only after further events, so the test keeps the event
    // loop running until the file appears.
    QTRY_VERIFY(std::filesystem::exists(root / "renamed.txt"));
    QVERIFY(!std::filesystem::exists(root / "a.txt"));
    QCOMPARE(F->ListedFiles(),
             (QStringList{QStringLiteral("b.txt"), QStringLiteral("renamed.txt")}));

    // Delete asks, then deletes.
    F->SelectFiles({QStringLiteral("b.txt")});
    // Queued before the key press, since the question is put and answered inside the keyClick call
    // below.
    F->Prompts.Answers.push_back(true);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(QString::fromStdU16String(F->Prompts.ShownOfKind("question").back().Text),
             QStringLiteral("确定要删除“b.txt”吗？"));
    QVERIFY(!std::filesystem::exists(root / "b.txt"));

    // Local files and folders dropped on a tree node go into its folder.
    const std::filesystem::path local = F->LocalFolder("drop");
    WriteWholeFile(local / "dropped.txt", "d");
    std::filesystem::create_directories(local / "Album" / "inner");
    WriteWholeFile(local / "Album" / "inner" / "photo.jpg", "p");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(ToQString(local / "dropped.txt")),
                  QUrl::fromLocalFile(ToQString(local / "Album"))});
    QTreeWidget* const tree = F->Window->tvDirTree;
    // visualItemRect gives viewport coordinates, which fit the events because they are sent to the
    // viewport and not to the tree.
    const QPoint docs =
        tree->visualItemRect(F->Child(F->RootNode(0), QStringLiteral("Docs"))).center();
    // A real drop is preceded by a drag enter, and a widget that doesn't accept it never gets the
    // drop, so both events are sent in that order.
    QDragEnterEvent enter(docs, Qt::CopyAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(tree->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(docs, Qt::CopyAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(tree->viewport(), &drop);
    // Read directly after sendEvent, without waiting: the copy has to be finished when the drop
    // handler returns.
    QCOMPARE(ReadWholeFile(root / "Docs" / "dropped.txt"), std::string("d"));
    // The dropped folder arrives under its own name and with its nested folder, not just its
    // contents.
    QCOMPARE(ReadWholeFile(root / "Docs" / "Album" / "inner" / "photo.jpg"), std::string("p"));
  }

  void f5ReadsTheFolderAgain() {
    Start();
    F->Rack.AddDevice("phone", "Phone One", false);
    F->Rack.WriteFile("phone", "a/old/x.txt", "x");
    QVERIFY(F->ConnectTo(QStringLiteral("Phone One")));
    QTreeWidgetItem* const a = F->Child(F->RootNode(0), QStringLiteral("a"));
    F->ClickNode(a);
    QCOMPARE(F->ChildNames(a), QStringList{QStringLiteral("old")});

    std::filesystem::remove_all(F->Rack.Root("phone") / "a" / "old");
    std::filesystem::create_directories(F->Rack.Root("phone") / "a" / "new");
    F->Rack.WriteFile("phone", "a/file.txt", "f");
    // The key goes to the file list, yet it must also renew the tree node of the folder shown.
    // Unlike a second click, F5 drops the sub-folder that is gone and adds the new one.
    QTest::keyClick(F->Window->lvFileView, Qt::Key_F5);
    QCOMPARE(F->ChildNames(a), QStringList{QStringLiteral("new")});
    QCOMPARE(F->ListedFiles(), QStringList{QStringLiteral("file.txt")});
    QCOMPARE(F->Window->lblCurrDir->text(), QStringLiteral("/a"));
  }

  void qtDialogsSpeakChinese() {
    // Comes before the dialog is built, because its widgets take their translated texts when they
    // are made.
    InstallQtTranslations(*QCoreApplication::instance());
    QFileDialog dialog(nullptr, QStringLiteral("请选择文件导出目录"));
    // A native dialog has no Qt child widgets, so the searches for buttons and labels below would
    // find nothing.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QStringList captions;
    for (const QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
      if (button->isVisible() && !button->text().isEmpty()) captions << button->text();
    for (const QLabel* label : dialog.findChildren<QLabel*>())
      if (label->isVisible() && !label->text().isEmpty()) captions << label->text();
    // One character in the range of the common Chinese ideographs, U+4E00 to U+9FFF, is enough, so
    // mixed captions count as Chinese too.
    const auto isChinese = [](const QString& text) {
      return std::ranges::any_of(
          text, [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
    };
    QVERIFY2(std::ranges::count_if(captions, isChinese) >= 3, qPrintable(captions.join(u'|')));
    // Catches a partly loaded translation, where some captions are Chinese while well-known ones
    // are still in English.
    QVERIFY2(std::ranges::none_of(captions,
                                  [](const QString& text) {
                                    return text == QStringLiteral("Cancel") ||
                                           text == QStringLiteral("&Open") ||
                                           text == QStringLiteral("Look in:");
                                  }),
             qPrintable(captions.join(u'|')));
    const QImage shot = dialog.grab().toImage();
    QVERIFY(shot.save(QStringLiteral(AFCDESK_ARTIFACT_DIR "/file-dialog.png"), "PNG"));
    // Resolves the dialog's font to a concrete one for Simplified Chinese. The loop then checks
    // each character beyond ASCII for a glyph, since a correct translation would still be
    // unreadable as empty boxes.
    const QRawFont drawn = QRawFont::fromFont(dialog.font(), QFontDatabase::SimplifiedChinese);
    for (const QString& caption : captions)
      for (const char32_t character : caption.toUcs4())
        if (character > 0x7F) QVERIFY2(drawn.supportsCharacter(character), qPrintable(caption));

    // The box need not be shown: its standard buttons get their texts when they are created.
    QMessageBox box(QMessageBox::Information, QStringLiteral("提示"), QStringLiteral("文件已存在"),
                    QMessageBox::Yes | QMessageBox::No);
    QVERIFY(isChinese(box.button(QMessageBox::Yes)->text()));
    QVERIFY(isChinese(box.button(QMessageBox::No)->text()));
  }

  void screenshotShowsChineseInAFontThatHasIt() {
    Start();
    MakeDemoRack();
    QVERIFY(F->ConnectTo(QStringLiteral("演示 iPhone")));
    // Waits for the second device as well, so that the screenshot shows both and the log text
    // collected below is complete.
    QVERIFY(F->WaitForLogLine(QStringLiteral("Demo iPad") + Connected));
    QTreeWidgetItem* const dcim = F->Child(F->RootNode(0), QStringLiteral("DCIM"));
    // Opened first, because the node for 100APPLE is looked up among the children that this click
    // loads.
    F->ClickNode(dcim);
    F->ClickNode(F->Child(dcim, QStringLiteral("100APPLE")));
    QVERIFY(F->ListedFiles().contains(QStringLiteral("IMG_0001.JPG")));
    F->Window->lvFileView->topLevelItem(0)->setSelected(true);

    const QImage shot = F->Window->grab().toImage();
    // The picture is in device pixels, the window size in logical ones: at a ratio of 2, 1157x487
    // gives 2314x974.
    QCOMPARE(shot.size(), F->Window->size() * F->Window->devicePixelRatio());
    const QString file = QStringLiteral(AFCDESK_ARTIFACT_DIR "/main-window.png");
    QVERIFY(shot.save(file, "PNG"));

    TQtMainWindow& w = *F->Window;
    const QString captions = w.windowTitle() + w.btnConnect->text() + w.btnDisconnect->text() +
                             w.btnReadInfo->text() + w.lvFileView->headerItem()->text(0) +
                             F->LogLines().join(QString());
    // The casts give the list one element type, which the braces need in order to be iterated. The
    // three controls stand for the button, log and list fonts, which may be set separately.
    for (QWidget* control : {static_cast<QWidget*>(w.btnConnect), static_cast<QWidget*>(w.memLog),
                             static_cast<QWidget*>(w.lvFileView)}) {
      const QRawFont drawn = QRawFont::fromFont(control->font(), QFontDatabase::SimplifiedChinese);
      QVERIFY2(drawn.isValid(), qPrintable(QFontInfo(control->font()).family()));
      // Walks code points, not UTF-16 units, so a character beyond U+FFFF is looked up whole and
      // not as two surrogates. ASCII is skipped.
      for (const char32_t character : captions.toUcs4())
        if (character > 0x7F)
          QVERIFY2(drawn.supportsCharacter(character),
                   qPrintable(drawn.familyName() + u' ' + QString::number(character, 16)));
    }
  }
};

// The .moc include that follows supplies the meta-object code for the test class. Since the class
// is defined in a source file and not in a header, that include has to come after its definition.
AFCDESK_WINDOW_TEST_MAIN(TMainWindowTest)
#include "MainWindowTest.moc"
