/*
 * Plays the device's side of a lockdown connection. ServeLockdown runs one session on its own
 * stack: Run reads a request, Answer picks a handler by the request's name, and the handler's bool
 * says whether the connection goes on. Pairings, values and services live in the EmulatedDevice.
 * The session itself keeps just sessionId_, which is empty outside a session and so decides the
 * idle limit, whether a session may start or stop, and whether services may be started.
 */
#include "backends/imobiledevice/emulator/Lockdownd.h"

#include <arpa/inet.h>

#include <array>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "backends/imobiledevice/emulator/PlistMessages.h"
#include "backends/imobiledevice/plist/Plist.h"

namespace emu {

namespace {

class LockdownSession {
 public:
  LockdownSession(Channel& channel, EmulatedDevice& device) : channel_(channel), device_(device) {}

  // Ends when Receive yields null, when a request has no Request name, or when a handler returns
  // false. A refused request does not end it, since Fail returns whether its answer was sent.
  void Run() {
    while (const imd::PlistPtr request = Receive()) {
      const auto name = imd::StringAt(request.get(), "Request");
      if (!name) return;
      device_.DelayRequest();
      if (!Answer(*name, request.get())) return;
    }
  }

 private:
  using Handler = bool (LockdownSession::*)(const std::string& name, plist_t request);

  bool Answer(const std::string& name, plist_t request) {
    // Built once and shared by all sessions, which works because it holds member pointers and
    // views of literals, nothing of a single session. A new handler needs the Handler signature
    // and an entry here.
    static const std::unordered_map<std::string_view, Handler> handlers = {
        {"QueryType", &LockdownSession::QueryType},
        {"GetValue", &LockdownSession::GetValue},
        {"Pair", &LockdownSession::Pair},
        {"ValidatePair", &LockdownSession::ValidatePair},
        {"Unpair", &LockdownSession::Unpair},
        {"StartSession", &LockdownSession::StartSession},
        {"StopSession", &LockdownSession::StopSession},
        {"StartService", &LockdownSession::StartService},
        {"Goodbye", &LockdownSession::Goodbye},
    };
    const auto handler = handlers.find(name);
    if (handler == handlers.end()) return Fail(name, "InvalidRequest");
    return (this->*handler->second)(name, request);
  }

  // A host in a session proved its pairing: like a mounted phone's AFC
  // connection, it may sit unused as long as it likes. Anyone else is
  // dropped after the idle time-out.
  imd::PlistPtr Receive() { return ReceivePlist(channel_, sessionId_.empty()); }

  bool Send(plist_t message) { return SendPlist(channel_, message); }

  // The common start of an answer: it echoes the request's name, and the handlers add their own
  // fields to it.
  static imd::PlistPtr Reply(const std::string& name) {
    imd::PlistPtr reply = imd::NewDict();
    imd::SetString(reply.get(), "Request", name);
    return reply;
  }

  bool Fail(const std::string& name, std::string_view error) {
    const imd::PlistPtr reply = Reply(name);
    imd::SetString(reply.get(), "Error", error);
    return Send(reply.get());
  }

  bool QueryType(const std::string& name, plist_t) {
    const imd::PlistPtr reply = Reply(name);
    imd::SetString(reply.get(), "Type", "com.apple.mobile.lockdown");
    return Send(reply.get());
  }

  // A missing Key or Domain is treated as an empty one. With Domain "com.apple.disk_usage" the key
  // goes to DiskUsage, with no Domain to Value, and with another domain the answer is
  // MissingValue.
  bool GetValue(const std::string& name, plist_t request) {
    const std::string key = imd::StringAt(request, "Key").value_or("");
    const std::string domain = imd::StringAt(request, "Domain").value_or("");
    // The identity lives in no domain; of the others only the disk usage is played.
    imd::PlistPtr value = domain.empty()                     ? device_.Value(key)
                          : domain == "com.apple.disk_usage" ? device_.DiskUsage(key)
                                                             : nullptr;
    if (!value) return Fail(name, "MissingValue");
    const imd::PlistPtr reply = Reply(name);
    if (!key.empty()) imd::SetString(reply.get(), "Key", key);
    // The dictionary takes ownership of the node, so it must be released here or it would be freed
    // twice.
    plist_dict_set_item(reply.get(), "Value", value.release());
    return Send(reply.get());
  }

