/*
 * Reads processor and memory facts from /proc and sysinfo, and implements the integer helpers of
 * IntMath. Processor data is parsed once, on first use, and shared by the core count and flag
 * queries; memory figures are read afresh on each call. Failing to open the processor file aborts
 * the process, while a meminfo file that cannot be opened yields -1.
 */
#include "open_util/base/machine_info.h"

#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include <glog/logging.h>

#include "open_util/base/string_util.h"

namespace tarvex {

namespace machine_info_internal {

namespace {

// HasCPUFlag uses the CPUFlag value as an index into the flags filled from this list, so the order
// here must match the enum.
const char* const kFlagWords[] = {"sse2", "ssse3", "sse4_1",
                                  "sse4_2", "avx", "avx2"};

// Adds the names after the colon to flag_set, the union of the names read so far, and warns when a
// processor's names differ from it.
void ParseFlagsLine(const char* line, CpuInfo* info) {
  const char* colon = strchr(line, ':');
  if (colon == nullptr) return;
  std::string rest(colon + 1);
  while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) {
    rest.pop_back();
  }
  size_t names_on_line = 0;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find(' ', start);
    if (end == std::string::npos) end = rest.size();
    if (end > start) {
      ++names_on_line;
      const bool inserted = info->flag_set.insert(rest.substr(start, end - start)).second;
      // A name first seen on a later processor was absent from the earlier ones.
      if (inserted && info->num_processors > 1) {
        LOG(WARNING) << "Flags are different across cores";
      }
    }
    start = end + 1;
  }
  // Catches the opposite case: with a, b and c in the set, a line holding only a and b gives 3
  // against 2.
  if (info->flag_set.size() != names_on_line) {
    LOG(WARNING) << "Flags are different across cores";
  }
}

}  // namespace

CpuInfo ReadCpuInfo(const char* path) {
  CpuInfo info;
  FILE* fp = fopen(path, "r");
  CHECK(fp) << strerror(errno);
  char buf[1000];
  while (fgets(buf, sizeof(buf), fp) != nullptr) {
    if (strncmp(buf, "processor", 9) == 0) {
      ++info.num_processors;
    } else if (strncmp(buf, "flags", 5) == 0) {
      ParseFlagsLine(buf, &info);
    }
  }
  fclose(fp);
  for (int i = 0; i < 6; ++i) {
    info.flags[i] = info.flag_set.count(kFlagWords[i]) > 0;
  }
  return info;
}

namespace {

// Differs from the -1 of a missing field, so that MemAvailableBytes can give up and not try the
// fallback fields.
constexpr int64_t kUnreadable = -2;

// One field of a meminfo file, -1 when it is missing, kUnreadable (with an
// error line) when the file cannot be opened.
int64_t ReadMemInfoField(const char* path, const std::string& field, bool fatal_if_missing) {
  FILE* fp = fopen(path, "r");
  if (fp == nullptr) {
    // Out of descriptors, say: the caller has no figure, the process goes on.
    LOG(ERROR) << "Could not open " << path << ": " << strerror(errno);
    return kUnreadable;
  }
  int64_t result = -1;
  char* line = nullptr;
  size_t cap = 0;
  while (getline(&line, &cap, fp) != -1) {
    std::vector<std::string> words = Split(line, " \t\n", false, true);
    // Split drops the separators but a leading blank would give an empty
    // first piece; only whole first words match.
    if (line[0] == ' ' || line[0] == '\t') continue;
    if (words.size() < 2 || words[0] != field) continue;
    const std::string value = Strip(words[1]);
    int64_t v = 0;
    if (ToInteger<int64_t>(value.c_str(), &v, 10)) {
      result = v;
      CHECK_GE(result, 0);
      break;
    }
  }
  free(line);
  CHECK(!TEMP_FAILURE_RETRY(fclose(fp))) << strerror(errno);
  if (fatal_if_missing) {
    CHECK_GE(result, 0) << "Could not read the field " + field +
                               " from the output of /proc/meminfo.";
  }
  return result;
}

}  // namespace

int64_t ParseMemInfoField(const char* path, const std::string& field,
                          bool fatal_if_missing) {
  // Folds kUnreadable into -1, so callers see a single value for "no figure".
  return std::max<int64_t>(-1, ReadMemInfoField(path, field, fatal_if_missing));
}

