#include "backends/imobiledevice/library/AfcClient.h"

#include <libimobiledevice/afc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace imd {

namespace {

std::uint32_t Status(afc_error_t error) { return static_cast<std::uint32_t>(error); }

struct ListFree {
  void operator()(char** list) const { afc_dictionary_free(list); }
};
using OwnedList = std::unique_ptr<char*[], ListFree>;

std::vector<std::string> NamesOf(char** list) {
  std::vector<std::string> names;
  for (char** item = list; item != nullptr && *item != nullptr; ++item) names.emplace_back(*item);
  return names;
}

AfcPairs PairsOf(char** list) {
  AfcPairs pairs;
  for (char** item = list; item != nullptr && item[0] != nullptr && item[1] != nullptr; item += 2)
    pairs.emplace_back(item[0], item[1]);
  return pairs;
}

}  // namespace

std::uint32_t AfcClient::Connect(idevice_t device, lockdownd_service_descriptor_t service,
                                 ChangeCounter& changes, std::unique_ptr<AfcClient>& client) {
  afc_client_t raw = nullptr;
  const afc_error_t error = afc_client_new(device, service, &raw);
  if (error == AFC_E_SUCCESS) client = std::make_unique<AfcClient>(raw, changes);
  return Status(error);
}

AfcClient::~AfcClient() { afc_client_free(client_); }

std::uint32_t AfcClient::ReadDirectory(const char* path, std::vector<std::string>& names) {
  char** raw = nullptr;
  const afc_error_t error = afc_read_directory(client_, path, &raw);
  const OwnedList list(raw);
  if (error == AFC_E_SUCCESS) names = NamesOf(raw);
  return Status(error);
}

std::uint32_t AfcClient::FileInfo(const char* path, AfcPairs& pairs) {
  char** raw = nullptr;
  const afc_error_t error = afc_get_file_info(client_, path, &raw);
  const OwnedList list(raw);
  if (error == AFC_E_SUCCESS) pairs = PairsOf(raw);
  return Status(error);
}

std::uint32_t AfcClient::DeviceInfo(AfcPairs& pairs) {
  char** raw = nullptr;
  const afc_error_t error = afc_get_device_info(client_, &raw);
  const OwnedList list(raw);
  if (error == AFC_E_SUCCESS) pairs = PairsOf(raw);
  return Status(error);
}

std::uint32_t AfcClient::MakeDirectory(const char* path) {
  NoteChange();
  return Status(afc_make_directory(client_, path));
}

std::uint32_t AfcClient::RemovePath(const char* path) {
  NoteChange();
  return Status(afc_remove_path(client_, path));
}

std::uint32_t AfcClient::RenamePath(const char* from, const char* to) {
  NoteChange();
  return Status(afc_rename_path(client_, from, to));
}

std::uint32_t AfcClient::OpenFile(const char* path, std::uint32_t mode, std::uint64_t& file) {
  // From "w" on, opening creates or empties the file.
  if (mode >= AFC_FOPEN_WRONLY) NoteChange();
  return Status(afc_file_open(client_, path, static_cast<afc_file_mode_t>(mode), &file));
}

std::uint32_t AfcClient::CloseFile(std::uint64_t file) {
  const std::lock_guard lock(mutex_);
  readAhead_.erase(file);
  const std::uint32_t sent = SendCollected(file);
  writeBehind_.erase(file);
  const std::uint32_t closed = Status(afc_file_close(client_, file));
  return sent != Status(AFC_E_SUCCESS) ? sent : closed;
}

std::uint32_t AfcClient::ReadFile(std::uint64_t file, std::span<char> buffer,
                                  std::uint32_t& delivered) {
  delivered = 0;
  const std::lock_guard lock(mutex_);
  if (const std::uint32_t status = SendCollected(file); status != Status(AFC_E_SUCCESS))
    return status;
  ReadAhead& ahead = readAhead_[file];
  if (ahead.Left() == 0 && buffer.size() >= kMaxAfcRequest) {
    readAhead_.erase(file);
    return ReadFromDevice(file, buffer, delivered);
  }
  std::size_t done = 0;
  while (done < buffer.size()) {
    if (ahead.Left() == 0) {
      if (!ahead.bytes) ahead.bytes = std::make_unique_for_overwrite<char[]>(kMaxAfcRequest);
      std::uint32_t got = 0;
      const std::uint32_t status =
          ReadFromDevice(file, std::span(ahead.bytes.get(), kMaxAfcRequest), got);
      ahead.size = got;
      ahead.next = 0;
      if (status != Status(AFC_E_SUCCESS)) {
        // Bytes already handed over stay delivered; the failure comes again
        // with the next read.
        if (done > 0) break;
        readAhead_.erase(file);
        return status;
      }
      if (got == 0) break;  // the end of the file
    }
    const std::size_t piece = std::min(ahead.Left(), buffer.size() - done);
    std::memcpy(buffer.data() + done, ahead.bytes.get() + ahead.next, piece);
    ahead.next += piece;
    done += piece;
  }
  delivered = static_cast<std::uint32_t>(done);
  return Status(AFC_E_SUCCESS);
}

