/*
 * Words the messages that the program shows: connection and trust, library loading, file
 * operations, folder listings and command line errors. Each function builds one text from its
 * arguments, mostly through Concat, and returns it without displaying it. Device status codes pass
 * through Status, so they look alike everywhere. Callers choose the function that fits the
 * outcome; a few functions choose between wordings themselves, by failure kind, status or count.
 */
#include "engine/texts/Messages.h"

#include <cstdio>

#include "device/AMobileDevice.h"
#include "device/AMoblieDeviceModule.h"
#include "engine/devices/DeviceNames.h"
#include "platform/TextCodec.h"

namespace texts {

namespace {

// The parts are views, so the temporaries that callers pass, such as the result of Status, need to
// live only until the call's full expression ends. The returned string owns its text.
std::u16string Concat(std::initializer_list<std::u16string_view> parts) {
  std::u16string text;
  for (const std::u16string_view part : parts) text += part;
  return text;
}

// The folder part of a library path, and its file name.
std::pair<std::u16string_view, std::u16string_view> SplitPath(std::u16string_view path) {
  // Accepts both separators and keeps the last one with the folder: "/opt/lib/a.so" gives
  // "/opt/lib/" and "a.so". A bare name has an empty folder. Both parts point into `path`, which
  // must outlive them.
  const std::size_t slash = path.find_last_of(u"/\\");
  if (slash == std::u16string_view::npos) return {std::u16string_view(), path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

}  // namespace

std::u16string Status(std::uint32_t status) {
  // Room for "0x", eight digits and the closing NUL. The padding gives each code the same width: 5
  // reads 0x00000005.
  char digits[11];
  std::snprintf(digits, sizeof digits, "0x%08X", static_cast<unsigned>(status));
  return platform::Utf8ToUtf16(digits);
}

// The wording follows the step that failed, because the remedy differs: replug, unlock, or trust
// this computer. For NotPaired the error number is left out, since the text already states the
// cause.
std::u16string ConnectFailed(const TAMoblieDevice& device) {
  const std::u16string who = DeviceLabel(device);
  const std::u16string status = u"（错误 " + Status(device.LastErrCode()) + u"）";
  switch (device.ConnectFailure()) {
    case TConnectFailure::DeviceConnect:
      return Concat({u"无法连接设备 ", who, status, u"：请重新插上设备"});
    case TConnectFailure::NotPaired:
      return Concat(
          {u"设备 ", who, u" 尚未与这台电脑配对：请解锁设备，在设备上点“信任”，然后重新插上设备"});
    case TConnectFailure::PairingInvalid:
      return Concat({u"设备 ", who, u" 的配对已失效", status,
                     u"：请解锁设备，在设备上点“信任”，然后重新插上设备"});
    case TConnectFailure::Session:
      return Concat({u"设备 ", who, u" 拒绝了会话", status, u"：请解锁设备，然后重新插上设备"});
    case TConnectFailure::Service:
      return Concat({u"设备 ", who, u" 拒绝了文件服务", status, u"：请解锁设备，然后重新插上设备"});
    case TConnectFailure::AfcConnection:
      return Concat({u"设备 ", who, u" 的文件连接打不开", status, u"：请重新插上设备"});
    // None, or a value without a case of its own, gets the general sentence after the switch.
    // Leaving out a default label lets a compiler warn when a new kind of failure is not handled
    // here.
    case TConnectFailure::None:
      break;
  }
  return Concat({u"无法连接设备 ", who, status});
}

std::u16string TrustPending(const TAMoblieDevice& device) {
  return Concat({u"设备 ", DeviceLabel(device), u"：", UnlockAndTrust});
}

std::u16string PasscodeLocked(const TAMoblieDevice& device) {
  return Concat(
      {u"设备 ", DeviceLabel(device), u" 已锁定：请输入密码解锁设备，然后在设备上点击\"信任\""});
}

std::u16string TrustDenied(const TAMoblieDevice& device) {
  return Concat({u"设备 ", DeviceLabel(device),
                 u" 上点击了\"不信任\"：要使用它，请重新插上设备，并在设备上点击\"信任\""});
}

// The one minute is fixed text and is not taken from a timer, so it has to change together with
// the wait it describes.
std::u16string TrustTimedOut(const TAMoblieDevice& device) {
  return Concat(
      {u"设备 ", DeviceLabel(device), u" 一分钟内没有回答是否信任这台电脑：请重新插上设备再试"});
}

std::u16string TrustGiven(const TAMoblieDevice& device) {
  return Concat({u"设备 ", DeviceLabel(device), u" 已信任这台电脑"});
}

std::u16string TrustWaitStopped(const TAMoblieDevice& device) {
  return Concat({u"已停止等待设备 ", DeviceLabel(device), u" 的信任：请重新插上设备再试"});
}

namespace {

// What a user of this system can do about a device library that won't serve.
#ifdef _WIN32
constexpr std::u16string_view kNotALibrary = u"它不是 DLL 文件";
// Ends the LoadFailed messages whose remedy is a reinstall or repair. Both platform branches must
// define the same three names, as LoadFailed uses them without asking which system it runs on.
constexpr std::u16string_view kRepairLibraries =
    u"请安装或修复 iTunes（或 Apple 设备），它们带有 Apple 移动设备支持和 Apple 应用程序支持";
// Carries its own remedy, so LoadFailed does not add kRepairLibraries after it.
constexpr std::u16string_view kOtherArchitecture =
    u"它是 32 位（或其他处理器）的 DLL，本程序是 64 位的：请安装 64 位的 iTunes（或 Apple 设备）";
#else
constexpr std::u16string_view kNotALibrary = u"它不是共享库";
constexpr std::u16string_view kRepairLibraries =
    u"请重新安装 afcdesk，或把环境变量 CommonProgramFiles 指向完整的设备库";
// Names the environment variable as a second way out, beside reinstalling, because the library may
// have been found through it.
constexpr std::u16string_view kOtherArchitecture =
    u"它是为其他处理器架构编译的共享库：请重新安装 afcdesk，或把环境变量 CommonProgramFiles "
    u"指向本机架构的设备库";
#endif

}  // namespace

std::u16string LoadFailed(const TLoadProblem& problem) {
  // Both names are views into problem.LibraryPath, so they hold as long as `problem` does.
  const auto [folder, file] = SplitPath(problem.LibraryPath);
  const std::u16string cannotLoad =
      Concat({u"无法加载设备库 ", file, u"（文件夹 ", folder, u"）："});
  switch (problem.Failure) {
    // Here the library was found but lacks a function, so the text does not open with the shared
    // "cannot load" words.
    case TLoadFailure::MissingEntry:
      return Concat({u"设备库 ", file, u" 缺少入口 ", platform::Utf8ToUtf16(problem.MissingEntry),
                     u"（文件夹 ", folder, u"）：", kRepairLibraries});
    case TLoadFailure::NotALibrary:
      return Concat({cannotLoad, kNotALibrary, u"：", kRepairLibraries});
    case TLoadFailure::OtherArchitecture:
      return Concat({cannotLoad, kOtherArchitecture});
    // The braces give the names bound below a scope of their own; without them the later case
    // labels would jump past their initialisation, which C++ rejects.
    case TLoadFailure::DependencyMissing: {
      // The missing dependency is not always known by name; then the text says only that one is
      // missing.
      if (problem.DependencyPath.empty())
        return Concat({cannotLoad, u"缺少它依赖的库：", kRepairLibraries});
      const auto [dependencyFolder, dependency] = SplitPath(problem.DependencyPath);
      return Concat({cannotLoad, u"缺少它依赖的 ", dependency, u"（查找的文件夹：",
                     dependencyFolder, u"）：", kRepairLibraries});
    }
    // Both end in the "not found" sentence, which names the folder that was searched.
    case TLoadFailure::FileMissing:
    case TLoadFailure::None:
      break;
  }
  return Concat({u"找不到设备库 ", file, u"（查找的文件夹：", folder, u"）：", kRepairLibraries});
}

std::u16string LibraryLoaded(std::u16string_view path) { return Concat({u"已加载设备库 ", path}); }

std::u16string SubscribeFailed(std::uint32_t status) {
  const std::u16string failed = Concat({u"无法订阅设备通知（错误 ", Status(status), u"）"});
  // Begins with a semicolon because it continues the two usbmuxd hints, which end without a full
  // stop. The user has to fix usbmuxd first and then reconnect by hand.
  constexpr std::u16string_view again = u"；然后先按“断开连接设备”，再按“连接设备”";
  if (status == AMD_STATUS_USBMUXD_UNREACHABLE)
    return Concat({failed,
                   u"：连接不上 usbmuxd，它没有运行或没有安装。请安装并启动 usbmuxd"
                   u"（sudo apt install usbmuxd，sudo systemctl start usbmuxd）",
                   again});
  if (status == AMD_STATUS_USBMUXD_NO_RIGHTS)
    return Concat({failed,
                   u"：usbmuxd 拒绝了当前用户的访问。请检查 /var/run/usbmuxd 的权限、"
                   u"当前用户所在的组和 usbmuxd 的 udev 规则，或请管理员处理",
                   again});
  // For other codes there is no known remedy to offer, so the number stands alone.
  return failed;
}

// `device` is the ready label, while `key` is UTF-8 and is converted here.
std::u16string ValueNotText(std::u16string_view device, std::string_view key) {
  return Concat({u"设备 ", device, u" 的 ", platform::Utf8ToUtf16(key),
                 u" 不是文本（是其他类型的值，或含有控制字符），已略过"});
}

std::u16string DeviceAway(std::u16string_view device) {
  return Concat({u"设备 ", device, u" 已经断开连接：请重新插上设备后再浏览"});
}

std::u16string BadName(std::u16string_view name) { return Concat({u"“", name, u"”不能用作名称"}); }

std::u16string StoppedByDeparture(std::u16string_view device) {
  return Concat({u"设备 ", device, u" 已经断开连接，其余文件没有传输"});
}

std::u16string NameTaken(std::u16string_view path) { return Concat({path, u" 已经存在"}); }

std::u16string CreateFolderFailed(std::u16string_view path, std::uint32_t status) {
  return Concat({u"无法新建文件夹 ", path, u"（错误 ", Status(status), u"）"});
}

std::u16string RenameFailed(std::u16string_view path, std::uint32_t status) {
  return Concat({u"无法重命名 ", path, u"（错误 ", Status(status), u"）"});
}

// A single file is named so that the user can check it; otherwise the count is shown. front() is
// reached with exactly one name, so an empty list is harmless and reads as 0 files.
std::u16string DeleteFilesQuestion(const std::vector<std::u16string>& names) {
  if (names.size() == 1) return Concat({u"确定要删除“", names.front(), u"”吗？"});
  return Concat(
      {u"确定要删除这 ", platform::Utf8ToUtf16(std::to_string(names.size())), u" 个文件吗？"});
}

std::u16string DeleteFolderQuestion(std::u16string_view name) {
  return Concat({u"确定要删除文件夹“", name, u"”及其中的全部内容吗？"});
}

std::u16string DeleteFolderFailed(std::u16string_view path) {
  return Concat({u"文件夹 ", path, u" 没有完全删除"});
}

std::u16string FolderCreated(std::u16string_view path) {
  return Concat({u"新建文件夹完成：", path});
}

// Old path first, then the new one. Both have the same type, so the compiler will not notice a
// swap.
std::u16string Renamed(std::u16string_view path, std::u16string_view newPath) {
  return Concat({u"重命名完成：", path, u" → ", newPath});
}

std::u16string FolderDeleted(std::u16string_view path) {
  return Concat({u"删除文件夹完成：", path});
}

// The number of failures is shown even when it is 0.
std::u16string DeleteSummary(std::size_t deleted, std::size_t failed) {
  return Concat({u"删除完成：", platform::Utf8ToUtf16(std::to_string(deleted)), u" 个文件，失败 ",
                 platform::Utf8ToUtf16(std::to_string(failed)), u" 个"});
}

std::u16string ListingProgress(std::u16string_view path, std::size_t entries) {
  return Concat(
      {u"正在读取 ", path, u"：已读取 ", platform::Utf8ToUtf16(std::to_string(entries)), u" 项"});
}

// For a listing that was stopped. One cut short by the device leaving and one that failed with a
// status have their own texts below.
std::u16string ListingStopped(std::u16string_view path) {
  return Concat({u"已停止读取文件夹 ", path});
}

// The path comes before the device here, unlike in the messages that start with the device; both
// are plain views, so a mix-up compiles.
std::u16string ListingCutByDeparture(std::u16string_view path, std::u16string_view device) {
  return Concat({u"读取文件夹 ", path, u" 时设备 ", device, u" 已经断开连接，列表没有显示"});
}

std::u16string ListingFailed(std::u16string_view path, std::uint32_t status) {
  return Concat({u"无法读取文件夹 ", path, u"（错误 ", Status(status), u"）"});
}

// The device answered and its list is empty. A refusal to answer is AppsRefused, which carries the
// status.
std::u16string NoSharedApps(std::u16string_view device) {
  return Concat({u"设备 ", device, u" 上没有共享文档的应用"});
}

std::u16string AppsRefused(std::u16string_view device, std::uint32_t status) {
  return Concat({u"设备 ", device, u" 拒绝列出共享文档的应用（错误 ", Status(status), u"）"});
}

std::u16string AppDocumentsRefused(std::u16string_view app, std::uint32_t status) {
  return Concat({u"无法打开应用 ", app, u" 的文档（错误 ", Status(status), u"）"});
}

std::u16string UnknownCommand(std::u16string_view command) {
  return Concat({u"未知的命令：", command});
}

std::u16string UnknownOption(std::u16string_view option) {
  return Concat({u"未知的选项：", option});
}

std::u16string OptionNotForCommand(std::u16string_view option) {
  return Concat({u"这个命令不接受选项 ", option});
}

std::u16string OptionNeedsValue(std::u16string_view option) {
  return Concat({u"选项 ", option, u" 需要一个值"});
}

std::u16string ExtraOperand(std::u16string_view operand) {
  return Concat({u"多余的参数：", operand});
}

// Shows the expected form, including the short one without a device name that works while a single
// device is connected.
std::u16string NotADevicePath(std::u16string_view operand) {
  return Concat(
      {u"不是设备上的路径：", operand, u"（请写作 设备:/路径，或只连接一台设备时 :/路径）"});
}

std::u16string NoSuchDevice(std::u16string_view wanted) {
  return Concat({u"没有找到设备 ", wanted});
}

std::u16string SeveralDevices(std::u16string_view wanted,
                              const std::vector<std::u16string>& devices) {
  // An empty `wanted` means that no device was asked for and several are connected; otherwise the
  // given text fits more than one, and the user is told to use the identifier. Either way the
  // candidates follow, one on each indented line.
  std::u16string text = wanted.empty()
                            ? std::u16string(u"连接了多台设备，请指定其中一台：")
                            : Concat({u"有多台设备符合 ", wanted, u"，请用设备标识指定："});
  for (const std::u16string& device : devices) text += u"\n  " + device;
  return text;
}

std::u16string NoSuchEntry(std::u16string_view path) {
  return Concat({path, u"  ", NoSuchEntryReason});
}

// The -r named here, like the --force in SkippedExisting, is plain text and must follow the option
// names that the command line accepts.
std::u16string IsAFolder(std::u16string_view path) {
  return Concat({path, u" 是文件夹：删除文件夹请加 -r"});
}

std::u16string NotAFolder(std::u16string_view path) { return Concat({path, u" 不是文件夹"}); }

std::u16string LocalFolderMissing(std::u16string_view path) {
  return Concat({u"本地文件夹不存在：", path});
}

std::u16string SkippedExisting(std::u16string_view name) {
  return Concat({u"已跳过 ", name, u"：文件已存在（加 --force 覆盖）"});
}

}  // namespace texts
