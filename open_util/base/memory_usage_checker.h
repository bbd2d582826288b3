// Keeps the process inside its memory budget (the soft RLIMIT_RSS limit):
// releases free allocator memory, and stops the process with diagnostics when
// its resident memory exceeds the limit.

#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace tarvex {

class MemoryUsageChecker {
 public:
  using FailureCallback = std::function<void(const std::string&)>;

  // The periodic entry point.
  static void Run(const FailureCallback& callback = nullptr);
  static void CrashIfOOM(const FailureCallback& callback = nullptr);
  static void MaybeReleaseFreeMemory();
  static void ReleaseFreeMemory();
  // (usage above 'threshold_percent' of the limit, resident bytes).
  static std::pair<bool, int64_t> IsUsageCritical(int32_t threshold_percent,
                                                  bool release_first);
  static std::pair<bool, int64_t> GetProcessMemoryLimit();
  static std::pair<bool, int64_t> GetProcessMemoryMaxUsed();
  static int64_t GetCurrentResidentMemory();

  // Whether the machine is short of memory by the pressure flags.
  static bool IsSystemUnderMemoryPressure(int64_t available_bytes,
                                          int64_t total_bytes);
};

}  // namespace tarvex
