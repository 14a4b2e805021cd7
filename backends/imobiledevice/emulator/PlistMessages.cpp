#include "backends/imobiledevice/emulator/PlistMessages.h"

#include <arpa/inet.h>

#include <array>
#include <cstring>
#include <span>
#include <string>

namespace emu {

namespace {
// Larger requests are none of these services': the connection is dropped instead.
constexpr std::uint32_t kMaxMessage = 1u << 20;
}  // namespace

imd::PlistPtr ReceivePlist(Channel& channel) {
  std::array<std::byte, 4> header{};
  // A client holds a connection for as long as it likes, as with a device.
  if (!channel.AwaitRequest(false) || !channel.Read(header)) return nullptr;
  std::uint32_t length = 0;
  std::memcpy(&length, header.data(), sizeof length);
  length = ntohl(length);
  if (length == 0 || length > kMaxMessage) return nullptr;
  std::string body;
  if (!channel.ReadAppending(body, length)) return nullptr;
  imd::PlistPtr message = imd::FromMemory(body);
  if (!message || plist_get_node_type(message.get()) != PLIST_DICT) return nullptr;
  return message;
}

bool SendPlist(Channel& channel, plist_t message) {
  const std::string body = imd::ToXml(message);
  const std::uint32_t length = htonl(static_cast<std::uint32_t>(body.size()));
  std::string packet(reinterpret_cast<const char*>(&length), sizeof length);
  packet += body;
  return channel.Write(std::as_bytes(std::span(packet)));
}

}  // namespace emu
