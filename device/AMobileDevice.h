// One attached iOS device: its lockdown session and AFC connection, its
// identity values, its AFC information lists and its file system.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/AMoblieDeviceModuleDef.h"
#include "platform/StringList.h"

// File-type names the device reports under "st_ifmt", in this order.
enum TValueEnum : std::uint8_t {
  S_IFDIR_,
  S_IFREG_,
  S_IFBLK_,
  S_IFCHR_,
  S_IFIFO_,
  S_IFLNK_,
  S_IFMT_,
  S_IFSOCK_
};

// Result of GetFileType.
enum TDeviceFileType : std::uint8_t {
  dftUnknown = 0,  // no type name at all: the entry is missing or unreadable
  dftRegular = 1,
  dftDirectory = 2,
  dftBlockDevice = 3,
  dftCharDevice = 4,
  dftFifo = 5,
  dftLink = 6,
  dftTypeMask = 7,
  dftSocket = 8,
  dftOther = 9
};

// The step at which the last Connect gave up; None once it connected.
enum class TConnectFailure : std::uint8_t {
  None,
  DeviceConnect,   // AMDeviceConnect: the device can't be reached
  NotPaired,       // AMDeviceIsPaired: never paired with this computer
  PairingInvalid,  // AMDeviceValidatePairing: the pairing record was refused
  Session,         // AMDeviceStartSession
  Service,         // AMDeviceStartService: neither AFC service started
  AfcConnection    // AFCConnectionOpen
};

// One entry of a device folder, as a listing delivers it.
struct TDeviceEntry {
  std::string Name;          // the device's bytes, UTF-8 as a rule
  bool IsDirectory = false;  // a folder, or a link that opens as one
  TDeviceFileType Type = dftUnknown;
  std::int64_t Size = 0;
  std::int64_t ModifiedNs = 0;  // nanoseconds since 1970; 0 when the device didn't tell
  std::string LinkTarget;       // a link's target as the device gave it
};

// Called for each entry of a listing; false ends the listing there.
using TEntryVisitor = std::function<bool(const TDeviceEntry& Entry)>;

// An app that shares its documents with the computer (iTunes File Sharing).
struct TSharedApp {
  std::string BundleId;     // "com.example.notes"
  std::string DisplayName;  // as the device gives it; the bundle id when it has none
};

// Threads and lifetimes: made and owned by the manager, used on the manager's
// thread only, and gone with the manager: never keep one past it. A device
// that left stays in the manager's list; its calls then fail with a status.
// Streams and references opened on it must be closed before it disconnects.
class TAMoblieDevice {
 public:
  explicit TAMoblieDevice(p_am_device device);
  virtual ~TAMoblieDevice();
  TAMoblieDevice(const TAMoblieDevice&) = delete;
  TAMoblieDevice& operator=(const TAMoblieDevice&) = delete;

  // --- session and identity ---
  // A device not paired with this computer, or whose pairing it refuses, is
  // asked to pair when the library can (CanPair): Connect then fails with
  // AMDevicePair's status while the user hasn't said yes.
  bool Connect();
  static bool CanPair();
  bool DisConnect();
  std::string GetAMDeviceCopyValue(p_am_device device, const std::string& Value);

  p_am_device Device() const { return FDevice; }
  void SetDevice(p_am_device value) { FDevice = value; }
  const TDeviceDetailInfo& DeviceDetailInfo() const { return FDeviceDetailInfo; }
  // The identity keys whose values the last Connect refused as no text (a
  // number, a flag, control characters or a NUL inside); their fields are empty.
  const std::vector<std::string>& RefusedValues() const { return FRefusedValues; }
  bool Connected() const { return FIsConnect; }
  bool ReConnect() const { return FReConnect; }
  void SetReConnect(bool value) { FReConnect = value; }
  const std::string& CurrentDirectory() const { return FCurrentDirectory; }
  void SetCurrentDirectory(std::string value) { FCurrentDirectory = std::move(value); }
  TJailBreakedStatus JailBreakedStatus() const { return FJailBreakedStatus; }
  p_afc_connection AFCHandle() const { return FAFCHandle; }
  p_afc_connection AFConnection() const { return FAFConnection; }
  // Status of the last library call an operation recorded.
  std::uint32_t LastErrCode() const { return FLastErrCode; }
  TConnectFailure ConnectFailure() const { return FConnectFailure; }

