#include "backends/imobiledevice/emulator/PlistMessages.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string>

namespace emu {

namespace {
// Larger requests are none of these services': the connection is dropped instead.
constexpr std::uint32_t kMaxMessage = 64u << 10;
// The most tags a request may have: each element, which costs the parser a
// node of some hundred bytes, has at least one. A pairing request, the
// largest, has about fifty.
constexpr std::ptrdiff_t kMaxTags = 512;
}  // namespace

imd::PlistPtr ParseRequest(std::string_view body) {
  // Every tag begins with '<': counting them bounds the nodes.
  if (body.empty() || std::ranges::count(body, '<') > kMaxTags) return nullptr;
  plist_t node = nullptr;
  plist_from_xml(body.data(), static_cast<std::uint32_t>(body.size()), &node);
  imd::PlistPtr message(node);
  if (!message || plist_get_node_type(message.get()) != PLIST_DICT) return nullptr;
  return message;
}

imd::PlistPtr ReceivePlist(Channel& channel, bool idleLimited) {
  std::array<std::byte, 4> header{};
  if (!channel.AwaitRequest(idleLimited) || !channel.Read(header)) return nullptr;
  std::uint32_t length = 0;
  std::memcpy(&length, header.data(), sizeof length);
  length = ntohl(length);
  if (length == 0 || length > kMaxMessage) return nullptr;
  std::string body;
  if (!channel.ReadAppending(body, length)) return nullptr;
  return ParseRequest(body);
}

bool SendPlist(Channel& channel, plist_t message) {
  const std::string body = imd::ToXml(message);
  const std::uint32_t length = htonl(static_cast<std::uint32_t>(body.size()));
  std::string packet(reinterpret_cast<const char*>(&length), sizeof length);
  packet += body;
  return channel.Write(std::as_bytes(std::span(packet)));
}

}  // namespace emu
