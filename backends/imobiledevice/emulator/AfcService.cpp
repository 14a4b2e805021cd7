#include "backends/imobiledevice/emulator/AfcService.h"

#include <endian.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace emu {

namespace {

namespace op {
constexpr std::uint64_t kStatus = 0x01;
constexpr std::uint64_t kData = 0x02;
constexpr std::uint64_t kReadDirectory = 0x03;
constexpr std::uint64_t kTruncate = 0x07;
constexpr std::uint64_t kRemovePath = 0x08;
constexpr std::uint64_t kMakeDirectory = 0x09;
constexpr std::uint64_t kFileInfo = 0x0A;
constexpr std::uint64_t kDeviceInfo = 0x0B;
constexpr std::uint64_t kFileOpen = 0x0D;
constexpr std::uint64_t kFileOpenResult = 0x0E;
constexpr std::uint64_t kFileRead = 0x0F;
constexpr std::uint64_t kFileWrite = 0x10;
constexpr std::uint64_t kFileSeek = 0x11;
constexpr std::uint64_t kFileTell = 0x12;
constexpr std::uint64_t kFileTellResult = 0x13;
constexpr std::uint64_t kFileClose = 0x14;
constexpr std::uint64_t kFileSetSize = 0x15;
constexpr std::uint64_t kRenamePath = 0x18;
constexpr std::uint64_t kMakeLink = 0x1C;
constexpr std::uint64_t kSetModificationTime = 0x1E;
}  // namespace op

constexpr std::string_view kMagic = "CFA6LPAA";
constexpr std::size_t kHeaderSize = 40;
// A request larger than this is no AFC client's: the connection is dropped.
constexpr std::uint64_t kMaxPacket = 64u << 20;
// The header's own data is a handle and numbers, or paths: more is refused
// the same way.
constexpr std::uint64_t kMaxHeaderData = 64u << 10;
// The most one read answers with; clients ask for less.
constexpr std::uint64_t kMaxRead = 16u << 20;
// A write's bytes go to the file, and a read's to the client, this many at a
// time: what a connection holds does not follow what a client asks for.
constexpr std::size_t kPiece = 64u << 10;

struct Request {
  std::uint64_t number = 0;
  std::uint64_t operation = 0;
  std::string data;                 // the header's own data
  std::uint64_t payloadLength = 0;  // what follows it (file writes), still unread
};

std::uint64_t Word(std::string_view bytes, std::size_t index) {
  std::uint64_t value = 0;
  if (bytes.size() >= (index + 1) * 8) std::memcpy(&value, bytes.data() + index * 8, 8);
  return le64toh(value);
}

std::string WordBytes(std::uint64_t value) {
  const std::uint64_t little = htole64(value);
  return std::string(reinterpret_cast<const char*>(&little), sizeof little);
}

// The first NUL-terminated string of `bytes` from `offset` on.
std::string_view CString(std::string_view bytes, std::size_t offset = 0) {
  if (offset >= bytes.size()) return {};
  const std::string_view rest = bytes.substr(offset);
  return rest.substr(0, rest.find('\0'));
}

std::string Joined(const std::vector<std::string>& strings) {
  std::string joined;
  for (const auto& text : strings) joined.append(text).push_back('\0');
  return joined;
}

std::string Joined(const folderfs::KeyValueList& pairs) {
  std::string joined;
  for (const auto& [key, value] : pairs)
    joined.append(key).append(1, '\0').append(value).append(1, '\0');
  return joined;
}

class AfcSession {
 public:
  AfcSession(Channel& channel, folderfs::FolderFileSystem& files, const EmulatedDevice& device)
      : channel_(channel), files_(files), device_(device), piece_(kPiece) {}

  void Run() {
    Request request;
    while (Receive(request)) {
      if (request.operation == op::kFileWrite) {
        if (!Write(request.number, Word(request.data, 0), request.payloadLength)) return;
        continue;
      }
      // No other request carries bytes after its header: they are dropped.
      const auto ignore = [](std::span<const std::byte>) { return folderfs::afc_status::kSuccess; };
      if (!TakePayload(request.payloadLength, ignore)) return;
      BeforeAnswer();
      if (!Answer(request)) return;
    }
  }

 private:
  bool Receive(Request& request) {
    std::array<std::byte, kHeaderSize> header{};
    // A mounted phone may sit unused for hours: no idle time-out here.
    if (!channel_.AwaitRequest(false) || !channel_.Read(header)) return false;
    const std::string_view bytes(reinterpret_cast<const char*>(header.data()), header.size());
    if (bytes.substr(0, kMagic.size()) != kMagic) return false;
    const std::uint64_t entire = Word(bytes, 1);
    const std::uint64_t own = Word(bytes, 2);
    if (own < kHeaderSize || own - kHeaderSize > kMaxHeaderData || entire < own ||
        entire > kMaxPacket)
      return false;
    request.number = Word(bytes, 3);
    request.operation = Word(bytes, 4);
    request.data.clear();
    request.payloadLength = entire - own;
    return channel_.ReadAppending(request.data, own - kHeaderSize);
  }

