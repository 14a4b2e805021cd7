/*
 * Speaks AFC over a single connection, and keeps file reads and writes on their way while the
 * caller works on. Answers are matched to requests by order alone: `onTheWay_` lists what was
 * sent, and `ReceiveOne` takes the oldest answer and books it to its file. Calls that need one
 * answer go through `Exchange`, which first empties that list. Reads are served from chunks
 * fetched ahead and writes are collected into large requests, so the device's file position can
 * differ from the caller's. The settle functions bring the two together before a call that depends
 * on the position or on the file's content.
 */
#include "backends/imobiledevice/library/AfcClient.h"

#include <endian.h>
#include <libimobiledevice/afc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string_view>

namespace imd {

namespace {

// A write request's header and own data: the file's handle.
constexpr std::size_t kWriteHeaderSize = kAfcHeaderSize + 8;
// The most an answer other than a read's may hold (a folder of a million
// names is less): more is dropped, not kept.
constexpr std::uint64_t kMaxAnswer = 64u << 20;

// Request fields are 64-bit little-endian words, whatever the host's byte order. `Words({1, 2})`
// gives 16 bytes: 01 and seven zeros, then 02 and seven zeros.
std::string Words(std::initializer_list<std::uint64_t> values) {
  std::string bytes;
  for (const std::uint64_t value : values) {
    const std::uint64_t little = htole64(value);
    bytes.append(reinterpret_cast<const char*>(&little), sizeof little);
  }
  return bytes;
}

// Needs at least 8 bytes, so callers check the size first. `memcpy` is used because the bytes need
// not be aligned for a 64-bit load.
std::uint64_t FirstWord(std::string_view bytes) {
  std::uint64_t little = 0;
  std::memcpy(&little, bytes.data(), sizeof little);
  return le64toh(little);
}

// The terminating NUL is part of the request's data; in a rename it is also what separates the two
// paths.
std::string PathData(const char* path) { return std::string(path) + '\0'; }

// The NUL-terminated strings of an answer.
std::vector<std::string> StringsOf(std::string_view bytes) {
  std::vector<std::string> strings;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\0');
    // Without a NUL, `end` is `npos` and `substr` takes the rest, so an unterminated last string
    // is kept. "a\0b\0" and "a\0b" both give two strings; a closing NUL adds no empty third one.
    strings.emplace_back(bytes.substr(0, end));
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
  return strings;
}

AfcPairs PairsOf(std::string_view bytes) {
  const std::vector<std::string> strings = StringsOf(bytes);
  AfcPairs pairs;
  // A last key without a value is dropped: of five strings, keys 0 and 2 make pairs, and 4 + 1 < 5
  // fails.
  for (std::size_t key = 0; key + 1 < strings.size(); key += 2)
    pairs.emplace_back(strings[key], strings[key + 1]);
  return pairs;
}

// The status a status answer carries; its bytes are all taken.
std::uint32_t TakeStatus(AfcWire& wire, const AfcWire::Answer& answer) {
  // Too short to hold a status word. Its bytes are still taken, or the next header would be read
  // from the middle of this answer. A failing connection outranks the short answer.
  if (answer.length < 8) {
    const std::uint32_t skipped = wire.Skip(answer.length);
    return skipped != AFC_E_SUCCESS ? skipped : std::uint32_t{AFC_E_NOT_ENOUGH_DATA};
  }
  std::string code(8, '\0');
  if (const std::uint32_t status = wire.Receive(code); status != AFC_E_SUCCESS) return status;
  if (const std::uint32_t status = wire.Skip(answer.length - 8); status != AFC_E_SUCCESS)
    return status;
  const std::uint64_t value = FirstWord(code);
  // Checked before narrowing: 2^32 cut to 32 bits would be 0 and read as success.
  return value > UINT32_MAX ? std::uint32_t{AFC_E_UNKNOWN_ERROR}
                            : static_cast<std::uint32_t>(value);
}

// Drops an answer the request could not have: its bytes go, `status` stays.
std::uint32_t Refuse(AfcWire& wire, const AfcWire::Answer& answer, std::uint32_t status) {
  const std::uint32_t skipped = wire.Skip(answer.length);
  return skipped != AFC_E_SUCCESS ? skipped : status;
}

// An answer of operation `expected` into `body`, or the status it carries.
std::uint32_t TakeAnswer(AfcWire& wire, const AfcWire::Answer& answer, std::uint64_t expected,
                         std::string& body) {
  // Comes first because a request for data is also answered by a status when it fails. A status of
  // success leaves `body` untouched, so a caller that needs a word from it has to check its size.
  if (answer.operation == afc_op::kStatus) return TakeStatus(wire, answer);
  if (answer.operation != expected) return Refuse(wire, answer, AFC_E_UNKNOWN_PACKET_TYPE);
  // Checked before `resize`, so that the length in a header alone cannot make the client allocate
  // more than `kMaxAnswer`.
  if (answer.length > kMaxAnswer) return Refuse(wire, answer, AFC_E_TOO_MUCH_DATA);
  body.resize(answer.length);
  return wire.Receive(body);
}

}  // namespace

std::uint32_t AfcClient::Connect(idevice_t device, lockdownd_service_descriptor_t service,
                                 ChangeCounter& changes, std::unique_ptr<AfcClient>& client) {
  auto connection = ServiceConnection::Connect(device, service);
  if (!connection) return AFC_E_MUX_ERROR;
  // `client` is set only on success; after a failed connection it keeps what it held.
  client = std::make_unique<AfcClient>(std::move(connection), changes);
  return AFC_E_SUCCESS;
}

std::uint32_t AfcClient::Exchange(std::uint64_t operation, std::string_view own,
                                  std::uint64_t expected, std::string& body) {
  // The next header on the connection belongs to the oldest unanswered request, so those answers
  // have to be in before this one can be recognised. Failures found here are stored with their
  // files and not returned by this call.
  ReceiveAll();
  std::string packet(kAfcHeaderSize, '\0');
  packet.append(own);
  // The packet starts with room for the AFC header. The last argument says where the request's own
  // data ends; here that is the whole packet, since there is no payload.
  if (const std::uint32_t status = wire_.Send(operation, packet, packet.size());
      status != AFC_E_SUCCESS)
    return status;
  AfcWire::Answer answer;
  if (const std::uint32_t status = wire_.ReceiveHeader(answer); status != AFC_E_SUCCESS)
    return status;
  return TakeAnswer(wire_, answer, expected, body);
}

// For requests answered by a status alone. `body` stays empty, as any other kind of answer is
// refused.
std::uint32_t AfcClient::Exchange(std::uint64_t operation, std::string_view own) {
  std::string body;
  return Exchange(operation, own, afc_op::kStatus, body);
}

std::uint32_t AfcClient::ReadDirectory(const char* path, std::vector<std::string>& names) {
  const std::lock_guard lock(mutex_);
  std::string body;
  const std::uint32_t status =
      Exchange(afc_op::kReadDirectory, PathData(path), afc_op::kData, body);
  // The caller's list is replaced only on success.
  if (status == AFC_E_SUCCESS) names = StringsOf(body);
  return status;
}

std::uint32_t AfcClient::FileInfo(const char* path, AfcPairs& pairs) {
  const std::lock_guard lock(mutex_);
  std::string body;
  const std::uint32_t status = Exchange(afc_op::kFileInfo, PathData(path), afc_op::kData, body);
  if (status == AFC_E_SUCCESS) pairs = PairsOf(body);
  return status;
}

std::uint32_t AfcClient::DeviceInfo(AfcPairs& pairs) {
  const std::lock_guard lock(mutex_);
  std::string body;
  const std::uint32_t status = Exchange(afc_op::kDeviceInfo, {}, afc_op::kData, body);
  if (status == AFC_E_SUCCESS) pairs = PairsOf(body);
  return status;
}

std::uint32_t AfcClient::MakeDirectory(const char* path) {
  const std::lock_guard lock(mutex_);
  // Counted before the request leaves, and so even if it fails: once the device may have acted, an
  // answer prefetched earlier must already count as old.
  NoteChange();
  return Exchange(afc_op::kMakeDirectory, PathData(path));
}

std::uint32_t AfcClient::RemovePath(const char* path) {
  const std::lock_guard lock(mutex_);
  NoteChange();
  return Exchange(afc_op::kRemovePath, PathData(path));
}

std::uint32_t AfcClient::RenamePath(const char* from, const char* to) {
  const std::lock_guard lock(mutex_);
  NoteChange();
  // Both paths travel in one block, as in "old\0new\0".
  return Exchange(afc_op::kRenamePath, PathData(from) + PathData(to));
}

std::uint32_t AfcClient::OpenFile(const char* path, std::uint32_t mode, std::uint64_t& file) {
  const std::lock_guard lock(mutex_);
  // From "w" on, opening creates or empties the file.
  if (mode >= AFC_FOPEN_WRONLY) NoteChange();
  std::string body;
  // The mode goes ahead of the path as a full 64-bit word.
  const std::uint32_t status =
      Exchange(afc_op::kFileOpen, Words({mode}) + PathData(path), afc_op::kFileOpenResult, body);
  if (status != AFC_E_SUCCESS) return status;
  // Guards `FirstWord`. A status of success in place of the handle also ends here, with an empty
  // body.
  if (body.size() < 8) return AFC_E_NOT_ENOUGH_DATA;
  file = FirstWord(body);
  // Nothing is on its way after an exchange, so no answer counts on what
  // this replaces.
  OpenedFile opened;
  opened.readOnly = mode == AFC_FOPEN_RDONLY;
  files_.insert_or_assign(file, std::move(opened));
  return status;
}

// Needs an entry in `onTheWay_`. Callers check the list itself or a file's counter, which counts
// that file's entries in it. The answer taken may belong to another file than the one the caller
// waits for, so callers loop.
void AfcClient::ReceiveOne() {
  const OnTheWay next = onTheWay_.front();
  onTheWay_.pop_front();
  // Finds the file's entry because `CloseFile` takes in all of its answers before erasing it.
  // References that callers hold to other entries stay valid, as an `unordered_map` does not move
  // its elements.
  OpenedFile& opened = files_[next.file];
  if (next.read) {
    ReceiveRead(opened, next);
    return;
  }
  // Lowered before the answer is read, so that loops waiting for zero also end when the connection
  // fails.
  --opened.writesOnTheWay;
  AfcWire::Answer answer;
  std::uint32_t status = wire_.ReceiveHeader(answer);
  if (status == AFC_E_SUCCESS) {
    std::string none;
    status = TakeAnswer(wire_, answer, afc_op::kStatus, none);
  }
  // The first failure is kept. Nothing clears it while the file is open, so later reads, writes
  // and the close report it too.
  if (opened.writeFailure == AFC_E_SUCCESS) opened.writeFailure = status;
}

void AfcClient::ReceiveAll() {
  while (!onTheWay_.empty()) ReceiveOne();
}

// Turns one read answer into a chunk, an end mark or a failure. Each branch takes the answer's
// bytes off the connection, even when they are of no use, to keep the next header in place.
void AfcClient::ReceiveRead(OpenedFile& opened, const OnTheWay& read) {
  --opened.readsOnTheWay;
  AfcWire::Answer answer;
  std::uint32_t status = wire_.ReceiveHeader(answer);
  if (status == AFC_E_SUCCESS && answer.operation == afc_op::kStatus) {
    status = TakeStatus(wire_, answer);
    // A status of success instead of data counts as the end of the file.
    if (status == AFC_E_SUCCESS) opened.endReached = true;
  } else if (status == AFC_E_SUCCESS && answer.operation != afc_op::kData) {
    status = Refuse(wire_, answer, AFC_E_UNKNOWN_PACKET_TYPE);
  } else if (status == AFC_E_SUCCESS && answer.length > read.length) {
    status = Refuse(wire_, answer, AFC_E_TOO_MUCH_DATA);
  } else if (status == AFC_E_SUCCESS && opened.readFailure != AFC_E_SUCCESS) {
    // Bytes from after a failure may not follow the delivered ones.
    status = wire_.Skip(answer.length);
  } else if (status == AFC_E_SUCCESS) {
    // The array is left uninitialised, since `Receive` fills it.
    Chunk chunk{std::make_unique_for_overwrite<char[]>(answer.length), answer.length, 0};
    status = wire_.Receive(std::span(chunk.bytes.get(), chunk.size));
    // An empty chunk would deliver nothing, yet taking it off the queue would raise `readDepth`.
    if (status == AFC_E_SUCCESS && chunk.size > 0) opened.ahead.push_back(std::move(chunk));
    // Fewer bytes than asked for mark the end: 300000 for a request of 1048576, for example.
    if (answer.length < read.length) opened.endReached = true;
  }
  if (opened.readFailure == AFC_E_SUCCESS) opened.readFailure = status;
}

void AfcClient::ReadAhead(std::uint64_t file, OpenedFile& opened) {
  while (!opened.endReached && opened.readFailure == AFC_E_SUCCESS &&
         opened.readsOnTheWay < opened.readDepth) {
    std::string packet(kAfcHeaderSize, '\0');
    // The request names no offset: the device reads from its own position and moves on. This is
    // why undelivered bytes have to be given back by a seek.
    packet.append(Words({file, kMaxAfcRequest}));
    // A request that failed to leave gets no entry in `onTheWay_`, as no answer will come for it.
    opened.readFailure = wire_.Send(afc_op::kFileRead, packet, packet.size());
    if (opened.readFailure != AFC_E_SUCCESS) return;
    onTheWay_.push_back({file, true, kMaxAfcRequest});
    ++opened.readsOnTheWay;
  }
}

std::uint32_t AfcClient::ReadFile(std::uint64_t file, std::span<char> buffer,
                                  std::uint32_t& delivered) {
  delivered = 0;
  const std::lock_guard lock(mutex_);
  OpenedFile& opened = files_[file];
  // Reads and writes share the device's one position, so pending writes have to land before a read
  // is sent. A failed write is therefore reported here as well.
  if (const std::uint32_t status = SettleWrites(file, opened); status != AFC_E_SUCCESS)
    return status;
  std::size_t done = 0;
  while (done < buffer.size()) {
    if (!opened.ahead.empty()) {
      Chunk& chunk = opened.ahead.front();
      // A chunk rarely ends with the caller's buffer. With 61440-byte reads, a chunk of 1048576
      // serves 17 whole ones (1044480 bytes); the 18th takes the last 4096 bytes and then 57344
      // from the next chunk.
      const std::size_t piece = std::min(chunk.Left(), buffer.size() - done);
      std::memcpy(buffer.data() + done, chunk.bytes.get() + chunk.next, piece);
      chunk.next += piece;
      done += piece;
      if (chunk.Left() == 0) {
        opened.ahead.pop_front();
        // A whole request delivered in order: the file is being read through.
        if (opened.readOnly) opened.readDepth = std::min(opened.readDepth + 1, kReadsAhead);
      }
      continue;
    }
    // Bytes already handed over stay delivered; the failure comes with the
    // next read.
    if (opened.readFailure != AFC_E_SUCCESS) {
      if (done > 0) break;
      return opened.readFailure;
    }
    // The end counts only once no read is outstanding, since answers still on their way may hold
    // bytes. If 100 bytes are left, one read delivers 100, the next delivers 0 without asking, and
    // the one after asks the device again.
    if (opened.endReached && opened.readsOnTheWay == 0) {
      // The next read asks the device again: the file may have grown.
      if (done == 0) opened.endReached = false;
      break;
    }
    ReadAhead(file, opened);
    // The list is empty if sending failed; the loop then comes round to `readFailure`.
    if (!onTheWay_.empty()) ReceiveOne();
  }
  // The device goes on while the caller uses what it got.
  if (done > 0 && done == buffer.size()) ReadAhead(file, opened);
  delivered = static_cast<std::uint32_t>(done);
  return AFC_E_SUCCESS;
}

// Answers on their way are taken in and not abandoned: the device has moved past their bytes, so
// they belong in the count. `readFailure` is left for the caller to judge.
std::uint64_t AfcClient::DropReadAhead(OpenedFile& opened) {
  while (opened.readsOnTheWay > 0) ReceiveOne();
  std::uint64_t undelivered = 0;
  for (const Chunk& chunk : opened.ahead) undelivered += chunk.Left();
  opened.ahead.clear();
  opened.endReached = false;
  opened.readDepth = 1;
  return undelivered;
}

std::uint32_t AfcClient::SettleReads(std::uint64_t file, OpenedFile& opened) {
  const std::uint64_t undelivered = DropReadAhead(opened);
  // After a failed read the device's position is unknown, so a relative seek would start from the
  // wrong place.
  if (opened.readFailure != AFC_E_SUCCESS) return opened.readFailure;
  if (undelivered == 0) return AFC_E_SUCCESS;
  // After 61440 of 1048576 bytes are delivered, this seeks by -987136, sent as a two's complement
  // word.
  return Exchange(
      afc_op::kFileSeek,
      Words({file, SEEK_CUR, static_cast<std::uint64_t>(-static_cast<std::int64_t>(undelivered))}));
}

std::uint32_t AfcClient::SendCollected(std::uint64_t file, OpenedFile& opened) {
  if (opened.collected.size() <= kWriteHeaderSize) return opened.writeFailure;
  // Makes room for one more request, so that at most `kWritesBehind` are unanswered. A failure
  // ends the wait, since nothing more will be sent.
  while (opened.writesOnTheWay >= kWritesBehind && opened.writeFailure == AFC_E_SUCCESS)
    ReceiveOne();
  if (opened.writeFailure == AFC_E_SUCCESS) {
    const std::string handle = Words({file});
    // The handle goes into the 8 bytes kept behind the AFC header, and the payload is already in
    // place after it.
    std::memcpy(opened.collected.data() + kAfcHeaderSize, handle.data(), handle.size());
    NoteChange();
    opened.writeFailure = wire_.Send(afc_op::kFileWrite, opened.collected, kWriteHeaderSize);
    if (opened.writeFailure == AFC_E_SUCCESS) {
      onTheWay_.push_back({file, false, static_cast<std::uint32_t>(opened.collected.size())});
      ++opened.writesOnTheWay;
    }
  }
  // Also drops the bytes after a failure, so nothing is written behind a gap. The vector keeps its
  // capacity for the next request.
  opened.collected.clear();
  return opened.writeFailure;
}

std::uint32_t AfcClient::SettleWrites(std::uint64_t file, OpenedFile& opened) {
  // The result can be ignored because it is stored in `writeFailure`. The wait below is needed
  // even after a failure, to bring the counter to zero.
  SendCollected(file, opened);
  while (opened.writesOnTheWay > 0) ReceiveOne();
  return opened.writeFailure;
}

std::uint32_t AfcClient::WriteFile(std::uint64_t file, std::span<const char> data) {
  const std::lock_guard lock(mutex_);
  OpenedFile& opened = files_[file];
  // Moves the device back to where the caller stopped reading; otherwise the data would land after
  // the bytes read ahead.
  if (const std::uint32_t status = SettleReads(file, opened); status != AFC_E_SUCCESS)
    return status;
  if (opened.writeFailure != AFC_E_SUCCESS) return opened.writeFailure;
  // Counted here and again in `SendCollected`: the bytes may leave much later, and an answer
  // prefetched in between would be old by then.
  NoteChange();
  constexpr std::size_t kFull = kWriteHeaderSize + kMaxAfcRequest;
  while (!data.empty()) {
    if (opened.collected.empty()) {
      opened.collected.reserve(kFull);
      opened.collected.resize(kWriteHeaderSize);
    }
    // Fills up the current request first. Starting empty, a write of 2621440 bytes sends two full
    // requests and leaves 524288 bytes collected.
    const auto piece = data.first(std::min(kFull - opened.collected.size(), data.size()));
    opened.collected.insert(opened.collected.end(), piece.begin(), piece.end());
    data = data.subspan(piece.size());
    if (opened.collected.size() == kFull) {
      if (const std::uint32_t status = SendCollected(file, opened); status != AFC_E_SUCCESS)
        return status;
    }
  }
  // Answers already in are taken now, so that a failure reaches the next call.
  while (!onTheWay_.empty() && wire_.AnswerArrived()) ReceiveOne();
  return opened.writeFailure;
}

std::uint32_t AfcClient::Flush(std::uint64_t file) {
  const std::lock_guard lock(mutex_);
  return SettleWrites(file, files_[file]);
}

std::uint32_t AfcClient::CloseFile(std::uint64_t file) {
  const std::lock_guard lock(mutex_);
  std::uint32_t written = AFC_E_SUCCESS;
  if (const auto found = files_.find(file); found != files_.end()) {
    // The bytes are not given back by a seek, as the position ends with the handle; a failed read
    // does not fail the close.
    DropReadAhead(found->second);
    written = SettleWrites(file, found->second);
    files_.erase(found);
  }
  // Sent even after a failed write, or for a handle without an entry, so that the device can
  // release it. The write's failure is still the one reported.
  const std::uint32_t closed = Exchange(afc_op::kFileClose, Words({file}));
  return written != AFC_E_SUCCESS ? written : closed;
}

std::uint32_t AfcClient::Seek(std::uint64_t file, std::int64_t offset, int whence) {
  const std::lock_guard lock(mutex_);
  OpenedFile& opened = files_[file];
  std::uint32_t status = AFC_E_SUCCESS;
  // A relative seek counts from the caller's position, so the device must be brought back there
  // first.
  if (whence == SEEK_CUR) {
    status = SettleReads(file, opened);
  } else {
    // The position is set anew: what was read ahead, or lost to a failed
    // read, no longer matters.
    DropReadAhead(opened);
    opened.readFailure = AFC_E_SUCCESS;
  }
  // Collected bytes belong at the old position and must be written before it moves.
  if (status == AFC_E_SUCCESS) status = SettleWrites(file, opened);
  if (status != AFC_E_SUCCESS) return status;
  return Exchange(afc_op::kFileSeek, Words({file, static_cast<std::uint64_t>(whence),
                                            static_cast<std::uint64_t>(offset)}));
}

std::uint32_t AfcClient::Tell(std::uint64_t file, std::uint64_t& position) {
  const std::lock_guard lock(mutex_);
  OpenedFile& opened = files_[file];
  // Both sides are settled so that the device's position is the caller's: it leaves out bytes read
  // ahead and includes bytes still collected.
  std::uint32_t status = SettleReads(file, opened);
  if (status == AFC_E_SUCCESS) status = SettleWrites(file, opened);
  if (status != AFC_E_SUCCESS) return status;
  std::string body;
  status = Exchange(afc_op::kFileTell, Words({file}), afc_op::kFileTellResult, body);
  if (status != AFC_E_SUCCESS) return status;
  if (body.size() < 8) return AFC_E_NOT_ENOUGH_DATA;
  position = FirstWord(body);
  return status;
}

std::uint32_t AfcClient::SetFileSize(std::uint64_t file, std::uint64_t size) {
  const std::lock_guard lock(mutex_);
  OpenedFile& opened = files_[file];
  // Bytes read ahead may lie beyond the new size, and collected writes have to reach the file
  // before it is resized, not after.
  std::uint32_t status = SettleReads(file, opened);
  if (status == AFC_E_SUCCESS) status = SettleWrites(file, opened);
  if (status != AFC_E_SUCCESS) return status;
  NoteChange();
  return Exchange(afc_op::kFileSetSize, Words({file, size}));
}

}  // namespace imd