int64_t MemAvailableBytes(const char* path) {
  int64_t v = ReadMemInfoField(path, "MemAvailable:", false);
  if (v == kUnreadable) return -1;
  if (v < 0) {
    v = 0;
    // Without MemAvailable the figure is estimated from free memory, file cache and reclaimable
    // slab: 100 + 20 + 30 + 5 kB gives 155 kB, or 158720 bytes. Each of these fields must be
    // present.
    for (const char* field : {"MemFree:", "Active(file):", "Inactive(file):", "SReclaimable:"}) {
      const int64_t part = ReadMemInfoField(path, field, true);
      if (part == kUnreadable) return -1;
      v += part;
    }
  }
  return v * 1024;
}

}  // namespace machine_info_internal

namespace {

const machine_info_internal::CpuInfo& CpuInfoSingleton() {
  // Initialised once even with concurrent first calls, and never deleted, so it stays usable
  // during static destruction.
  static const machine_info_internal::CpuInfo* const info =
      new machine_info_internal::CpuInfo(
          machine_info_internal::ReadCpuInfo("/proc/cpuinfo"));
  return *info;
}

}  // namespace

int32_t MachineInfo::NumCPUCores() { return CpuInfoSingleton().num_processors; }

bool MachineInfo::HasCPUFlag(CPUFlag flag) {
  const int i = static_cast<int>(flag);
  if (i < 0 || i > 5) return false;
  return CpuInfoSingleton().flags[i];
}

const std::unordered_set<std::string>& MachineInfo::CPUCoreFlagSet() {
  return CpuInfoSingleton().flag_set;
}

uint64_t MachineInfo::MemTotalBytes() {
  struct sysinfo info;
  CHECK(!sysinfo(&info)) << strerror(errno);
  return static_cast<uint64_t>(info.totalram) * info.mem_unit;
}

int64_t MachineInfo::MemAvailableBytes() {
  return machine_info_internal::MemAvailableBytes("/proc/meminfo");
}

namespace {

const uint8_t* Log2Table() {
  static const uint8_t* const table = [] {
    uint8_t* t = new uint8_t[256];
    // Makes the logarithm of 0 come out as 0, so RoundDownToPow2(0) is 1.
    t[0] = 0;
    for (int b = 1; b < 256; ++b) {
      int l = 0;
      while ((b >> (l + 1)) != 0) ++l;
      t[b] = static_cast<uint8_t>(l);
    }
    return t;
  }();
  return table;
}

}  // namespace

// Floor of the base-2 logarithm, found from the highest non-zero byte: 70000 >> 16 is 1, whose
// table entry is 0, so the result is 16.
int IntMath::Log2Int32(uint32_t n) {
  const uint8_t* table = Log2Table();
  if (n >= (1u << 24)) return table[n >> 24] + 24;
  if (n >= (1u << 16)) return table[n >> 16] + 16;
  if (n >= (1u << 8)) return table[n >> 8] + 8;
  return table[n];
}

int IntMath::Log2Int64(uint64_t n) {
  const uint32_t high = static_cast<uint32_t>(n >> 32);
  if (high != 0) return 32 + Log2Int32(high);
  return Log2Int32(static_cast<uint32_t>(n));
}

uint64_t IntMath::RoundDownToPow2(uint64_t n) {
  return uint64_t{1} << Log2Int64(n);
}

uint64_t IntMath::RoundUpToPow2(uint64_t n) {
  // Handled apart because n - 1 would wrap for 0, and for 1 it would lead to 2.
  if (n <= 1) return 1;
  // Subtracting 1 keeps exact powers unchanged: 8 becomes 7, with logarithm 2, and gives 8; 5
  // becomes 4, also logarithm 2, and gives 8.
  return uint64_t{1} << (Log2Int64(n - 1) + 1);
}

// Clamps the sum to the limits of T. Opposite signs cannot overflow; otherwise the room left is
// compared before adding, as signed overflow is undefined. For int32_t, a = 2147483642 leaves room
// for 5, so b = 10 yields the maximum, 2147483647.
template <typename T>
T IntMath::AddSafeWithoutOverflows(T a, T b) {
  constexpr T kMax = std::numeric_limits<T>::max();
  constexpr T kMin = std::numeric_limits<T>::min();
  if ((a > 0 && b < 0) || (a < 0 && b > 0)) return a + b;
  if (a > 0) return kMax - a < b ? kMax : a + b;
  if (a < 0) return kMin - a > b ? kMin : a + b;
  return b;
}

// The template body is not in a header, so callers elsewhere can link only the types instantiated
// here.
template int32_t IntMath::AddSafeWithoutOverflows<int32_t>(int32_t, int32_t);
template int64_t IntMath::AddSafeWithoutOverflows<int64_t>(int64_t, int64_t);

}  // namespace tarvex
