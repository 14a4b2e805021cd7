// The Win32 window driven in-process: real controls and messages, the device
// library loaded from files that forward to the fake, a device that arrives on
// a thread of its own, and prompts answered from a script.
#include <gtest/gtest.h>

// The other Windows headers need windows.h first.
#include <windows.h>

#include <commctrl.h>
#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/TextCodec.h"
#include "tests/device/FakeDeviceTree.h"
#include "tests/device/ManagerTestSupport.h"
#include "tests/support/ForeignLibrary.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/ui/ScriptedPrompts.h"
#include "tests/ui/TestRack.h"
#include "ui/core/FileList.h"
#include "ui/win32/Win32MainWindow.h"
#include "ui/win32/Win32Notifications.h"
#include "ui/win32/Win32Prompts.h"

namespace {

std::string Utf8(std::wstring_view text) {
  return platform::Utf16ToUtf8(std::u16string(text.begin(), text.end()));
}

std::wstring TextOf(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

RECT ClientPlace(HWND control) {
  RECT place{};
  GetWindowRect(control, &place);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&place), 2);
  return place;
}

std::wstring TreeText(HWND tree, HTREEITEM item) {
  std::array<wchar_t, 512> text{};
  TVITEMW query{};
  query.mask = TVIF_TEXT | TVIF_HANDLE;
  query.hItem = item;
  query.pszText = text.data();
  query.cchTextMax = static_cast<int>(text.size());
  TreeView_GetItem(tree, &query);
  return text.data();
}

std::vector<std::wstring> TreeChildren(HWND tree, HTREEITEM parent) {
  std::vector<std::wstring> names;
  for (HTREEITEM item = parent == TVI_ROOT ? TreeView_GetRoot(tree)
                                           : TreeView_GetChild(tree, parent);
       item != nullptr; item = TreeView_GetNextSibling(tree, item))
    names.push_back(TreeText(tree, item));
  return names;
}

HTREEITEM TreeChild(HWND tree, HTREEITEM parent, std::wstring_view name) {
  for (HTREEITEM item = parent == TVI_ROOT ? TreeView_GetRoot(tree)
                                           : TreeView_GetChild(tree, parent);
       item != nullptr; item = TreeView_GetNextSibling(tree, item))
    if (TreeText(tree, item) == name) return item;
  return nullptr;
}

std::vector<std::wstring> ListNames(HWND list) {
  std::vector<std::wstring> names;
  for (int i = 0; i < ListView_GetItemCount(list); ++i) {
    std::array<wchar_t, 512> text{};
    ListView_GetItemText(list, i, 0, text.data(), static_cast<int>(text.size()));
    names.emplace_back(text.data());
  }
  return names;
}

// Writes the window as it is on the screen to a 24-bit BMP file.
bool SaveScreenshot(HWND window, const std::filesystem::path& file) {
  RECT area{};
  GetWindowRect(window, &area);
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  const HDC screen = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  const HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HGDIOBJ before = SelectObject(memory, bitmap);
  const bool copied = BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
  GdiFlush();
  SelectObject(memory, before);
  const DWORD rowBytes = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
  const DWORD imageBytes = rowBytes * static_cast<DWORD>(height);
  BITMAPFILEHEADER header{};
  header.bfType = 0x4D42;  // "BM"
  header.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
  header.bfSize = header.bfOffBits + imageBytes;
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(&header), sizeof header);
  out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof(BITMAPINFOHEADER));
  out.write(static_cast<const char*>(bits), imageBytes);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return copied && out.good();
}

// Pixels inside `control` that are much darker than the button face: drawn text.
int DarkPixels(HWND control) {
  RECT area{};
  GetClientRect(control, &area);
  const HDC dc = GetDC(control);
  int dark = 0;
  for (int y = 0; y < area.bottom; ++y)
    for (int x = 0; x < area.right; ++x) {
      const COLORREF pixel = GetPixel(dc, x, y);
      if (pixel != CLR_INVALID && GetRValue(pixel) + GetGValue(pixel) + GetBValue(pixel) < 200)
        ++dark;
    }
  ReleaseDC(control, dc);
  return dark;
}

// A list of dropped files as Explorer hands it over.
HGLOBAL MakeDrop(const std::vector<std::wstring>& paths, POINT where) {
  std::wstring names;
  for (const std::wstring& path : paths) names += path + L'\0';
  names += L'\0';
  const std::size_t bytes = sizeof(DROPFILES) + names.size() * sizeof(wchar_t);
  const HGLOBAL memory = GlobalAlloc(GHND, bytes);
  auto* const drop = static_cast<DROPFILES*>(GlobalLock(memory));
  drop->pFiles = sizeof(DROPFILES);
  drop->pt = where;
  drop->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), names.data(),
              names.size() * sizeof(wchar_t));
  GlobalUnlock(memory);
  return memory;
}

