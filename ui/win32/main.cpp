// The program on Windows: the main window and its message loop.
// The other Windows headers need windows.h first.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <string_view>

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

std::wstring ProgramFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

// --demo: the simulator and the demo rack that the package puts beside the
// program. Windows gives every process a CommonProgramFiles of its own, so a
// value set before the start would not reach the library lookup.
void UseDemoDevices() {
  const std::wstring folder = ProgramFolder();
  if (folder.empty()) return;
  SetEnvironmentVariableW(L"CommonProgramFiles", (folder + L"common").c_str());
  SetEnvironmentVariableW(L"AFCDESK_SIM_RACK", (folder + L"demo-rack").c_str());
}

}  // namespace

int WINAPI wWinMain(HINSTANCE Instance, HINSTANCE, PWSTR, int Show) {
  if (ArgumentGiven(L"--demo")) UseDemoDevices();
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
