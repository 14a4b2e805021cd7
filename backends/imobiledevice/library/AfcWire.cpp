/*
 * Puts AFC requests on a service connection and takes their answers off it, matching the two by
 * number. Send numbers each request, and ReceiveHeader accepts only the answer that is due next.
 * The caller must then take exactly answer.length bytes through Receive or Skip before asking for
 * another header, or leftover data would be read as one. The first failure is kept in broken_,
 * which nothing here clears.
 */
#include "backends/imobiledevice/library/AfcWire.h"

#include <endian.h>
#include <libimobiledevice/afc.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace imd {

namespace {

constexpr std::string_view kMagic = "CFA6LPAA";

void PutWord(std::span<char> header, std::size_t index, std::uint64_t value) {
  const std::uint64_t little = htole64(value);
  std::memcpy(header.data() + index * 8, &little, sizeof little);
}

std::uint64_t WordAt(std::span<const char> header, std::size_t index) {
  std::uint64_t little = 0;
  std::memcpy(&little, header.data() + index * 8, sizeof little);
  return le64toh(little);
}

}  // namespace

std::uint32_t AfcWire::Break(std::uint32_t status) {
  if (broken_ == 0) broken_ = status;
  return broken_;
}

std::uint32_t AfcWire::Send(std::uint64_t operation, std::span<char> packet, std::size_t own) {
  if (broken_ != 0) return broken_;
  std::memcpy(packet.data(), kMagic.data(), kMagic.size());
  // 16 bytes of own data and a 100-byte payload make this word 156 and the next one 56.
  PutWord(packet, 1, packet.size());
  PutWord(packet, 2, own);
  PutWord(packet, 3, nextNumber_++);
  PutWord(packet, 4, operation);
  return connection_->Send(packet) ? std::uint32_t{AFC_E_SUCCESS} : Break(AFC_E_MUX_ERROR);
}

std::uint32_t AfcWire::ReceiveHeader(Answer& answer) {
  if (broken_ != 0) return broken_;
  if (answeredNumber_ == nextNumber_) return Break(AFC_E_INVALID_ARG);  // nothing was asked
  std::array<char, kAfcHeaderSize> header{};
  if (!connection_->Receive(header)) return Break(AFC_E_MUX_ERROR);
  if (std::string_view(header.data(), kMagic.size()) != kMagic) return Break(AFC_E_MUX_ERROR);
  const std::uint64_t entire = WordAt(header, 1);
  const std::uint64_t own = WordAt(header, 2);
  // The two length checks together put `entire` at 40 or more, so the subtraction below cannot
  // wrap: 56 leaves 16 bytes to receive, 40 leaves none.
  if (WordAt(header, 3) != answeredNumber_ || own < kAfcHeaderSize || entire < own)
    return Break(AFC_E_OP_HEADER_INVALID);
  ++answeredNumber_;
  answer.operation = WordAt(header, 4);
  answer.length = entire - kAfcHeaderSize;
  return AFC_E_SUCCESS;
}

std::uint32_t AfcWire::Receive(std::span<char> bytes) {
  if (broken_ != 0) return broken_;
  return connection_->Receive(bytes) ? std::uint32_t{AFC_E_SUCCESS} : Break(AFC_E_MUX_ERROR);
}

std::uint32_t AfcWire::Skip(std::uint64_t length) {
  std::array<char, 4096> sink{};
  while (length > 0) {
    // The last piece is cut to what remains, so no byte of the next answer is taken: 5000 goes as
    // 4096, then 904.
    const auto piece = std::span(sink).first(std::min<std::uint64_t>(length, sink.size()));
    if (const std::uint32_t status = Receive(piece); status != AFC_E_SUCCESS) return status;
    length -= piece.size();
  }
  return AFC_E_SUCCESS;
}

}  // namespace imd