const std::map<std::string, std::string> kIdentity = {
    {"DeviceName", "Win Phone"}, {"DeviceClass", "iPhone"}, {"ProductType", "iPhone12,1"},
    {"ProductVersion", "17.2"},  {"SerialNumber", "F17XK"}, {"UniqueDeviceID", "00008030-WIN"}};

class Win32WindowTest : public ::testing::Test {
 protected:
  Win32WindowTest() {
    const INITCOMMONCONTROLSEX controls{
        sizeof(INITCOMMONCONTROLSEX),
        ICC_TREEVIEW_CLASSES | ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    ShowWindow(Window.frmMain, SW_SHOWNORMAL);
    UpdateWindow(Window.frmMain);
    Pump();
  }

  ~Win32WindowTest() override {
    // The manager goes with the disconnect button, as the user would end it.
    Click(Window.btnDisconnect);
    UnsetEnvironment("CommonProgramFiles");
  }

  // A device library that loads from files and answers from the fake tree;
  // one without the optional entries, which the fake tree doesn't answer.
  void UseFakeLibrary() {
    SetEnvironment("CommonProgramFiles", kFixtureRoot + "/no_optional");
    forwarding = std::make_unique<Forwarding>("no_optional", fakeTable);
    fake.Install(fakeTable);
    fake.AMDeviceNotificationSubscribe = [this](am_device_notification_callback given,
                                                std::uint32_t, std::uint32_t, std::uint32_t,
                                                p_am_device_notification* subscription) {
      callback = given;
      *subscription = reinterpret_cast<p_am_device_notification>(&record);
      return afc_status{0};
    };
    tree.AcceptConnect(&record);
    fake.AMDeviceCopyValue = [this](p_am_device, std::uint32_t, CFStringRef key) -> CFStringRef {
      const auto found = kIdentity.find(FakeDeviceLibrary::TextOf(key));
      return found == kIdentity.end() ? nullptr : fake.MakeValue(found->second);
    };
    tree.AddFolder("/Documents");
    tree.AddFile("/Documents/readme.txt", "hello from the device");
    tree.AddFolder("/Documents/照片");
    tree.AddFolder("/Media");
  }

  // Lets window messages run until `done`, or 10 s have gone.
  bool PumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      Pump();
      Sleep(5);
    }
    return true;
  }

  void Pump() {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (Window.TranslateKeys(message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

  void Click(HWND button) {
    SendMessageW(button, BM_CLICK, 0, 0);
    Pump();
  }

  void Menu(WORD item) {
    SendMessageW(Window.frmMain, WM_COMMAND, MAKEWPARAM(item, 0), 0);
    Pump();
  }

  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    const std::string text = Utf8(TextOf(Window.memLog));
    std::size_t start = 0;
    while (!text.empty() && start <= text.size()) {
      const std::size_t end = std::min(text.find("\r\n", start), text.size());
      lines.push_back(text.substr(start, end - start));
      start = end + 2;
    }
    return lines;
  }

  bool HasLine(const std::string& line) const {
    const auto lines = LogLines();
    return std::ranges::find(lines, line) != lines.end();
  }

  // The device arrives or leaves as a library reports it: on a thread of its own.
  void Notify(std::uint32_t kind) {
    std::thread([this, kind] {
      am_device_notification_callback_info info{&record, kind};
      callback(&info);
    }).join();
  }

  void ConnectDevice() {
    UseFakeLibrary();
    Click(Window.btnConnect);
    ASSERT_NE(callback, nullptr) << "the window never subscribed";
    Notify(ADNCI_MSG_CONNECTED);
    ASSERT_TRUE(PumpUntil([&] { return HasLine("Win Phone 已经连接!"); }));
  }

  // A click in the tree, as the tree tells it: the item selected, then NM_CLICK.
  void ClickNode(HTREEITEM item) {
    TreeView_SelectItem(Window.tvDirTree, item);
    NMHDR click{Window.tvDirTree, static_cast<UINT_PTR>(idControlTree),
                static_cast<UINT>(NM_CLICK)};
    SendMessageW(Window.frmMain, WM_NOTIFY, click.idFrom, reinterpret_cast<LPARAM>(&click));
    Pump();
  }

  void SelectListed(std::wstring_view name) {
    const auto names = ListNames(Window.lvFileView);
    for (int i = 0; i < static_cast<int>(names.size()); ++i)
      ListView_SetItemState(
          Window.lvFileView, i,
          names[static_cast<std::size_t>(i)] == name ? LVIS_SELECTED | LVIS_FOCUSED : 0,
          LVIS_SELECTED | LVIS_FOCUSED);
  }

  HTREEITEM DocumentsItem() const {
    return TreeChild(Window.tvDirTree,
                     TreeChild(Window.tvDirTree, TVI_ROOT, L"/ Win Phone（已越狱）"), L"Documents");
  }

  FakeDeviceLibrary fake;
  FakeDeviceTree tree{fake};
  TAMoblieDeviceFuncModule fakeTable{};
  std::unique_ptr<Forwarding> forwarding;
  am_device record = MakeDeviceRecord(7, 4779);
  am_device_notification_callback callback = nullptr;
  TemporaryFolder scratch;
  TScriptedPrompts prompts;
  TWin32MainWindow Window{GetModuleHandleW(nullptr), prompts, false};
  TWin32NotificationDispatch notifications{Window.frmMain};
};

// Laid out for 96 pixels per inch, and scaled for the screen's (the test
// command runs this once more at 144).
TEST_F(Win32WindowTest, WindowAndControlsAsDesigned) {
  const UINT dpi = GetDpiForWindow(Window.frmMain);
  const auto scaled = [dpi](LONG pixels) -> LONG {
    return MulDiv(pixels, static_cast<int>(dpi), 96);
  };
  EXPECT_EQ(Utf8(TextOf(Window.frmMain)), "IOS设备连接文件管理");
  RECT client{};
  GetClientRect(Window.frmMain, &client);
  EXPECT_EQ(client.right, scaled(1157));
  EXPECT_EQ(client.bottom, scaled(487));
  RECT frame{};
  GetWindowRect(Window.frmMain, &frame);
  EXPECT_EQ(frame.left, 63);
  EXPECT_EQ(frame.top, 108);
  EXPECT_TRUE(LogLines().empty()) << "the design text shows: " << Utf8(TextOf(Window.memLog));

  struct TPlaced {
    const char* Name;
    HWND Control;
    RECT Place;
    const char* Caption;
  };
  const TPlaced controls[] = {
      {"btnConnect", Window.btnConnect, {8, 8, 83, 33}, "连接设备"},
      {"btnDisconnect", Window.btnDisconnect, {88, 8, 185, 33}, "断开连接设备"},
      {"btnReadInfo", Window.btnReadInfo, {192, 8, 289, 33}, "读取设备信息"},
      {"memLog", Window.memLog, {8, 40, 337, 457}, ""},
      {"tvDirTree", Window.tvDirTree, {344, 40, 625, 457}, ""},
      {"lvFileView", Window.lvFileView, {632, 40, 1145, 457}, ""},
      {"pbFileTrans", Window.pbFileTrans, {8, 464, 1149, 481}, ""},
  };
  for (const TPlaced& control : controls) {
    const RECT place = ClientPlace(control.Control);
    EXPECT_EQ((std::array{place.left, place.top, place.right, place.bottom}),
              (std::array{scaled(control.Place.left), scaled(control.Place.top),
                          scaled(control.Place.right), scaled(control.Place.bottom)}))
        << control.Name;
    EXPECT_EQ(Utf8(TextOf(control.Control)), control.Caption) << control.Name;
  }
  const RECT label = ClientPlace(Window.lblCurrDir);
  EXPECT_EQ((std::array{label.left, label.top}), (std::array{scaled(344), scaled(16)}));

  // Tab order: the progress bar between the buttons and the tree takes no focus.
  std::vector<HWND> order{Window.btnConnect};
  while (order.size() < 7) order.push_back(GetNextDlgTabItem(Window.frmMain, order.back(), FALSE));
  EXPECT_EQ(order, (std::vector<HWND>{Window.btnConnect, Window.memLog, Window.btnDisconnect,
                                      Window.btnReadInfo, Window.tvDirTree, Window.lvFileView,
                                      Window.btnConnect}));

  const std::pair<const char*, int> columns[] = {
      {"名称", 260}, {"大小", 50}, {"类型", 50}, {"修改日期", 60}, {"备注", 60}};
  const HWND header = ListView_GetHeader(Window.lvFileView);
  ASSERT_EQ(Header_GetItemCount(header), 5);
  for (int i = 0; i < 5; ++i) {
    std::array<wchar_t, 64> caption{};
    HDITEMW item{};
    item.mask = HDI_TEXT | HDI_WIDTH;
    item.pszText = caption.data();
    item.cchTextMax = static_cast<int>(caption.size());
    Header_GetItem(header, i, &item);
    EXPECT_EQ(Utf8(caption.data()), columns[i].first);
    EXPECT_EQ(item.cxy, scaled(columns[i].second)) << columns[i].first;
  }

  std::vector<std::string> menu;
  for (int i = 0; i < GetMenuItemCount(Window.pmFileManage); ++i) {
    std::array<wchar_t, 64> caption{};
    GetMenuStringW(Window.pmFileManage, static_cast<UINT>(i), caption.data(),
                   static_cast<int>(caption.size()), MF_BYPOSITION);
    menu.push_back(Utf8(caption.data()));
  }
  EXPECT_EQ(std::vector(menu.begin(), menu.begin() + 5),
            (std::vector<std::string>{"下载", "", "上传", "", "删除"}));

  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HGDIOBJ>(SendMessageW(Window.btnConnect, WM_GETFONT, 0, 0)),
             sizeof font, &font);
  EXPECT_EQ(font.lfHeight, -scaled(12));
  EXPECT_EQ(ImageList_GetImageCount(Window.ImageList1), 1);
}

