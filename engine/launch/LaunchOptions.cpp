/*
 * Turns the command line into options, answers --help and hands the choice of device library to
 * ChooseDeviceLibrary. ParseLaunchOptions does the matching; AcceptArguments runs it again on
 * whatever argv then holds and rejects leftovers. No state is kept between the calls.
 */
#include "engine/launch/LaunchOptions.h"

#include <string_view>

#include "engine/launch/LibraryChoice.h"

namespace fs = std::filesystem;

namespace {

std::string UsageText(const fs::path& Trees) {
  // An empty path would print as "/imobiledevice", which looks like a real folder at the root, so
  // a placeholder stands in.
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
         trees + "/" + std::string(RealDeviceTree) +
         "（真实设备，通过 usbmuxd）\n"
         "    带 --demo：  " +
         trees + "/" + std::string(SimulatorTree) +
         "（模拟器）\n"
         "\n"
         "演示设备：--demo 第一次运行时在 $XDG_DATA_HOME/afcdesk/demo-rack\n"
         "（默认 ~/.local/share/afcdesk/demo-rack）创建两台演示设备，以后沿用；\n"
         "删除该文件夹即可重新创建。环境变量 AFCDESK_SIM_RACK 已设置时使用它指定的文件夹。\n";
}

}  // namespace

TLaunchOptions ParseLaunchOptions(int argc, const char* const argv[]) {
  TLaunchOptions options;
  // Starts at 1 because argv[0] is the program's name. Matching is exact: "--demo=1" goes to
  // `Unknown`, which keeps its own copy of the text.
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

std::optional<int> PrepareLaunch(const TLaunchOptions& Options, const fs::path& Trees,
                                 std::ostream& Out, std::ostream& Err) {
  // Help wins over the other options: it returns before ChooseDeviceLibrary, so `--help --demo`
  // neither sets a variable nor creates a demo rack.
  if (Options.Help) {
    Out << UsageText(Trees);
    return 0;
  }
  return ChooseDeviceLibrary(Options.Demo, Trees, Out, Err);
}

bool AcceptArguments(int argc, const char* const argv[], std::ostream& Err) {
  const TLaunchOptions options = ParseLaunchOptions(argc, argv);
  if (options.Unknown.empty()) return true;
  // Names the first unknown argument; `front` is valid because the empty list has returned above.
  Err << "afcdesk：不认识的参数“" << options.Unknown.front() << "”；用 afcdesk --help 查看用法。\n";
  return false;
}
