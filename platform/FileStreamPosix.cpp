#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/FileStream.h"
#include "platform/TextCodec.h"

namespace platform {
namespace {

std::string FileErrorText(const char* action, const std::u16string& path, int error) {
  return std::string("Cannot ") + action + " file \"" + Utf16ToUtf8(path) + "\". " +
         std::strerror(error);
}

[[noreturn]] void ThrowFileError(const char* action, const std::u16string& path, int error) {
  throw std::runtime_error(FileErrorText(action, path, error));
}

int OpenFlags(TFileOpen mode) {
  switch (mode) {
    case TFileOpen::OpenRead:
      return O_RDONLY;
    case TFileOpen::Create:
      return O_WRONLY | O_CREAT | O_TRUNC;
    case TFileOpen::CreateNew:
      return O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
  }
  return O_RDONLY;
}

}  // namespace

TFileStream::TFileStream(const std::u16string& path, TFileOpen mode) : FPath(path) {
  const int fd = ::open(Utf16ToUtf8(path).c_str(), OpenFlags(mode) | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int error = errno;
    if (mode == TFileOpen::CreateNew && error == EEXIST)
      throw TFileExists(FileErrorText("create", path, error));
    ThrowFileError(mode == TFileOpen::OpenRead ? "open" : "create", path, error);
  }
  FHandle = fd;
}

TFileStream::~TFileStream() {
  if (FOpen) ::close(static_cast<int>(FHandle));
}

void TFileStream::Close() {
  if (!FOpen) return;
  FOpen = false;
  // The descriptor is gone even when close fails (Linux): never retry it.
  if (::close(static_cast<int>(FHandle)) != 0) ThrowFileError("close", FPath, errno);
}

std::int32_t TFileStream::Read(void* buffer, std::int32_t count) {
  if (count <= 0) return 0;
  ssize_t done;
  do {
    done = ::read(static_cast<int>(FHandle), buffer, static_cast<std::size_t>(count));
  } while (done < 0 && errno == EINTR);
  return done < 0 ? 0 : static_cast<std::int32_t>(done);
}

std::int32_t TFileStream::Write(const void* buffer, std::int32_t count) {
  if (count <= 0) return 0;
  ssize_t done;
  do {
    done = ::write(static_cast<int>(FHandle), buffer, static_cast<std::size_t>(count));
  } while (done < 0 && errno == EINTR);
  return done < 0 ? 0 : static_cast<std::int32_t>(done);
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  return ::lseek(static_cast<int>(FHandle), static_cast<off_t>(offset),
                 kWhence[static_cast<int>(origin)]);
}

void TFileStream::SetSize(std::int64_t newSize) {
  if (::ftruncate(static_cast<int>(FHandle), static_cast<off_t>(newSize)) != 0)
    throw std::runtime_error(std::string("Cannot set file size. ") + std::strerror(errno));
}

}  // namespace platform