  // Passes the request's payload of `length` bytes to `consume` a piece at a
  // time, as long as it succeeds; its first failure, or success. Nothing
  // when the connection ends first.
  template <typename Consume>
  std::optional<folderfs::AfcStatus> TakePayload(std::uint64_t length, Consume consume) {
    auto status = folderfs::afc_status::kSuccess;
    while (length > 0) {
      const auto piece = std::span(piece_).first(
          static_cast<std::size_t>(std::min<std::uint64_t>(length, piece_.size())));
      if (!channel_.Read(piece)) return std::nullopt;
      length -= piece.size();
      // After a failure the rest is read and dropped: the client gets the
      // status and the connection stays in step.
      if (status == folderfs::afc_status::kSuccess) status = consume(piece);
    }
    return status;
  }

  // With the whole request taken: the delay knob's wait, and whether the
  // client's next request is there already.
  void BeforeAnswer() {
    device_.DelayRequest();
    if (channel_.Waiting()) device_.NoteNextRequestWaiting();
  }

  // The bytes go to the file as they arrive.
  bool Write(std::uint64_t number, folderfs::FileRef file, std::uint64_t length) {
    const auto status = TakePayload(
        length, [&](std::span<const std::byte> bytes) { return files_.WriteFile(file, bytes); });
    if (!status) return false;
    BeforeAnswer();
    return SendStatus(number, *status);
  }

  // `data` goes with the header; a payload of `payloadLength` bytes follows
  // it, as the bytes of a read do: libimobiledevice takes a large answer
  // whole only there. The header, `data` and the payload's first bytes
  // `payloadStart` leave in one write, as a device's answer does: in two,
  // the second could wait for the client's delayed acknowledgement of the
  // first.
  bool SendStart(std::uint64_t number, std::uint64_t operation, std::string_view data,
                 std::uint64_t payloadLength, std::span<const std::byte> payloadStart) {
    const std::uint64_t own = kHeaderSize + data.size();
    std::string answer;
    answer.reserve(own + payloadStart.size());
    answer.append(kMagic)
        .append(WordBytes(own + payloadLength))
        .append(WordBytes(own))
        .append(WordBytes(number))
        .append(WordBytes(operation))
        .append(data)
        .append(reinterpret_cast<const char*>(payloadStart.data()), payloadStart.size());
    return channel_.Write(std::as_bytes(std::span(answer)));
  }

  bool Send(std::uint64_t number, std::uint64_t operation, std::string_view data,
            std::string_view payload = {}) {
    return SendStart(number, operation, data, payload.size(), std::as_bytes(std::span(payload)));
  }

  bool SendStatus(std::uint64_t number, folderfs::AfcStatus status) {
    return Send(number, op::kStatus, WordBytes(status));
  }

  // The answer on success, the status otherwise.
  bool SendResult(std::uint64_t number, folderfs::AfcStatus status, std::uint64_t operation,
                  std::string_view data) {
    return status == folderfs::afc_status::kSuccess ? Send(number, operation, data)
                                                    : SendStatus(number, status);
  }

  // How many bytes follow the file's position, at most `most`; 0 when that
  // cannot be told. The position stays.
  std::uint64_t BytesAfterPosition(folderfs::FileRef file, std::uint64_t most) {
    constexpr auto kSuccess = folderfs::afc_status::kSuccess;
    std::uint64_t position = 0;
    std::uint64_t size = 0;
    if (files_.TellFile(file, position) != kSuccess) return 0;
    const bool measured =
        files_.SeekFile(file, 0, static_cast<std::uint32_t>(folderfs::AfcSeekOrigin::kEnd)) ==
            kSuccess &&
        files_.TellFile(file, size) == kSuccess;
    if (files_.SeekFile(file, static_cast<std::int64_t>(position),
                        static_cast<std::uint32_t>(folderfs::AfcSeekOrigin::kSet)) != kSuccess ||
        !measured || size < position)
      return 0;
    return std::min(size - position, most);
  }

