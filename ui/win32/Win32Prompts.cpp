#include "ui/win32/Win32Prompts.h"

// The other Windows headers need windows.h first.
#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <array>
#include <memory>

#include "ui/win32/Resources.h"
#include "ui/win32/WideText.h"

namespace {

// Modal to the window the user works in.
HWND Owner() { return GetActiveWindow(); }

int ShowBox(std::u16string_view Text, std::u16string_view Caption, UINT Style) {
  return MessageBoxW(Owner(), Wide(Text).c_str(), Wide(Caption).c_str(), Style);
}

struct TComRelease {
  void operator()(IUnknown* Object) const { Object->Release(); }
};
template <typename T>
using TComPtr = std::unique_ptr<T, TComRelease>;

struct TTaskMemFree {
  void operator()(void* Memory) const { CoTaskMemFree(Memory); }
};

// The folder picker of Windows Vista and later; nothing when it can't be made.
std::optional<std::optional<std::u16string>> PickWithFileDialog(std::u16string_view Title) {
  IFileOpenDialog* made = nullptr;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IFileOpenDialog, reinterpret_cast<void**>(&made))))
    return std::nullopt;
  const TComPtr<IFileOpenDialog> dialog(made);
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  dialog->SetTitle(Wide(Title).c_str());
  if (FAILED(dialog->Show(Owner()))) return std::optional<std::u16string>();  // cancelled
  IShellItem* chosen = nullptr;
  if (FAILED(dialog->GetResult(&chosen))) return std::optional<std::u16string>();
  const TComPtr<IShellItem> item(chosen);
  PWSTR path = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)))
    return std::optional<std::u16string>();
  const std::unique_ptr<wchar_t, TTaskMemFree> owned(path);
  return std::optional<std::u16string>(FromWide(path));
}

std::optional<std::u16string> PickWithBrowseDialog(std::u16string_view Title) {
  const std::wstring title = Wide(Title);
  BROWSEINFOW browse{};
  browse.hwndOwner = Owner();
  browse.lpszTitle = title.c_str();
  browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  const std::unique_ptr<ITEMIDLIST, TTaskMemFree> chosen(SHBrowseForFolderW(&browse));
  if (!chosen) return std::nullopt;
  std::array<wchar_t, MAX_PATH> path{};
  if (!SHGetPathFromIDListW(chosen.get(), path.data())) return std::nullopt;
  return FromWide(path.data());
}

struct TAskTextState {
  std::wstring Title;
  std::wstring Label;
  std::wstring Text;
};

INT_PTR CALLBACK AskTextProc(HWND Dialog, UINT Message, WPARAM WParam, LPARAM LParam) {
  auto* const state = reinterpret_cast<TAskTextState*>(GetWindowLongPtrW(Dialog, DWLP_USER));
  switch (Message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(Dialog, DWLP_USER, LParam);
      const auto& given = *reinterpret_cast<TAskTextState*>(LParam);
      SetWindowTextW(Dialog, given.Title.c_str());
      SetDlgItemTextW(Dialog, IDC_ASKTEXT_LABEL, given.Label.c_str());
      SetDlgItemTextW(Dialog, IDC_ASKTEXT_EDIT, given.Text.c_str());
      SendDlgItemMessageW(Dialog, IDC_ASKTEXT_EDIT, EM_SETSEL, 0, -1);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(WParam) == IDOK) {
        const HWND edit = GetDlgItem(Dialog, IDC_ASKTEXT_EDIT);
        std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(edit)) + 1, L'\0');
        text.resize(static_cast<std::size_t>(
            GetWindowTextW(edit, text.data(), static_cast<int>(text.size()))));
        state->Text = std::move(text);
        EndDialog(Dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(WParam) == IDCANCEL) {
        EndDialog(Dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

bool TWin32Prompts::AskYesNo(std::u16string_view Text, std::u16string_view Caption) {
  return ShowBox(Text, Caption, MB_YESNO | MB_ICONINFORMATION) == IDYES;
}

TPrompts::TAnswer TWin32Prompts::AskYesNoToAll(std::u16string_view Text,
                                               std::u16string_view Caption) {
  enum : int { YesToAll = 1001, NoToAll = 1002 };
  const std::array<TASKDIALOG_BUTTON, 4> buttons = {
      {{IDYES, L"是"}, {YesToAll, L"全部是"}, {IDNO, L"否"}, {NoToAll, L"全部否"}}};
  const std::wstring text = Wide(Text);
  const std::wstring caption = Wide(Caption);
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = Owner();
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
  config.pszWindowTitle = caption.c_str();
  config.pszMainIcon = TD_INFORMATION_ICON;
  config.pszContent = text.c_str();
  config.cButtons = static_cast<UINT>(buttons.size());
  config.pButtons = buttons.data();
  config.nDefaultButton = IDYES;
  int pressed = IDNO;
  if (FAILED(TaskDialogIndirect(&config, &pressed, nullptr, nullptr)))
    return AskYesNo(Text, Caption) ? TAnswer::Yes : TAnswer::No;
  switch (pressed) {
    case IDYES:
      return TAnswer::Yes;
    case YesToAll:
      return TAnswer::YesToAll;
    case NoToAll:
      return TAnswer::NoToAll;
    default:
      return TAnswer::No;
  }
}

void TWin32Prompts::Inform(std::u16string_view Text, std::u16string_view Caption) {
  ShowBox(Text, Caption, MB_OK | MB_ICONINFORMATION);
}

void TWin32Prompts::ReportError(std::u16string_view Text) {
  ShowBox(Text, u"错误", MB_OK | MB_ICONERROR);
}

std::optional<std::u16string> TWin32Prompts::AskText(std::u16string_view Title,
                                                     std::u16string_view Label,
                                                     std::u16string_view Initial) {
  TAskTextState state{Wide(Title), Wide(Label), Wide(Initial)};
  if (DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ASKTEXT), Owner(),
                      AskTextProc, reinterpret_cast<LPARAM>(&state)) != IDOK)
    return std::nullopt;
  return FromWide(state.Text);
}

std::optional<std::vector<std::u16string>> TWin32Prompts::OpenFiles() {
  // Room for many long names; a choice that doesn't fit is reported as cancelled.
  std::wstring buffer(1 << 16, L'\0');
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = Owner();
  dialog.lpstrFile = buffer.data();
  dialog.nMaxFile = static_cast<DWORD>(buffer.size());
  dialog.Flags = OFN_ALLOWMULTISELECT | OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING |
                 OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
  if (!GetOpenFileNameW(&dialog)) return std::nullopt;
  return SplitChosenFiles(FromWide(buffer));
}

std::optional<std::u16string> TWin32Prompts::PickFolder(std::u16string_view Title) {
  if (auto picked = PickWithFileDialog(Title)) return *picked;
  return PickWithBrowseDialog(Title);
}

std::vector<std::u16string> SplitChosenFiles(std::u16string_view Buffer) {
  std::vector<std::u16string_view> parts;
  while (!Buffer.empty() && Buffer.front() != u'\0') {
    const std::size_t end = std::min(Buffer.find(u'\0'), Buffer.size());
    parts.push_back(Buffer.substr(0, end));
    Buffer.remove_prefix(std::min(end + 1, Buffer.size()));
  }
  if (parts.size() <= 1) return {parts.begin(), parts.end()};
  std::u16string folder(parts.front());
  if (folder.back() != u'\\') folder += u'\\';
  std::vector<std::u16string> files;
  for (std::size_t i = 1; i < parts.size(); ++i) files.push_back(folder + std::u16string(parts[i]));
  return files;
}
