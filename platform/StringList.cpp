#include "platform/StringList.h"

#include <algorithm>

namespace platform {
namespace {

char16_t FoldCase(char16_t c) {
  return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
}

std::u16string_view NameOf(std::u16string_view entry) {
  return entry.substr(0, std::min(entry.find(u'='), entry.size()));
}

}  // namespace

bool SameTextIgnoringCase(std::u16string_view a, std::u16string_view b) {
  return std::ranges::equal(a, b,
                            [](char16_t x, char16_t y) { return FoldCase(x) == FoldCase(y); });
}

void TStringList::Delete(int index) { FItems.erase(FItems.begin() + index); }

int TStringList::IndexOfName(std::u16string_view name) const {
  for (std::size_t i = 0; i < FItems.size(); ++i) {
    const std::u16string_view entry = FItems[i];
    if (entry.find(u'=') != std::u16string_view::npos && SameTextIgnoringCase(NameOf(entry), name))
      return static_cast<int>(i);
  }
  return -1;
}

std::u16string TStringList::Value(std::u16string_view name) const {
  const int index = IndexOfName(name);
  if (index < 0) return {};
  const std::u16string& entry = FItems[static_cast<std::size_t>(index)];
  return entry.substr(entry.find(u'=') + 1);
}

void TStringList::SetValue(std::u16string_view name, std::u16string_view value) {
  const int index = IndexOfName(name);
  if (value.empty()) {
    if (index >= 0) Delete(index);
    return;
  }
  std::u16string entry;
  entry.reserve(name.size() + 1 + value.size());
  entry.append(name).append(u"=").append(value);
  if (index >= 0)
    FItems[static_cast<std::size_t>(index)] = std::move(entry);
  else
    FItems.push_back(std::move(entry));
}

std::u16string TStringList::Text() const {
  std::u16string text;
  for (const auto& entry : FItems) text.append(entry).append(u"\r\n");
  return text;
}

}  // namespace platform
