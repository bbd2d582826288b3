/*
 * Ends the process with a fatal log entry when its resident memory exceeds the RSS limit plus an
 * allowance. Run is the periodic step: it lets the allocator give back free pages, may stop there
 * if the system has memory to spare, and otherwise goes on to CrashIfOOM. IsUsageCritical answers
 * a milder question, the percentage of the limit in use, without ending anything. Sizes are in
 * bytes and read afresh on each call; a failed reading of resident memory comes back as 0, which
 * the callers take as unknown.
 */
#include "open_util/base/memory_usage_checker.h"

#include <atomic>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/machine_info.h"
#include "open_util/base/malloc_wrapper.h"
#include "open_util/base/program_info.h"
#include "open_util/base/string_util.h"
#include "open_util/base/zero_copy_buffer.h"

DEFINE_int64(memory_usage_checker_tcmalloc_threshold_MB, 200,
             "Have tcmalloc release memory to the underlying system if it has "
             "more than this much free memory.");
DEFINE_bool(memory_usage_checker_disable, false,
            "Flag to disable the memory usage checker.");
DEFINE_int64(memory_usage_checker_additional_allowance_MB, 0,
             "Add an extra allowance to the memory limit. This flag can be "
             "used instead of manually modifying the memory limit settings "
             "and restarting the service.");
DEFINE_bool(memory_usage_checker_enforce_only_during_memory_pressure, true,
            "When set, memory limits are enforced only when the entire system "
            "is experiencing memory pressure. Memory pressure is declared "
            "when usage exceeds from point of view of both "
            "FLAGS_memory_usage_checker_pressure_threshold_percentage and "
            "FLAGS_memory_usage_checker_pressure_threshold_remaining_GB.");
DEFINE_int64(memory_usage_checker_pressure_threshold_percentage, 90,
             "System memory usage threshold to decide if there is memory "
             "pressure.");
DEFINE_int64(memory_usage_checker_pressure_threshold_remaining_GB, 5,
             "System memory remaining threshold to decide if there is memory "
             "pressure.");
DEFINE_int32(memory_usage_checker_critical_percent_threshold, 90,
             "Percent threshold used as a default to determine whether the "
             "current usage is critical. See IsUsageCritical.");
DEFINE_uint64(memory_limit_checker_minimum_threshold_bytes, 524288000,
              "Minimum memory threshold less than which we do not check for a "
              "process's memory limits.");

DECLARE_string(log_dir);

namespace tarvex {

namespace {

// 64-bit, so that products with flag values are too: 200 * kMB is 209715200.
constexpr int64_t kMB = 1 << 20;
constexpr int64_t kGB = 1 << 30;

// Writes a report next to the logs, named by program, report, process and second. Empty contents
// produce no file, and a path that cannot be opened is passed over silently, as the caller is
// about to crash with its own message. A failed write, however, is fatal.
void MaybeDumpToFile(const std::string& contents, const std::string& name) {
  if (contents.empty()) return;
  const time_t retval = time(nullptr);
  CHECK_GE(retval, 0);
  const std::string path = StringPrintf(
      "%s/%s.%s.%d.%ld.txt", FLAGS_log_dir.c_str(),
      ProgramInfo::ProgramName().c_str(), name.c_str(), getpid(),
      static_cast<long>(retval));
  // O_EXCL refuses an existing file, so a second report with the same name in the same second is
  // dropped and the first one kept.
  const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_TRUNC, 0644);
  if (fd < 0) return;
  ZeroCopyBuffer::Ptr zcbuf = ZeroCopyBuffer::FromString(contents);
  CHECK(zcbuf->WriteToDescriptor(fd).first);
  close(fd);
}

}  // namespace

int64_t MemoryUsageChecker::GetCurrentResidentMemory() {
  const std::string path = StringPrintf("/proc/%d/statm", getpid());
  FILE* fp = fopen(path.c_str(), "r");
  if (fp == nullptr) {
    LOG(ERROR) << "Failed to open " << path;
    return 0;
  }
  int64_t size = 0, resident = 0;
  // The first two fields of statm are the total and the resident size in pages. 25600 resident
  // pages of 4096 bytes give 104857600 bytes.
  const int n = fscanf(fp, "%" SCNd64 " %" SCNd64, &size, &resident);
  fclose(fp);
  if (n != 2) {
    LOG(ERROR) << "Failed to read " << path;
    return 0;
  }
  return resident * sysconf(_SC_PAGESIZE);
}