// However large the DPI and small the screen, the window opens within the
// work area: as designed where that fits, its panes in their proportions where not.
TEST_F(Win32WindowTest, OpensWithinTheWorkArea) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(Window.frmMain, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT& work = monitor.rcWork;
  RECT frame{};
  GetWindowRect(Window.frmMain, &frame);
  EXPECT_GE(frame.left, work.left);
  EXPECT_GE(frame.top, work.top);
  EXPECT_LE(frame.right, work.right) << "work area " << work.right - work.left << " wide";
  EXPECT_LE(frame.bottom, work.bottom) << "work area " << work.bottom - work.top << " high";

  const UINT dpi = GetDpiForWindow(Window.frmMain);
  const auto unscaled = [dpi](LONG pixels) { return MulDiv(pixels, 96, static_cast<int>(dpi)); };
  RECT client{};
  GetClientRect(Window.frmMain, &client);
  const RECT log = ClientPlace(Window.memLog);
  const RECT tree = ClientPlace(Window.tvDirTree);
  const RECT list = ClientPlace(Window.lvFileView);
  if (unscaled(client.right) < 1157) {
    // The panes keep the designed shares of their width: 329, 281 and 513.
    const double panes =
        (log.right - log.left) + (tree.right - tree.left) + (list.right - list.left);
    EXPECT_NEAR((log.right - log.left) / panes, 329.0 / 1123, 0.01);
    EXPECT_NEAR((tree.right - tree.left) / panes, 281.0 / 1123, 0.01);
  }
  // Side by side, within the client area, above the progress bar.
  EXPECT_LT(log.right, tree.left);
  EXPECT_LT(tree.right, list.left);
  EXPECT_LE(list.right, client.right);
  EXPECT_LT(list.bottom, ClientPlace(Window.pbFileTrans).top);
  EXPECT_LE(ClientPlace(Window.pbFileTrans).bottom, client.bottom);
}

