/*
 * Turns the generated memory-limit rows into records once, on first use, and hands out references
 * to them. The size map points into those same records, so both ways of access give the same
 * object.
 */
#include "util/hal/memory_limits.h"

#include <vector>

#include "util/goflag/flag_table.h"

namespace util::hal {

namespace {

constexpr goflag::FlagDef kMemoryLimitFlags[] = {
    {"max_cfg_size_mb", goflag::FlagType::kInt64, "16000",
     "Maximum configured size. If exceeds, we need to move some to percentage."},
};

}  // namespace

void RegisterMemoryLimitFlags() {
  // The static initializer runs once even with concurrent callers, so the table is not registered
  // twice.
  static const bool done = (goflag::RegisterFlagTable(kMemoryLimitFlags), true);
  (void)done;
}

int64_t MaxCfgSizeMb() {
  RegisterMemoryLimitFlags();
  return goflag::MustVar<int64_t>("max_cfg_size_mb");
}

const MemoryLimitConfig& MemoryLimitConfigDef(int row) {
  // Allocated once and not freed, so references and the pointers in the size map stay valid until
  // the process ends.
  static const auto* configs = [] {
    auto* v = new std::vector<MemoryLimitConfig>();
    for (const auto& r : kMemLimitConfigRows) {
      MemoryLimitConfig c;
      // Makes a row without entries an empty map instead of a null one.
      c.MemoryLimitMap.MakeNonNil();
      for (const auto& e : r.Entries) {
        MemoryLimit l;
        l.SizeInMB = e.SizeInMB;
        l.Percentage = e.Percentage;
        l.Disabled = e.Disabled;
        c.MemoryLimitMap[std::string(e.Name)] = l;
      }
      v->push_back(std::move(c));
    }
    return v;
  }();
  // A row outside the table throws std::out_of_range.
  return configs->at(row);
}

const std::map<int64_t, const MemoryLimitConfig*>& kBuiltInConfigMap() {
  static const auto* m = [] {
    auto* out = new std::map<int64_t, const MemoryLimitConfig*>();
    for (size_t i = 0; i < kMemLimitConfigRows.size(); ++i) {
      // Rows without a memory size can be reached by row constant alone.
      if (kMemLimitConfigRows[i].MemorySizeMB > 0)
        (*out)[kMemLimitConfigRows[i].MemorySizeMB] = &MemoryLimitConfigDef(static_cast<int>(i));
    }
    return out;
  }();
  return *m;
}

}  // namespace util::hal