std::uint32_t AfcClient::ReadFromDevice(std::uint64_t file, std::span<char> buffer,
                                        std::uint32_t& delivered) {
  delivered = 0;
  std::uint32_t read = 0;
  while (read < buffer.size()) {
    const auto wanted =
        static_cast<std::uint32_t>(std::min<std::size_t>(buffer.size() - read, kMaxAfcRequest));
    std::uint32_t got = 0;
    const afc_error_t error = afc_file_read(client_, file, buffer.data() + read, wanted, &got);
    if (error != AFC_E_SUCCESS) return Status(error);
    read += std::min(got, wanted);
    if (got < wanted) break;  // the end of the file
  }
  // libimobiledevice takes an answer cut short by a dropped connection for a
  // whole one, its missing bytes undefined. Such a connection answers
  // nothing more, so one more question tells whether the bytes are real.
  std::uint64_t position = 0;
  if (read > 0) {
    if (const afc_error_t error = afc_file_tell(client_, file, &position); error != AFC_E_SUCCESS)
      return Status(error);
  }
  delivered = read;
  return Status(AFC_E_SUCCESS);
}

std::uint32_t AfcClient::Settle(std::uint64_t file) {
  const auto found = readAhead_.find(file);
  if (found == readAhead_.end()) return Status(AFC_E_SUCCESS);
  const auto back = -static_cast<std::int64_t>(found->second.Left());
  readAhead_.erase(found);
  return back == 0 ? Status(AFC_E_SUCCESS) : Status(afc_file_seek(client_, file, back, SEEK_CUR));
}

std::uint32_t AfcClient::SettleBoth(std::uint64_t file) {
  if (const std::uint32_t status = Settle(file); status != Status(AFC_E_SUCCESS)) return status;
  return SendCollected(file);
}

std::uint32_t AfcClient::SendToDevice(std::uint64_t file, std::span<const char> data) {
  NoteChange();
  while (!data.empty()) {
    const auto piece = data.first(std::min<std::size_t>(data.size(), kMaxAfcRequest));
    std::uint32_t written = 0;
    const afc_error_t error = afc_file_write(client_, file, piece.data(),
                                             static_cast<std::uint32_t>(piece.size()), &written);
    if (error != AFC_E_SUCCESS) return Status(error);
    // libimobiledevice reports a request it could not send whole as a
    // success with a short (or wrapped) count.
    if (written != piece.size()) return Status(AFC_E_MUX_ERROR);
    data = data.subspan(piece.size());
  }
  return Status(AFC_E_SUCCESS);
}

std::uint32_t AfcClient::SendCollected(std::uint64_t file) {
  const auto found = writeBehind_.find(file);
  if (found == writeBehind_.end()) return Status(AFC_E_SUCCESS);
  WriteBehind& behind = found->second;
  if (behind.failure == Status(AFC_E_SUCCESS) && !behind.bytes.empty())
    behind.failure = SendToDevice(file, behind.bytes);
  behind.bytes.clear();
  return behind.failure;
}

std::uint32_t AfcClient::WriteFile(std::uint64_t file, std::span<const char> data) {
  const std::lock_guard lock(mutex_);
  if (const std::uint32_t status = Settle(file); status != Status(AFC_E_SUCCESS)) return status;
  WriteBehind& behind = writeBehind_[file];
  if (behind.failure != Status(AFC_E_SUCCESS)) return behind.failure;
  NoteChange();
  if (behind.bytes.empty() && data.size() >= kMaxAfcRequest) {
    behind.failure = SendToDevice(file, data);
    return behind.failure;
  }
  if (behind.bytes.capacity() < kMaxAfcRequest) behind.bytes.reserve(kMaxAfcRequest);
  while (!data.empty()) {
    const std::size_t room = kMaxAfcRequest - behind.bytes.size();
    const auto piece = data.first(std::min(room, data.size()));
    behind.bytes.insert(behind.bytes.end(), piece.begin(), piece.end());
    data = data.subspan(piece.size());
    if (behind.bytes.size() == kMaxAfcRequest) {
      if (const std::uint32_t status = SendCollected(file); status != Status(AFC_E_SUCCESS))
        return status;
    }
  }
  return Status(AFC_E_SUCCESS);
}

std::uint32_t AfcClient::Flush(std::uint64_t file) {
  const std::lock_guard lock(mutex_);
  return SendCollected(file);
}

std::uint32_t AfcClient::Seek(std::uint64_t file, std::int64_t offset, int whence) {
  const std::lock_guard lock(mutex_);
  if (const std::uint32_t status = SettleBoth(file); status != Status(AFC_E_SUCCESS)) return status;
  return Status(afc_file_seek(client_, file, offset, whence));
}

std::uint32_t AfcClient::Tell(std::uint64_t file, std::uint64_t& position) {
  const std::lock_guard lock(mutex_);
  if (const std::uint32_t status = SettleBoth(file); status != Status(AFC_E_SUCCESS)) return status;
  return Status(afc_file_tell(client_, file, &position));
}

std::uint32_t AfcClient::SetFileSize(std::uint64_t file, std::uint64_t size) {
  const std::lock_guard lock(mutex_);
  if (const std::uint32_t status = SettleBoth(file); status != Status(AFC_E_SUCCESS)) return status;
  NoteChange();
  return Status(afc_file_truncate(client_, file, size));
}

}  // namespace imd