TEST_F(Win32WindowTest, GrowingMovesOnlyThePanesAndTheProgressBar) {
  RECT frame{};
  GetWindowRect(Window.frmMain, &frame);
  SetWindowPos(Window.frmMain, nullptr, 0, 0, frame.right - frame.left + 200,
               frame.bottom - frame.top + 100, SWP_NOMOVE | SWP_NOZORDER);
  Pump();
  const RECT bar = ClientPlace(Window.pbFileTrans);
  EXPECT_EQ((std::array{bar.left, bar.top, bar.right, bar.bottom}),
            (std::array<LONG, 4>{8, 564, 1349, 581}));
  const RECT button = ClientPlace(Window.btnReadInfo);
  EXPECT_EQ((std::array{button.left, button.top}), (std::array<LONG, 2>{192, 8}));
  const RECT list = ClientPlace(Window.lvFileView);
  EXPECT_EQ(list.right, 1345);
  EXPECT_EQ(list.bottom, 557);
}

TEST_F(Win32WindowTest, DeviceArrivesWithItsTreeAndItsIdentityLines) {
  ConnectDevice();
  auto lines = LogLines();
  ASSERT_GE(lines.size(), 5u);
  // The library's line names the file it loaded.
  EXPECT_TRUE(lines[2].starts_with("已加载设备库 ") && lines[2].ends_with("iTunesMobileDevice.dll"))
      << lines[2];
  lines.erase(lines.begin() + 2);
  EXPECT_EQ(std::vector(lines.begin(), lines.begin() + 4),
            (std::vector<std::string>{"InitialModule...", "InitialModule...ok",
                                      "NotificationSubscribe...", "NotificationSubscribe...ok"}));
  EXPECT_TRUE(HasLine("越狱状态：已越狱"));
  EXPECT_EQ(TreeChildren(Window.tvDirTree, TVI_ROOT),
            std::vector<std::wstring>{L"/ Win Phone（已越狱）"});
  const HTREEITEM device = TreeView_GetRoot(Window.tvDirTree);
  EXPECT_EQ(TreeChildren(Window.tvDirTree, device),
            (std::vector<std::wstring>{L"Documents", L"Media"}));

  Click(Window.btnReadInfo);
  for (const char* line : {"设备名称：Win Phone", "设备类型：iPhone", "产品类型：iPhone12,1",
                           "系统版本：17.2", "序 列 号：F17XK"})
    EXPECT_TRUE(HasLine(line)) << line;

  ClickNode(DocumentsItem());
  EXPECT_EQ(Utf8(TextOf(Window.lblCurrDir)), "/Documents");
  EXPECT_EQ(ListNames(Window.lvFileView), std::vector<std::wstring>{L"readme.txt"});
  EXPECT_EQ(TreeChildren(Window.tvDirTree, DocumentsItem()), std::vector<std::wstring>{L"照片"});

  // What the user sees: the Chinese captions drawn in a face that has their glyphs.
  std::filesystem::create_directories(AFCDESK_ARTIFACT_DIR);
  ASSERT_TRUE(SaveScreenshot(Window.frmMain,
                             std::filesystem::path(AFCDESK_ARTIFACT_DIR) / "win32-window.bmp"));
  const std::wstring captions = L"连接设备断开读取信息名称大小类型修改日期备注已越狱照片";
  const HDC dc = GetDC(Window.frmMain);
  const HGDIOBJ before = SelectObject(
      dc, reinterpret_cast<HGDIOBJ>(SendMessageW(Window.btnConnect, WM_GETFONT, 0, 0)));
  std::vector<WORD> glyphs(captions.size());
  GetGlyphIndicesW(dc, captions.c_str(), static_cast<int>(captions.size()), glyphs.data(),
                   GGI_MARK_NONEXISTING_GLYPHS);
  SelectObject(dc, before);
  ReleaseDC(Window.frmMain, dc);
  EXPECT_EQ(std::ranges::count(glyphs, WORD{0xFFFF}), 0)
      << "the window's font " << platform::Utf16ToUtf8(Window.FontFace())
      << " lacks Chinese glyphs";
  EXPECT_GT(DarkPixels(Window.btnConnect), 20) << "the button's caption is not drawn";
}

