/*
 * Drives jemalloc and the gperftools profiler through symbols found with dlsym, so neither has to
 * be linked. Allocator controls go through Ctl, which turns a missing mallctl into an error number
 * that callers handle like any other failure. The profiler calls each look up their own function
 * and do nothing, or return false or 0, without it. The last part gives a new arena extent hooks
 * that wrap the arena's own and keep its memory out of core dumps; they depend on file-level state
 * that must be filled in before the hooks are installed.
 */
#include "open_util/base/malloc_wrapper.h"

#include <dlfcn.h>
#include <jemalloc/jemalloc.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <glog/logging.h>

#include "open_util/base/string_util.h"

namespace tarvex {

namespace {

using MallctlFn = int (*)(const char*, void*, size_t*, void*, size_t);
using StatsPrintFn = void (*)(void (*)(void*, const char*), void*, const char*);

// Gives null when no loaded object exports the name. Fn must match the real signature, as the cast
// checks nothing.
template <typename Fn>
Fn Lookup(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
}

MallctlFn Mallctl() {
  // Looked up once, on first use. A null result is kept as well, so a library loaded later goes
  // unnoticed.
  static const MallctlFn fn = Lookup<MallctlFn>("mallctl");
  return fn;
}

// mallctl, or ENOSYS when jemalloc is not the allocator.
int Ctl(const char* name, void* oldp, size_t* oldlenp, void* newp,
        size_t newlen) {
  MallctlFn fn = Mallctl();
  if (fn == nullptr) return ENOSYS;
  return fn(name, oldp, oldlenp, newp, newlen);
}

// State handed to jemalloc_stats_cb through its opaque pointer. 'used' leaves out the closing NUL
// and stays at most length - 1. The unit test declares a struct with the same layout, so the two
// must change together.
struct StatsBuffer {
  char* buffer;
  int32_t length;
  int32_t used;
};

// The new arena's own hooks, which the replacements call. They are null until
// DisableHeapCoreDumpAllocDalloc has run.
extent_alloc_t* original_alloc_ = nullptr;
extent_dalloc_t* original_dalloc_ = nullptr;
// Has static storage because jemalloc goes on using the table through the pointer it was given.
extent_hooks_t replacement_hooks;

}  // namespace

const char* const MallocWrapper::heap_profile_outfile =
    "/tarvex_logs/heap_info.prof";

bool MallocWrapper::IsAllocatorControlAvailable() { return Mallctl() != nullptr; }

int MallocWrapper::Init() {
  // A failure here is logged but does not affect the result, which reports the sampling reset
  // alone.
  AllocatorBackgroundThreadCntrl(true);
  const int err = HeapProfile::SetMallocSampleParameter(23);
  if (err != 0) {
    LOG(ERROR) << "Failed to reset profile sampling rate : " << strerror(err);
  }
  return err;
}

int MallocWrapper::AllocatorBackgroundThreadCntrl(bool enable) {
  bool old_value = false;
  size_t old_len = sizeof(old_value);
  const int err = Ctl("background_thread", &old_value, &old_len, &enable,
                      sizeof(enable));
  if (err != 0) {
    LOG(ERROR) << "Failed to set background thread : " << strerror(err);
  }
  return err;
}

int MallocWrapper::ReleaseFreeMemory() {
  // Hands the calling thread's cached free memory back to its arena first, so that the purge can
  // reach those pages. Other threads' caches stay as they are, and the result is that of the
  // purge.
  Ctl("thread.tcache.flush", nullptr, nullptr, nullptr, 0);
  // GetFreeBytes reads its figures under the same index, 4096. Keep the two equal, or the amount
  // measured is not the amount purged.
  return Ctl("arena.4096.purge", nullptr, nullptr, nullptr, 0);
}

bool MallocWrapper::GetFreeBytes(uint64_t* free_bytes) {
  // Statistics are refreshed by writing the epoch.
  uint64_t epoch = 1;
  size_t len = sizeof(epoch);
  Ctl("epoch", &epoch, &len, &epoch, len);
  size_t page = 0, dirty = 0, muzzy = 0;
  size_t page_len = sizeof(page), dirty_len = sizeof(dirty),
         muzzy_len = sizeof(muzzy);
  // Dirty and muzzy pages are unused pages the allocator still holds, counted in pages: 10 dirty
  // and 5 muzzy pages of 4096 bytes make 61440 bytes. Free room inside pages still in use is not
  // included. If a read fails, *free_bytes is left untouched.
  if (Ctl("arenas.page", &page, &page_len, nullptr, 0) != 0 ||
      Ctl("stats.arenas.4096.pdirty", &dirty, &dirty_len, nullptr, 0) != 0 ||
      Ctl("stats.arenas.4096.pmuzzy", &muzzy, &muzzy_len, nullptr, 0) != 0) {
    return false;
  }
  *free_bytes = static_cast<uint64_t>(dirty + muzzy) * page;
  return true;
}

// jemalloc delivers the report in pieces, and each is appended after the last. With length 8,
// "abc" leaves room for 8 - 1 - 3 = 4 characters, so "defghijk" adds "defg"; later pieces add
// nothing.
void jemalloc_stats_cb(void* opaque, const char* text) {
  StatsBuffer* stats = static_cast<StatsBuffer*>(opaque);
  // Such a buffer has no room even for the NUL.
  if (stats->length <= 0) return;
  const int32_t room = stats->length - 1 - stats->used;
  const int32_t n = std::min<int32_t>(room, static_cast<int32_t>(strlen(text)));
  if (n > 0) {
    memcpy(stats->buffer + stats->used, text, n);
    stats->used += n;
  }
  stats->buffer[stats->used] = '\0';
}

bool MallocWrapper::HeapProfile::GetStats(char* buffer, int32_t buffer_length) {
  StatsBuffer stats{buffer, buffer_length, 0};
  // Emptied before the lookup, so the caller gets a valid string even when the result is false.
  if (buffer_length > 0) buffer[0] = '\0';
  static const StatsPrintFn print = Lookup<StatsPrintFn>("malloc_stats_print");
  if (print == nullptr) return false;
  print(jemalloc_stats_cb, &stats, "da");
  return true;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_heap_profile_file() {
  std::ifstream in(MallocWrapper::heap_profile_outfile, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

// The result is true even when the dump fails; *output then holds the error text in place of a
// profile. Callers that need a real profile have to ask IsAllocatorControlAvailable first or look
// at the text.
bool MallocWrapper::HeapProfile::GetHeapSample(std::string* output) {
  const char* path = heap_profile_outfile;
  // mallctl takes the address of the new value. The value is itself a pointer, hence &path and the
  // size of a pointer.
  const int err = Ctl("prof.dump", nullptr, nullptr, &path, sizeof(path));
  if (err != 0) {
    *output = StringPrintf("dump failed with error : %d", err);
  } else {
    *output = read_heap_profile_file();
  }
  return true;
}

// Takes a new dump to the same file, replacing the one from an earlier GetHeapSample.
bool MallocWrapper::HeapProfile::GetHeapGrowthStacks(std::string* output) {
  return GetHeapSample(output);
}

int MallocWrapper::HeapProfile::SetMallocSampleParameter(int32_t n) {
  // The value is the base-2 logarithm of the average number of bytes between samples: 23 means
  // 8388608. It is widened to size_t because mallctl rejects a value of another size. The reset
  // also drops the samples gathered so far.
  size_t lg_sample = n;
  return Ctl("prof.reset", nullptr, nullptr, &lg_sample, sizeof(lg_sample));
}

bool MallocWrapper::HeapProfile::IsHeapLeakCheckActive() {
  bool leak = false;
  size_t len = sizeof(leak);
  if (Ctl("opt.prof_leak", &leak, &len, nullptr, 0) != 0) return false;
  return leak;
}

void MallocWrapper::HeapProfile::DisableHeapCoreDump() {
  MemoryAllocHooks::DisableHeapCoreDumpAllocDalloc();
}

bool MallocWrapper::CPUProfile::CPUProfilerStart(const std::string& path) {
  using StartFn = int (*)(const char*);
  static const StartFn start = Lookup<StartFn>("ProfilerStart");
  // ProfilerStart returns non-zero on success, so false covers both a missing profiler and a
  // refused start.
  return start != nullptr && start(path.c_str()) != 0;
}

void MallocWrapper::CPUProfile::CPUProfilerStop() {
  using StopFn = void (*)();
  static const StopFn stop = Lookup<StopFn>("ProfilerStop");
  if (stop) stop();
}

void MallocWrapper::CPUProfile::CPUProfilerRegisterThread() {
  using RegisterFn = void (*)();
  static const RegisterFn reg = Lookup<RegisterFn>("ProfilerRegisterThread");
  if (reg) reg();
}

int MallocWrapper::CPUProfile::GetStackTraceWithCtx(void** result,
                                                    int max_depth,
                                                    int skip_count,
                                                    const void* ucontext) {
  using TraceFn = int (*)(void**, int, int, const void*);
  static const TraceFn trace = Lookup<TraceFn>("GetStackTraceWithContext");
  return trace ? trace(result, max_depth, skip_count, ucontext) : 0;
}

void* MemoryAllocHooks::alloc(void* extent_hooks, void* new_addr, size_t size,
                              size_t alignment, bool* zero, bool* commit,
                              unsigned arena_ind) {
  void* addr = original_alloc_(static_cast<extent_hooks_t*>(extent_hooks),
                               new_addr, size, alignment, zero, commit,
                               arena_ind);
  // A null address is passed on as the allocator's own failure. If madvise fails, the memory is
  // still usable and merely stays in core dumps, so the extent is returned anyway.
  if (addr != nullptr && madvise(addr, size, MADV_DONTDUMP) != 0) {
    VLOG(1) << "Unable to madvise(MADV_DONTDUMP): " << strerror(errno);
  }
  return addr;
}

bool MemoryAllocHooks::dalloc(void* extent_hooks, void* addr, size_t size,
                              bool committed, unsigned arena_ind) {
  // By jemalloc's convention true means the hook declined and the arena keeps the extent. The mark
  // set by alloc is then left in place.
  const bool refused = original_dalloc_(
      static_cast<extent_hooks_t*>(extent_hooks), addr, size, committed,
      arena_ind);
  if (!refused && madvise(addr, size, MADV_DODUMP) != 0) {
    VLOG(1) << "Unable to madvise(MADV_DODUMP): " << strerror(errno);
  }
  return refused;
}

namespace {

// Adapters with the exact types extent_hooks_t asks for. The MemoryAllocHooks methods take void*
// instead, which keeps jemalloc's types out of the header.
void* AllocHook(extent_hooks_t* hooks, void* new_addr, size_t size,
                size_t alignment, bool* zero, bool* commit, unsigned arena) {
  return MemoryAllocHooks::alloc(hooks, new_addr, size, alignment, zero, commit,
                                 arena);
}

bool DallocHook(extent_hooks_t* hooks, void* addr, size_t size, bool committed,
                unsigned arena) {
  return MemoryAllocHooks::dalloc(hooks, addr, size, committed, arena);
}

}  // namespace

void MemoryAllocHooks::DisableHeapCoreDumpAllocDalloc() {
  if (!MallocWrapper::IsAllocatorControlAvailable()) {
    LOG(WARNING) << "The allocator offers no control interface; heap memory "
                    "stays in core dumps.";
    return;
  }
  unsigned arena = 0;
  size_t len = sizeof(arena);
  // jemalloc writes the index of the new arena here. Index 9, for example, leads to the name
  // "arena.9.extent_hooks". Existing arenas keep their hooks.
  int err = Ctl("arenas.create", &arena, &len, nullptr, 0);
  if (err != 0) LOG(FATAL) << "Unable to extend arena: " << strerror(err);
  const std::string name = "arena." + std::to_string(arena) + ".extent_hooks";
  extent_hooks_t* hooks = nullptr;
  len = sizeof(hooks);
  err = Ctl(name.c_str(), &hooks, &len, nullptr, 0);
  if (err != 0) LOG(FATAL) << "Unable to get the hooks: " << strerror(err);
  // Must come before the write below: once the table is installed, jemalloc may call AllocHook,
  // which goes straight through original_alloc_.
  original_alloc_ = hooks->alloc;
  original_dalloc_ = hooks->dalloc;
  // Copies the whole table so that the hooks not replaced here remain the arena's own.
  replacement_hooks = *hooks;
  replacement_hooks.alloc = AllocHook;
  replacement_hooks.dalloc = DallocHook;
  extent_hooks_t* new_hooks = &replacement_hooks;
  err = Ctl(name.c_str(), nullptr, nullptr, &new_hooks, sizeof(new_hooks));
  if (err != 0) LOG(FATAL) << "Unable to set the hooks: " << strerror(err);
}

}  // namespace tarvex
