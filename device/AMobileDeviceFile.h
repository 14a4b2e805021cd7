// Device files as byte streams.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "device/AMoblieDeviceModuleDef.h"
#include "platform/Stream.h"

class TAMoblieDevice;

// Bytes moved by one read or write.
using TProgressStep = std::function<void(platform::TStream* Sender, std::uint32_t Step)>;

// Reads, writes, seeks and closes an open AFC file reference. Used on the
// manager's thread; it must be destroyed (closing the reference) before its
// device disconnects and before the manager goes. OnProgressStep runs on the
// same thread, inside Read and Write.
class TAMobileDeviceHandleStream : public platform::TStream {
 public:
  TAMobileDeviceHandleStream(p_afc_connection conn, afc_file_ref handle, std::uint8_t openMode);
  ~TAMobileDeviceHandleStream() override;

  std::int32_t Read(void* Buffer, std::int32_t Count) override;
  std::int32_t Write(const void* Buffer, std::int32_t Count) override;
  std::int64_t Seek(std::int64_t Offset, platform::TSeekOrigin Origin) override;
  void SetSize(std::int64_t NewSize) override;
  // Has the library send what it collected of the writes; throws
  // "AFCFlushData failed with error 0x########" when any of them failed.
  void Flush();
  // Closes the reference; throws "AFCFileRefClose failed with error
  // 0x########" when the close, or a write it sent, failed.
  void Close();

  afc_file_ref Handle() const { return FHandle; }
  const TProgressStep& OnProgressStep() const { return FOnProgressStep; }
  void SetOnProgressStep(TProgressStep handler) { FOnProgressStep = std::move(handler); }

 protected:
  std::int32_t FLastErrCode = 0;

 private:
  void ReportProgress(std::uint32_t Step);

  p_afc_connection FConn;
  afc_file_ref FHandle;
  std::uint8_t FOpenMode;
  TProgressStep FOnProgressStep;
};

// Opens a device file by path on a connected device.
class TAMobileDeviceFileStream : public TAMobileDeviceHandleStream {
 public:
  // Throws std::runtime_error "AFCFileRefOpen failed with error 0x########".
  TAMobileDeviceFileStream(const TAMoblieDevice& device, const std::string& path,
                           std::uint8_t openMode);

 protected:
  // Status of the open: a stream exists only after an open that reported 0.
  std::uint32_t FLastErrCode = 0;
};