// Identity values that are no text (the bytes of another object, a NUL inside)
// are refused with a line each; the window's own texts stay whole.
TEST_F(Win32WindowTest, IdentityValuesThatAreNoTextAreRefusedWithALine) {
  UseFakeLibrary();
  const auto text = fake.AMDeviceCopyValue;
  fake.AMDeviceCopyValue = [this, text](p_am_device device, std::uint32_t domain,
                                        CFStringRef key) -> CFStringRef {
    const std::string name = FakeDeviceLibrary::TextOf(key);
    if (name == "DeviceName") return fake.MakeValue(std::string("Win\0Phone", 9));
    if (name == "ProductType") return fake.MakeRawValue(1, "\x07");
    return text(device, domain, key);
  };
  Click(Window.btnConnect);
  ASSERT_NE(callback, nullptr);
  Notify(ADNCI_MSG_CONNECTED);
  const auto refused = [](const std::string& key) {
    return "设备 00008030-WIN 的 " + key + " 不是文本（是其他类型的值，或含有控制字符），已略过";
  };
  ASSERT_TRUE(PumpUntil([&] { return HasLine(refused("DeviceName")); }));
  EXPECT_TRUE(HasLine(refused("ProductType")));
  EXPECT_TRUE(HasLine(" 已经连接!"));
  EXPECT_EQ(TreeChildren(Window.tvDirTree, TVI_ROOT),
            std::vector<std::wstring>{L"/ 00008030-WIN（已越狱）"});
}

