#include "ui/core/FileList.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <string_view>

#include "device/AMobileDevice.h"
#include "engine/texts/Formatting.h"
#include "platform/TextCodec.h"
#include "ui/core/NaturalOrder.h"

namespace {

struct TKindOfExtension {
  std::u16string_view Extension;
  TFileKind Kind;
};
constexpr std::array<TKindOfExtension, 29> KnownExtensions = {{
    {u"jpg", TFileKind::Image},  {u"jpeg", TFileKind::Image}, {u"png", TFileKind::Image},
    {u"heic", TFileKind::Image}, {u"heif", TFileKind::Image}, {u"gif", TFileKind::Image},
    {u"bmp", TFileKind::Image},  {u"tif", TFileKind::Image},  {u"tiff", TFileKind::Image},
    {u"webp", TFileKind::Image}, {u"dng", TFileKind::Image},  {u"mov", TFileKind::Video},
    {u"mp4", TFileKind::Video},  {u"m4v", TFileKind::Video},  {u"avi", TFileKind::Video},
    {u"mkv", TFileKind::Video},  {u"3gp", TFileKind::Video},  {u"mp3", TFileKind::Audio},
    {u"m4a", TFileKind::Audio},  {u"aac", TFileKind::Audio},  {u"wav", TFileKind::Audio},
    {u"flac", TFileKind::Audio}, {u"caf", TFileKind::Audio},  {u"amr", TFileKind::Audio},
    {u"txt", TFileKind::Text},   {u"log", TFileKind::Text},   {u"md", TFileKind::Text},
    {u"csv", TFileKind::Text},   {u"json", TFileKind::Text},
}};

constexpr std::u16string_view KindWord(TFileKind kind) {
  switch (kind) {
    case TFileKind::Image:
      return u"图片";
    case TFileKind::Video:
      return u"视频";
    case TFileKind::Audio:
      return u"音频";
    case TFileKind::Text:
      return u"文本";
    case TFileKind::Link:
      return u"链接";
    case TFileKind::Other:
      break;
  }
  return u"文件";
}

// The text after the last "." of a name that has something before it.
std::u16string_view ExtensionOf(std::u16string_view name) {
  const std::size_t dot = name.rfind(u'.');
  if (dot == std::u16string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
  return name.substr(dot + 1);
}

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c; }
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c; }

std::u16string Mapped(std::u16string_view text, char16_t (*map)(char16_t)) {
  std::u16string mapped(text);
  std::ranges::transform(mapped, mapped.begin(), map);
  return mapped;
}

std::u16string LocalTime(std::int64_t nanoseconds) {
  if (nanoseconds <= 0) return {};
  const std::time_t seconds = static_cast<std::time_t>(nanoseconds / 1'000'000'000);
  std::tm local{};
#ifdef _WIN32
  if (localtime_s(&local, &seconds) != 0) return {};
#else
  if (localtime_r(&seconds, &local) == nullptr) return {};
#endif
  char text[32];
  if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local) == 0) return {};
  return platform::Utf8ToUtf16(text);
}

std::u16string GroupedDigits(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::u16string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += u',';
    grouped += static_cast<char16_t>(digits[i]);
  }
  return grouped;
}

}  // namespace

TListedFile DescribeFile(const TDeviceEntry& entry) {
  TListedFile file;
  file.Name = platform::Utf8ToUtf16(entry.Name);
  file.Size = entry.Size;
  file.ModifiedNs = entry.ModifiedNs;
  if (entry.Type == dftLink) {
    file.Kind = TFileKind::Link;
    file.Type = std::u16string(KindWord(TFileKind::Link));
    file.Note = platform::Utf8ToUtf16(entry.LinkTarget);
    return file;
  }
  const std::u16string_view extension = ExtensionOf(file.Name);
  const std::u16string lowered = Mapped(extension, Lower);
  const auto known = std::ranges::find(KnownExtensions, std::u16string_view(lowered),
                                       &TKindOfExtension::Extension);
  if (known != KnownExtensions.end()) file.Kind = known->Kind;
  file.Type = extension.empty()
                  ? std::u16string(KindWord(TFileKind::Other))
                  : Mapped(extension, Upper) + u' ' + std::u16string(KindWord(file.Kind));
  return file;
}

std::u16string ColumnText(const TListedFile& file, TFileColumn column) {
  switch (column) {
    case TFileColumn::Name:
      return file.Name;
    case TFileColumn::Size:
      return FormatSize(static_cast<std::uint64_t>(std::max<std::int64_t>(file.Size, 0)));
    case TFileColumn::Type:
      return file.Type;
    case TFileColumn::Modified:
      return LocalTime(file.ModifiedNs);
    case TFileColumn::Note:
      return file.Note;
  }
  return {};
}

std::u16string ExactSize(const TListedFile& file) {
  return GroupedDigits(static_cast<std::uint64_t>(std::max<std::int64_t>(file.Size, 0))) + u" 字节";
}

void SortFiles(std::vector<TListedFile>& files, TFileColumn column, bool ascending) {
  const auto byName = [](const TListedFile& a, const TListedFile& b) {
    return NaturalLess(a.Name, b.Name);
  };
  const auto before = [&](const TListedFile& a, const TListedFile& b) {
    switch (column) {
      case TFileColumn::Size:
        if (a.Size != b.Size) return a.Size < b.Size;
        break;
      case TFileColumn::Modified:
        if (a.ModifiedNs != b.ModifiedNs) return a.ModifiedNs < b.ModifiedNs;
        break;
      case TFileColumn::Type:
        if (a.Type != b.Type) return NaturalLess(a.Type, b.Type);
        break;
      case TFileColumn::Note:
        if (a.Note != b.Note) return NaturalLess(a.Note, b.Note);
        break;
      case TFileColumn::Name:
        break;
    }
    return byName(a, b);
  };
  std::ranges::stable_sort(files, [&](const TListedFile& a, const TListedFile& b) {
    return ascending ? before(a, b) : before(b, a);
  });
}
