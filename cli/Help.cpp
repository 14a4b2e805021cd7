/*
 * Keeps the help texts as constants in the program and picks one by command. A general text covers
 * the whole program, and a table holds one text for each command in it. The lookup goes through
 * the table and falls back to the general text, so it always has something to return. Nothing is
 * printed here: the caller gets a view and writes it where it wants.
 */
#include "cli/Help.h"

namespace {

// A raw string, so line breaks and spaces appear as typed, and an ASCII closing parenthesis
// directly before a quote would end it. The options and exit statuses are repeated here by hand
// and must be changed along with the code that defines them.
constexpr std::string_view kProgram = R"(用法: afcdesk-cli [全局选项] 命令 [选项] [参数...]

通过 USB 连接的 iPhone 和 iPad 的文件管理（与 afcdesk 窗口使用同一引擎）。

命令:
  devices [--watch] [--json]          列出已连接的设备
  info [DEVICE] [--json]              设备信息
  ls [-l] [--json] [DEVICE:]/路径      列出文件夹
  get [DEVICE:]/路径... 本地文件夹      下载文件或整个文件夹
  put 本地路径... DEVICE:/文件夹        上传文件或整个文件夹（":/文件夹" 表示唯一的设备）
  rm [-r] [DEVICE:]/路径...            删除文件（-r: 连同文件夹）
  mkdir [-p] [DEVICE:]/路径...         新建文件夹
  mv [DEVICE:]/原路径 [DEVICE:]/新路径  移动或重命名
  apps [DEVICE] [--json]              共享文档的应用
  pair [DEVICE]                       与设备配对（在设备上点"信任"）

全局选项:
  --demo          使用演示设备（模拟器）
  --app BUNDLE    在该应用的 Documents 文件夹中操作（ls get put rm mkdir mv）
  --json          机器可读的输出（devices info ls apps）
  --force         覆盖已存在的文件（get put）
  --all           在每台已连接的设备上执行（get put）
  -h, --help      帮助；"afcdesk-cli 命令 --help" 显示该命令的帮助
  --version       版本

DEVICE 是设备标识 (UDID)、其唯一前缀或设备名称；只连接了一台设备时可以省略。

退出状态: 0 全部完成；1 有文件失败或被跳过；2 用法错误；3 没有或有多台符合的设备；
4 无法加载设备库；130 被 Ctrl+C 中断。
)";

// The text is a view of a string literal, which lives as long as the program, so copies of it stay
// valid.
struct TCommandHelp {
  TCliCommand Command;
  std::string_view Text;
};

// Found by comparing commands, so the order of the entries doesn't matter. A new command without
// an entry compiles and shows the general text.
constexpr TCommandHelp kCommands[] = {
    {TCliCommand::Devices, R"(用法: afcdesk-cli devices [--watch] [--json]
列出已连接的设备: 设备标识、名称、产品类型、系统版本、状态，以制表符分隔。
  --watch   持续显示设备的连接 (+) 和断开 (-)，直到 Ctrl+C
  --json    JSON 输出 (与 --watch 一起: 每行一个事件)
)"},
    {TCliCommand::Info, R"(用法: afcdesk-cli info [DEVICE] [--json]
显示设备的名称、类型、版本、序列号等信息和存储容量。
)"},
    {TCliCommand::Ls, R"(用法: afcdesk-cli ls [-l] [--json] [--app BUNDLE] [DEVICE:]/路径
列出文件夹的内容（按名称排序）；路径是文件时只列出该文件。
  -l, --long   类型、大小、修改时间、名称（链接: -> 目标）
)"},
    {TCliCommand::Get,
     R"(用法: afcdesk-cli get [--force] [--all] [--app BUNDLE] [DEVICE:]/路径... 本地文件夹
把设备上的文件或整个文件夹下载到本地文件夹。文件先写成临时文件，完整后才替换目标。
已存在的文件: --force 覆盖；在终端上会询问；否则跳过（退出状态 1）。
  --all   从每台已连接的设备下载，各自放入 本地文件夹/设备标识/
)"},
    {TCliCommand::Put,
     R"(用法: afcdesk-cli put [--force] [--all] [--app BUNDLE] 本地路径... DEVICE:/文件夹
把本地文件或整个文件夹上传到设备上的文件夹（":/文件夹" 表示唯一的设备）。
已存在的文件: --force 覆盖；在终端上会询问；否则跳过（退出状态 1）。
  --all   上传到每台已连接的设备（目标写作 ":/文件夹"）
)"},
    {TCliCommand::Rm, R"(用法: afcdesk-cli rm [-r] [--app BUNDLE] [DEVICE:]/路径...
删除文件。
  -r, --recursive   也删除文件夹及其中的一切
)"},
    {TCliCommand::Mkdir, R"(用法: afcdesk-cli mkdir [-p] [--app BUNDLE] [DEVICE:]/路径...
新建文件夹。
  -p, --parents   也建立缺少的上级文件夹；文件夹已存在不算错误
)"},
    {TCliCommand::Mv, R"(用法: afcdesk-cli mv [--app BUNDLE] [DEVICE:]/原路径 [DEVICE:]/新路径
在同一台设备上移动或重命名；新路径是已有的文件夹时移入其中。不会覆盖已存在的文件。
)"},
    {TCliCommand::Apps, R"(用法: afcdesk-cli apps [DEVICE] [--json]
列出共享文档的应用: 包标识和名称，以制表符分隔。
)"},
    {TCliCommand::Pair, R"(用法: afcdesk-cli pair [DEVICE]
与设备配对: 请解锁设备并在设备上点"信任"，最多等待一分钟（Ctrl+C 停止等待）。
)"},
};

}  // namespace

std::string_view HelpText(std::optional<TCliCommand> Command) {
  if (Command)
    for (const TCommandHelp& help : kCommands)
      if (help.Command == *Command) return help.Text;
  return kProgram;
}
