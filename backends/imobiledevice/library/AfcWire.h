// AFC packets over a service connection: a 40-byte header ("CFA6LPAA", the
// packet's entire length, the length of the header and its own data, the
// packet number, the operation; little-endian 64-bit words), the header's
// own data (a path, a handle, numbers), then any payload (a write's bytes).
// The device answers requests in order, each answer carrying its request's
// number, so several requests may be on their way at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "backends/imobiledevice/library/ServiceConnection.h"

namespace imd {

namespace afc_op {
inline constexpr std::uint64_t kStatus = 0x01;
inline constexpr std::uint64_t kData = 0x02;
inline constexpr std::uint64_t kReadDirectory = 0x03;
inline constexpr std::uint64_t kRemovePath = 0x08;
inline constexpr std::uint64_t kMakeDirectory = 0x09;
inline constexpr std::uint64_t kFileInfo = 0x0A;
inline constexpr std::uint64_t kDeviceInfo = 0x0B;
inline constexpr std::uint64_t kFileOpen = 0x0D;
inline constexpr std::uint64_t kFileOpenResult = 0x0E;
inline constexpr std::uint64_t kFileRead = 0x0F;
inline constexpr std::uint64_t kFileWrite = 0x10;
inline constexpr std::uint64_t kFileSeek = 0x11;
inline constexpr std::uint64_t kFileTell = 0x12;
inline constexpr std::uint64_t kFileTellResult = 0x13;
inline constexpr std::uint64_t kFileClose = 0x14;
inline constexpr std::uint64_t kFileSetSize = 0x15;
inline constexpr std::uint64_t kRenamePath = 0x18;
}  // namespace afc_op

inline constexpr std::size_t kAfcHeaderSize = 40;

class AfcWire {
 public:
  // What the header of an answer says.
  struct Answer {
    std::uint64_t operation = 0;
    std::uint64_t length = 0;  // the bytes after the header, own data and payload alike
  };

  explicit AfcWire(std::unique_ptr<ServiceConnection> connection)
      : connection_(std::move(connection)) {}

  // Sends `packet`, whose first kAfcHeaderSize bytes this fills in: its
  // first `own` bytes are the header and its own data, the rest payload.
  // Answers an AFC status (0 success; 30 when the connection fails).
  [[nodiscard]] std::uint32_t Send(std::uint64_t operation, std::span<char> packet,
                                   std::size_t own);
  // The header of the next answer, which must answer the oldest request
  // unanswered; its bytes follow through Receive or Skip.
  [[nodiscard]] std::uint32_t ReceiveHeader(Answer& answer);
  [[nodiscard]] std::uint32_t Receive(std::span<char> bytes);
  [[nodiscard]] std::uint32_t Skip(std::uint64_t length);
  // An answer has arrived (or the connection ended): receiving it won't wait.
  [[nodiscard]] bool AnswerArrived() const { return broken_ == 0 && connection_->Readable(); }

 private:
  // From the first failure on, the packets are out of step: every call
  // answers that failure.
  std::uint32_t Break(std::uint32_t status);

  std::unique_ptr<ServiceConnection> connection_;
  std::uint64_t nextNumber_ = 0;      // the number of the next request
  std::uint64_t answeredNumber_ = 0;  // the number the next answer must carry
  std::uint32_t broken_ = 0;
};

}  // namespace imd