TEST_F(Win32WindowTest, UploadDownloadDropAndDeleteWithScriptedPrompts) {
  ConnectDevice();
  ClickNode(DocumentsItem());
  const std::filesystem::path local = scratch.Path() / u"本地.txt";
  std::ofstream(local, std::ios::binary) << "from the computer";

  prompts.FilesToOpen.push_back(std::vector{local.u16string()});
  Menu(idBtnUpLoad);
  EXPECT_EQ(tree.ContentOf("/Documents/本地.txt"), "from the computer");
  EXPECT_EQ(ListNames(Window.lvFileView), (std::vector<std::wstring>{L"readme.txt", L"本地.txt"}));

  SelectListed(L"readme.txt");
  const std::filesystem::path downloads = scratch.Path() / u"下载";
  std::filesystem::create_directory(downloads);
  prompts.FoldersToPick.push_back(downloads.u16string());
  Menu(idBtnDownLoad);
  std::ifstream copied(downloads / "readme.txt", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copied), {}), "hello from the device");

  // Dropped from Explorer onto the list: into the current folder.
  const std::filesystem::path dropped = scratch.Path() / "dropped.bin";
  std::ofstream(dropped, std::ios::binary) << "dropped bytes";
  const RECT list = ClientPlace(Window.lvFileView);
  SendMessageW(
      Window.frmMain, WM_DROPFILES,
      reinterpret_cast<WPARAM>(MakeDrop({dropped.wstring()}, {list.left + 20, list.top + 60})), 0);
  Pump();
  EXPECT_EQ(tree.ContentOf("/Documents/dropped.bin"), "dropped bytes");

  SelectListed(L"本地.txt");
  prompts.Answers.push_back(true);
  Menu(idBtnDelete);
  EXPECT_FALSE(tree.Has("/Documents/本地.txt"));
  EXPECT_TRUE(tree.Has("/Documents/readme.txt"));
  EXPECT_EQ(ListNames(Window.lvFileView),
            (std::vector<std::wstring>{L"dropped.bin", L"readme.txt"}));
  EXPECT_EQ(prompts.Unexpected, 0);
  EXPECT_EQ(tree.OpenReferences(), 0);
}

// Notifications still waiting when the window stops taking them are dropped,
// never run late; those that come after are dropped at once.
TEST_F(Win32WindowTest, WaitingNotificationsGoWithTheDispatch) {
  UseFakeLibrary();
  Click(Window.btnConnect);
  ASSERT_NE(callback, nullptr) << "the window never subscribed";
  {
    const TWin32NotificationDispatch dispatch(Window.frmMain);
    Notify(ADNCI_MSG_CONNECTED);
  }
  Notify(ADNCI_MSG_CONNECTED);
  Pump();
  EXPECT_FALSE(HasLine("Win Phone 已经连接!"));
}

// A departed device keeps its tree, marked and greyed; back, it is one tree again.
TEST_F(Win32WindowTest, DepartedDeviceKeepsItsTreeUntilItReturns) {
  ConnectDevice();
  Notify(ADNCI_MSG_DISCONNECTED);
  ASSERT_TRUE(PumpUntil([&] { return HasLine("Win Phone 已经断开连接!"); }));
  EXPECT_EQ(TreeChildren(Window.tvDirTree, TVI_ROOT),
            std::vector<std::wstring>{L"/ Win Phone（已越狱）（已断开）"});
  EXPECT_EQ(TreeChildren(Window.tvDirTree, TreeView_GetRoot(Window.tvDirTree)),
            (std::vector<std::wstring>{L"Documents", L"Media"}));

  Notify(ADNCI_MSG_CONNECTED);
  ASSERT_TRUE(
      PumpUntil([&] { return std::ranges::count(LogLines(), "Win Phone 已经连接!") == 2; }));
  EXPECT_EQ(TreeChildren(Window.tvDirTree, TVI_ROOT),
            std::vector<std::wstring>{L"/ Win Phone（已越狱）"});
}

// F2 and 重命名 edit the caption in place; Enter hands the new name to the core.
TEST_F(Win32WindowTest, RenamesInPlaceInTheListAndTheTree) {
  ConnectDevice();
  ClickNode(DocumentsItem());
  const auto typeAndEnter = [this](HWND editor, const wchar_t* name) {
    ASSERT_NE(editor, nullptr) << "no editor opened";
    SetWindowTextW(editor, name);
    SendMessageW(editor, WM_KEYDOWN, VK_RETURN, 0);
    Pump();
  };

  SelectListed(L"readme.txt");
  Menu(idBtnRename);
  typeAndEnter(ListView_GetEditControl(Window.lvFileView), L"说明.txt");
  EXPECT_EQ(tree.ContentOf("/Documents/说明.txt"), "hello from the device");
  EXPECT_FALSE(tree.Has("/Documents/readme.txt"));
  EXPECT_EQ(ListNames(Window.lvFileView), std::vector<std::wstring>{L"说明.txt"});

  TreeView_SelectItem(Window.tvDirTree, TreeChild(Window.tvDirTree, DocumentsItem(), L"照片"));
  NMTVKEYDOWN f2{
      {Window.tvDirTree, static_cast<UINT_PTR>(idControlTree), static_cast<UINT>(TVN_KEYDOWN)},
      VK_F2,
      0};
  SendMessageW(Window.frmMain, WM_NOTIFY, f2.hdr.idFrom, reinterpret_cast<LPARAM>(&f2));
  typeAndEnter(TreeView_GetEditControl(Window.tvDirTree), L"相册");
  EXPECT_TRUE(tree.Has("/Documents/相册"));
  EXPECT_EQ(TreeChildren(Window.tvDirTree, DocumentsItem()), std::vector<std::wstring>{L"相册"});

  // A device's "/" has no name to change: no editor opens.
  TreeView_SelectItem(Window.tvDirTree, TreeView_GetRoot(Window.tvDirTree));
  Menu(idBtnRenameFolder);
  EXPECT_EQ(TreeView_GetEditControl(Window.tvDirTree), nullptr);
  EXPECT_EQ(prompts.Unexpected, 0);
}

