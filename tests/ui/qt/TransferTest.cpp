// Uploads, downloads and deletes through the window's popup menu, against the
// simulator library with scripted prompts.
#include <QAction>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRawFont>
#include <QRegularExpression>
#include <QTest>
#include <QTreeWidget>
#include <fstream>
#include <functional>
#include <memory>
#include <set>

#include "device/AMoblieDeviceModule.h"
#include "tests/ui/qt/WindowFixture.h"
#include "tests/ui/qt/WindowTestMain.h"

namespace {

const QString Hint = QStringLiteral("提示");
const QString OverwriteQuestion = QStringLiteral("文件已存在，是否要覆盖该文件？");
const QString CommandRunning = QStringLiteral("文件操作进行中，请稍后再试");
// Device is the key that the tests pass to every Rack call about this phone; DeviceName is the
// text ConnectTo is given and the one that starts its log lines.
const char* const Device = "phone";
const QString DeviceName = QStringLiteral("Phone One");

// Fills byte i with seed plus (i * 7 mod 251), cut to a char. With seed 'b' (98) the bytes begin
// 98, 105, 112, and byte 36 is 99, because 252 mod 251 is 1. The sequence repeats every 251 bytes,
// which divides no power-of-two block size, so a dropped or repeated block shifts the pattern and
// a comparison shows it. Different seeds give contents that differ at each offset.
std::string Pattern(std::size_t size, char seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7 % 251);
  return bytes;
}

// Names directly inside `folder`, sub-folders included but not entered. A set makes comparisons
// independent of the order the file system lists them in. The iterator throws when the folder
// doesn't exist, so pass one that does.
std::set<std::string> EntriesOf(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

// What the progress bar went through, in order: "range 0-N at V" per value.
class TProgressTrace {
 public:
  // FContext is the receiver of the connection, so destroying the trace also ends it; the lambda
  // holds `this` and must not outlive the trace. The range is read when the signal arrives, which
  // pairs each value with the range it was set under. Qt emits valueChanged only for a real
  // change, so setting the same value twice, or a new range alone, leaves no event.
  explicit TProgressTrace(QProgressBar* bar) {
    QObject::connect(bar, &QProgressBar::valueChanged, &FContext,
                     [this, bar](int value) { Events << RangeAndValue(bar, value); });
  }
  static QString RangeAndValue(const QProgressBar* bar, int value) {
    return QStringLiteral("range %1-%2 at %3").arg(bar->minimum()).arg(bar->maximum()).arg(value);
  }
  QStringList Events;

 private:
  QObject FContext;
};

// Runs `action` once, on the first progress the bar shows.
void OnFirstProgress(QProgressBar* bar, std::function<void()> action) {
  // The handle exists only once connect() has returned, yet the lambda needs it to disconnect
  // itself. Sharing it through a pointer lets the lambda be built first and see the handle later.
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection = QObject::connect(bar, &QProgressBar::valueChanged, bar,
                                 [connection, action = std::move(action)](int value) {
                                   // Zero is the bar being emptied, not progress of a file, so the
                                   // one shot isn't spent on it.
                                   if (value == 0) return;
                                   // Disconnected before the action runs: the action may change
                                   // the window or let events through, and another valueChanged
                                   // during it must not start it again.
                                   QObject::disconnect(*connection);
                                   action();
                                 });
}

}  // namespace

