/*
 * Answers the lockdown calls for one simulated device and keeps the state they depend on. Attach
 * loads identity, flags and fault knobs from a folder; then Connect, a valid pairing and
 * StartSession must come before a service starts, and OpenAfcConnection turns that service into an
 * AFC connection over a folder file system. Methods that answer a call take mutex_ once and work
 * through the helpers ending in Locked, which expect it held. A fault knob is consulted before the
 * state, so its answer wins even on a detached device.
 */
#include "backends/simulator/SimulatedDevice.h"

#include <algorithm>

namespace simulator {

using namespace lockdown_status;

namespace {
constexpr std::string_view kAfcService = "com.apple.afc";
constexpr std::string_view kAfc2Service = "com.apple.afc2";
constexpr std::string_view kModelKey = "ProductType";
}  // namespace

SimulatedDevice::SimulatedDevice(std::uint32_t deviceId, std::string udid, Connections& connections)
    : udid_(std::move(udid)), connections_(connections) {
  record_.device_id = deviceId;
}

std::uint64_t SimulatedDevice::Attach(const std::filesystem::path& folder) {
  // Declared before the lock and so destroyed after it: dropping the collected connections may
  // close files, which is kept outside the mutex.
  std::vector<std::shared_ptr<afc_connection>> ended;
  std::lock_guard lock(mutex_);
  // Attaching again from the same folder rereads nothing and keeps the connections. The numbers
  // run like this: first Attach 1, the same again 1, then Detach and Attach 2.
  if (attached_ && folder == folder_) return generation_;
  // Seen in another folder (a rack made anew): that is a new attachment.
  if (attached_) ended = EndAttachmentLocked();
  const DeviceFlags flags = ReadFlags(folder);
  if (!flags.faultKnobs) {
    faults_.reset();
  } else if (!faults_ || folder != folder_) {
    faults_ = std::make_shared<folderfs::FaultKnobs>(folder / kFaultsFile);
  }
  // Assigned only now, since the tests above compare with the previous folder. Detach leaves it in
  // place, so a device that returns from the same folder with knobs still enabled keeps its
  // FaultKnobs object.
  folder_ = folder;
  identity_ = ReadIdentity(folder);
  // Drops a pairing granted by Pair, which is kept only in flags_; the folder's flags decide
  // again.
  flags_ = flags;
  pairRequests_ = 0;
  // Written only when it changes: callbacks of other subscriptions may be
  // reading the record at this moment.
  if (record_.product_id != flags_.productId) record_.product_id = flags_.productId;
  attached_ = true;
  return ++generation_;
}

void SimulatedDevice::Detach() {
  std::vector<std::shared_ptr<afc_connection>> ended;
  std::lock_guard lock(mutex_);
  ended = EndAttachmentLocked();
}

std::vector<std::shared_ptr<afc_connection>> SimulatedDevice::EndAttachmentLocked() {
  attached_ = false;
  connected_ = false;
  inSession_ = false;
  // The table is shared by all devices, so the match is on this object's address.
  return connections_.RemoveIf(
      [this](const afc_connection& connection) { return &connection.device == this; });
}

std::optional<afc_status> SimulatedDevice::FaultLocked(std::string_view entry) const {
  if (!faults_) return std::nullopt;
  // `settings` stays in a local while `rule` is read, because Find returns a pointer and not a
  // copy.
  const auto settings = faults_->Current();
  const folderfs::FaultRule* rule = settings->Find(entry);
  if (rule == nullptr) return std::nullopt;
  return rule->status;
}

std::optional<afc_status> SimulatedDevice::FaultFor(std::string_view entry) const {
  // For callers that do not hold the lock. A method that already has mutex_ must use FaultLocked,
  // as one thread cannot lock a std::mutex twice.
  std::lock_guard lock(mutex_);
  return FaultLocked(entry);
}

afc_status SimulatedDevice::Connect() {
  std::lock_guard lock(mutex_);
  if (const auto fault = FaultLocked("AMDeviceConnect")) return *fault;
  if (!attached_) return kNotAttached;
  connected_ = true;
  return kSuccess;
}

afc_status SimulatedDevice::Disconnect() {
  std::lock_guard lock(mutex_);
  if (const auto fault = FaultLocked("AMDeviceDisconnect")) return *fault;
  if (!attached_) return kNotAttached;
  connected_ = false;
  // The session ends too, but services and AFC connections already made stay in the table.
  inSession_ = false;
  return kSuccess;
}

std::int32_t SimulatedDevice::IsPaired() {
  std::lock_guard lock(mutex_);
  if (const auto fault = FaultLocked("AMDeviceIsPaired")) return static_cast<std::int32_t>(*fault);
  // Needs only an attachment, not a prior Connect, unlike the calls that test ReadyLocked.
  return attached_ && flags_.paired ? 1 : 0;
}

afc_status SimulatedDevice::ValidatePairing() {
  std::lock_guard lock(mutex_);
  if (const auto fault = FaultLocked("AMDeviceValidatePairing")) return *fault;
  if (!ReadyLocked()) return kNotAttached;
  return PairedLocked() ? kSuccess : kPairingRefused;
}

afc_status SimulatedDevice::Pair() {
  std::lock_guard lock(mutex_);
  if (const auto fault = FaultLocked("AMDevicePair")) return *fault;
  if (!ReadyLocked()) return kNotAttached;
  const std::vector<std::string>& answers = flags_.pairAnswers;
  // Answers are used in order and the last one repeats. With "pending" and "accept", the first
  // call takes index min(0, 1) = 0, the second min(1, 1) = 1 and the third min(2, 1) = 1. The
  // empty case is split off because size() - 1 would wrap around.
  const std::string& answer = answers.empty()
                                  ? std::string("accept")
                                  : answers[std::min(pairRequests_, answers.size() - 1)];
  ++pairRequests_;
  if (answer == "pending") return AMD_STATUS_PAIRING_PENDING;
  if (answer == "deny") return AMD_STATUS_PAIRING_DENIED;
  if (answer == "locked") return AMD_STATUS_PASSCODE_LOCKED;
  // Any answer other than the three above grants the pairing, and both flags are set because
  // PairedLocked wants both.
  flags_.paired = flags_.pairingValid = true;
  return kSuccess;
}

afc_status SimulatedDevice::StartSession() {
  std::lock_guard lock(mutex_);
  if (const auto fault = FaultLocked("AMDeviceStartSession")) return *fault;
  if (!ReadyLocked()) return kNotAttached;
  if (!PairedLocked()) return kPairingRefused;
  inSession_ = true;
  return kSuccess;
}

afc_status SimulatedDevice::StopSession() {
  std::lock_guard lock(mutex_);
  if (const auto fault = FaultLocked("AMDeviceStopSession")) return *fault;
  if (!attached_) return kNotAttached;
  if (!inSession_) return kNoSession;
  inSession_ = false;
  return kSuccess;
}

p_afc_connection SimulatedDevice::AddConnectionLocked(
    afc_connection::Kind kind, std::filesystem::path root,
    std::shared_ptr<folderfs::FolderFileSystem> fileSystem) {
  return connections_.Add<p_afc_connection>(std::make_shared<afc_connection>(
      afc_connection{kind, *this, std::move(root), std::move(fileSystem)}));
}

std::optional<afc_status> SimulatedDevice::ServiceRefusalLocked(std::string_view entry) const {
  if (const auto fault = FaultLocked(entry)) return fault;
  if (!ReadyLocked()) return kNotAttached;
  if (!inSession_) return kNoSession;
  return std::nullopt;
}

afc_status SimulatedDevice::StartService(std::string_view name, p_afc_connection& service) {
  std::lock_guard lock(mutex_);
  if (const auto refusal = ServiceRefusalLocked("AMDeviceStartService")) return *refusal;
  if (name != kAfcService && !(name == kAfc2Service && flags_.offersAfc2)) {
    return kServiceNotOffered;
  }
  service = AddConnectionLocked(afc_connection::Kind::kService);
  return kSuccess;
}

afc_status SimulatedDevice::LookupApplications(std::vector<backends::InstalledApp>& apps) {
  std::lock_guard lock(mutex_);
  if (const auto refusal = ServiceRefusalLocked("AMDeviceLookupApplications")) return *refusal;
  apps = ReadApps(folder_);
  return kSuccess;
}

afc_status SimulatedDevice::StartHouseArrest(std::string_view bundleId, p_afc_connection& service) {
  std::lock_guard lock(mutex_);
  if (const auto refusal = ServiceRefusalLocked("AMDeviceStartHouseArrestService")) return *refusal;
  // Checked before the id is used to look up a container in the device folder.
  if (!IsValidBundleId(bundleId)) return kInvalidArg;
  std::filesystem::path container = AppContainer(folder_, bundleId);
  // A device vends only the documents an app shares, and answers for any
  // other app as for one it doesn't have.
  if (container.empty() || !AppSharesDocuments(folder_, bundleId)) return kAppNotFound;
  service = AddConnectionLocked(afc_connection::Kind::kService, std::move(container));
  return kSuccess;
}

std::optional<std::string> SimulatedDevice::CopyValue(std::string_view key) {
  std::lock_guard lock(mutex_);
  if (FaultLocked("AMDeviceCopyValue") || !ReadyLocked()) return std::nullopt;
  const auto found = identity_.find(key);
  if (found == identity_.end()) return std::nullopt;
  return found->second;
}

afc_status SimulatedDevice::OpenAfcConnection(p_afc_connection serviceHandle,
                                              p_afc_connection& afc) {
  std::lock_guard lock(mutex_);
  if (const auto fault = FaultLocked("AFCConnectionOpen")) return *fault;
  const std::shared_ptr<afc_connection> service = connections_.Find(serviceHandle);
  // Gone meanwhile: opened by another call, or its attachment ended.
  if (!service) return folderfs::afc_status::kServiceNotConnected;
  if (service->kind != afc_connection::Kind::kService) return folderfs::afc_status::kInvalidArg;
  const auto model = identity_.find(kModelKey);
  // A service from StartService has an empty root and gets the device's root folder; a
  // house-arrest one brings its app's container.
  std::shared_ptr<folderfs::FolderFileSystem> fileSystem = folderfs::FolderFileSystem::Open(
      service->root.empty() ? folder_ / kRootFolder : service->root,
      model == identity_.end() ? std::string() : model->second, faults_);
  if (!fileSystem) return folderfs::afc_status::kObjectNotFound;
  // Spent only once the file system is open, so kObjectNotFound leaves the service in place for
  // another try. The mutex, held since Find, keeps two opens from both using it.
  connections_.Remove(serviceHandle);
  afc = AddConnectionLocked(afc_connection::Kind::kAfc, {}, std::move(fileSystem));
  return kSuccess;
}

afc_status SimulatedDevice::CloseAfcConnection(p_afc_connection afc) {
  // Released after the lock: its file system closes the files left open.
  std::shared_ptr<afc_connection> connection;
  std::lock_guard lock(mutex_);
  if (const auto fault = FaultLocked("AFCConnectionClose")) return *fault;
  connection = connections_.Find(afc);
  if (!connection) return folderfs::afc_status::kServiceNotConnected;
  // A service handle is refused here and stays in the table.
  if (connection->kind != afc_connection::Kind::kAfc) return folderfs::afc_status::kInvalidArg;
  connections_.Remove(afc);
  return kSuccess;
}

}  // namespace simulator