// Each file shows its kind's picture, and the kinds' pictures differ.
TEST_F(Win32WindowTest, FilesShowThePictureOfTheirKind) {
  ConnectDevice();
  const std::map<std::wstring, TFileKind> files = {
      {L"photo.jpg", TFileKind::Image}, {L"clip.mov", TFileKind::Video},
      {L"song.m4a", TFileKind::Audio},  {L"notes.txt", TFileKind::Text},
      {L"latest", TFileKind::Link},     {L"data.bin", TFileKind::Other}};
  for (const auto& [name, kind] : files)
    if (kind == TFileKind::Link)
      tree.AddLink("/Media/" + Utf8(name), "photo.jpg");
    else
      tree.AddFile("/Media/" + Utf8(name), "x");
  ClickNode(TreeChild(Window.tvDirTree, TreeView_GetRoot(Window.tvDirTree), L"Media"));

  const auto names = ListNames(Window.lvFileView);
  ASSERT_EQ(names.size(), files.size());
  for (int row = 0; row < static_cast<int>(names.size()); ++row) {
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    ASSERT_TRUE(ListView_GetItem(Window.lvFileView, &item));
    EXPECT_EQ(item.iImage, static_cast<int>(files.at(names[static_cast<std::size_t>(row)])))
        << names[static_cast<std::size_t>(row)];
  }

  // The middle of each picture, where its band is.
  const HIMAGELIST images = ListView_GetImageList(Window.lvFileView, LVSIL_SMALL);
  ASSERT_EQ(ImageList_GetImageCount(images), static_cast<int>(TFileKind::Other) + 1);
  int side = 0;
  ImageList_GetIconSize(images, &side, &side);
  const HDC screen = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(screen);
  const HBITMAP canvas = CreateCompatibleBitmap(screen, side, side);
  const HGDIOBJ before = SelectObject(memory, canvas);
  std::vector<COLORREF> middles;
  for (int i = 0; i < ImageList_GetImageCount(images); ++i) {
    ImageList_Draw(images, i, memory, 0, 0, ILD_NORMAL);
    middles.push_back(GetPixel(memory, side / 2, side * 10 / 16));
  }
  SelectObject(memory, before);
  DeleteObject(canvas);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  std::ranges::sort(middles);
  EXPECT_EQ(std::ranges::adjacent_find(middles), middles.end()) << "two kinds look the same";
}

struct TBrokenLibrary {
  const char* Title;
  // Lays out the libraries below CommonProgramFiles, `root`; answers what it names.
  std::function<std::string(const std::filesystem::path& root)> LayOut;
  const char* Cause;  // the line's end after the library's folder
};

