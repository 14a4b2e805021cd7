#include "ui/win32/Win32MainWindow.h"

// The other Windows headers need windows.h first.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <array>
#include <utility>

#include "engine/texts/Messages.h"
#include "ui/core/WindowLayout.h"
#include "ui/win32/Resources.h"
#include "ui/win32/WideText.h"
#include "ui/win32/Win32FileIcons.h"
#include "ui/win32/Win32Notifications.h"

namespace {

constexpr wchar_t WindowClassName[] = L"afcdesk.frmMain";
// A click in the tree works on the node it selected, which the tree selects
// after it has told of the click: the click is handled once that is done.
constexpr UINT WM_TREE_CLICKED = WM_APP + 2;
constexpr UINT_PTR ProgressTextSubclass = 1;

struct TColumn {
  const wchar_t* Caption;
  int Width;
  int Format;
};
constexpr std::array<TColumn, 5> FileViewColumns = {{{L"名称", 260, LVCFMT_LEFT},
                                                     {L"大小", 50, LVCFMT_RIGHT},
                                                     {L"类型", 50, LVCFMT_LEFT},
                                                     {L"修改日期", 60, LVCFMT_LEFT},
                                                     {L"备注", 60, LVCFMT_LEFT}}};

constexpr std::array<TFileColumn, 5> AllColumns = {TFileColumn::Name, TFileColumn::Size,
                                                   TFileColumn::Type, TFileColumn::Modified,
                                                   TFileColumn::Note};

// "宋体" where it is installed, then the CJK faces Windows and the setup bring.
constexpr std::array<const wchar_t*, 5> FontFaces = {L"宋体", L"SimSun", L"Microsoft YaHei",
                                                     L"WenQuanYi Zen Hei", L"Noto Sans CJK SC"};

bool FontInstalled(const wchar_t* Face) {
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  wcsncpy(wanted.lfFaceName, Face, LF_FACESIZE - 1);
  bool found = false;
  const HDC screen = GetDC(nullptr);
  EnumFontFamiliesExW(
      screen, &wanted,
      [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM Found) -> int {
        *reinterpret_cast<bool*>(Found) = true;
        return 0;
      },
      reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, screen);
  return found;
}

HFONT MakeWindowFont(int PixelHeight) {
  const auto face = std::ranges::find_if(FontFaces, FontInstalled);
  return CreateFontW(-PixelHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, GB2312_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, face != FontFaces.end() ? *face : FontFaces[0]);
}

UINT DpiOf(HWND Window) {
  const UINT dpi = GetDpiForWindow(Window);
  return dpi != 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
}

// The work area (the screen without the taskbar) of the monitor `Monitor`.
TControlRect WorkAreaOf(HMONITOR Monitor) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(Monitor, &info);
  const RECT& area = info.rcWork;
  return {area.left, area.top, area.right - area.left, area.bottom - area.top};
}

// The progress bar draws no text of its own: what runs is written over it.
LRESULT CALLBACK ProgressTextProc(HWND Bar, UINT Message, WPARAM WParam, LPARAM LParam, UINT_PTR,
                                  DWORD_PTR Text) {
  const LRESULT result = DefSubclassProc(Bar, Message, WParam, LParam);
  const auto& activity = *reinterpret_cast<const std::u16string*>(Text);
  if (Message == WM_PAINT && !activity.empty()) {
    const HDC dc = GetDC(Bar);
    RECT area{};
    GetClientRect(Bar, &area);
    const HGDIOBJ before =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(GetParent(Bar), WM_GETFONT, 0, 0)));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    const std::wstring text = Wide(activity);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    SelectObject(dc, before);
    ReleaseDC(Bar, dc);
  }
  return result;
}

void RegisterWindowClass(HINSTANCE Instance) {
  WNDCLASSEXW windowClass{};
  if (GetClassInfoExW(Instance, WindowClassName, &windowClass)) return;
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = DefWindowProcW;  // replaced per window once it knows its object
  windowClass.hInstance = Instance;
  windowClass.hIcon = LoadIconW(Instance, MAKEINTRESOURCEW(IDI_AFCDESK));
  windowClass.hIconSm = static_cast<HICON>(LoadImageW(Instance, MAKEINTRESOURCEW(IDI_AFCDESK),
                                                      IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                      GetSystemMetrics(SM_CYSMICON), LR_SHARED));
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = WindowClassName;
  RegisterClassExW(&windowClass);
}

