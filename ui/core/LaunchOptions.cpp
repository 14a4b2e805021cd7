#include "ui/core/LaunchOptions.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Sub-folders of the library trees' folder.
constexpr std::string_view kRealDeviceTree = "imobiledevice";
constexpr std::string_view kSimulatorTree = "simulator";
constexpr std::string_view kDemoRackScript = "make-demo-rack.sh";

// Where the trees lie seen from the program: installed, then in the build.
constexpr std::string_view kTreesFromProgram[] = {AFCDESK_INSTALLED_TREES, AFCDESK_BUILD_TREES};

bool IsSet(const char* Name) {
  const char* value = std::getenv(Name);
  return value != nullptr && *value != '\0';
}

// $XDG_DATA_HOME/afcdesk/demo-rack, else ~/.local/share/afcdesk/demo-rack.
std::optional<fs::path> DemoRackFolder() {
  fs::path data;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && fs::path(xdg).is_absolute())
    data = xdg;
  else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    data = fs::path(home) / ".local" / "share";
  else
    return std::nullopt;
  return data / "afcdesk" / "demo-rack";
}

// Runs `Program` with one argument, its standard output discarded; true when
// it ran and exited with 0.
bool RunQuietly(const fs::path& Program, const fs::path& Argument) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::string program = Program.string();
  std::string argument = Argument.string();
  char* const arguments[] = {program.data(), argument.data(), nullptr};
  pid_t child = 0;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Makes the demo rack the first time; afterwards the user's demo devices,
// with whatever was uploaded to them, stay as they are. The rack is made
// beside its place and moved there whole, so a broken attempt is never taken
// for a rack.
bool MakeDemoRack(const fs::path& Script, const fs::path& Rack, std::ostream& Out,
                  std::ostream& Err) {
  std::error_code error;
  if (fs::exists(Rack, error)) return true;
  fs::path staging = Rack;
  staging += ".new";
  fs::create_directories(Rack.parent_path(), error);
  if (!error && RunQuietly(Script, staging)) fs::rename(staging, Rack, error);
  if (error || !fs::exists(Rack, error)) {
    Err << "无法创建演示设备：" << Rack.string() << "（脚本 " << Script.string() << "）\n";
    return false;
  }
  Out << "演示设备已创建：" << Rack.string() << '\n';
  return true;
}

std::string UsageText(const fs::path& Trees) {
  const std::string trees = Trees.empty() ? std::string("（未找到）") : Trees.string();
  return "用法：afcdesk [选项]\n"
         "管理通过 USB 连接的 iPhone、iPad 上的文件：浏览、上传、下载、删除。\n"
         "\n"
         "选项：\n"
         "  --demo      使用模拟器和两台演示设备，不需要真实设备\n"
         "  --connect   窗口出现后立即按下“连接设备”按钮\n"
         "  --log       把日志的每一行同时写到标准错误输出\n"
         "  -h, --help  显示本说明并退出\n"
         "也接受 Qt 的选项，例如 -platform offscreen。\n"
         "\n"
         "设备库的选择：\n"
         "  环境变量 CommonProgramFiles 已设置时，总是加载\n"
         "    $CommonProgramFiles/Apple/Mobile Device Support/iTunesMobileDevice.so 和\n"
         "    $CommonProgramFiles/Apple/Apple Application Support/CoreFoundation.so。\n"
         "  未设置时，加载随程序安装的设备库：\n"
         "    不带 --demo：" +
         trees + "/" + std::string(kRealDeviceTree) +
         "（真实设备，通过 usbmuxd）\n"
         "    带 --demo：  " +
         trees + "/" + std::string(kSimulatorTree) +
         "（模拟器）\n"
         "\n"
         "演示设备：--demo 第一次运行时在 $XDG_DATA_HOME/afcdesk/demo-rack\n"
         "（默认 ~/.local/share/afcdesk/demo-rack）创建两台演示设备，以后沿用；\n"
         "删除该文件夹即可重新创建。环境变量 AFCDESK_SIM_RACK 已设置时使用它指定的文件夹。\n";
}

}  // namespace

TLaunchOptions ParseLaunchOptions(int argc, const char* const argv[]) {
  TLaunchOptions options;
  for (int index = 1; index < argc; ++index) {
    const std::string_view argument = argv[index];
    if (argument == "--demo")
      options.Demo = true;
    else if (argument == "--connect")
      options.Connect = true;
    else if (argument == "--log")
      options.Log = true;
    else if (argument == "-h" || argument == "--help")
      options.Help = true;
    else
      options.Unknown.emplace_back(argument);
  }
  return options;
}

fs::path ProgramLibraryTrees() {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) return {};
  for (const std::string_view relative : kTreesFromProgram) {
    const fs::path trees = (program.parent_path() / relative).lexically_normal();
    if (fs::exists(trees / kRealDeviceTree, error) || fs::exists(trees / kSimulatorTree, error))
      return trees;
  }
  return {};
}

std::optional<int> PrepareLaunch(const TLaunchOptions& Options, const fs::path& Trees,
                                 std::ostream& Out, std::ostream& Err) {
  if (Options.Help) {
    Out << UsageText(Trees);
    return 0;
  }
  if (!IsSet("CommonProgramFiles")) {
    if (Trees.empty())
      Err << "找不到随程序安装的设备库；请把环境变量 CommonProgramFiles 设为设备库所在的文件夹。\n";
    else
      ::setenv("CommonProgramFiles",
               (Trees / (Options.Demo ? kSimulatorTree : kRealDeviceTree)).c_str(), 1);
  }
  if (Options.Demo && !IsSet("AFCDESK_SIM_RACK")) {
    const std::optional<fs::path> rack = DemoRackFolder();
    if (!rack) {
      Err << "无法确定演示设备的位置：HOME 和 XDG_DATA_HOME 都未设置。\n";
      return 1;
    }
    if (!MakeDemoRack(Trees / kDemoRackScript, *rack, Out, Err)) return 1;
    ::setenv("AFCDESK_SIM_RACK", rack->c_str(), 1);
  }
  return std::nullopt;
}

bool AcceptArguments(int argc, const char* const argv[], std::ostream& Err) {
  const TLaunchOptions options = ParseLaunchOptions(argc, argv);
  if (options.Unknown.empty()) return true;
  Err << "afcdesk：不认识的参数“" << options.Unknown.front() << "”；用 afcdesk --help 查看用法。\n";
  return false;
}