// A library that won't load is named with its cause and what to do on
// Windows, in two lines and no more; the connect button then tries again.
TEST_F(Win32WindowTest, LoadFailureNamesTheCauseAndConnectTriesAgain) {
  constexpr const char* kRepair =
      "请安装或修复 iTunes（或 Apple 设备），它们带有 Apple 移动设备支持和 Apple 应用程序支持";
  const auto deviceLibrary = [](const std::filesystem::path& root, const std::string& contents) {
    const auto folder = root / "Apple" / "Mobile Device Support";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "iTunesMobileDevice.dll", std::ios::binary) << contents;
    return "无法加载设备库 iTunesMobileDevice.dll（文件夹 " + folder.string() + "\\）：";
  };
  const std::string needsCoreFoundation = kFixtureRoot + "/needs_cf";
  const TBrokenLibrary cases[] = {
      {"CoreFoundation missing",
       [&](const std::filesystem::path&) {
         SetEnvironment("CommonProgramFiles", needsCoreFoundation);
         return "无法加载设备库 iTunesMobileDevice.dll（文件夹 " + needsCoreFoundation +
                "\\Apple\\Mobile Device Support\\）：缺少它依赖的 CoreFoundation.dll"
                "（查找的文件夹：" +
                needsCoreFoundation + "\\Apple\\Apple Application Support\\）：";
       },
       kRepair},
      {"a 32-bit DLL",
       [&](const std::filesystem::path& root) {
         return deviceLibrary(root, ForeignLibraryHeader());
       },
       "它是 32 位（或其他处理器）的 DLL，本程序是 64 位的：请安装 64 位的 iTunes（或 Apple "
       "设备）"},
      {"a text file",
       [&](const std::filesystem::path& root) {
         return deviceLibrary(root, "not a library\n") + "它不是 DLL 文件：";
       },
       kRepair},
  };
  for (const TBrokenLibrary& broken : cases) {
    SCOPED_TRACE(broken.Title);
    const TemporaryFolder root;
    SetEnvironment("CommonProgramFiles", root.Path().string());
    const std::string line = broken.LayOut(root.Path()) + broken.Cause;
    SetWindowTextW(Window.memLog, L"");
    Click(Window.btnConnect);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"InitialModule...", line}));
    Click(Window.btnConnect);
    EXPECT_EQ(LogLines(),
              (std::vector<std::string>{"InitialModule...", line, "InitialModule...", line}));
  }
}

// On the simulator's DLLs, a device with an app that shares its documents:
// the apps' node after the folders, the app's documents listed on a click.
TEST_F(Win32WindowTest, AppsOfADeviceShowInItsTree) {
  TTestRack rack(scratch.Path() / "rack");
  rack.AddDevice("phone", "Win Phone", false);
  rack.WriteFile("phone", "DCIM/photo.jpg", "p");
  rack.AddApp("phone", "com.example.notes", "备忘录", true);
  WriteWholeFile(rack.AppDocuments("phone", "com.example.notes") / u"待办.txt", "milk");
  SetEnvironment("CommonProgramFiles", AFCDESK_SIMULATOR_DIR);
  SetEnvironment("AFCDESK_SIM_RACK", rack.Folder().string());
  Click(Window.btnConnect);
  ASSERT_TRUE(PumpUntil([&] { return HasLine("Win Phone 已经连接!"); }));
  const HTREEITEM device = TreeView_GetRoot(Window.tvDirTree);
  EXPECT_EQ(TreeChildren(Window.tvDirTree, device),
            (std::vector<std::wstring>{L"DCIM", L"应用文档"}));
  const HTREEITEM apps = TreeChild(Window.tvDirTree, device, L"应用文档");
  ClickNode(apps);
  EXPECT_EQ(Utf8(TextOf(Window.lblCurrDir)), "应用文档");
  EXPECT_EQ(TreeChildren(Window.tvDirTree, apps),
            std::vector<std::wstring>{L"备忘录 (com.example.notes)"});
  ClickNode(TreeChild(Window.tvDirTree, apps, L"备忘录 (com.example.notes)"));
  EXPECT_EQ(ListNames(Window.lvFileView), std::vector<std::wstring>{L"待办.txt"});
  EXPECT_EQ(Utf8(TextOf(Window.lblCurrDir)), "应用文档 > 备忘录 (com.example.notes) > /Documents");
  std::filesystem::create_directories(AFCDESK_ARTIFACT_DIR);
  UpdateWindow(Window.frmMain);
  RedrawWindow(Window.frmMain, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  EXPECT_TRUE(SaveScreenshot(Window.frmMain,
                             std::filesystem::path(AFCDESK_ARTIFACT_DIR) / "win32-apps.bmp"));
  // Detection ends while the rack is still set.
  Click(Window.btnDisconnect);
  UnsetEnvironment("AFCDESK_SIM_RACK");
}

TEST(ChosenFiles, OneFullPathOrAFolderWithNames) {
  struct TCase {
    std::u16string_view Buffer;
    std::vector<std::u16string> Files;
  };
  const TCase cases[] = {
      {std::u16string_view(u"C:\\a\\one.txt\0\0", 15), {u"C:\\a\\one.txt"}},
      {std::u16string_view(u"C:\\a\0one.txt\0照片.jpg\0\0", 22),
       {u"C:\\a\\one.txt", u"C:\\a\\照片.jpg"}},
      {std::u16string_view(u"C:\\\0x\0y\0\0", 9), {u"C:\\x", u"C:\\y"}},
      {std::u16string_view(u"\0\0", 2), {}},
  };
  for (const TCase& given : cases) EXPECT_EQ(SplitChosenFiles(given.Buffer), given.Files);
}

}  // namespace
