// Facts about the host: processors, processor flags and memory.

#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

namespace tarvex {

class MachineInfo {
 public:
  enum CPUFlag {
    kSSE2 = 0,
    kSSSE3 = 1,
    kSSE4_1 = 2,
    kSSE4_2 = 3,
    kAVX = 4,
    kAVX2 = 5,
  };

  // Logical processors listed in /proc/cpuinfo (read once per process).
  static int32_t NumCPUCores();
  static bool HasCPUFlag(CPUFlag flag);
  static const std::unordered_set<std::string>& CPUCoreFlagSet();

  static uint64_t MemTotalBytes();
  // -1 when /proc/meminfo cannot be opened (out of descriptors, say).
  static int64_t MemAvailableBytes();
};

namespace machine_info_internal {

// What a cpuinfo file lists.
struct CpuInfo {
  int32_t num_processors = 0;
  bool flags[6] = {};
  std::unordered_set<std::string> flag_set;
};

CpuInfo ReadCpuInfo(const char* path);

// One field of a meminfo file in its own unit (kB), or -1 (also, with an
// error line, when the file cannot be opened).
int64_t ParseMemInfoField(const char* path, const std::string& field,
                          bool fatal_if_missing);

// Available bytes from a meminfo file; -1 (with an error line) when the
// file cannot be opened.
int64_t MemAvailableBytes(const char* path);

}  // namespace machine_info_internal

class IntMath {
 public:
  static int Log2Int32(uint32_t n);
  static int Log2Int64(uint64_t n);
  static uint64_t RoundDownToPow2(uint64_t n);
  static uint64_t RoundUpToPow2(uint64_t n);
  static bool IsPowerOf2(uint64_t n) { return n != 0 && (n & (n - 1)) == 0; }
  static uint64_t RoundDownToPow2(uint64_t n, int shift) {
    return (n >> shift) << shift;
  }
  template <typename T>
  static T AddSafeWithoutOverflows(T a, T b);
};

}  // namespace tarvex
