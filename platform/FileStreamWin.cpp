#include <windows.h>

#include "platform/FileStream.h"
#include "platform/TextCodec.h"

namespace platform {
namespace {

std::string SystemErrorText(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::u16string message(reinterpret_cast<const char16_t*>(text), length);
  LocalFree(text);
  while (!message.empty() && (message.back() == u'\r' || message.back() == u'\n'))
    message.pop_back();
  return Utf16ToUtf8(message);
}

HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

namespace {

DWORD Disposition(TFileOpen mode) {
  switch (mode) {
    case TFileOpen::OpenRead:
      return OPEN_EXISTING;
    case TFileOpen::Create:
      return CREATE_ALWAYS;
    case TFileOpen::CreateNew:
      return CREATE_NEW;
  }
  return OPEN_EXISTING;
}

std::string FileErrorText(const char* action, const std::u16string& path, DWORD error) {
  return std::string("Cannot ") + action + " file \"" + Utf16ToUtf8(path) + "\". " +
         SystemErrorText(error);
}

}  // namespace

TFileStream::TFileStream(const std::u16string& path, TFileOpen mode) : FPath(path) {
  const bool reading = mode == TFileOpen::OpenRead;
  // A new name must not lead through a link or junction somebody planted.
  const DWORD flags =
      FILE_ATTRIBUTE_NORMAL | (mode == TFileOpen::CreateNew ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  // Not shared: nobody else may write the file while it is copied.
  const HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()),
                                    reading ? GENERIC_READ : GENERIC_WRITE, 0, nullptr,
                                    Disposition(mode), flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    const std::string text = FileErrorText(reading ? "open" : "create", path, error);
    if (mode == TFileOpen::CreateNew &&
        (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS))
      throw TFileExists(text);
    throw std::runtime_error(text);
  }
  FHandle = reinterpret_cast<std::intptr_t>(handle);
}

TFileStream::~TFileStream() {
  if (FOpen) CloseHandle(AsHandle(FHandle));
}

void TFileStream::Close() {
  if (!FOpen) return;
  FOpen = false;
  if (!CloseHandle(AsHandle(FHandle)))
    throw std::runtime_error(FileErrorText("close", FPath, GetLastError()));
}

std::int32_t TFileStream::Read(void* buffer, std::int32_t count) {
  DWORD done = 0;
  if (count <= 0 || !ReadFile(AsHandle(FHandle), buffer, static_cast<DWORD>(count), &done, nullptr))
    return 0;
  return static_cast<std::int32_t>(done);
}

std::int32_t TFileStream::Write(const void* buffer, std::int32_t count) {
  DWORD done = 0;
  if (count <= 0 ||
      !WriteFile(AsHandle(FHandle), buffer, static_cast<DWORD>(count), &done, nullptr))
    return 0;
  return static_cast<std::int32_t>(done);
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  static constexpr DWORD kMethod[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
  LARGE_INTEGER distance, position;
  distance.QuadPart = offset;
  if (!SetFilePointerEx(AsHandle(FHandle), distance, &position, kMethod[static_cast<int>(origin)]))
    return -1;
  return position.QuadPart;
}

void TFileStream::SetSize(std::int64_t newSize) {
  const std::int64_t position = Seek(0, TSeekOrigin::soCurrent);
  Seek(newSize, TSeekOrigin::soBeginning);
  const bool done = SetEndOfFile(AsHandle(FHandle));
  Seek(position, TSeekOrigin::soBeginning);
  if (!done) throw std::runtime_error("Cannot set file size. " + SystemErrorText(GetLastError()));
}

}  // namespace platform
