// The program on Windows: the main window and its message loop.
// The other Windows headers need windows.h first.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "engine/launch/LibraryChoice.h"
#include "ui/win32/Win32MainWindow.h"
#include "ui/win32/Win32Notifications.h"
#include "ui/win32/Win32Prompts.h"

namespace {

// The folder picker and the open dialog are COM objects of the UI thread.
class TComApartment {
 public:
  TComApartment() : FStarted(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~TComApartment() {
    if (FStarted) CoUninitialize();
  }
  TComApartment(const TComApartment&) = delete;
  TComApartment& operator=(const TComApartment&) = delete;

 private:
  bool FStarted;
};

bool ArgumentGiven(std::wstring_view wanted) {
  int count = 0;
  const std::unique_ptr<LPWSTR, decltype(&LocalFree)> arguments(
      CommandLineToArgvW(GetCommandLineW(), &count), &LocalFree);
  for (int i = 1; arguments && i < count; ++i)
    if (std::wstring_view(arguments.get()[i]) == wanted) return true;
  return false;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE Instance, HINSTANCE, PWSTR, int Show) {
  if (const auto exitCode = ChooseDeviceLibrary(ArgumentGiven(L"--demo"), ProgramLibraryTrees({}),
                                                std::cout, std::cerr))
    return *exitCode;
  const TComApartment com;
  const INITCOMMONCONTROLSEX controls{
      sizeof(INITCOMMONCONTROLSEX),
      ICC_TREEVIEW_CLASSES | ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  TWin32Prompts prompts;
  TWin32MainWindow frmMain(Instance, prompts, true);
  const TWin32NotificationDispatch notifications(frmMain.frmMain);
  ShowWindow(frmMain.frmMain, Show);
  UpdateWindow(frmMain.frmMain);
  // --connect: press the connect button once the window shows.
  if (ArgumentGiven(L"--connect"))
    PostMessageW(frmMain.frmMain, WM_COMMAND, MAKEWPARAM(idBtnConnect, BN_CLICKED),
                 reinterpret_cast<LPARAM>(frmMain.btnConnect));
  return frmMain.RunMessageLoop();
}