  // A read's first piece goes out with the header; a longer answer follows
  // a piece at a time, so that its size in memory does not follow what the
  // client asked for. The header tells the whole length, which the file's
  // size gives before the first byte goes out: should the file turn out
  // shorter on the way, the connection is cut rather than an answer sent
  // with bytes that were never in the file.
  bool Read(std::uint64_t number, folderfs::FileRef file, std::uint64_t wanted) {
    constexpr auto kSuccess = folderfs::afc_status::kSuccess;
    const auto first = std::span(piece_).first(
        static_cast<std::size_t>(std::min<std::uint64_t>(wanted, piece_.size())));
    std::size_t delivered = 0;
    if (const auto status = files_.ReadFile(file, first, delivered); status != kSuccess)
      return SendStatus(number, status);
    std::uint64_t rest = delivered == first.size() && wanted > first.size()
                             ? BytesAfterPosition(file, wanted - first.size())
                             : 0;
    if (!SendStart(number, op::kData, {}, delivered + rest, first.first(delivered))) return false;
    while (rest > 0) {
      const auto piece = std::span(piece_).first(
          static_cast<std::size_t>(std::min<std::uint64_t>(rest, piece_.size())));
      if (files_.ReadFile(file, piece, delivered) != kSuccess || delivered != piece.size() ||
          !channel_.Write(piece))
        return false;
      rest -= piece.size();
    }
    return true;
  }

  bool SendData(std::uint64_t number, folderfs::AfcStatus status, std::string_view bytes) {
    return status == folderfs::afc_status::kSuccess ? Send(number, op::kData, {}, bytes)
                                                    : SendStatus(number, status);
  }

  bool Answer(const Request& request) {
    const std::uint64_t number = request.number;
    const std::string_view data = request.data;
    switch (request.operation) {
      case op::kReadDirectory: {
        std::vector<std::string> names;
        const auto status = files_.ReadDirectory(CString(data), names);
        return SendData(number, status, Joined(names));
      }
      case op::kFileInfo: {
        folderfs::KeyValueList info;
        const auto status = files_.GetFileInfo(CString(data), info);
        return SendData(number, status, Joined(info));
      }
      case op::kDeviceInfo: {
        folderfs::KeyValueList info;
        const auto status = files_.GetDeviceInfo(info);
        return SendData(number, status, Joined(info));
      }
      case op::kMakeDirectory:
        return SendStatus(number, files_.MakeDirectory(CString(data)));
      case op::kRemovePath:
        return SendStatus(number, files_.RemovePath(CString(data)));
      case op::kRenamePath: {
        const std::string_view from = CString(data);
        return SendStatus(number, files_.RenamePath(from, CString(data, from.size() + 1)));
      }
      // A size or time, then the path.
      case op::kTruncate:
        return SendStatus(number, files_.TruncatePath(CString(data, 8), Word(data, 0)));
      case op::kSetModificationTime:
        return SendStatus(number, files_.SetModificationTime(CString(data, 8), Word(data, 0)));
      // The kind, then the target and the link's path.
      case op::kMakeLink: {
        const std::string_view target = CString(data, 8);
        return SendStatus(
            number, files_.MakeLink(Word(data, 0), target, CString(data, 8 + target.size() + 1)));
      }
      case op::kFileOpen: {
        folderfs::FileRef file = 0;
        const std::uint64_t mode = Word(data, 0);
        const auto status =
            mode > UINT32_MAX
                ? folderfs::afc_status::kInvalidArg
                : files_.OpenFile(CString(data, 8), static_cast<std::uint32_t>(mode), file);
        return SendResult(number, status, op::kFileOpenResult, WordBytes(file));
      }
      case op::kFileRead:
        return Read(number, Word(data, 0), std::min(Word(data, 1), kMaxRead));
      case op::kFileSeek: {
        const std::uint64_t origin = Word(data, 1);
        if (origin > UINT32_MAX) return SendStatus(number, folderfs::afc_status::kInvalidArg);
        return SendStatus(number,
                          files_.SeekFile(Word(data, 0), static_cast<std::int64_t>(Word(data, 2)),
                                          static_cast<std::uint32_t>(origin)));
      }
      case op::kFileTell: {
        std::uint64_t position = 0;
        const auto status = files_.TellFile(Word(data, 0), position);
        return SendResult(number, status, op::kFileTellResult, WordBytes(position));
      }
      case op::kFileClose:
        return SendStatus(number, files_.CloseFile(Word(data, 0)));
      case op::kFileSetSize:
        return SendStatus(number, files_.SetFileSize(Word(data, 0), Word(data, 1)));
      default:
        return SendStatus(number, folderfs::afc_status::kOpNotSupported);
    }
  }

  Channel& channel_;
  folderfs::FolderFileSystem& files_;
  const EmulatedDevice& device_;
  std::vector<std::byte> piece_;
};

}  // namespace

void ServeAfc(Channel& channel, folderfs::FolderFileSystem& files, const EmulatedDevice& device) {
  AfcSession(channel, files, device).Run();
}

}  // namespace emu
