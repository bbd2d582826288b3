/*
 * Selects from the generated table of known version texts, keeping the table's order. A constraint
 * query first drops texts that are not versions, such as branch names, and then applies the
 * constraint; the exclusion query compares plain text and so keeps branch names too.
 */
#include "util/hal/hardware_common.h"

#include "util/hal/data/known_versions.gen.h"
#include "util/utils/string_util.h"
#include "util/utils/version_util.h"

namespace util::hal {

namespace {

// One to three dot-separated numbers, then optional "-pre" and "+meta".
bool ParsesAsVersion(std::string_view v) {
  size_t i = 0;
  int numbers = 0;
  while (true) {
    size_t b = i;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i;
    if (i == b) return false;
    ++numbers;
    if (i < v.size() && v[i] == '.' && numbers < 3) {
      ++i;
      continue;
    }
    break;
  }
  // Accepts a missing suffix, but once the lead character is present, each dot-separated part
  // needs at least one character.
  auto ident = [&](char lead) {
    if (i >= v.size() || v[i] != lead) return true;
    ++i;
    while (true) {
      size_t b = i;
      while (i < v.size() && (isalnum(static_cast<unsigned char>(v[i])) || v[i] == '-')) ++i;
      if (i == b) return false;
      if (i < v.size() && v[i] == '.') {
        ++i;
        continue;
      }
      return true;
    }
  };
  if (!ident('-') || !ident('+')) return false;
  // Leftover text rejects the whole string: "6.6.0b_ent" stops at the "b".
  return i == v.size();
}

}  // namespace

std::span<const std::string_view> AllVersionStrings() { return kAllVersionStrings; }

std::vector<std::string> getVersions(const std::string& constraint) {
  std::vector<std::string> out;
  for (auto v : kAllVersionStrings) {
    std::string s(v);
    // The parse check comes first so that the constraint check sees nothing but well-formed
    // versions.
    if (ParsesAsVersion(s) && util::utils::CheckSemVersionConstraints(s, constraint)) out.push_back(s);
  }
  return out;
}

std::vector<std::string> getAllVersionsExcept(const std::vector<std::string>& exclude) {
  // Exclusions that are unknown or repeated have no effect.
  auto excluded = util::utils::CreateMapForString(exclude);
  std::vector<std::string> out;
  for (auto v : kAllVersionStrings)
    if (!excluded.count(std::string(v))) out.push_back(std::string(v));
  return out;
}

std::vector<std::string> copyStrs(const std::vector<std::string>& strs) { return strs; }

}  // namespace util::hal
