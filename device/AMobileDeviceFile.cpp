// Device files as byte streams over an AFC file reference.
#include "device/AMobileDeviceFile.h"

#include <array>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "device/AMobileDevice.h"
#include "device/AMoblieDeviceFuncModule.h"

namespace {

// A stream reads when opened read-only, or read-write for callers that still
// pass that mode; it writes only when opened with create and truncate.
bool IsReadableMode(std::uint8_t openMode) {
  return openMode == AFC_FOPEN_RDONLY || openMode == AFC_FOPEN_RW;
}
constexpr std::uint8_t WritableMode = AFC_FOPEN_WRONLY;

// `text` followed by the status as 8 upper-case hexadecimal digits.
[[noreturn]] void ThrowStatus(const char* text, std::uint32_t status) {
  std::array<char, 9> digits{};
  std::snprintf(digits.data(), digits.size(), "%08X", status);
  throw std::runtime_error(std::string(text) + digits.data());
}

afc_file_ref OpenFileRef(p_afc_connection conn, const std::string& path, std::uint8_t openMode) {
  afc_file_ref handle = 0;
  const afc_status status =
      DeviceFuncs->lpf_AFCFileRefOpen(conn, path.c_str(), openMode, 0, &handle);
  if (status != 0) ThrowStatus("AFCFileRefOpen failed with error 0x", status);
  return handle;
}

}  // namespace

TAMobileDeviceHandleStream::TAMobileDeviceHandleStream(p_afc_connection conn, afc_file_ref handle,
                                                       std::uint8_t openMode)
    : FConn(conn), FHandle(handle), FOpenMode(openMode) {}

TAMobileDeviceHandleStream::~TAMobileDeviceHandleStream() {
  if (FHandle == 0) return;
  FLastErrCode = static_cast<std::int32_t>(DeviceFuncs->lpf_AFCFileRefClose(FConn, FHandle));
  FHandle = 0;
}

std::int32_t TAMobileDeviceHandleStream::Read(void* Buffer, std::int32_t Count) {
  if (!IsReadableMode(FOpenMode)) throw std::runtime_error("Stream open for write only");
  if (Count <= 0) throw std::runtime_error("Stream Read Count error");
  auto len = static_cast<std::uint32_t>(Count);
  const afc_status status = DeviceFuncs->lpf_AFCFileRefRead(FConn, FHandle, Buffer, &len);
  FLastErrCode = static_cast<std::int32_t>(status);
  if (status != 0) ThrowStatus("AFCFileRefRead error = 0x", status);
  ReportProgress(len);
  return static_cast<std::int32_t>(len);
}

std::int32_t TAMobileDeviceHandleStream::Write(const void* Buffer, std::int32_t Count) {
  if (FOpenMode != WritableMode) throw std::runtime_error("Stream open for read only");
  // A negative count names no bytes; handing it on would read past the buffer.
  if (Count < 0) return 0;
  const auto len = static_cast<std::uint32_t>(Count);
  const afc_status status = DeviceFuncs->lpf_AFCFileRefWrite(FConn, FHandle, Buffer, len);
  FLastErrCode = static_cast<std::int32_t>(status);
  if (status != 0) ThrowStatus("AFCFileRefWrite error = 0x", status);
  ReportProgress(len);
  return Count;
}

std::int64_t TAMobileDeviceHandleStream::Seek(std::int64_t Offset, platform::TSeekOrigin Origin) {
  const afc_status seekStatus =
      DeviceFuncs->lpf_AFCFileRefSeek(FConn, FHandle, Offset, static_cast<std::uint32_t>(Origin));
  FLastErrCode = static_cast<std::int32_t>(seekStatus);
  if (seekStatus != 0) return -1;
  // The library keeps the position; ask it where the seek ended.
  std::uint64_t position = 0;
  const afc_status tellStatus = DeviceFuncs->lpf_AFCFileRefTell(FConn, FHandle, &position);
  FLastErrCode = static_cast<std::int32_t>(tellStatus);
  if (tellStatus != 0) return -1;
  return static_cast<std::int64_t>(position);
}

void TAMobileDeviceHandleStream::SetSize(std::int64_t NewSize) {
  FLastErrCode = static_cast<std::int32_t>(
      DeviceFuncs->lpf_AFCFileRefSetFileSize(FConn, FHandle, static_cast<std::uint64_t>(NewSize)));
}

void TAMobileDeviceHandleStream::Flush() {
  const afc_status status = DeviceFuncs->lpf_AFCFlushData(FConn, FHandle);
  FLastErrCode = static_cast<std::int32_t>(status);
  if (status != 0) ThrowStatus("AFCFlushData failed with error 0x", status);
}

void TAMobileDeviceHandleStream::Close() {
  if (FHandle == 0) return;
  const afc_status status = DeviceFuncs->lpf_AFCFileRefClose(FConn, std::exchange(FHandle, 0));
  FLastErrCode = static_cast<std::int32_t>(status);
  if (status != 0) ThrowStatus("AFCFileRefClose failed with error 0x", status);
}

void TAMobileDeviceHandleStream::ReportProgress(std::uint32_t Step) {
  if (FOnProgressStep) FOnProgressStep(this, Step);
}

TAMobileDeviceFileStream::TAMobileDeviceFileStream(const TAMoblieDevice& device,
                                                   const std::string& path, std::uint8_t openMode)
    : TAMobileDeviceHandleStream(device.AFConnection(),
                                 OpenFileRef(device.AFConnection(), path, openMode), openMode) {}
