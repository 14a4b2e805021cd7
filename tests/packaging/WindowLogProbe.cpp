// Watches the window of an afcdesk started by someone else (an installed
// program, a Start menu entry) until its log shows every line asked for, then
// closes it. Prints the log either way; exits 0 when every line showed within
// a minute. Usage: window_log_probe.exe LINE...
// The other Windows headers need windows.h first.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

// The window's log: its one multi-line edit control.
HWND LogOf(HWND window) {
  HWND log = nullptr;
  EnumChildWindows(
      window,
      [](HWND child, LPARAM found) -> BOOL {
        wchar_t kind[16] = {};
        GetClassNameW(child, kind, 16);
        if (lstrcmpiW(kind, L"Edit") != 0 || !(GetWindowLongPtrW(child, GWL_STYLE) & ES_MULTILINE))
          return TRUE;
        *reinterpret_cast<HWND*>(found) = child;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&log));
  return log;
}

std::wstring TextOf(HWND control) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(control, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length))
    return {};
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                      SMTO_ABORTIFHUNG, 5000, &copied);
  text.resize(copied);
  return text;
}

std::vector<std::wstring> LinesOf(const std::wstring& text) {
  std::vector<std::wstring> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find(L"\r\n", start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

void Print(const std::wstring& text) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                        nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), bytes,
                      nullptr, nullptr);
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  std::fputc('\n', stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::vector<std::wstring> wanted(argv + 1, argv + argc);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  HWND window = nullptr;
  std::wstring log;
  for (;;) {
    window = FindWindowW(L"afcdesk.frmMain", nullptr);
    if (const HWND control = window ? LogOf(window) : nullptr) log = TextOf(control);
    const std::vector<std::wstring> lines = LinesOf(log);
    const bool all = std::ranges::all_of(wanted, [&](const std::wstring& line) {
      return std::ranges::find(lines, line) != lines.end();
    });
    if (all || std::chrono::steady_clock::now() > deadline) {
      Print(log);
      if (window != nullptr) PostMessageW(window, WM_CLOSE, 0, 0);
      return all && window != nullptr ? 0 : 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}
