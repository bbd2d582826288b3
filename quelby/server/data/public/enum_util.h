// Helpers of the hand-written enumeration converters: quote stripping and
// lookups in small fixed tables.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace quelby::server::data::public_ {

// Double quotes at either end removed; escapes are left as they are.
inline std::string_view StripQuotes(std::string_view raw) {
  while (!raw.empty() && raw.front() == '"') raw.remove_prefix(1);
  while (!raw.empty() && raw.back() == '"') raw.remove_suffix(1);
  return raw;
}

template <class E, size_t N>
const char* NameIn(const std::pair<E, const char*> (&table)[N], E v) {
  for (const auto& [num, text] : table)
    if (num == v) return text;
  return nullptr;
}

// Exact, case-sensitive.
template <class E, size_t N>
std::optional<E> ValueIn(const std::pair<E, const char*> (&table)[N], std::string_view s) {
  for (const auto& [num, text] : table)
    if (s == text) return num;
  return std::nullopt;
}

}  // namespace quelby::server::data::public_