std::wstring WindowText(HWND Window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(Window)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(Window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// Line breaks of any kind as the edit control wants them.
std::wstring WithWindowsBreaks(std::u16string_view Lines) {
  std::wstring text;
  text.reserve(Lines.size() + 2);
  for (std::size_t i = 0; i < Lines.size(); ++i) {
    const char16_t c = Lines[i];
    if (c == u'\r' || c == u'\n') {
      text += L"\r\n";
      if (c == u'\r' && i + 1 < Lines.size() && Lines[i + 1] == u'\n') ++i;
    } else {
      text += static_cast<wchar_t>(c);
    }
  }
  return text;
}

}  // namespace

TWin32MainWindow::TWin32MainWindow(HINSTANCE Instance, TPrompts& Prompts, bool EndsProgram)
    : FEndsProgram(EndsProgram) {
  RegisterWindowClass(Instance);
  constexpr DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  // Made at its designed place; sized for the screen's DPI once it knows it.
  frmMain = CreateWindowExW(WS_EX_ACCEPTFILES | WS_EX_CONTROLPARENT, WindowClassName,
                            Wide(texts::Caption).c_str(), style, layout::Left, layout::Top,
                            layout::ClientWidth, layout::ClientHeight, nullptr, nullptr, Instance,
                            nullptr);
  SetWindowLongPtrW(frmMain, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(frmMain, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProc));
  FDpi = DpiOf(frmMain);
  const SIZE frame = FrameSize();
  const TControlRect place =
      OpeningPlace(WorkAreaOf(MonitorFromWindow(frmMain, MONITOR_DEFAULTTONEAREST)),
                   static_cast<int>(FDpi), frame.cx, frame.cy);
  SetWindowPos(frmMain, nullptr, place.Left, place.Top, place.Width, place.Height,
               SWP_NOZORDER | SWP_NOACTIVATE);
  CreateFont();
  CreateControls(Instance);
  CreateMenus();
  const std::array<ACCEL, 2> keys = {
      {{FVIRTKEY, VK_ESCAPE, idBtnCancel}, {FVIRTKEY, VK_F5, idBtnRefresh}}};
  FKeys.reset(CreateAcceleratorTableW(const_cast<ACCEL*>(keys.data()), keys.size()));
  FCore.emplace(static_cast<TMainView&>(*this), Prompts);
  LayOut();
  FCore->FormCreate();
}

TWin32MainWindow::~TWin32MainWindow() {
  SetBusy(false);
  // The core first: it may still tell the view what goes.
  FCore.reset();
  if (IsWindow(frmMain)) {
    FEndsProgram = false;
    DestroyWindow(frmMain);
  }
}

int TWin32MainWindow::Scaled(int Pixels) const {
  return MulDiv(Pixels, static_cast<int>(FDpi), USER_DEFAULT_SCREEN_DPI);
}

SIZE TWin32MainWindow::FrameSize() const {
  RECT frame{};
  AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(GetWindowLongPtrW(frmMain, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongPtrW(frmMain, GWL_EXSTYLE)), FDpi);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

SIZE TWin32MainWindow::SmallestSize() const {
  const SIZE frame = FrameSize();
  return {Scaled(layout::MinClientWidth) + frame.cx, Scaled(layout::MinClientHeight) + frame.cy};
}

void TWin32MainWindow::CreateFont() {
  // The controls take the new font before the old one is freed.
  TOwned<HFONT, TDeleteObject> font(MakeWindowFont(Scaled(12)));
  for (HWND window = frmMain; window != nullptr;
       window = window == frmMain ? GetWindow(frmMain, GW_CHILD) : GetWindow(window, GW_HWNDNEXT))
    SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), TRUE);
  FFont = std::move(font);
}

std::u16string TWin32MainWindow::FontFace() const {
  const HDC dc = GetDC(frmMain);
  const HGDIOBJ before = SelectObject(dc, FFont.get());
  std::array<wchar_t, LF_FACESIZE> face{};
  GetTextFaceW(dc, static_cast<int>(face.size()), face.data());
  SelectObject(dc, before);
  ReleaseDC(frmMain, dc);
  return FromWide(face.data());
}