std::pair<bool, int64_t> MemoryUsageChecker::GetProcessMemoryLimit() {
  struct rlimit rl;
  if (getrlimit(RLIMIT_RSS, &rl) != 0) {
    LOG(ERROR) << "Failed to get memory limit: " << strerror(errno);
    return {false, -1};
  }
  // A limit of zero counts as no valid limit, which also keeps it out of the percentage divisions.
  if (rl.rlim_cur == 0) return {false, -1};
  const int64_t allowance = FLAGS_memory_usage_checker_additional_allowance_MB * kMB;
  // No limit, or one whose sum with the allowance would overflow, becomes INT64_MAX; percentages
  // of it are close to 0. Otherwise 1 GB plus an allowance of 512 MB gives 1610612736.
  if (rl.rlim_cur == RLIM_INFINITY ||
      rl.rlim_cur > static_cast<rlim_t>(INT64_MAX - allowance)) {
    return {true, INT64_MAX};
  }
  return {true, static_cast<int64_t>(rl.rlim_cur) + allowance};
}

std::pair<bool, int64_t> MemoryUsageChecker::GetProcessMemoryMaxUsed() {
  struct rusage usage;
  if (getrusage(RUSAGE_SELF, &usage) != 0) {
    LOG(ERROR) << "Failed to get memory usage: " << strerror(errno);
    return {false, 0};
  }
  // This is the peak since the process started, not the current size. Linux reports it in kB.
  return {true, static_cast<int64_t>(usage.ru_maxrss) * 1024};
}

void MemoryUsageChecker::ReleaseFreeMemory() {
  const auto [valid, limit] = GetProcessMemoryLimit();
  if (!valid) return;
  int64_t resident = GetCurrentResidentMemory();
  if (resident <= 0) return;
  LOG(INFO) << "Releasing free memory to system (currently using " << resident
            << " bytes out of allocated " << limit
            << " bytes, %usage: " << resident * 100.0 / limit;
  MallocWrapper::ReleaseFreeMemory();
  // Measured again so that the log shows what the release achieved.
  resident = GetCurrentResidentMemory();
  if (resident > 0) {
    LOG(INFO) << "Using " << resident << " bytes of memory out of allocated "
              << limit << " bytes, %usage: " << resident * 100.0 / limit;
  }
}

void MemoryUsageChecker::MaybeReleaseFreeMemory() {
  uint64_t free_bytes = 0;
  if (!MallocWrapper::GetFreeBytes(&free_bytes)) {
    // An allocator without statistics (not jemalloc) fails every time: said
    // once, as a warning.
    static std::atomic<bool> said{false};
    // exchange returns the previous value, so when several threads fail at once just one of them
    // logs the warning.
    if (!said.exchange(true)) {
      LOG(WARNING) << "Failure getting free memory"
                   << (MallocWrapper::IsAllocatorControlAvailable()
                           ? ""
                           : ": the allocator keeps no statistics (not jemalloc); nothing is "
                             "released to the system")
                   << " (said once)";
    } else {
      VLOG(1) << "Failure getting free memory";
    }
    return;
  }
  // Purging costs time, so it waits until more than the threshold is free: with the default of
  // 200, exactly 200 MB does not trigger it.
  if (free_bytes >
      static_cast<uint64_t>(FLAGS_memory_usage_checker_tcmalloc_threshold_MB) * kMB) {
    ReleaseFreeMemory();
  }
}

// Answers true when the figures or the flags make no sense, so that doubt leads to the limit check
// instead of skipping it. The -1 that MemAvailableBytes gives for an unopened meminfo file lands
// here.
bool MemoryUsageChecker::IsSystemUnderMemoryPressure(int64_t available,
                                                     int64_t total) {
  if (available <= 0 || total <= 0) {
    LOG(ERROR) << "Unexpected value for memory usage:"
               << " system_memory_remaining_bytes=" << available
               << " system_memory_total_bytes=" << total;
    return true;
  }
  if (FLAGS_memory_usage_checker_pressure_threshold_percentage <= 0 ||
      FLAGS_memory_usage_checker_pressure_threshold_remaining_GB <= 0) {
    LOG(ERROR) << "Unexpected value of gflags";
    return true;
  }
  const uint64_t used = total - available;
  const uint64_t limit =
      static_cast<uint64_t>(total) *
      FLAGS_memory_usage_checker_pressure_threshold_percentage / 100;
  // Both conditions must hold for pressure. With 100 GB in total and the default flags, 4 GB
  // available is pressure (96 used is over 90, and 4 is under 5), while 8 GB is not: 92 is over
  // 90, but 8 GB is enough left.
  if (used <= limit ||
      available >= FLAGS_memory_usage_checker_pressure_threshold_remaining_GB * kGB) {
    VLOG(1) << "Not performing memory usage checks as the system is not "
            << "under memory pressure. Current memory remaining: "
            << available / kGB << "GB";
    return false;
  }
  return true;
}