  bool Pair(const std::string& name, plist_t request) {
    // The knobs are read afresh for each request, so a host may repeat Pair on the same connection
    // until one changes. Their order counts: with both passcodeLocked and trustPending set, the
    // host hears PasswordProtected.
    if (device_.Knobs().passcodeLocked.load()) return Fail(name, "PasswordProtected");
    if (device_.Knobs().trustPending.load()) return Fail(name, "PairingDialogResponsePending");
    if (device_.Knobs().refusePairing.load()) return Fail(name, "UserDeniedPairing");
    // The record still belongs to the request and must not be freed here.
    const plist_t record = plist_dict_get_item(request, "PairRecord");
    const auto hostId = record ? imd::StringAt(record, "HostID") : std::nullopt;
    const auto root = record ? imd::DataAt(record, "RootCertificate") : std::nullopt;
    const auto deviceCertificate = record ? imd::DataAt(record, "DeviceCertificate") : std::nullopt;
    // Everything is checked before Trust is called, so an incomplete or unreadable record leaves
    // the device's pairings as they were.
    if (!hostId || !root || !deviceCertificate || !CertificateFromPem(*root) ||
        !CertificateFromPem(*deviceCertificate))
      return Fail(name, "InvalidPairRecord");
    device_.Trust(*hostId, *root, *deviceCertificate);
    const imd::PlistPtr reply = Reply(name);
    imd::SetData(reply.get(), "EscrowBag", RandomBytes(32));
    return Send(reply.get());
  }

  bool ValidatePair(const std::string& name, plist_t request) {
    if (!device_.IsTrusted(HostIdOf(request))) return Fail(name, "InvalidHostID");
    return Send(Reply(name).get());
  }

  bool Unpair(const std::string& name, plist_t request) {
    // Nothing is reported back from Forget, so a host the device did not know gets the same answer
    // as one it did.
    device_.Forget(HostIdOf(request));
    return Send(Reply(name).get());
  }

  bool StartSession(const std::string& name, plist_t request) {
    if (!sessionId_.empty()) return Fail(name, "SessionActive");
    const std::string hostId = imd::StringAt(request, "HostID").value_or("");
    CertificatePtr expectedClient;
    // This call also fills expectedClient, the certificate the handshake below is compared with.
    const TlsContextPtr context = device_.SessionContext(hostId, expectedClient);
    if (!context) return Fail(name, "InvalidHostID");
    // Set before the handshake and not cleared if that fails: returning false ends Run, and the
    // session object goes with it.
    sessionId_ = NewUuid();
    const imd::PlistPtr reply = Reply(name);
    imd::SetString(reply.get(), "SessionID", sessionId_);
    plist_dict_set_item(reply.get(), "EnableSessionSSL", plist_new_bool(1));
    // The answer must leave before TLS starts, because the client begins its handshake only after
    // reading EnableSessionSSL.
    if (!Send(reply.get())) return false;
    // Only the host holding the root key it paired with gets through.
    CertificatePtr presented;
    // The order matters: StartTls fills `presented`, and the null check guards the dereference
    // after it.
    return channel_.StartTls(*context, presented) && presented &&
           SameCertificate(*presented, *expectedClient);
  }

  bool StopSession(const std::string& name, plist_t) {
    if (sessionId_.empty()) return Fail(name, "SessionInactive");
    sessionId_.clear();
    // The answer still travels inside TLS, and only then is TLS ended; the other way round, the
    // client would get plain bytes where it expects a TLS record. The connection then goes on in
    // plain, under the idle limit again, and may start another session.
    if (!Send(Reply(name).get())) return false;
    channel_.EndTls();
    return true;
  }

  bool StartService(const std::string& name, plist_t request) {
    if (sessionId_.empty()) return Fail(name, "SessionInactive");
    const std::string service = imd::StringAt(request, "Service").value_or("");
    const std::uint16_t port = device_.StartService(service);
    // Port 0 stands for a service the device does not start.
    if (port == 0) return Fail(name, "InvalidService");
    const imd::PlistPtr reply = Reply(name);
    imd::SetString(reply.get(), "Service", service);
    plist_dict_set_item(reply.get(), "Port", plist_new_uint(port));
    plist_dict_set_item(reply.get(), "EnableServiceSSL", plist_new_bool(0));
    return Send(reply.get());
  }

  bool Goodbye(const std::string& name, plist_t) {
    // The result does not matter here, as the connection ends either way.
    Send(Reply(name).get());
    return false;
  }

  // Pair requests carry the HostID inside PairRecord, whereas StartSession reads it from the top
  // level of its request. A missing record or HostID gives an empty string.
  static std::string HostIdOf(plist_t request) {
    const plist_t record = plist_dict_get_item(request, "PairRecord");
    return record ? imd::StringAt(record, "HostID").value_or("") : "";
  }

  // Both are borrowed and must outlive the session.
  Channel& channel_;
  EmulatedDevice& device_;
  std::string sessionId_;
};

}  // namespace

void ServeLockdown(Channel& channel, EmulatedDevice& device) {
  LockdownSession(channel, device).Run();
}

}  // namespace emu
