#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "engine/launch/LibraryChoice.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDemoRackScript = "make-demo-rack.sh";

// Where the trees lie seen from the program: installed, then in the build.
constexpr std::string_view kInstalledTreesFromProgram = AFCDESK_INSTALLED_TREES;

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

}  // namespace

fs::path ProgramLibraryTrees(std::string_view BuildTreesFromProgram) {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) return {};
  for (const std::string_view relative : {kInstalledTreesFromProgram, BuildTreesFromProgram}) {
    const fs::path trees = (program.parent_path() / relative).lexically_normal();
    if (fs::exists(trees / RealDeviceTree, error) || fs::exists(trees / SimulatorTree, error))
      return trees;
  }
  return {};
}

std::optional<int> ChooseDeviceLibrary(bool Demo, const fs::path& Trees, std::ostream& Out,
                                       std::ostream& Err) {
  if (!IsSet("CommonProgramFiles")) {
    if (Trees.empty())
      Err << "找不到随程序安装的设备库；请把环境变量 CommonProgramFiles 设为设备库所在的文件夹。\n";
    else
      ::setenv("CommonProgramFiles", (Trees / (Demo ? SimulatorTree : RealDeviceTree)).c_str(), 1);
  }
  if (Demo && !IsSet("AFCDESK_SIM_RACK")) {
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
