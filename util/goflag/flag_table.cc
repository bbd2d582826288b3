#include "util/goflag/flag_table.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace goflag {

namespace {

[[noreturn]] void BadDefinition(const FlagSet& set, const FlagDef& f, const std::string& why) {
  set.Output() << "flag " << Quote(f.name) << ": bad default " << Quote(f.def) << ": " << why << "\n";
  set.Output().flush();
  std::abort();
}

void Define(const FlagDef& f, FlagSet& set) {
  std::string err;
  switch (f.type) {
    case FlagType::kBool: {
      bool v = false;
      if (!ParseBool(f.def, &v)) BadDefinition(set, f, "not a boolean");
      set.Bool(f.name, v, f.usage);
      return;
    }
    case FlagType::kInt: {
      int64_t v = 0;
      if (!ParseInt(f.def, 32, &v, &err)) BadDefinition(set, f, err);
      set.Int(f.name, static_cast<int>(v), f.usage);
      return;
    }
    case FlagType::kInt64: {
      int64_t v = 0;
      if (!ParseInt(f.def, 64, &v, &err)) BadDefinition(set, f, err);
      set.Int64(f.name, v, f.usage);
      return;
    }
    case FlagType::kUint64: {
      uint64_t v = 0;
      if (!ParseUint(f.def, 64, &v, &err)) BadDefinition(set, f, err);
      set.Uint64(f.name, v, f.usage);
      return;
    }
    case FlagType::kFloat64: {
      double v = 0;
      if (!ParseFloat(f.def, &v, &err)) BadDefinition(set, f, err);
      set.Float64(f.name, v, f.usage);
      return;
    }
    case FlagType::kString:
      set.String(f.name, f.def, f.usage);
      return;
    case FlagType::kDuration: {
      std::chrono::nanoseconds v{0};
      if (!ParseDuration(f.def, &v, &err)) BadDefinition(set, f, err);
      set.Duration(f.name, v, f.usage);
      return;
    }
  }
  BadDefinition(set, f, "unknown type");
}

std::vector<std::span<const FlagDef>>& Tables() {
  static auto* t = new std::vector<std::span<const FlagDef>>();
  return *t;
}

}  // namespace

const std::vector<std::span<const FlagDef>>& RegisteredFlagTables() { return Tables(); }

void RegisterFlagTable(std::span<const FlagDef> table, FlagSet& set) {
  if (&set == &CommandLine()) {
    bool known = false;
    for (const auto& t : Tables()) known = known || t.data() == table.data();
    if (!known) Tables().push_back(table);
  }
  for (const FlagDef& f : table) {
    if (set.Lookup(f.name) != nullptr) continue;
    Define(f, set);
  }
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
template int& MustVar<int>(std::string_view, const FlagSet&);
template int64_t& MustVar<int64_t>(std::string_view, const FlagSet&);
template uint64_t& MustVar<uint64_t>(std::string_view, const FlagSet&);
template double& MustVar<double>(std::string_view, const FlagSet&);
template std::string& MustVar<std::string>(std::string_view, const FlagSet&);
template std::chrono::nanoseconds& MustVar<std::chrono::nanoseconds>(std::string_view, const FlagSet&);

}  // namespace goflag
