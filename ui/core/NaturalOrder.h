// Names in the order people expect: IMG_2 before IMG_10, case aside.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// True when `a` comes before `b`: runs of digits compare by their value,
// other characters without regard to ASCII case; names that tie that way
// fall back to their code units, so the order is total.
bool NaturalLess(std::u16string_view a, std::u16string_view b);

void SortNaturally(std::vector<std::u16string>& names);
