// Control of the jemalloc allocator (mallctl) and the gperftools CPU
// profiler. Both are looked up at run time: in a program that does not link
// them every operation reports that it is unavailable.

#pragma once

#include <cstdint>
#include <string>

namespace tarvex {

class MallocWrapper {
 public:
  // Path of the heap-profile dump file.
  static const char* const heap_profile_outfile;

  // Whether jemalloc's control interface is present in this process.
  static bool IsAllocatorControlAvailable();

  // Background purge thread on, heap profiling sampled every 2^23 bytes.
  static int Init();
  // Returns the allocator's error number (0 on success).
  static int AllocatorBackgroundThreadCntrl(bool enable);
  static int ReleaseFreeMemory();
  static bool GetFreeBytes(uint64_t* free_bytes);
  static bool IsProfileSupported() { return true; }

  class HeapProfile {
   public:
    // Statistics text, cut to len - 1 bytes and NUL-terminated.
    static bool GetStats(char* buffer, int32_t buffer_length);
    static bool GetHeapSample(std::string* output);
    static bool GetHeapGrowthStacks(std::string* output);
    static int SetMallocSampleParameter(int32_t n);
    static int32_t GetMallocSampleParameter() { return -1; }
    static bool IsHeapLeakCheckActive();
    static void DisableHeapCoreDump();
  };

  class CPUProfile {
   public:
    static bool CPUProfilerStart(const std::string& path);
    static void CPUProfilerStop();
    static void CPUProfilerRegisterThread();
    static int GetStackTraceWithCtx(void** result, int max_depth,
                                    int skip_count, const void* ucontext);
  };
};

// Statistics write callback; 'opaque' is the call's buffer state.
void jemalloc_stats_cb(void* opaque, const char* text);
// Whole contents of the heap-profile dump file.
std::string read_heap_profile_file();

// Excludes the memory of a new allocator arena from core dumps.
class MemoryAllocHooks {
 public:
  static void* alloc(void* extent_hooks, void* new_addr, size_t size,
                     size_t alignment, bool* zero, bool* commit,
                     unsigned arena_ind);
  static bool dalloc(void* extent_hooks, void* addr, size_t size,
                     bool committed, unsigned arena_ind);
  static void DisableHeapCoreDumpAllocDalloc();
};

}  // namespace tarvex
