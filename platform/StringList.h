// An ordered list of UTF-16 strings with case-insensitive name=value lookup.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Equal texts when ASCII letter case is ignored.
bool SameTextIgnoringCase(std::u16string_view a, std::u16string_view b);

class TStringList {
 public:
  int Count() const { return static_cast<int>(FItems.size()); }
  const std::u16string& operator[](int index) const {
    return FItems[static_cast<std::size_t>(index)];
  }
  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }

  void Add(std::u16string text) { FItems.push_back(std::move(text)); }
  void Delete(int index);
  void Clear() { FItems.clear(); }

  // Position of the first entry whose text before its first '=' equals
  // `name`, ignoring letter case; -1 when there is none.
  int IndexOfName(std::u16string_view name) const;

  // The text after the first '=' of the entry found by name; empty if none.
  std::u16string Value(std::u16string_view name) const;

  // A non-empty value replaces the entry found by name in place (or is
  // appended); an empty value deletes that entry.
  void SetValue(std::u16string_view name, std::u16string_view value);

  // The entries, each followed by CR LF.
  std::u16string Text() const;

 private:
  std::vector<std::u16string> FItems;
};

}  // namespace platform
