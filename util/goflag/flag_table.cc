#include "util/goflag/flag_table.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>

namespace goflag {

namespace {

std::vector<std::span<const FlagDef>>& Tables() {
  static auto* t = new std::vector<std::span<const FlagDef>>();
  return *t;
}

}  // namespace

const std::vector<std::span<const FlagDef>>& RegisteredFlagTables() { return Tables(); }

void RegisterFlagTable(std::span<const FlagDef> table, FlagSet& set) {
  if (&set == &CommandLine()) {
    // Modules register their tables again at first use, on any thread.
    static auto* mu = new std::mutex();
    static auto* known = new TableSet();
    std::lock_guard<std::mutex> l(*mu);
    if (known->Insert(table.data(), table.size(), false)) Tables().push_back(table);
  }
  set.AddTable(table);
}

template <typename T>
T& MustVar(std::string_view name, const FlagSet& set) {
  T* p = VarOf<T>(name, set);
  if (p == nullptr) {
    set.Output() << "flag " << Quote(name) << " is not defined with the type its reader expects\n";
    set.Output().flush();
    std::abort();
  }
  return *p;
}

template bool& MustVar<bool>(std::string_view, const FlagSet&);
template int64_t& MustVar<int64_t>(std::string_view, const FlagSet&);
template uint64_t& MustVar<uint64_t>(std::string_view, const FlagSet&);
template double& MustVar<double>(std::string_view, const FlagSet&);
template std::string& MustVar<std::string>(std::string_view, const FlagSet&);
template std::chrono::nanoseconds& MustVar<std::chrono::nanoseconds>(std::string_view, const FlagSet&);

}  // namespace goflag
