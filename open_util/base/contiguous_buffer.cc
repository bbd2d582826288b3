#include "open_util/base/contiguous_buffer.h"

#include <gflags/gflags.h>

#include <cstddef>
#include <cstdlib>

#include <glog/logging.h>

// No IOBuf backing exists in this build; the flag is kept for the code that
// reads it (the TLS transport selection turns it on with fizz).
DEFINE_bool(contiguous_buffer_use_iobuf, false,
            "Whether the contiguous buffer should be backed by a folly::IOBuf by default.");

namespace tarvex {

namespace {

// Released blocks of page sizes (multiples of 4 KiB up to 16 KiB of bytes),
// kept by the thread that releases them for its next block of the same size,
// up to kBudget bytes per thread. Descriptor reads and codec output are made
// of such blocks, and the general allocator's path for chunks this large
// costs more than all the rest of their bookkeeping.
class PageBlockCache {
 public:
  static constexpr int64_t kUnit = 4096;
  static constexpr int kClasses = 4;
  static constexpr int64_t kBudget = 1 << 20;
  // Enough for a budget's worth of the smallest class: a 1 MiB buffer of
  // 4 KiB pages comes back whole.
  static constexpr int kSlots = kBudget / kUnit;
  static constexpr size_t kHeadRoom = 192;

  // The cache of this thread; null while the thread ends.
  static PageBlockCache* Get() {
    thread_local bool gone = false;
    thread_local struct Holder {
      PageBlockCache cache;
      ~Holder() { gone = true; }
    } holder;
    return gone ? nullptr : &holder.cache;
  }

  ~PageBlockCache() {
    for (auto& c : classes_) {
      for (int i = 0; i < c.count; ++i) free(c.blocks[i]);
    }
  }

  // Class of a block with 'extra' bytes, or -1.
  static int ClassOf(int64_t extra) {
    if (extra <= 0 || extra % kUnit != 0 || extra > kClasses * kUnit) return -1;
    return static_cast<int>(extra / kUnit) - 1;
  }

  void* Take(int cls) {
    Class& c = classes_[cls];
    if (c.count == 0) return nullptr;
    bytes_ -= (cls + 1) * kUnit;
    return c.blocks[--c.count];
  }

  bool Put(int cls, void* p) {
    Class& c = classes_[cls];
    const int64_t n = (cls + 1) * kUnit;
    if (c.count == kSlots || bytes_ + n > kBudget) return false;
    c.blocks[c.count++] = p;
    bytes_ += n;
    return true;
  }

 private:
  struct Class {
    int count = 0;
    void* blocks[kSlots];
  };
  Class classes_[kClasses];
  int64_t bytes_ = 0;
};

// Allocates the shared object's storage with 'extra' bytes behind it and
// tells where they start.
template <class T>
struct TailAllocator {
  using value_type = T;

  TailAllocator(int64_t extra_bytes, char** tail_out) : extra(extra_bytes), tail(tail_out) {}
  template <class U>
  TailAllocator(const TailAllocator<U>& other) : extra(other.extra), tail(other.tail) {}

  T* allocate(size_t n) {
    static_assert(alignof(T) <= alignof(std::max_align_t));
    const size_t head = HeadBytes(n);
    // Blocks of a cached class all have room for the largest head.
    const int cls =
        head + kSlack <= PageBlockCache::kHeadRoom ? PageBlockCache::ClassOf(extra) : -1;
    PageBlockCache* cache = cls >= 0 ? PageBlockCache::Get() : nullptr;
    char* p = cache ? static_cast<char*>(cache->Take(cls)) : nullptr;
    // Page blocks start their bytes on a cache line: the kernel's copy into
    // a destination a few bytes past the source's offset within a page is
    // several times slower (the page cache's pages are page-aligned).
    // The room behind the head leaves kSlack bytes for that.
    const bool page_block = extra % PageBlockCache::kUnit == 0;
    const size_t room = cls >= 0 ? PageBlockCache::kHeadRoom : head + (page_block ? kSlack : 0);
    if (!p) p = static_cast<char*>(malloc(room + extra));
    CHECK(p);
    *tail = page_block ? LineAfter(p + head) : p + head;
    return reinterpret_cast<T*>(p);
  }
  void deallocate(T* p, size_t n) {
    const int cls =
        HeadBytes(n) + kSlack <= PageBlockCache::kHeadRoom ? PageBlockCache::ClassOf(extra) : -1;
    PageBlockCache* cache = cls >= 0 ? PageBlockCache::Get() : nullptr;
    if (!cache || !cache->Put(cls, p)) free(p);
  }

  // malloc aligns to max_align_t: a line start is at most kSlack further.
  static constexpr size_t kLine = 64;
  static constexpr size_t kSlack = kLine - alignof(std::max_align_t);
  static char* LineAfter(char* p) {
    return reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(p) + kLine - 1) & ~(kLine - 1));
  }

  static size_t HeadBytes(size_t n) {
    return (n * sizeof(T) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
  }

  template <class U>
  bool operator==(const TailAllocator<U>& other) const {
    return extra == other.extra;
  }

  int64_t extra;
  char** tail;  // only read by allocate()
};

}  // namespace

ContiguousBuffer::Ptr ContiguousBuffer::Create(int64_t size) {
  if (size <= 0) return std::make_shared<ContiguousBuffer>();
  char* tail = nullptr;
  auto cbuf = std::allocate_shared<ContiguousBuffer>(TailAllocator<ContiguousBuffer>(size, &tail));
  cbuf->data_ = tail;
  cbuf->size_bytes_ = size;
  return cbuf;
}

void ContiguousBuffer::Shrink(int64_t size) {
  CHECK_GE(size, 0);
  CHECK_LE(size, size_bytes_);
  size_bytes_ = size;
}

ContiguousBuffer::ContiguousBuffer(int64_t size) {
  if (size > 0) Reset(size);
}

void ContiguousBuffer::RunDeleter() { deleter_(data_); }

void ContiguousBuffer::Clear() {
  if (deleter_) {
    Deleter deleter = std::move(deleter_);
    deleter_ = nullptr;
    deleter(data_);
  }
  std::string().swap(owned_string_);
  data_ = nullptr;
  size_bytes_ = 0;
}

void ContiguousBuffer::Reset(int64_t size) {
  Clear();
  size_bytes_ = size > 0 ? size : 0;
  if (size > 0) {
    data_ = malloc(size);
    CHECK(data_);
    deleter_ = free;
  }
}

void ContiguousBuffer::Reset(void* data, int64_t size, Deleter deleter) {
  CHECK(size == 0 || data);
  Clear();
  data_ = data;
  size_bytes_ = size;
  deleter_ = std::move(deleter);
}

void ContiguousBuffer::Reset(void* data, int64_t size) {
  CHECK(size == 0 || data);
  Reset(data, size, free);
}

void ContiguousBuffer::Reset(std::string str) {
  Clear();
  owned_string_ = std::move(str);
  data_ = owned_string_.empty() ? nullptr : owned_string_.data();
  size_bytes_ = owned_string_.size();
}

void CbufMemoryUsageTracker::AddContiguousBuffer(
    const ContiguousBuffer::PtrConst& cbuf) {
  const void* key = cbuf->data();
  if (!block_sizes_.emplace(key, cbuf->size()).second) return;
  total_bytes_ += cbuf->size();
  max_block_bytes_ = std::max(max_block_bytes_, cbuf->size());
  min_block_bytes_ = std::min(min_block_bytes_, cbuf->size());
}

}  // namespace tarvex