void TWin32MainWindow::CreateControls(HINSTANCE Instance) {
  // Made in tab order: the progress bar, between the buttons and the tree, takes no focus.
  const auto make = [this, Instance](const wchar_t* kind, const std::wstring& text, DWORD style,
                                     const TControlRect& at, WORD id, DWORD extended = 0) {
    const HWND control = CreateWindowExW(
        extended, kind, text.c_str(), WS_CHILD | WS_VISIBLE | style, Scaled(at.Left),
        Scaled(at.Top), Scaled(at.Width), Scaled(at.Height), frmMain,
        reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), Instance, nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(FFont.get()), FALSE);
    return control;
  };
  constexpr DWORD button = WS_TABSTOP | BS_PUSHBUTTON;
  btnConnect = make(L"BUTTON", L"连接设备", button, layout::btnConnect, idBtnConnect);
  memLog = make(L"EDIT", L"Memo1", WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN,
                layout::memLog, idControlLog, WS_EX_CLIENTEDGE);
  // No limit of its own: lines accumulate until the program ends.
  SendMessageW(memLog, EM_SETLIMITTEXT, 0, 0);
  btnDisconnect = make(L"BUTTON", L"断开连接设备", button, layout::btnDisconnect, idBtnDisconnect);
  btnReadInfo = make(L"BUTTON", L"读取设备信息", button, layout::btnReadInfo, idBtnReadInfo);
  pbFileTrans = make(PROGRESS_CLASSW, L"", 0, layout::pbFileTrans, idControlProgress);
  SendMessageW(pbFileTrans, PBM_SETRANGE32, 0, 100);
  SetWindowSubclass(pbFileTrans, ProgressTextProc, ProgressTextSubclass,
                    reinterpret_cast<DWORD_PTR>(&FActivity));
  tvDirTree = make(WC_TREEVIEWW, L"",
                   WS_TABSTOP | TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT |
                       TVS_SHOWSELALWAYS | TVS_EDITLABELS,
                   layout::tvDirTree, idControlTree, WS_EX_CLIENTEDGE);
  SendMessageW(tvDirTree, TVM_SETINDENT, static_cast<WPARAM>(Scaled(19)), 0);
  // The window owns the lists' pictures: the list must not destroy them too.
  lvFileView =
      make(WC_LISTVIEWW, L"",
           WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_EDITLABELS | LVS_SHAREIMAGELISTS,
           layout::lvFileView, idControlList, WS_EX_CLIENTEDGE);
  ListView_SetExtendedListViewStyle(lvFileView, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
  for (std::size_t i = 0; i < FileViewColumns.size(); ++i) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    column.fmt = FileViewColumns[i].Format;
    column.cx = Scaled(FileViewColumns[i].Width);
    column.pszText = const_cast<wchar_t*>(FileViewColumns[i].Caption);
    ListView_InsertColumn(lvFileView, static_cast<int>(i), &column);
  }
  lblCurrDir =
      make(L"STATIC", L"", SS_LEFTNOWORDWRAP | SS_NOPREFIX, layout::lblCurrDir, idControlLabel);
  btnCancel = make(L"BUTTON", L"取消", button, layout::btnCancel, idBtnCancel);
  ShowWindow(btnCancel, SW_HIDE);

  const int side = Scaled(16);
  FImages.reset(ImageList_Create(side, side, ILC_COLOR32 | ILC_MASK, 1, 0));
  const HICON folder = static_cast<HICON>(
      LoadImageW(Instance, MAKEINTRESOURCEW(IDI_FOLDER), IMAGE_ICON, side, side, 0));
  ImageList_AddIcon(FImages.get(), folder);
  DestroyIcon(folder);
  ImageList1 = FImages.get();
  TreeView_SetImageList(tvDirTree, ImageList1, TVSIL_NORMAL);
  FFileImages = MakeFileImages(side);
  ListView_SetImageList(lvFileView, FFileImages.get(), LVSIL_SMALL);
}

void TWin32MainWindow::CreateMenus() {
  const auto add = [](HMENU menu, WORD id, const wchar_t* caption) {
    AppendMenuW(menu, MF_STRING, id, caption);
  };
  FFileMenu.reset(CreatePopupMenu());
  pmFileManage = FFileMenu.get();
  add(pmFileManage, idBtnDownLoad, L"下载");
  AppendMenuW(pmFileManage, MF_SEPARATOR, 0, nullptr);  // N1
  add(pmFileManage, idBtnUpLoad, L"上传");
  AppendMenuW(pmFileManage, MF_SEPARATOR, 0, nullptr);  // N2
  add(pmFileManage, idBtnDelete, L"删除");
  AppendMenuW(pmFileManage, MF_SEPARATOR, 0, nullptr);  // N3
  add(pmFileManage, idBtnRefresh, L"刷新\tF5");
  AppendMenuW(pmFileManage, MF_SEPARATOR, 0, nullptr);  // N4
  add(pmFileManage, idBtnNewFolder, L"新建文件夹");
  add(pmFileManage, idBtnRename, L"重命名\tF2");
  add(pmFileManage, idBtnUpLoadFolder, L"上传文件夹");
  FTreeMenu.reset(CreatePopupMenu());
  pmDirTree = FTreeMenu.get();
  add(pmDirTree, idBtnDownLoadFolder, L"下载文件夹");
  add(pmDirTree, idBtnNewFolderInTree, L"新建文件夹");
  add(pmDirTree, idBtnRenameFolder, L"重命名\tF2");
  add(pmDirTree, idBtnDeleteFolder, L"删除文件夹");
}

