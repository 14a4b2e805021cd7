// The window's texts: those its users know from the first release, byte for
// byte, and the lines that say why something failed and what to do.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TAMoblieDevice;
struct TLoadProblem;

namespace texts {

inline constexpr std::u16string_view Caption = u"IOS设备连接文件管理";
inline constexpr std::u16string_view InitialModule = u"InitialModule...";
inline constexpr std::u16string_view InitialModuleOk = u"InitialModule...ok";
inline constexpr std::u16string_view NotificationSubscribe = u"NotificationSubscribe...";
inline constexpr std::u16string_view NotificationSubscribeOk = u"NotificationSubscribe...ok";
inline constexpr std::u16string_view DeviceConnected = u" 已经连接!";
inline constexpr std::u16string_view DeviceDisconnected = u" 已经断开连接!";
inline constexpr std::u16string_view Jailbroken = u"越狱状态：已越狱";
inline constexpr std::u16string_view NotJailbroken = u"越狱状态：未越狱";
inline constexpr std::u16string_view DeviceSize = u"设备大小：";
inline constexpr std::u16string_view Hint = u"提示";
inline constexpr std::u16string_view OverwriteQuestion = u"文件已存在，是否要覆盖该文件？";
inline constexpr std::u16string_view DeleteFailed = u"文件删除失败!";
inline constexpr std::u16string_view ExportFolderTitle = u"请选择文件导出目录";

inline constexpr std::u16string_view NoConnectedDevice = u"没有已连接的设备";
inline constexpr std::u16string_view CommandRunning = u"文件操作进行中，请稍后再试";
inline constexpr std::u16string_view NothingSelected = u"请先在文件列表中选择要下载的文件";
inline constexpr std::u16string_view ListingRunning = u"正在读取文件夹，请稍后再试";
inline constexpr std::u16string_view NotAPlainFileName = u"这个名称不能用作本地文件名";
inline constexpr std::u16string_view ChooseAFolder = u"请先在目录树中选择一个文件夹";

inline constexpr std::u16string_view NewFolderTitle = u"新建文件夹";
inline constexpr std::u16string_view NewFolderLabel = u"文件夹名称：";
inline constexpr std::u16string_view UploadFolderTitle = u"请选择要上传的文件夹";

std::u16string BadName(std::u16string_view name);
std::u16string StoppedByDeparture(std::u16string_view device);
std::u16string NameTaken(std::u16string_view path);
std::u16string CreateFolderFailed(std::u16string_view path, std::uint32_t status);
std::u16string RenameFailed(std::u16string_view path, std::uint32_t status);
std::u16string DeleteFilesQuestion(const std::vector<std::u16string>& names);
std::u16string DeleteFolderQuestion(std::u16string_view name);
std::u16string DeleteFolderFailed(std::u16string_view path);
std::u16string DeleteSummary(std::size_t deleted, std::size_t failed);
// Folder work that succeeded: the lines every other command ends with too.
[[nodiscard]] std::u16string FolderCreated(std::u16string_view path);
[[nodiscard]] std::u16string Renamed(std::u16string_view path, std::u16string_view newPath);
[[nodiscard]] std::u16string FolderDeleted(std::u16string_view path);

// "0x0000000A": a library status as the log shows it.
std::u16string Status(std::uint32_t status);

// Why the last Connect of `device` failed, naming the device and the next step.
std::u16string ConnectFailed(const TAMoblieDevice& device);
// While a device is asked to trust this computer: what it answered, what to do.
inline constexpr std::u16string_view UnlockAndTrust = u"请解锁设备，并在设备上点击\"信任\"";
std::u16string TrustPending(const TAMoblieDevice& device);
std::u16string PasscodeLocked(const TAMoblieDevice& device);
std::u16string TrustDenied(const TAMoblieDevice& device);
std::u16string TrustTimedOut(const TAMoblieDevice& device);
std::u16string TrustGiven(const TAMoblieDevice& device);
std::u16string TrustWaitStopped(const TAMoblieDevice& device);
// Why loading the device library failed: the file, its folder, the cause and
// what to do on this system.
std::u16string LoadFailed(const TLoadProblem& problem);
// Which device library is in use, by its full path.
std::u16string LibraryLoaded(std::u16string_view path);
std::u16string SubscribeFailed(std::uint32_t status);
// An identity value of `device` that the library gave as no text, left out.
std::u16string ValueNotText(std::u16string_view device, std::string_view key);
// A click on a folder of a device that is away.
std::u16string DeviceAway(std::u16string_view device);

std::u16string ListingProgress(std::u16string_view path, std::size_t entries);
std::u16string ListingStopped(std::u16string_view path);
std::u16string ListingCutByDeparture(std::u16string_view path, std::u16string_view device);
std::u16string ListingFailed(std::u16string_view path, std::uint32_t status);

// The apps that share their documents: none, the list refused, an app's documents refused.
std::u16string NoSharedApps(std::u16string_view device);
std::u16string AppsRefused(std::u16string_view device, std::uint32_t status);
std::u16string AppDocumentsRefused(std::u16string_view app, std::uint32_t status);

// The command line's own lines: usage, the choice of a device, files it
// finds missing or in the way, and the overwrite question's answers.
inline constexpr std::u16string_view TryHelp = u"用 afcdesk-cli --help 查看用法";
inline constexpr std::u16string_view MissingCommand = u"缺少命令";
inline constexpr std::u16string_view MissingOperand = u"缺少参数";
std::u16string UnknownCommand(std::u16string_view command);
std::u16string UnknownOption(std::u16string_view option);
std::u16string OptionNotForCommand(std::u16string_view option);
std::u16string OptionNeedsValue(std::u16string_view option);
std::u16string ExtraOperand(std::u16string_view operand);
std::u16string NotADevicePath(std::u16string_view operand);
inline constexpr std::u16string_view OneDeviceAtATime = u"一条命令只能操作一台设备";
inline constexpr std::u16string_view AllNamesNoDevice = u"--all 用于每台设备：路径前不要写设备";
inline constexpr std::u16string_view NotConnected = u"未连接";
std::u16string NoSuchDevice(std::u16string_view wanted);
// `wanted` empty: no device was named and several are attached.
std::u16string SeveralDevices(std::u16string_view wanted,
                              const std::vector<std::u16string>& devices);
inline constexpr std::u16string_view NoSuchEntryReason = u"没有这个文件或文件夹";
std::u16string NoSuchEntry(std::u16string_view path);
std::u16string IsAFolder(std::u16string_view path);
std::u16string NotAFolder(std::u16string_view path);
std::u16string LocalFolderMissing(std::u16string_view path);
std::u16string SkippedExisting(std::u16string_view name);
inline constexpr std::u16string_view OverwriteChoices = u"覆盖吗？[y 是 / n 否] ";
inline constexpr std::u16string_view OverwriteChoicesSeveral =
    u"覆盖吗？[y 是 / n 否 / a 全部是 / s 全部否] ";

}  // namespace texts
