// The files of the current folder as the list shows them: their details from
// the listing's one information query each, and the order people pick.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TDeviceEntry;

enum class TFileKind : std::uint8_t { Image, Video, Audio, Text, Link, Other };

// The list's columns, left to right: 名称, 大小, 类型, 修改日期, 备注.
enum class TFileColumn : std::uint8_t { Name, Size, Type, Modified, Note };

struct TListedFile {
  std::u16string Name;
  std::int64_t Size = 0;
  std::int64_t ModifiedNs = 0;  // 0 when the device didn't tell
  TFileKind Kind = TFileKind::Other;
  std::u16string Type;  // from the name's extension; 链接 for a link
  std::u16string Note;  // a link's target
};

TListedFile DescribeFile(const TDeviceEntry& entry);

// What a column shows for `file`; the size human-readable, the time local.
std::u16string ColumnText(const TListedFile& file, TFileColumn column);
// The exact size, for the size's tooltip: "1,234,567 字节".
std::u16string ExactSize(const TListedFile& file);

// Sorts by `column`, names in natural order and as the tie-break.
void SortFiles(std::vector<TListedFile>& files, TFileColumn column, bool ascending);