void TWin32MainWindow::LayOut() {
  if (lvFileView == nullptr) return;  // sized before its controls were made
  RECT client{};
  GetClientRect(frmMain, &client);
  const auto unscaled = [this](LONG pixels) {
    return MulDiv(static_cast<int>(pixels), USER_DEFAULT_SCREEN_DPI, static_cast<int>(FDpi));
  };
  const TWindowLayout placed = LayOutWindow(unscaled(client.right), unscaled(client.bottom));
  const auto place = [this](HWND control, const TControlRect& at) {
    SetWindowPos(control, nullptr, Scaled(at.Left), Scaled(at.Top), Scaled(at.Width),
                 Scaled(at.Height), SWP_NOZORDER | SWP_NOACTIVATE);
  };
  place(memLog, placed.memLog);
  place(tvDirTree, placed.tvDirTree);
  place(lvFileView, placed.lvFileView);
  place(pbFileTrans, placed.pbFileTrans);
  for (const auto& [control, at] :
       {std::pair{btnConnect, layout::btnConnect}, std::pair{btnDisconnect, layout::btnDisconnect},
        std::pair{btnReadInfo, layout::btnReadInfo}, std::pair{btnCancel, layout::btnCancel}})
    place(control, at);
  SetWindowPos(lblCurrDir, nullptr, Scaled(placed.lblCurrDir.Left), Scaled(placed.lblCurrDir.Top),
               0, 0, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
  FitLabel();
}

// lblCurrDir sizes itself to its text.
void TWin32MainWindow::FitLabel() {
  const std::wstring text = WindowText(lblCurrDir);
  const HDC dc = GetDC(lblCurrDir);
  const HGDIOBJ before = SelectObject(dc, FFont.get());
  SIZE extent{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
  SelectObject(dc, before);
  ReleaseDC(lblCurrDir, dc);
  SetWindowPos(lblCurrDir, nullptr, 0, 0,
               std::max<LONG>(extent.cx, Scaled(layout::lblCurrDir.Width)),
               std::max<LONG>(extent.cy, Scaled(layout::lblCurrDir.Height)),
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
}

bool TWin32MainWindow::TranslateKeys(MSG& Message) {
  if (!IsWindow(frmMain)) return false;
  if (Message.hwnd != frmMain && !IsChild(frmMain, Message.hwnd)) return false;
  if (TranslateAcceleratorW(frmMain, FKeys.get(), &Message)) return true;
  // Tab moves the focus between the controls; the log keeps its own keys.
  return Message.hwnd != memLog && IsDialogMessageW(frmMain, &Message);
}

int TWin32MainWindow::RunMessageLoop() {
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (TranslateKeys(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

LRESULT CALLBACK TWin32MainWindow::WindowProc(HWND Window, UINT Message, WPARAM WParam,
                                              LPARAM LParam) {
  auto* const self = reinterpret_cast<TWin32MainWindow*>(GetWindowLongPtrW(Window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(Window, Message, WParam, LParam);
  return self->Handle(Message, WParam, LParam);
}

LRESULT TWin32MainWindow::Handle(UINT Message, WPARAM WParam, LPARAM LParam) {
  switch (Message) {
    case WM_NOTIFICATION_TASK:
      RunPostedTask(LParam);
      return 0;
    case WM_TREE_CLICKED:
      if (FCore) FCore->tvDirTreeClick(SelectedNode());
      return 0;
    case WM_COMMAND:
      if (FCore) Command(LOWORD(WParam));
      return 0;
    case WM_NOTIFY:
      return Notify(*reinterpret_cast<const NMHDR*>(LParam));
    case WM_CONTEXTMENU:
      ShowContextMenu(reinterpret_cast<HWND>(WParam), {GET_X_LPARAM(LParam), GET_Y_LPARAM(LParam)});
      return 0;
    case WM_DROPFILES:
      DropFiles(reinterpret_cast<HDROP>(WParam));
      return 0;
    case WM_SIZE:
      LayOut();
      return 0;
    case WM_GETMINMAXINFO: {
      // Smaller than the smallest layout, the controls would overlap.
      const SIZE smallest = SmallestSize();
      reinterpret_cast<MINMAXINFO*>(LParam)->ptMinTrackSize = {smallest.cx, smallest.cy};
      return 0;
    }
    case WM_DPICHANGED: {
      const UINT before = std::exchange(FDpi, HIWORD(WParam));
      CreateFont();
      // The columns keep their widths as the user left them, in the new pixels.
      for (int i = 0; i < static_cast<int>(FileViewColumns.size()); ++i)
        ListView_SetColumnWidth(lvFileView, i,
                                MulDiv(ListView_GetColumnWidth(lvFileView, i),
                                       static_cast<int>(FDpi), static_cast<int>(before)));
      SendMessageW(tvDirTree, TVM_SETINDENT, static_cast<WPARAM>(Scaled(19)), 0);
      // Windows' suggestion, kept within the work area of the screen it lies on.
      const RECT& suggested = *reinterpret_cast<const RECT*>(LParam);
      const SIZE smallest = SmallestSize();
      const TControlRect place =
          FitWithin({suggested.left, suggested.top, suggested.right - suggested.left,
                     suggested.bottom - suggested.top},
                    WorkAreaOf(MonitorFromRect(&suggested, MONITOR_DEFAULTTONEAREST)), smallest.cx,
                    smallest.cy);
      SetWindowPos(frmMain, nullptr, place.Left, place.Top, place.Width, place.Height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      LayOut();
      return 0;
    }
    case WM_SETCURSOR:
      if (FBusy) {
        SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
        return TRUE;
      }
      break;
    case WM_CLOSE:
      if (!FCore || FCore->CloseQuery()) DestroyWindow(frmMain);
      return 0;
    case WM_DESTROY:
      if (FEndsProgram) PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(frmMain, Message, WParam, LParam);
}

void TWin32MainWindow::Command(WORD Id) {
  TfrmMain& core = *FCore;
  switch (Id) {
    case idBtnConnect:
      return core.btnConnectClick();
    case idBtnDisconnect:
      return core.btnDisconnectClick();
    case idBtnReadInfo:
      return core.btnReadInfoClick();
    case idBtnCancel:
      return core.btnCancelClick();
    case idBtnDownLoad:
      return core.btnDownLoadClick();
    case idBtnUpLoad:
      return core.btnUpLoadClick();
    case idBtnDelete:
      return core.btnDeleteClick();
    case idBtnRefresh:
      return core.btnRefreshClick();
    case idBtnNewFolder:
      return core.btnNewFolderClick();
    case idBtnRename:
      return StartRename(lvFileView);
    case idBtnUpLoadFolder:
      return core.btnUpLoadFolderClick();
    case idBtnDownLoadFolder:
      return core.DownloadFolder(SelectedNode());
    case idBtnNewFolderInTree:
      // A new folder goes into the folder that is shown: browse there first.
      if (SelectedNode() != core.CurrentNode()) core.tvDirTreeClick(SelectedNode());
      if (SelectedNode() == core.CurrentNode()) core.btnNewFolderClick();
      return;
    case idBtnRenameFolder:
      return StartRename(tvDirTree);
    case idBtnDeleteFolder:
      return core.DeleteFolder(SelectedNode());
    default:
      return;
  }
}

LRESULT TWin32MainWindow::Notify(const NMHDR& Header) {
  if (Header.hwndFrom == tvDirTree) return TreeNotify(Header);
  if (Header.hwndFrom == lvFileView) return ListNotify(Header);
  return 0;
}

LRESULT TWin32MainWindow::TreeNotify(const NMHDR& Header) {
  switch (Header.code) {
    case NM_CLICK:
      PostMessageW(frmMain, WM_TREE_CLICKED, 0, 0);
      return 0;
    case NM_CUSTOMDRAW: {
      auto& draw = *reinterpret_cast<NMTVCUSTOMDRAW*>(const_cast<NMHDR*>(&Header));
      if (draw.nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
      if (draw.nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
        // A departed device's tree stays in view, greyed.
        const auto* node = reinterpret_cast<const TFolderNode*>(draw.nmcd.lItemlParam);
        if (node != nullptr && FItems.contains(node) && !node->Enabled())
          draw.clrText = GetSysColor(COLOR_GRAYTEXT);
      }
      return CDRF_DODEFAULT;
    }
    case TVN_KEYDOWN: {
      const WORD key = reinterpret_cast<const NMTVKEYDOWN&>(Header).wVKey;
      if (key == VK_F2) StartRename(tvDirTree);
      if (key == VK_DELETE && FCore) FCore->DeleteFolder(SelectedNode());
      return 0;
    }
    case TVN_BEGINLABELEDITW:
      // Only a rename asked for edits a caption; a device's "/" has no name to change.
      return FRenaming != tvDirTree;
    case TVN_ENDLABELEDITW: {
      FRenaming = nullptr;
      const auto& edit = reinterpret_cast<const NMTVDISPINFOW&>(Header);
      if (edit.item.pszText != nullptr && FCore)
        FCore->RenameFolder(NodeOf(edit.item.hItem), FromWide(edit.item.pszText));
      return FALSE;  // the core renames and shows the node anew
    }
    default:
      return 0;
  }
}

LRESULT TWin32MainWindow::ListNotify(const NMHDR& Header) {
  switch (Header.code) {
    case LVN_COLUMNCLICK:
      if (FCore)
        FCore->lvFileViewColumnClick(
            static_cast<TFileColumn>(reinterpret_cast<const NMLISTVIEW&>(Header).iSubItem));
      return 0;
    case LVN_KEYDOWN: {
      const WORD key = reinterpret_cast<const NMLVKEYDOWN&>(Header).wVKey;
      if (key == VK_F2) StartRename(lvFileView);
      if (key == VK_DELETE && FCore) FCore->btnDeleteClick();
      return 0;
    }
    case LVN_BEGINLABELEDITW:
      return FRenaming != lvFileView;
    case LVN_ENDLABELEDITW: {
      FRenaming = nullptr;
      const auto& edit = reinterpret_cast<const NMLVDISPINFOW&>(Header);
      if (edit.item.pszText != nullptr && FCore)
        FCore->RenameFile(FNameBeforeRename, FromWide(edit.item.pszText));
      return FALSE;
    }
    case LVN_GETINFOTIPW: {
      // The exact size, where the column shows it rounded.
      auto& tip = *reinterpret_cast<NMLVGETINFOTIPW*>(const_cast<NMHDR*>(&Header));
      if (!FCore) return 0;
      const auto& files = FCore->ListedFiles();
      if (tip.iItem >= 0 && static_cast<std::size_t>(tip.iItem) < files.size() &&
          tip.cchTextMax > 0)
        lstrcpynW(tip.pszText, Wide(ExactSize(files[static_cast<std::size_t>(tip.iItem)])).c_str(),
                  tip.cchTextMax);
      return 0;
    }
    default:
      return 0;
  }
}

void TWin32MainWindow::StartRename(HWND View) {
  SetFocus(View);
  FRenaming = View;
  if (View == tvDirTree) {
    const HTREEITEM item = TreeView_GetSelection(tvDirTree);
    const TFolderNode* const node = NodeOf(item);
    if (node != nullptr && node->IsOwnFolder()) TreeView_EditLabel(tvDirTree, item);
  } else {
    const int item = ListView_GetNextItem(lvFileView, -1, LVNI_FOCUSED);
    if (item >= 0 && static_cast<std::size_t>(item) < FShownNames.size()) {
      FNameBeforeRename = FShownNames[static_cast<std::size_t>(item)];
      ListView_EditLabel(lvFileView, item);
    }
  }
  if (GetFocus() == View) FRenaming = nullptr;  // no editor opened
}

void TWin32MainWindow::ShowContextMenu(HWND Control, POINT Where) {
  const bool byKeyboard = Where.x == -1 && Where.y == -1;
  if (byKeyboard) {
    RECT area{};
    GetWindowRect(Control, &area);
    Where = {area.left + Scaled(8), area.top + Scaled(8)};
  }
  HMENU menu = nullptr;
  if (Control == lvFileView) {
    menu = pmFileManage;
  } else if (Control == tvDirTree) {
    if (!byKeyboard) {
      TVHITTESTINFO hit{};
      hit.pt = Where;
      ScreenToClient(tvDirTree, &hit.pt);
      const HTREEITEM item = TreeView_HitTest(tvDirTree, &hit);
      if (item == nullptr) return;
      TreeView_SelectItem(tvDirTree, item);
    }
    if (SelectedNode() == nullptr) return;
    menu = pmDirTree;
  } else {
    return;
  }
  TrackPopupMenu(menu, TPM_RIGHTBUTTON, Where.x, Where.y, 0, frmMain, nullptr);
}

// Local files and folders dropped on the list go into the current folder;
// dropped on a tree node, into that node's folder.
void TWin32MainWindow::DropFiles(HDROP Drop) {
  std::vector<std::u16string> paths;
  const UINT count = DragQueryFileW(Drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    std::wstring path(DragQueryFileW(Drop, i, nullptr, 0) + 1, L'\0');
    path.resize(DragQueryFileW(Drop, i, path.data(), static_cast<UINT>(path.size())));
    paths.push_back(FromWide(path));
  }
  POINT where{};
  DragQueryPoint(Drop, &where);
  DragFinish(Drop);
  MapWindowPoints(frmMain, tvDirTree, &where, 1);
  RECT tree{};
  GetClientRect(tvDirTree, &tree);
  const TFolderNode* node = nullptr;
  if (PtInRect(&tree, where)) {
    TVHITTESTINFO hit{};
    hit.pt = where;
    node = NodeOf(TreeView_HitTest(tvDirTree, &hit));
    if (node == nullptr) return;  // beside the nodes: nowhere to go
  }
  if (!paths.empty() && FCore) FCore->DropLocalPaths(node, paths);
}

HTREEITEM TWin32MainWindow::ItemOf(const TFolderNode& Node) const {
  const auto found = FItems.find(&Node);
  return found == FItems.end() ? nullptr : found->second;
}

const TFolderNode* TWin32MainWindow::NodeOf(HTREEITEM Item) const {
  if (Item == nullptr) return nullptr;
  TVITEMW item{};
  item.mask = TVIF_PARAM | TVIF_HANDLE;
  item.hItem = Item;
  if (!TreeView_GetItem(tvDirTree, &item)) return nullptr;
  return reinterpret_cast<const TFolderNode*>(item.lParam);
}

const TFolderNode* TWin32MainWindow::SelectedNode() const {
  return NodeOf(TreeView_GetSelection(tvDirTree));
}

void TWin32MainWindow::ShowNode(HTREEITEM Item, const TFolderNode& Node) {
  std::wstring caption = Wide(Node.Caption());
  TVITEMW item{};
  item.mask = TVIF_TEXT | TVIF_HANDLE;
  item.hItem = Item;
  item.pszText = caption.data();
  TreeView_SetItem(tvDirTree, &item);
  InvalidateRect(tvDirTree, nullptr, FALSE);
}

void TWin32MainWindow::ClearLog() { SetWindowTextW(memLog, L""); }

void TWin32MainWindow::AppendLog(std::u16string_view Lines) {
  const int end = GetWindowTextLengthW(memLog);
  std::wstring text = WithWindowsBreaks(Lines);
  if (end > 0) text.insert(0, L"\r\n");
  SendMessageW(memLog, EM_SETSEL, static_cast<WPARAM>(end), end);
  SendMessageW(memLog, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
  SendMessageW(memLog, EM_SCROLLCARET, 0, 0);
}

void TWin32MainWindow::ShowCurrentFolder(std::u16string_view Path) {
  SetWindowTextW(lblCurrDir, Wide(Path).c_str());
  FitLabel();
}

void TWin32MainWindow::NodeAdded(const TFolderNode& Node, std::size_t Index) {
  const HTREEITEM parent = Node.Parent() != nullptr ? ItemOf(*Node.Parent()) : TVI_ROOT;
  if (parent == nullptr) return;
  // Its place: after the sibling before it, which the core has already shown.
  HTREEITEM after = TVI_FIRST;
  if (Index > 0) {
    const auto& siblings =
        Node.Parent() != nullptr ? Node.Parent()->Children() : FCore->DeviceNodes();
    const HTREEITEM before = Index <= siblings.size() ? ItemOf(*siblings[Index - 1]) : nullptr;
    after = before != nullptr ? before : TVI_LAST;
  }
  std::wstring caption = Wide(Node.Caption());
  TVINSERTSTRUCTW insert{};
  insert.hParent = parent;
  insert.hInsertAfter = after;
  insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  insert.item.pszText = caption.data();
  insert.item.lParam = reinterpret_cast<LPARAM>(&Node);
  insert.item.iImage = 0;
  insert.item.iSelectedImage = 0;
  FItems.emplace(&Node, TreeView_InsertItem(tvDirTree, &insert));
}

void TWin32MainWindow::NodeRemoving(const TFolderNode& Node) {
  const HTREEITEM item = ItemOf(Node);
  if (item == nullptr) return;
  const auto forget = [this](const auto& self, const TFolderNode& gone) -> void {
    FItems.erase(&gone);
    for (const auto& child : gone.Children()) self(self, *child);
  };
  forget(forget, Node);
  TreeView_DeleteItem(tvDirTree, item);
}

void TWin32MainWindow::NodeChanged(const TFolderNode& Node) {
  if (const HTREEITEM item = ItemOf(Node)) ShowNode(item, Node);
}

void TWin32MainWindow::ExpandNode(const TFolderNode& Node, bool WithAllBelow) {
  const HTREEITEM item = ItemOf(Node);
  if (item == nullptr) return;
  TreeView_Expand(tvDirTree, item, TVE_EXPAND);
  if (WithAllBelow)
    for (const auto& child : Node.Children()) ExpandNode(*child, true);
}

void TWin32MainWindow::HighlightNode(const TFolderNode* Node) {
  TreeView_SelectItem(tvDirTree, Node != nullptr ? ItemOf(*Node) : nullptr);
}

void TWin32MainWindow::ShowFiles(const std::vector<TListedFile>& Files) {
  SendMessageW(lvFileView, WM_SETREDRAW, FALSE, 0);
  ListView_DeleteAllItems(lvFileView);
  FShownNames.clear();
  for (const TListedFile& file : Files) {
    const int row = static_cast<int>(FShownNames.size());
    for (const TFileColumn column : AllColumns) {
      std::wstring text = Wide(ColumnText(file, column));
      LVITEMW item{};
      item.iItem = row;
      item.iSubItem = static_cast<int>(column);
      item.pszText = text.data();
      if (column == TFileColumn::Name) {
        item.mask = LVIF_TEXT | LVIF_IMAGE;
        item.iImage = static_cast<int>(file.Kind);
        ListView_InsertItem(lvFileView, &item);
      } else {
        item.mask = LVIF_TEXT;
        ListView_SetItem(lvFileView, &item);
      }
    }
    FShownNames.push_back(file.Name);
  }
  SendMessageW(lvFileView, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(lvFileView, nullptr, TRUE);
}

void TWin32MainWindow::ShowSortOrder(TFileColumn Column, bool Ascending) {
  const HWND header = ListView_GetHeader(lvFileView);
  for (int i = 0; i < Header_GetItemCount(header); ++i) {
    HDITEMW item{};
    item.mask = HDI_FORMAT;
    Header_GetItem(header, i, &item);
    item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
    if (i == static_cast<int>(Column)) item.fmt |= Ascending ? HDF_SORTUP : HDF_SORTDOWN;
    Header_SetItem(header, i, &item);
  }
}

std::vector<std::u16string> TWin32MainWindow::SelectedFileNames() const {
  std::vector<std::u16string> names;
  for (int item = ListView_GetNextItem(lvFileView, -1, LVNI_SELECTED); item >= 0;
       item = ListView_GetNextItem(lvFileView, item, LVNI_SELECTED))
    if (static_cast<std::size_t>(item) < FShownNames.size())
      names.push_back(FShownNames[static_cast<std::size_t>(item)]);
  return names;
}

void TWin32MainWindow::ShowProgress(int Position, int Maximum) {
  SendMessageW(pbFileTrans, PBM_SETRANGE32, 0, Maximum);
  SendMessageW(pbFileTrans, PBM_SETPOS, static_cast<WPARAM>(Position), 0);
}

void TWin32MainWindow::ShowActivity(std::u16string_view Text) {
  FActivity = Text;
  InvalidateRect(pbFileTrans, nullptr, TRUE);
}

void TWin32MainWindow::SetBusy(bool Busy) {
  if (std::exchange(FBusy, Busy) == Busy) return;
  SetCursor(LoadCursorW(nullptr, Busy ? IDC_APPSTARTING : IDC_ARROW));
}

void TWin32MainWindow::ShowCancel(bool Shown) { ShowWindow(btnCancel, Shown ? SW_SHOW : SW_HIDE); }

void TWin32MainWindow::ProcessEvents() {
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // The loop that runs the program ends on it, not this one.
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    if (TranslateKeys(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void TWin32MainWindow::CloseWindow() { PostMessageW(frmMain, WM_CLOSE, 0, 0); }