  // --- apps' documents ---
  // True when the loaded library offers the optional entries apps' documents need.
  [[nodiscard]] static bool CanBrowseApps();
  // The apps that share documents, in the device's order. False when the library can't or the
  // device refused (LastErrCode holds the status).
  [[nodiscard]] bool GetSharedApps(std::vector<TSharedApp>& Apps);
  // Opens one app's container through house arrest: a device object of its own (same device, same
  // identity, Connected()) whose file API works on the app's container; "/Documents" is the folder
  // users manage. Null when refused (LastErrCode of this object holds the status). It belongs to
  // the caller, is used on the manager's thread only and must be destroyed before this device
  // disconnects or the manager goes; its destruction closes only its own AFC connection.
  [[nodiscard]] std::unique_ptr<TAMoblieDevice> OpenAppDocuments(const std::string& BundleId);

  // --- information lists ---
  std::string GetDeviceInfo();
  // Merges every pair of `dict` into `Dest` and closes `dict` (taken over).
  void GetKeyValueMap(void* dict, platform::TStringList& Dest);

  // --- file system; paths are UTF-8 device paths ---
  static std::string FillPath(const std::string& Path1, const std::string& Path2);
  void GetDirectories(const std::string& Path, platform::TStringList& Dest);
  void GetFiles(const std::string& Path, platform::TStringList& Dest);
  // One read of a folder: each entry, folder or not, with one information
  // query each. True when the folder was read to its end; false when it
  // couldn't be, or `Visit` ended it, or the device left on the way.
  [[nodiscard]] bool ForEachEntry(const std::string& Path, const TEntryVisitor& Visit);
  void GetFileInfo(const std::string& Path, platform::TStringList& Dest);
  void GetFileInfo(const std::string& Path, std::int32_t& Size, bool& IsDirectory);
  bool IsDirectory(const std::string& Path);
  std::int32_t GetFileSize(const std::string& Path);
  // The size as a 64-bit value: what transfers use, so that files of 2 GiB
  // and more are copied whole. -1 when the entry can't be read.
  [[nodiscard]] std::int64_t GetFileSize64(const std::string& Path);
  std::string Get_st_ifmt(const std::string& Path);
  TDeviceFileType GetFileType(const std::string& Path);
  bool Exists(const std::string& Path);
  bool DeleteFile(const std::string& Path);
  bool CreateDirectory(const std::string& Path);
  bool Rename(const std::string& SourceName, const std::string& DestName);
  bool DeleteDirectory(const std::string& Path);
  bool DeleteDirectory(const std::string& Path, bool Recursive);
  std::string GetDirectoryRoot(const std::string& Path) const;

 private:
  void GetDeviceDetailInfo();
  // The text of `value`; nothing when it is no text. Null reads as empty.
  [[nodiscard]] static std::optional<std::string> CFStringToString(CFStringRef value);
  [[nodiscard]] static std::optional<std::string> StringThroughAccessors(CFStringRef value);
  [[nodiscard]] std::optional<std::string> CopyText(p_am_device device, const std::string& Key);
  [[nodiscard]] bool AskToPair();
  // Starts a session for `call` (a library call answering a status) and ends
  // it after; FLastErrCode holds the first failure's status.
  template <typename Call>
  [[nodiscard]] bool InSession(Call call);
  [[nodiscard]] static std::string StringValue(const void* dictionary, const char* key);
  [[nodiscard]] static bool BooleanValue(const void* dictionary, const char* key);
  [[nodiscard]] static bool IsDictionary(const void* object);
  [[nodiscard]] bool StartAfcService(std::string_view serviceName);
  bool ExitDisconnecting(TConnectFailure failure);
  void ListEntries(const std::string& Path, platform::TStringList& Dest, bool wantDirectories);
  void DeleteDirectoryTree(const std::string& Path);
  // What one information query tells of the entry at `Path`.
  void DescribeEntry(const std::string& Path, TDeviceEntry& Entry);
  [[nodiscard]] bool IsDirectoryByInfo(const std::string& Path, const platform::TStringList& Info);
  [[nodiscard]] static TDeviceFileType FileTypeByInfo(const platform::TStringList& Info);

  bool FReConnect = false;
  p_am_device FDevice = nullptr;
  TDeviceDetailInfo FDeviceDetailInfo;
  std::vector<std::string> FRefusedValues;
  std::uint32_t FLastErrCode = 0;
  TJailBreakedStatus FJailBreakedStatus = jbsUnknown;
  TConnectFailure FConnectFailure = TConnectFailure::None;
  bool FIsConnect = false;
  std::string FCurrentDirectory;
  std::string FActivationState;
  p_afc_connection FAFCHandle = nullptr;
  p_afc_connection FAFConnection = nullptr;
  // An app's documents (OpenAppDocuments): the AFC connection is this
  // object's own, closed by DisConnect and the destructor.
  bool FOwnsAfcConnection = false;
};
