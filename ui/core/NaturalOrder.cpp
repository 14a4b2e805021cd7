#include "ui/core/NaturalOrder.h"

#include <algorithm>

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

char16_t FoldCase(char16_t c) { return c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c; }

// The run of digits at `at`, without its leading zeros; `at` moves past it.
std::u16string_view DigitRun(std::u16string_view text, std::size_t& at) {
  const std::size_t start = at;
  while (at < text.size() && IsDigit(text[at])) ++at;
  std::u16string_view run = text.substr(start, at - start);
  const std::size_t significant = run.find_first_not_of(u'0');
  return significant == std::u16string_view::npos ? std::u16string_view() : run.substr(significant);
}

// <0, 0 or >0 as `a` sorts before, with or after `b`, ties left to the caller.
int CompareNaturally(std::u16string_view a, std::u16string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      const std::u16string_view x = DigitRun(a, i);
      const std::u16string_view y = DigitRun(b, j);
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      if (const int order = x.compare(y); order != 0) return order;
      continue;
    }
    const char16_t x = FoldCase(a[i++]);
    const char16_t y = FoldCase(b[j++]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

}  // namespace

bool NaturalLess(std::u16string_view a, std::u16string_view b) {
  const int order = CompareNaturally(a, b);
  return order != 0 ? order < 0 : a < b;
}

void SortNaturally(std::vector<std::u16string>& names) {
  std::ranges::sort(
      names, [](const std::u16string& a, const std::u16string& b) { return NaturalLess(a, b); });
}
