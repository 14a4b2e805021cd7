// The main window in Win32 common controls: the controls under their names,
// showing what the window core says and handing it the user's clicks, keys
// and drops. UI thread only.
#pragma once

// The other Windows headers need windows.h first.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ui/core/MainView.h"
#include "ui/core/Unit1.h"
#include "ui/win32/Win32Handles.h"

// Command identifiers of the buttons, the popup menus' items and the keys.
enum TCommandId : WORD {
  idBtnConnect = 100,
  idBtnDisconnect,
  idBtnReadInfo,
  idBtnCancel,
  idBtnDownLoad,
  idBtnUpLoad,
  idBtnDelete,
  idBtnRefresh,
  idBtnNewFolder,
  idBtnRename,
  idBtnUpLoadFolder,
  idBtnDownLoadFolder,
  idBtnNewFolderInTree,
  idBtnRenameFolder,
  idBtnDeleteFolder,
  idControlLabel,
  idControlLog,
  idControlTree,
  idControlList,
  idControlProgress,
};

class TWin32MainWindow final : private TMainView {
 public:
  // `EndsProgram`: closing the window ends the message loop.
  TWin32MainWindow(HINSTANCE Instance, TPrompts& Prompts, bool EndsProgram);
  ~TWin32MainWindow() override;
  TWin32MainWindow(const TWin32MainWindow&) = delete;
  TWin32MainWindow& operator=(const TWin32MainWindow&) = delete;

  // The window and its controls, each under its name.
  HWND frmMain = nullptr;
  HWND btnConnect = nullptr;
  HWND btnDisconnect = nullptr;
  HWND btnReadInfo = nullptr;
  HWND lblCurrDir = nullptr;
  HWND memLog = nullptr;
  HWND tvDirTree = nullptr;
  HWND lvFileView = nullptr;
  HWND pbFileTrans = nullptr;
  // Shown beside lblCurrDir while a transfer or a listing runs; Esc does the same.
  HWND btnCancel = nullptr;
  // pmFileManage: 下载, 上传, 删除, 刷新, then the folder work in the current folder.
  HMENU pmFileManage = nullptr;
  // The tree's own menu, on the folder a node names.
  HMENU pmDirTree = nullptr;
  // The tree's pictures; image 0: the folder picture, from the program's resources.
  HIMAGELIST ImageList1 = nullptr;

  TfrmMain& Core() { return *FCore; }
  // The name of the face the window's font was made with.
  std::u16string FontFace() const;
  // The tree item that shows `Node`, or none.
  HTREEITEM ItemOf(const TFolderNode& Node) const;
  const TFolderNode* NodeOf(HTREEITEM Item) const;
  // Gives the window's keys (Esc, F5) their commands; true when `Message` was one.
  bool TranslateKeys(MSG& Message);
  // Runs the message loop until the window is closed; the program's exit code.
  int RunMessageLoop();

 private:
  static LRESULT CALLBACK WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
  LRESULT Handle(UINT Message, WPARAM WParam, LPARAM LParam);
  void CreateControls(HINSTANCE Instance);
  void CreateMenus();
  void CreateFont();
  void LayOut();
  int Scaled(int Pixels) const;
  // What the frame adds to the client area, and the smallest window, at the window's DPI.
  SIZE FrameSize() const;
  SIZE SmallestSize() const;
  void Command(WORD Id);
  LRESULT Notify(const NMHDR& Header);
  LRESULT TreeNotify(const NMHDR& Header);
  LRESULT ListNotify(const NMHDR& Header);
  void ShowContextMenu(HWND Control, POINT Where);
  void DropFiles(HDROP Drop);
  void StartRename(HWND View);
  const TFolderNode* SelectedNode() const;
  void ShowNode(HTREEITEM Item, const TFolderNode& Node);
  void FitLabel();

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

  bool FEndsProgram;
  UINT FDpi = USER_DEFAULT_SCREEN_DPI;
  TOwned<HFONT, TDeleteObject> FFont;
  TOwned<HMENU, TDestroyMenu> FFileMenu;
  TOwned<HMENU, TDestroyMenu> FTreeMenu;
  TOwned<HIMAGELIST, TDestroyImageList> FImages;
  TOwned<HIMAGELIST, TDestroyImageList> FFileImages;
  TOwned<HACCEL, TDestroyAccelerators> FKeys;
  std::unordered_map<const TFolderNode*, HTREEITEM> FItems;
  // The names the list shows, in its order.
  std::vector<std::u16string> FShownNames;
  std::u16string FActivity;
  bool FBusy = false;
  // The control whose label is being edited to rename its entry.
  HWND FRenaming = nullptr;
  std::u16string FNameBeforeRename;
  std::optional<TfrmMain> FCore;
};