void MemoryUsageChecker::Run(const FailureCallback& callback) {
  if (FLAGS_memory_usage_checker_disable) return;
  // Comes first so that pages the allocator can return no longer count when CrashIfOOM measures.
  MaybeReleaseFreeMemory();
  // With the flag off, the system figures are not read and the process limit applies regardless.
  if (FLAGS_memory_usage_checker_enforce_only_during_memory_pressure &&
      !IsSystemUnderMemoryPressure(MachineInfo::MemAvailableBytes(),
                                   MachineInfo::MemTotalBytes())) {
    return;
  }
  CrashIfOOM(callback);
}

void MemoryUsageChecker::CrashIfOOM(const FailureCallback& callback) {
  struct rlimit rl;
  CHECK(!getrlimit(RLIMIT_RSS, &rl)) << strerror(errno);
  struct rusage usage;
  if (getrusage(RUSAGE_SELF, &usage) != 0) {
    LOG(WARNING) << "Failed getting memory usage: " << strerror(errno);
    return;
  }
  const int64_t resident = GetCurrentResidentMemory();
  const uint64_t allowance =
      FLAGS_memory_usage_checker_additional_allowance_MB * kMB;
  // The minimum acts as a floor: a lower limit, even 0, is raised to 524288000 bytes.
  // RLIM_INFINITY is the largest value and can't be exceeded.
  const uint64_t limit =
      std::max<uint64_t>(rl.rlim_cur, FLAGS_memory_limit_checker_minimum_threshold_bytes);
  const uint64_t r = resident;
  // The values are unsigned, so the first test keeps the subtraction from wrapping; it also
  // returns when the resident size is unknown (0). With a limit of 1000 MB and an allowance of 100
  // MB, 1050 MB passes and 1150 MB does not.
  if (r <= allowance || r - allowance <= limit) return;

  std::string stats;
  std::vector<char> buf(4096);
  if (MallocWrapper::HeapProfile::GetStats(buf.data(), buf.size())) {
    stats = buf.data();
  } else {
    stats = "unset GPERFTOOLS_DISABLE to get malloc stats.";
  }
  std::string heap;
  // The control interface is asked for first because GetHeapSample returns true even when its dump
  // fails.
  if (!MallocWrapper::IsAllocatorControlAvailable() ||
      !MallocWrapper::HeapProfile::GetHeapSample(&heap)) {
    heap = "unset GPERFTOOLS_DISABLE to get heap usage.";
  }
  if (!FLAGS_log_dir.empty()) {
    // The heap text is already in memory, so the second dump below may overwrite the profile file.
    MaybeDumpToFile(heap, "heap_sample");
    std::string growth;
    if (!MallocWrapper::IsAllocatorControlAvailable() ||
        !MallocWrapper::HeapProfile::GetHeapGrowthStacks(&growth)) {
      growth = "unset GPERFTOOLS_DISABLE to get heap growth";
    }
    MaybeDumpToFile(growth, "growth_sample");
  }
  LOG(INFO) << "Disabling coredump before crashing for high memory "
            << "usage.";
  struct rlimit core;
  // LOG(FATAL) aborts, and a core of an oversized process would be huge. The comma expression
  // lowers the soft limit only after the current values were read, so the hard limit is written
  // back unchanged. A failure here is logged and does not stop the crash.
  if (getrlimit(RLIMIT_CORE, &core) != 0 ||
      (core.rlim_cur = 0, setrlimit(RLIMIT_CORE, &core) != 0)) {
    LOG(ERROR) << "Error disabling core dump. " << strerror(errno);
  }
  const std::string message =
      StringPrintf("Memory usage exceeds limit %" PRIu64 "MB (extra allowance: %" PRIu64 "MB)",
                   limit / kMB, allowance / kMB);
  // The last chance for the owner to act, since LOG(FATAL) does not return. The callback may be
  // empty.
  if (callback) callback(message);
  LOG(FATAL) << message << ", current usage " << resident / kMB << "MB"
             << "\n malloc stats:\n" << stats << " heap:\n" << heap;
}

// Returns whether usage is above the threshold, with the resident bytes, or {false, 0} when the
// limit or the usage is unknown. Usage exactly at the threshold is not critical.
std::pair<bool, int64_t> MemoryUsageChecker::IsUsageCritical(
    int32_t threshold_percent, bool release_first) {
  const auto [valid, limit] = GetProcessMemoryLimit();
  if (!valid) return {false, 0};
  while (true) {
    const int64_t resident = GetCurrentResidentMemory();
    if (resident <= 0) return {false, 0};
    const double percent = resident * 100.0 / limit;
    if (percent > threshold_percent && release_first) {
      ReleaseFreeMemory();
      // Cleared so that the loop runs at most twice. With a limit of 1000 MB and a threshold of
      // 90, 950 MB triggers a release; if 850 MB remain, the second round returns false with that
      // figure.
      release_first = false;
      continue;
    }
    return {percent > threshold_percent, resident};
  }
}

}  // namespace tarvex