// Each test runs in the same order: StartBrowsing builds the fixture F, faults and scripted
// answers are set, then Upload, Download or a direct trigger runs the command. The scripts must be
// queued first because prompts come up inside trigger(). The tests look at results right after it,
// so they rely on trigger() returning only when the transfer is over. Outcomes are read from three
// places: the folder behind the simulated device, the local folder, and the window's log, list and
// progress bar.
class TTransferTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TWindowFixture> F;

  // A plugged device with `files` (path, bytes), connected, showing `folder`.
  void StartBrowsing(const std::vector<std::pair<std::string, std::string>>& files,
                     const QString& folder = QStringLiteral("/")) {
    F = std::make_unique<TWindowFixture>();
    F->Rack.AddDevice(Device, DeviceName.toStdString(), false);
    // Written before connecting, so the files are already there when the window first lists a
    // folder.
    for (const auto& [path, bytes] : files) F->Rack.WriteFile(Device, path, bytes);
    QVERIFY(F->ConnectTo(DeviceName));
    QTreeWidgetItem* node = F->RootNode(0);
    // Walks the tree as a user would: each parent is clicked before its child is looked up. "/a/b"
    // clicks the root, finds a, clicks it, finds b, and the click after the loop opens b. "/"
    // splits into no parts, so just the root is clicked.
    for (const QString& name : folder.split(u'/', Qt::SkipEmptyParts)) {
      F->ClickNode(node);
      node = F->Child(node, name);
      QVERIFY(node != nullptr);
    }
    F->ClickNode(node);
    QCOMPARE(F->Window->lblCurrDir->text(), folder);
  }
  std::filesystem::path DeviceRoot() const { return F->Rack.Root(Device); }
  // Needs F, so call it after StartBrowsing. An empty `bytes` gives an empty file, as the progress
  // test uses.
  std::filesystem::path LocalFile(const char* folder, const char* name, std::string_view bytes) {
    const std::filesystem::path file = F->LocalFolder(folder) / name;
    WriteWholeFile(file, bytes);
    return file;
  }
  void Upload(const QStringList& files) {
    // One queued entry answers one open dialog; std::nullopt in its place stands for a cancelled
    // dialog.
    F->Prompts.FilesToOpen.push_back(ToStdList(files));
    F->Window->btnUpLoad->trigger();
  }
  void Download(const QStringList& names, const std::filesystem::path& folder) {
    // The selection must be made before the trigger, since the command takes its files from it and
    // asks for a folder only when something is selected.
    F->SelectFiles(names);
    F->Prompts.FoldersToPick.push_back(ToQString(folder).toStdU16String());
    F->Window->btnDownLoad->trigger();
  }
  // The lines since `lines`, but the summary that ends every transfer command.
  QStringList LogSince(int lines) const {
    // `lines` is the log length taken before the command, so mid() drops what connecting and
    // earlier commands wrote. With the summary removed too, an empty result means that the command
    // reported no problem.
    QStringList since = F->LogLines().mid(lines);
    since.removeIf([](const QString& line) { return IsSummary(line); });
    return since;
  }
  static bool IsSummary(const QString& line) {
    // Matches a line that starts with upload or download, then finished or cancelled, then the
    // full-width colon. A changed summary wording has to be changed here too, or the summary shows
    // up in each LogSince comparison.
    return QRegularExpression(QStringLiteral("^(上传|下载)(完成|已取消)：")).match(line).hasMatch();
  }
  // Transfers must not leave a file with this prefix behind, whether they succeed or fail. Looks
  // at one folder level, so pass the folder the file was sent to.
  bool NoTemporaryFileIn(const std::filesystem::path& folder) const {
    for (const std::string& name : EntriesOf(folder))
      if (name.starts_with(".afcdesk-")) return false;
    return true;
  }

 private slots:
  // Qt Test runs this after each test and each data row. Dropping the fixture here means the old
  // window is gone before StartBrowsing makes the next one; assigning over a live F would build
  // the new one first.
  void cleanup() { F.reset(); }

  void uploadAddressesTheCurrentFolder_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("pathText");
    // The root row expects two slashes, as the folder text "/" is itself followed by a joining
    // slash. The sub-folder's text doesn't end in one, so its row has a single slash before the
    // name.
    QTest::newRow("root") << QStringLiteral("/") << QStringLiteral("//sent 文件.txt");
    QTest::newRow("sub-folder") << QStringLiteral("/a/b") << QStringLiteral("/a/b/sent 文件.txt");
  }
  void uploadAddressesTheCurrentFolder() {
    QFETCH(QString, folder);
    QFETCH(QString, pathText);
    // here.txt is there so that the folders a and b exist on the device.
    StartBrowsing({{"a/b/here.txt", "h"}}, folder);
    const std::filesystem::path local = LocalFile("local", "sent 文件.txt", "sent bytes");
    Upload({ToQString(local)});
    // mid(1) removes the leading slash, turning "/a/b" into "a/b" and "/" into an empty string.
    // Joining an absolute path with operator/ would discard DeviceRoot() and point outside the
    // device's folder.
    const std::filesystem::path arrived =
        DeviceRoot() / folder.mid(1).toStdString() / "sent 文件.txt";
    QCOMPARE(ReadWholeFile(arrived), std::string("sent bytes"));
    QVERIFY(F->ListedFiles().contains(QStringLiteral("sent 文件.txt")));
    QVERIFY(NoTemporaryFileIn(arrived.parent_path()));

    // The path text as the device is given it shows in a failure's line.
    F->Rack.SetFaults(Device, "AFCFileRefOpen=10\n");
    const int before = F->LogLines().size();
    // The first upload left the file on the device, so sending it again brings up the overwrite
    // question. It has to be answered Yes for the upload to reach the failing open.
    F->Prompts.Answers.push_back(true);
    Upload({ToQString(local)});
    // Counts the questions of the whole test, so it also shows that the first upload, to a free
    // name, asked nothing.
    QCOMPARE(int(F->Prompts.ShownOfKind("question").size()), 1);
    QCOMPARE(
        LogSince(before),
        QStringList{pathText + QStringLiteral("  AFCFileRefOpen failed with error 0x0000000A")});
    QCOMPARE(ReadWholeFile(arrived), std::string("sent bytes"));
  }

  void overwriteQuestionDecides_data() {
    QTest::addColumn<bool>("answer");
    QTest::newRow("No keeps the device file") << false;
    QTest::newRow("Yes replaces it") << true;
  }
  void overwriteQuestionDecides() {
    QFETCH(bool, answer);
    StartBrowsing({{"same.txt", "device original"}});
    const std::filesystem::path local = LocalFile("local", "same.txt", "local version");
    const int logBefore = F->LogLines().size();
    F->Prompts.Answers.push_back(answer);
    Upload({ToQString(local)});
    const std::vector<TShownPrompt> questions = F->Prompts.ShownOfKind("question");
    QCOMPARE(int(questions.size()), 1);
    QCOMPARE(QString::fromStdU16String(questions[0].Text),
             OverwriteQuestion + QStringLiteral("\nsame.txt"));
    QCOMPARE(QString::fromStdU16String(questions[0].Caption), Hint);
    QCOMPARE(ReadWholeFile(DeviceRoot() / "same.txt"),
             std::string(answer ? "local version" : "device original"));
    // Declining isn't a failure: neither answer leaves a line besides the summary.
    QCOMPARE(LogSince(logBefore), QStringList());
    QVERIFY(NoTemporaryFileIn(DeviceRoot()));
    QCOMPARE(F->Prompts.Unexpected, 0);
  }

  void cancelledOpenDialogStillRefreshes() {
    StartBrowsing({{"first.txt", "1"}});
    // Put on the device after the folder was listed, so the window can show it only by reading the
    // folder again. That proves the refresh happens although the dialog was cancelled.
    F->Rack.WriteFile(Device, "later.txt", "2");
    F->Prompts.FilesToOpen.push_back(std::nullopt);
    F->Window->btnUpLoad->trigger();
    QVERIFY(F->ListedFiles().contains(QStringLiteral("later.txt")));
  }

  void unopenableLocalFileEndsTheUpload() {
    StartBrowsing({{"first.txt", "1"}});
    const std::filesystem::path good = LocalFile("local", "good.txt", "good");
    // The folder exists but the file is never written, so opening it fails. Placed between two
    // good files, it shows both what was done before the failure and that nothing is sent after
    // it.
    const std::filesystem::path missing = F->LocalFolder("local") / "missing.txt";
    const std::filesystem::path third = LocalFile("local", "third.txt", "third");
    const QStringList listedBefore = F->ListedFiles();
    Upload({ToQString(good), ToQString(missing), ToQString(third)});

    QCOMPARE(ReadWholeFile(DeviceRoot() / "good.txt"), std::string("good"));
    QVERIFY(!std::filesystem::exists(DeviceRoot() / "third.txt"));
    const std::vector<TShownPrompt> errors = F->Prompts.ShownOfKind("error");
    QCOMPARE(int(errors.size()), 1);
    QCOMPARE(QString::fromStdU16String(errors[0].Text),
             QStringLiteral("Cannot open file \"%1\". No such file or directory")
                 .arg(ToQString(missing)));
    // good.txt did reach the device, yet the list is unchanged: an upload ended by this error
    // skips the refresh.
    QCOMPARE(F->ListedFiles(), listedBefore);
    QCOMPARE(F->Window->pbFileTrans->value(), 0);
  }

  void downloadIntoAFolder() {
    const std::string big = Pattern(200000, 'b');
    StartBrowsing({{"docs/notes 笔记.txt", "notes"}, {"docs/big.bin", big}, {"docs/left.txt", "l"}},
                  QStringLiteral("/docs"));
    const std::filesystem::path folder = F->LocalFolder("export");
    Download({QStringLiteral("notes 笔记.txt"), QStringLiteral("big.bin")}, folder);
    const std::vector<TShownPrompt> pickers = F->Prompts.ShownOfKind("folder");
    QCOMPARE(int(pickers.size()), 1);
    QCOMPARE(QString::fromStdU16String(pickers[0].Caption), QStringLiteral("请选择文件导出目录"));
    QCOMPARE(ReadWholeFile(folder / "notes 笔记.txt"), std::string("notes"));
    QCOMPARE(ReadWholeFile(folder / "big.bin"), big);
    // An exact set, so it also fails if the unselected left.txt is exported or a temporary file
    // stays behind.
    QCOMPARE(EntriesOf(folder), (std::set<std::string>{"notes 笔记.txt", "big.bin"}));
    QVERIFY(F->ListedFiles().contains(QStringLiteral("left.txt")));
    const QString summary = F->LogLines().last();
    // The size covers both files: 200000 + 5 bytes is 200005, and divided by 1024 that gives
    // 195.32 KB. The elapsed time depends on the machine, so only its form is checked.
    QVERIFY2(QRegularExpression(
                 QStringLiteral("^下载完成：2 个文件，195\\.32 KB，用时 \\d\\d:\\d\\d，失败 0 个$"))
                 .match(summary)
                 .hasMatch(),
             qPrintable(summary));
  }

  void downloadThatChoosesNothingDoesNothing() {
    StartBrowsing({{"a.txt", "a"}});
    const std::filesystem::path folder = F->LocalFolder("export");
    const int logBefore = F->LogLines().size();
    // Nothing selected: it says so, and asks for no folder.
    F->Window->btnDownLoad->trigger();
    // Compares the raw log instead of LogSince, so an unwanted summary line would fail the test as
    // well.
    QCOMPARE(F->LogLines().mid(logBefore),
             QStringList{QStringLiteral("请先在文件列表中选择要下载的文件")});
    QVERIFY(F->Prompts.Shown.empty());
    // The folder picker cancelled: nothing at all.
    F->SelectFiles({QStringLiteral("a.txt")});
    F->Prompts.FoldersToPick.push_back(std::nullopt);
    F->Window->btnDownLoad->trigger();
    QCOMPARE(int(F->Prompts.ShownOfKind("folder").size()), 1);
    // The one extra line is the message from the first attempt; cancelling the picker adds none,
    // not even a summary.
    QCOMPARE(F->LogLines().size(), logBefore + 1);
    QVERIFY(EntriesOf(folder).empty());
  }

  void unopenableDeviceFileKeepsTheLocalFile_data() {
    QTest::addColumn<bool>("localOriginal");
    QTest::newRow("over an existing file") << true;
    QTest::newRow("into an empty folder") << false;
  }
  void unopenableDeviceFileKeepsTheLocalFile() {
    QFETCH(bool, localOriginal);
    StartBrowsing({{"photo.jpg", "device photo"}});
    const std::filesystem::path folder = F->LocalFolder("export");
    // Only an existing local file brings up the overwrite question, so only that row queues an
    // answer.
    if (localOriginal) {
      WriteWholeFile(folder / "photo.jpg", "local original");
      F->Prompts.Answers.push_back(true);
    }
    F->Rack.SetFaults(Device, "AFCFileRefOpen=8\n");
    const int before = F->LogLines().size();
    Download({QStringLiteral("photo.jpg")}, folder);
    QCOMPARE(
        LogSince(before),
        QStringList{QStringLiteral("//photo.jpg  AFCFileRefOpen failed with error 0x00000008")});
    if (localOriginal) {
      QCOMPARE(ReadWholeFile(folder / "photo.jpg"), std::string("local original"));
      QCOMPARE(EntriesOf(folder), std::set<std::string>{"photo.jpg"});
    } else {
      // The failed open must not leave an empty or partial photo.jpg where there was none.
      QVERIFY(EntriesOf(folder).empty());
    }
    QCOMPARE(F->Prompts.Unexpected, 0);
  }

  void uncreatableLocalFileEndsTheDownload() {
    StartBrowsing({{"a.txt", "a"}, {"b.txt", "b"}});
    // Only the parent "export" is made; this folder itself never exists, so creating a file in it
    // fails. The last check confirms that the command doesn't create it either.
    const std::filesystem::path gone = F->LocalFolder("export") / "removed meanwhile";
    const int logBefore = F->LogLines().size();
    Download({QStringLiteral("a.txt"), QStringLiteral("b.txt")}, gone);
    const std::vector<TShownPrompt> errors = F->Prompts.ShownOfKind("error");
    QCOMPARE(int(errors.size()), 1);
    // The first selected file in list order ends the command.
    QCOMPARE(QString::fromStdU16String(errors[0].Text),
             QStringLiteral("Cannot create file \"%1/%2\". No such file or directory")
                 .arg(ToQString(gone), F->ListedFiles().first()));
    // This failure is told by the error box alone and adds nothing to the log, unlike a failed
    // device call.
    QCOMPARE(LogSince(logBefore), QStringList());
    QVERIFY(EntriesOf(gone.parent_path()).empty());
  }

  void failingDeviceWritesKeepTheDeviceFile() {
    const std::string original = Pattern(150000, 'o');
    StartBrowsing({{"big.bin", original}});
    // Longer than the original and made with another seed, so a device file that was cut short,
    // overwritten in part or replaced can't compare equal to `original`.
    const std::filesystem::path local = LocalFile("local", "big.bin", Pattern(300000, 'n'));
    F->Rack.SetFaults(Device, "AFCFileRefWrite=5@100000\n");
    F->Prompts.Answers.push_back(true);
    const int before = F->LogLines().size();
    Upload({ToQString(local)});
    QCOMPARE(LogSince(before),
             QStringList{QStringLiteral("//big.bin  AFCFileRefWrite error = 0x00000005")});
    QCOMPARE(ReadWholeFile(DeviceRoot() / "big.bin"), original);
    QVERIFY(NoTemporaryFileIn(DeviceRoot()));
    QCOMPARE(F->Window->pbFileTrans->value(), 0);
  }

  void unpluggingDuringATransferEndsIt_data() {
    QTest::addColumn<bool>("upload");
    QTest::newRow("download") << false;
    QTest::newRow("upload") << true;
  }
  void unpluggingDuringATransferEndsIt() {
    QFETCH(bool, upload);
    const std::string original = Pattern(64, 'd');
    const std::string large = Pattern(4 << 20, 'l');
    // The large content sits on the sending side, so the transfer is long enough to be
    // interrupted. For an upload the device holds a 64-byte file of the same name, which must
    // survive.
    StartBrowsing({{"large.bin", upload ? original : large}});
    // The delay slows the device down so that the transfer is still running when the unplugging
    // takes effect.
    F->Rack.SetFaults(Device, "delay_ms=20\n");
    OnFirstProgress(F->Window->pbFileTrans, [&] { F->Rack.Unplug(Device); });
    const std::filesystem::path folder = F->LocalFolder("export");
    const int before = F->LogLines().size();
    if (upload) {
      F->Prompts.Answers.push_back(true);
      Upload({ToQString(LocalFile("local", "large.bin", large))});
    } else {
      Download({QStringLiteral("large.bin")}, folder);
    }
    // The failed call can end the transfer before the departure reaches the window.
    QVERIFY(F->WaitForLogLine(DeviceName + QStringLiteral(" 已经断开连接!")));
    const QStringList lines = LogSince(before);
    // Exactly one failure line for the file, after two spaces and some text. The text is left open
    // because which device call fails first depends on timing.
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^//large\\.bin  \\S"))).size(), 1);
    QCOMPARE(F->Window->pbFileTrans->value(), 0);
    if (upload)
      QCOMPARE(ReadWholeFile(DeviceRoot() / "large.bin"), original);
    else
      QVERIFY(EntriesOf(folder).empty());
  }

  void commandsDuringATransferAreRefused() {
    const std::string large = Pattern(2 << 20, 'l');
    StartBrowsing({{"large.bin", large}, {"keep.txt", "k"}, {"sub/inner.txt", "i"}});
    F->Rack.SetFaults(Device, "delay_ms=5\n");
    const std::filesystem::path folder = F->LocalFolder("export");
    bool stillManaged = false;
    // Runs inside a progress signal, so the outer Download has not returned yet. Results are kept
    // in stillManaged and checked afterwards, since a QVERIFY in here would return only from the
    // lambda.
    OnFirstProgress(F->Window->pbFileTrans, [&] {
      F->Window->btnDisconnect->click();
      F->Window->btnDelete->trigger();
      F->Window->btnUpLoad->trigger();
      F->Window->btnDownLoad->trigger();
      F->ClickNode(F->Child(F->RootNode(0), QStringLiteral("sub")));
      stillManaged = DeviceModule.load() != nullptr;
    });
    const int before = F->LogLines().size();
    Download({QStringLiteral("large.bin"), QStringLiteral("keep.txt")}, folder);
    QVERIFY(stillManaged);
    // One refusal for each of the five attempts: disconnect, delete, upload, download and the
    // click on "sub".
    QCOMPARE(LogSince(before), QStringList(5, CommandRunning));
    QCOMPARE(ReadWholeFile(folder / "large.bin"), large);
    QVERIFY(std::filesystem::exists(DeviceRoot() / "keep.txt"));
    QCOMPARE(F->Window->lblCurrDir->text(), QStringLiteral("/"));
    // The single prompt is the folder picker of the outer download, so the refused commands opened
    // no dialog and asked no question.
    QCOMPARE(int(F->Prompts.Shown.size()), 1);
    QVERIFY(DeviceModule.load() != nullptr);
  }

  void escapeCancelsATransfer() {
    const std::string large = Pattern(2 << 20, 'e');
    StartBrowsing({{"large.bin", large}, {"small.txt", "s"}});
    F->Rack.SetFaults(Device, "delay_ms=10\n");
    const std::filesystem::path folder = F->LocalFolder("export");
    bool cancelShown = false;
    QString progressText;
    // Once the progress tells its text, Esc.
    QProgressBar* const bar = F->Window->pbFileTrans;
    const QMetaObject::Connection watch =
        QObject::connect(bar, &QProgressBar::valueChanged, bar, [&](int) {
          // Waits until the bar shows text, then acts once: the stored text is not empty any more,
          // so later signals return here.
          if (!progressText.isEmpty() || !bar->isTextVisible()) return;
          progressText = bar->text();
          cancelShown = F->Window->btnCancel->isVisible();
          F->Window->grab().save(QStringLiteral(AFCDESK_ARTIFACT_DIR "/main-window-transfer.png"));
          // Sent while the transfer is running, to the window itself, after the text, the button's
          // state and the picture have been taken; cancelling would change them.
          QTest::keyClick(F->Window.get(), Qt::Key_Escape);
        });
    Download({QStringLiteral("large.bin"), QStringLiteral("small.txt")}, folder);
    // The lambda refers to locals of this test, so the connection is ended before they go out of
    // scope.
    QObject::disconnect(watch);
    QVERIFY(cancelShown);
    QVERIFY2(progressText.startsWith(QStringLiteral("正在下载 large.bin（1/2） ")),
             qPrintable(progressText));
    // Every character outside ASCII must have a glyph in the font picked for Simplified Chinese;
    // otherwise the bar would draw placeholder boxes while its text still compared equal.
    const QRawFont drawn = QRawFont::fromFont(bar->font(), QFontDatabase::SimplifiedChinese);
    for (const char32_t character : progressText.toUcs4())
      if (character > 0x7F) QVERIFY2(drawn.supportsCharacter(character), qPrintable(progressText));
    QVERIFY(!F->Window->btnCancel->isVisible());
    // Covers both files: the partly received large.bin is removed, and small.txt is not fetched
    // after the cancel.
    QVERIFY(EntriesOf(folder).empty());
    QVERIFY(F->LogLines().last().startsWith(QStringLiteral("下载已取消：完成 0 个文件")));
  }

  void closingDuringATransferWaitsForIt() {
    const std::string large = Pattern(2 << 20, 'c');
    StartBrowsing({{"large.bin", large}});
    F->Rack.SetFaults(Device, "delay_ms=5\n");
    const std::filesystem::path folder = F->LocalFolder("export");
    bool openWhileTransferring = false;
    OnFirstProgress(F->Window->pbFileTrans, [&] {
      F->Window->close();
      // Read right after close(): the window must still be open here and the file complete. The
      // test never calls close() again, so the window being hidden at the end comes from this one
      // request, carried out after the transfer.
      openWhileTransferring = F->Window->isVisible();
    });
    Download({QStringLiteral("large.bin")}, folder);
    QVERIFY(openWhileTransferring);
    QCOMPARE(ReadWholeFile(folder / "large.bin"), large);
    QVERIFY(!F->Window->isVisible());
  }

  void deviceArrivingDuringATransferConnectsAfterIt() {
    const std::string large = Pattern(4 << 20, 'a');
    StartBrowsing({{"large.bin", large}});
    F->Rack.SetFaults(Device, "delay_ms=10\n");
    const std::filesystem::path folder = F->LocalFolder("export");
    OnFirstProgress(F->Window->pbFileTrans, [&] { F->Rack.AddDevice("second", "Second", true); });
    const QString arrived = QStringLiteral("Second 已经连接!");
    bool connectedDuringTransfer = false;
    QObject::connect(F->Window->pbFileTrans, &QProgressBar::valueChanged, F->Window.get(),
                     [&](int value) {
                       // Zero is left out because the bar also goes back to it when a file is
                       // finished. A positive value means bytes are still on their way, and the
                       // second device must not be reported as connected by then.
                       if (value > 0 && F->LogLines().contains(arrived))
                         connectedDuringTransfer = true;
                     });
    Download({QStringLiteral("large.bin")}, folder);
    QVERIFY(!connectedDuringTransfer);
    QCOMPARE(ReadWholeFile(folder / "large.bin"), large);
    // The connection may follow only after Download has returned, so the line is waited for before
    // the tree is counted.
    QVERIFY(F->WaitForLogLine(arrived));
    QCOMPARE(F->Window->tvDirTree->topLevelItemCount(), 2);
  }

  void hostileNameIsRefused() {
    // On the device this is one plain file name containing backslashes; on Windows the same text
    // would be a path leading out of the chosen folder.
    StartBrowsing({{"..\\..\\evil.txt", "evil"}, {"fine.txt", "fine"}});
    // Nested so that the parent has known contents too: after the download "outer" may hold
    // nothing but "export".
    const std::filesystem::path folder = F->LocalFolder("outer/export");
    const int before = F->LogLines().size();
    Download({QStringLiteral("..\\..\\evil.txt"), QStringLiteral("fine.txt")}, folder);
    // The refusal costs just this file: it gets its own log line, and fine.txt is still
    // downloaded.
    QCOMPARE(LogSince(before),
             QStringList{QStringLiteral("//..\\..\\evil.txt  这个名称不能用作本地文件名")});
    QCOMPARE(EntriesOf(folder), std::set<std::string>{"fine.txt"});
    QCOMPARE(EntriesOf(folder.parent_path()), std::set<std::string>{"export"});
  }

  void failedDeleteShowsItsBoxAndTheRefreshDropsTheFile() {
    StartBrowsing({{"gone.txt", "g"}, {"go.txt", "o"}, {"stay.txt", "s"}});
    // Removed behind the window's back: the file is still listed and can be selected, but deleting
    // it fails. go.txt must be deleted all the same, and the refresh then drops both names.
    std::filesystem::remove(DeviceRoot() / "gone.txt");
    F->SelectFiles({QStringLiteral("gone.txt"), QStringLiteral("go.txt")});
    F->Prompts.Answers.push_back(true);
    F->Window->btnDelete->trigger();
    const std::vector<TShownPrompt> boxes = F->Prompts.ShownOfKind("information");
    QCOMPARE(int(boxes.size()), 1);
    QCOMPARE(QString::fromStdU16String(boxes[0].Text), QStringLiteral("文件删除失败!"));
    QCOMPARE(QString::fromStdU16String(boxes[0].Caption), Hint);
    QVERIFY(!std::filesystem::exists(DeviceRoot() / "go.txt"));
    QCOMPARE(F->ListedFiles(), QStringList{QStringLiteral("stay.txt")});
  }

  void progressBarRunsPerFile() {
    StartBrowsing({{"declined.bin", "device"}, {"down.bin", Pattern(100000, 'd')}});
    const std::filesystem::path first = LocalFile("local", "first.bin", Pattern(100000, 'f'));
    const std::filesystem::path declined = LocalFile("local", "declined.bin", Pattern(50000, 'x'));
    const std::filesystem::path second = LocalFile("local", "second.bin", Pattern(70000, 's'));
    const std::filesystem::path empty = LocalFile("local", "empty.bin", "");
    QProgressBar* const bar = F->Window->pbFileTrans;
    QString whileAsking;
    // Called while the overwrite question is open, the only moment to see the declined file's
    // range: its value stays 0, so no event records it.
    F->Prompts.WhileAsking = [&] {
      whileAsking = TProgressTrace::RangeAndValue(bar, bar->value());
    };
    F->Prompts.Answers.push_back(false);
    TProgressTrace upload(bar);
    Upload({ToQString(first), ToQString(declined), ToQString(second), ToQString(empty)});
    // first.bin gives 61440, then 100000, then back to 0; second.bin gives 61440, 70000 and 0. The
    // declined and the empty file add no events, as the value doesn't move for them.
    QCOMPARE(upload.Events, (QStringList{"range 0-100000 at 61440", "range 0-100000 at 100000",
                                         "range 0-100000 at 0", "range 0-70000 at 61440",
                                         "range 0-70000 at 70000", "range 0-70000 at 0"}));
    QCOMPARE(whileAsking, QStringLiteral("range 0-50000 at 0"));
    // The empty file comes last and leaves the range 0-1. A range of 0-0 would turn a QProgressBar
    // into a busy indicator.
    QCOMPARE(TProgressTrace::RangeAndValue(bar, bar->value()), QStringLiteral("range 0-1 at 0"));

    TProgressTrace download(bar);
    Download({QStringLiteral("down.bin")}, F->LocalFolder("export"));
    QCOMPARE(download.Events, (QStringList{"range 0-100000 at 61440", "range 0-100000 at 100000",
                                           "range 0-100000 at 0"}));
  }

  void sparseFiveGiBDownload() {
    constexpr std::int64_t size = std::int64_t{5} << 30;
    // The middle mark lies at 2147483651, just above the largest signed 32-bit number, 2147483647,
    // so an offset cut to 32 bits would lose it. "tail" is four bytes written at size - 4, which
    // makes the file exactly 5 GiB long.
    const std::vector<std::pair<std::int64_t, std::string>> marks = {
        {0, "head"}, {(std::int64_t{2} << 30) + 3, "past 2 GiB"}, {size - 4, "tail"}};
    StartBrowsing({});
    {
      // Seeking past the end before writing leaves gaps that read as zeros, so little data is
      // really written. The inner scope closes the stream, which flushes it before the size is
      // checked.
      std::fstream huge(DeviceRoot() / "huge.bin", std::ios::binary | std::ios::out);
      for (const auto& [offset, text] : marks) {
        huge.seekp(offset);
        huge.write(text.data(), static_cast<std::streamsize>(text.size()));
      }
    }
    QCOMPARE(static_cast<std::int64_t>(std::filesystem::file_size(DeviceRoot() / "huge.bin")),
             size);
    // The root was listed while still empty, so it is clicked again to make huge.bin selectable.
    F->ClickNode(F->RootNode(0));
    const std::filesystem::path folder = F->LocalFolder("export");
    TProgressTrace trace(F->Window->pbFileTrans);
    Download({QStringLiteral("huge.bin")}, folder);

    QCOMPARE(F->LogLines().filter(QStringLiteral("huge.bin")), QStringList());
    QCOMPARE(static_cast<std::int64_t>(std::filesystem::file_size(folder / "huge.bin")), size);
    std::ifstream copy(folder / "huge.bin", std::ios::binary);
    for (const auto& [offset, text] : marks) {
      std::string read(text.size(), '\0');
      copy.seekg(offset);
      copy.read(read.data(), static_cast<std::streamsize>(read.size()));
      QCOMPARE(read, text);
    }
    // The bar fills to its end, whatever scale 5 GiB needs, and empties after.
    QVERIFY(trace.Events.size() > 2);
    const QProgressBar* const bar = F->Window->pbFileTrans;
    QVERIFY(bar->maximum() > 0);
    // The bar works in int and can't count 5368709120 bytes one by one, so the test fixes no
    // maximum. It asks only that the last event but one is at the maximum and the last at 0.
    QCOMPARE(trace.Events.at(trace.Events.size() - 2),
             TProgressTrace::RangeAndValue(bar, bar->maximum()));
    QCOMPARE(trace.Events.last(), TProgressTrace::RangeAndValue(bar, 0));
  }
};

AFCDESK_WINDOW_TEST_MAIN(TTransferTest)
#include "TransferTest.moc"
