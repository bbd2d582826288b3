#include "open_util/base/zero_copy_buffer.h"

#include <ext/atomicity.h>
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/string_util.h"

DEFINE_int32(zero_copy_buffer_page_size, 4096,
             "Page size used in the ZeroCopyBuffer class when physical pages "
             "are added to it implicitly.");
DEFINE_int32(zero_copy_buffer_page_size_max_scale_factor, 4,
             "When reading data from socket, the maximum page size scale "
             "factor that can be used. Set it to 1 or less to disable "
             "variable page size.");
DEFINE_bool(zero_copy_buffer_use_zstd_recommeneded_buffer_size, false,
            "Use the buffer size recommended by ZSTD manual.");
DEFINE_int32(zero_copy_buffer_inject_parital_read_one_in_chance, 0,
             "If set to a positive value, the ReadFromDescriptor method will "
             "randomly inject partial reads with 1/N chance. This is only "
             "relevant in QA mode.");
DEFINE_int32(zero_copy_buffer_snappy_alloc_size, 1048576,
             "The maximum memory that is allocated initially when compressing "
             "a zcbuf using snappy.");

namespace tarvex {

namespace {

// One allocation holding a buffer and its shared count, the node of its
// first bucket, that bucket's block and its shared count, then the block's
// bytes. The three parts go at their own times: the block may be shared by
// other buffers, the node moved into another buffer, the buffer cleared. The
// memory goes with the last of them.
//
// The block object lives as long as the memory and is left as new when its
// last owner goes. A buffer that goes holding just its own node leaves the
// buffer object and the node made, the node without a block, for the next
// buffer made in the same memory.
struct SingleBlock {
  enum Part { kBuffer, kBlock };
  static constexpr size_t kCountRoom = 32;
  static constexpr size_t kZcbufRoom = 48;
  static constexpr size_t kNodeRoom = 48;
  static constexpr size_t kCbufRoom = 80;

  // Parts not yet released.
  _Atomic_word parts;
  // Bytes of room behind the parts.
  uint32_t capacity;
  // The bucket of the node in node_room while the buffer in zcbuf_room is
  // made, else null.
  ZeroCopyBuffer::Bucket* own_bucket;
  // The shared counts of the buffer and of the block.
  alignas(std::max_align_t) unsigned char buffer_count_room[kCountRoom];
  alignas(std::max_align_t) unsigned char block_count_room[kCountRoom];
  alignas(std::max_align_t) unsigned char zcbuf_room[kZcbufRoom];
  alignas(std::max_align_t) unsigned char cbuf_room[kCbufRoom];
  // The word before every bucket node: its single block, or null for a node
  // of its own on the heap.
  SingleBlock* node_tag;
  alignas(void*) unsigned char node_room[kNodeRoom];
  // The block's bytes follow, at a max_align_t boundary.

  char* bytes() { return reinterpret_cast<char*>(this + 1); }
  ZeroCopyBuffer* zcbuf() { return reinterpret_cast<ZeroCopyBuffer*>(zcbuf_room); }
  ContiguousBuffer* cbuf() { return reinterpret_cast<ContiguousBuffer*>(cbuf_room); }
  static SingleBlock* OfBuffer(ZeroCopyBuffer* zcbuf) {
    return reinterpret_cast<SingleBlock*>(reinterpret_cast<char*>(zcbuf) -
                                          offsetof(SingleBlock, zcbuf_room));
  }

  // Room for 'capacity' bytes (1 .. kSingleAllocationBytes), parts unset.
  static SingleBlock* New(int64_t capacity);
  __attribute__((noinline)) static SingleBlock* FromHeap(int64_t capacity);
  // Gives the memory back once no part is left.
  __attribute__((always_inline)) static void Delete(SingleBlock* block) noexcept;

  __attribute__((always_inline)) void Release() noexcept {
    // The count only falls: seeing 1, this release is the last.
    if (__atomic_load_n(&parts, __ATOMIC_ACQUIRE) == 1 ||
        __gnu_cxx::__exchange_and_add_dispatch(&parts, -1) == 1) {
      Delete(this);
    }
  }
};
static_assert(offsetof(SingleBlock, node_room) == offsetof(SingleBlock, node_tag) + sizeof(void*));
static_assert(sizeof(SingleBlock) % alignof(std::max_align_t) == 0);
static_assert(sizeof(ZeroCopyBuffer) <= SingleBlock::kZcbufRoom);
static_assert(sizeof(ContiguousBuffer) <= SingleBlock::kCbufRoom);

// Size classes of single allocations' rooms: 64-byte steps up to 1 KiB,
// then four per doubling; kSizeClass[(bytes - 1) >> kClassStepBits].
constexpr int kClassStepBits = 6;
constexpr int kClassSteps = ZeroCopyBuffer::kSingleAllocationBytes >> kClassStepBits;
constexpr int kSizeClasses = 32;
struct SizeClassTable {
  unsigned char of[kClassSteps];
  constexpr SizeClassTable() : of() {
    for (int i = 0; i < kClassSteps; ++i) {
      const int64_t last = (int64_t{i} + 1) << kClassStepBits;  // the step's largest size
      if (last <= 1024) {
        of[i] = static_cast<unsigned char>(i);
        continue;
      }
      int e = 0;
      while ((int64_t{2} << e) < last) ++e;  // 2^e < last <= 2^(e+1)
      of[i] = static_cast<unsigned char>(16 + (e - 10) * 4 + (((last - 1) >> (e - 2)) & 3));
    }
  }
  constexpr int operator[](int64_t bytes) const { return of[(bytes - 1) >> kClassStepBits]; }
};
constexpr SizeClassTable kSizeClass;
static_assert(kSizeClass[1] == 0 && kSizeClass[64] == 0 && kSizeClass[65] == 1);
static_assert(kSizeClass[1024] == 15 && kSizeClass[1025] == 16 && kSizeClass[1281] == 17);
static_assert(kSizeClass[ZeroCopyBuffer::kSingleAllocationBytes] == kSizeClasses - 1);

// The calling thread's cache of type T: made by the first Get, destroyed
// with the thread (T's destructor frees what it keeps); null from then on.
template <class T>
class ThreadCache {
 public:
  static T* Peek() { return current_; }
  static T* Get() { return current_ ? current_ : Start(); }

 private:
  __attribute__((noinline)) static T* Start() {
    if (ended_) return nullptr;
    // Constructed here, so destroyed when the thread ends.
    thread_local struct Owner {
      ~Owner() {
        delete current_;
        current_ = nullptr;
        ended_ = true;
      }
    } owner;
    (void)&owner;
    current_ = new T();
    return current_;
  }

  static thread_local T* current_;
  static thread_local bool ended_;
};
template <class T>
thread_local T* ThreadCache<T>::current_ = nullptr;
template <class T>
thread_local bool ThreadCache<T>::ended_ = false;

// Released single allocations, kept by the thread that releases them for its
// next one of the same size class: the one released last in a place of its
// own, tried first, and up to kSmallSlots blocks of each class up to 1 KiB
// and kLargeSlots of each larger one (under 340 KiB in all). Small
// buffers made and dropped at a high rate (a message's plaintext, say) then
// cost less than the general allocator's round trip. A block may be made on
// one thread and kept and reused by another. A thread's cache is made when it
// first keeps a block and goes, with the blocks it keeps, when the thread
// ends.
class SingleBlockCache {
 public:
  static constexpr int kSmallSlots = 8;
  static constexpr int kLargeSlots = 2;
  static constexpr int kSmallClasses = 16;

  // A kept block with room for 'bytes' (1 .. kSingleAllocationBytes), or null.
  static SingleBlock* Take(int64_t bytes) {
    SingleBlockCache* const cache = ThreadCache<SingleBlockCache>::Peek();
    if (!cache) return nullptr;
    const int cls = kSizeClass[bytes];
    if (SingleBlock* const last = cache->last_;
        last && cache->last_capacity_ >= bytes && cache->last_class_ == cls) {
      cache->last_ = nullptr;
      ASAN_UNPOISON_MEMORY_REGION(last, sizeof(SingleBlock) + cache->last_capacity_);
      return last;
    }
    const int i = cache->counts_[cls] - 1;
    if (i < 0 || cache->capacities_[cls][i] < bytes) return nullptr;
    cache->counts_[cls] = i;
    SingleBlock* const block = cache->blocks_[cls][i];
    ASAN_UNPOISON_MEMORY_REGION(block, sizeof(SingleBlock) + cache->capacities_[cls][i]);
    return block;
  }

  // Keeps a block whose parts are all gone; false when it is not kept.
  static bool Put(SingleBlock* block) {
    SingleBlockCache* const cache = ThreadCache<SingleBlockCache>::Get();
    if (!cache) return false;
    SingleBlock* const before = cache->last_;
    const uint32_t before_capacity = cache->last_capacity_;
    const uint32_t capacity = block->capacity;
    cache->last_ = block;
    cache->last_capacity_ = capacity;
    cache->last_class_ = kSizeClass[capacity];
    ASAN_POISON_MEMORY_REGION(block, sizeof(SingleBlock) + capacity);
    // The block kept before goes with the others of its class.
    if (before && !cache->PutInClass(before, before_capacity)) {
      ASAN_UNPOISON_MEMORY_REGION(before, sizeof(SingleBlock) + before_capacity);
      free(before);
    }
    return true;
  }

 private:
  friend class ThreadCache<SingleBlockCache>;
  SingleBlockCache() = default;

  bool PutInClass(SingleBlock* block, uint32_t capacity) {
    const int cls = kSizeClass[capacity];
    const int i = counts_[cls];
    if (i == (cls < kSmallClasses ? kSmallSlots : kLargeSlots)) return false;
    blocks_[cls][i] = block;
    capacities_[cls][i] = capacity;
    counts_[cls] = i + 1;
    return true;
  }

  ~SingleBlockCache() {
    if (last_) {
      ASAN_UNPOISON_MEMORY_REGION(last_, sizeof(SingleBlock) + last_capacity_);
      free(last_);
    }
    for (int cls = 0; cls < kSizeClasses; ++cls) {
      for (int i = 0; i < counts_[cls]; ++i) {
        ASAN_UNPOISON_MEMORY_REGION(blocks_[cls][i], sizeof(SingleBlock) + capacities_[cls][i]);
        free(blocks_[cls][i]);
      }
    }
  }

  // The block kept last, its capacity and class.
  SingleBlock* last_ = nullptr;
  uint32_t last_capacity_ = 0;
  int last_class_ = 0;
  // Other kept blocks by class, the last kept last, and their capacities.
  SingleBlock* blocks_[kSizeClasses][kSmallSlots];
  uint32_t capacities_[kSizeClasses][kSmallSlots];
  int counts_[kSizeClasses] = {};
};


inline SingleBlock* SingleBlock::New(int64_t capacity) {
  if (SingleBlock* block = SingleBlockCache::Take(capacity)) return block;
  return FromHeap(capacity);
}

SingleBlock* SingleBlock::FromHeap(int64_t capacity) {
  void* mem = malloc(sizeof(SingleBlock) + capacity);
  CHECK(mem);
  SingleBlock* block = new (mem) SingleBlock;
  block->capacity = static_cast<uint32_t>(capacity);
  block->own_bucket = nullptr;
  new (block->cbuf()) ContiguousBuffer();
  return block;
}

inline void SingleBlock::Delete(SingleBlock* block) noexcept {
  if (!SingleBlockCache::Put(block)) free(block);
}

// Allocator of a shared count in its room of a single block.
template <class T, int kPart>
struct PartAllocator {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = PartAllocator<U, kPart>;
  };

  explicit PartAllocator(SingleBlock* b) : block(b) {}
  template <class U>
  PartAllocator(const PartAllocator<U, kPart>& other) : block(other.block) {}

  T* allocate(size_t n) {
    static_assert(sizeof(T) <= SingleBlock::kCountRoom);
    static_assert(alignof(T) <= alignof(std::max_align_t));
    DCHECK_EQ(n, 1u);
    return reinterpret_cast<T*>(kPart == SingleBlock::kBuffer ? block->buffer_count_room
                                                              : block->block_count_room);
  }
  void deallocate(T*, size_t) noexcept { block->Release(); }

  template <class U>
  bool operator==(const PartAllocator<U, kPart>& other) const {
    return block == other.block;
  }
  template <class U>
  bool operator!=(const PartAllocator<U, kPart>& other) const {
    return block != other.block;
  }

  SingleBlock* block;
};

// The node room the next bucket node of this thread takes, if any.
thread_local void* next_node_room = nullptr;

// Bucket nodes of the heap released by a thread, kept for its next ones: a
// buffer built by appends takes a node per page, and the general
// allocator's round trip for it cost as much as the rest of the page's
// bookkeeping. Every heap node has the same size (kBytes, tag included).
// Made when a thread first keeps a node; goes, with the nodes it keeps,
// when the thread ends.
class NodeCache {
 public:
  static constexpr size_t kBytes = sizeof(SingleBlock*) + SingleBlock::kNodeRoom;
  // A 1 MiB buffer of 4 KiB pages comes back whole.
  static constexpr int kSlots = 512;

  static void* Take() {
    NodeCache* const cache = ThreadCache<NodeCache>::Peek();
    if (!cache || cache->count_ == 0) return nullptr;
    void* const node = cache->nodes_[--cache->count_];
    ASAN_UNPOISON_MEMORY_REGION(node, kBytes);
    return node;
  }

  // False when the node is not kept.
  static bool Put(void* node) {
    NodeCache* const cache = ThreadCache<NodeCache>::Get();
    if (!cache || cache->count_ == kSlots) return false;
    ASAN_POISON_MEMORY_REGION(node, kBytes);
    cache->nodes_[cache->count_++] = node;
    return true;
  }

 private:
  friend class ThreadCache<NodeCache>;
  NodeCache() = default;

  ~NodeCache() {
    for (int i = 0; i < count_; ++i) {
      ASAN_UNPOISON_MEMORY_REGION(nodes_[i], kBytes);
      free(nodes_[i]);
    }
  }

  void* nodes_[kSlots];
  int count_ = 0;
};


}  // namespace

namespace zero_copy_buffer_internal {

void* AllocateNode(size_t bytes) {
  CHECK(bytes <= SingleBlock::kNodeRoom);
  if (void* room = next_node_room) {
    next_node_room = nullptr;
    return room;
  }
  void* p = NodeCache::Take();
  if (!p && !(p = malloc(NodeCache::kBytes))) throw std::bad_alloc();
  *static_cast<SingleBlock**>(p) = nullptr;
  return static_cast<char*>(p) + sizeof(SingleBlock*);
}

void FreeNode(void* node) noexcept {
  SingleBlock** tag = static_cast<SingleBlock**>(node) - 1;
  if (*tag) {
    (*tag)->Release();
  } else if (!NodeCache::Put(tag)) {
    free(tag);
  }
}

}  // namespace zero_copy_buffer_internal

// Ends the buffer of a single block when its last owner goes. A buffer
// holding just its own node stays made, the node without its block; any
// other is destroyed.
struct ZeroCopyBuffer::SingleOwner {
  void operator()(ZeroCopyBuffer* zcbuf) const noexcept {
    SingleBlock* const block = SingleBlock::OfBuffer(zcbuf);
    Bucket* const own = block->own_bucket;
    if (__builtin_expect(zcbuf->bucket_list_.size() == 1 && &zcbuf->bucket_list_.front() == own, 1)) {
      // The node's part; the buffer's count still holds one.
      __gnu_cxx::__atomic_add_dispatch(&block->parts, -1);
      own->cbuf.reset();
      return;
    }
    Destroy(zcbuf);
  }
  __attribute__((noinline)) static void Destroy(ZeroCopyBuffer* zcbuf) noexcept {
    SingleBlock::OfBuffer(zcbuf)->own_bucket = nullptr;
    zcbuf->~ZeroCopyBuffer();
  }
};

// Leaves the block of a single allocation as new when its last owner goes,
// releasing what it was given to hold (short text held in the object itself
// may stay: it is no memory of its own and the next use replaces the bytes).
struct ZeroCopyBuffer::SingleBlockOwner {
  void operator()(ContiguousBuffer* cbuf) const noexcept {
    if (__builtin_expect(cbuf->deleter_ != nullptr ||
                             cbuf->owned_string_.capacity() > std::string().capacity(),
                         0)) {
      Renew(cbuf);
    }
  }
  __attribute__((noinline)) static void Renew(ContiguousBuffer* cbuf) noexcept {
    cbuf->~ContiguousBuffer();
    new (cbuf) ContiguousBuffer();
  }
};

// The buffer of 'size' (> 0) bytes from 'bytes' in a single block's room.
__attribute__((always_inline)) inline ZeroCopyBuffer::Ptr ZeroCopyBuffer::MakeSingle(
    void* single, char* bytes, int64_t size) {
  SingleBlock* const block = static_cast<SingleBlock*>(single);
  block->parts = 3;  // buffer, node, block
  ContiguousBuffer* const block_object = block->cbuf();
  block_object->data_ = bytes;
  block_object->size_bytes_ = size;
  ContiguousBuffer::Ptr cbuf(block_object, SingleBlockOwner(),
                             PartAllocator<ContiguousBuffer, SingleBlock::kBlock>(block));
  ZeroCopyBuffer* const zcbuf = block->zcbuf();
  if (Bucket* const bucket = block->own_bucket) {
    bucket->cbuf = std::move(cbuf);
    bucket->cbuf_region = {bytes, size};
    zcbuf->num_buckets_ = 1;
  } else {
    new (zcbuf) ZeroCopyBuffer();
    block->node_tag = block;
    next_node_room = block->node_room;
    zcbuf->bucket_list_.push_back(Bucket{std::move(cbuf), {bytes, size}});
    zcbuf->num_buckets_ = 1;
    block->own_bucket = &zcbuf->bucket_list_.back();
  }
  zcbuf->size_ = size;
  return Ptr(zcbuf, SingleOwner(), PartAllocator<ZeroCopyBuffer, SingleBlock::kBuffer>(block));
}

ZeroCopyBuffer::Ptr ZeroCopyBuffer::CreateWithBlock(int64_t size, char** data) {
  if (size <= 0) {
    *data = nullptr;
    return std::make_shared<ZeroCopyBuffer>();
  }
  if (size > kSingleAllocationBytes) {
    auto zcbuf = std::make_shared<ZeroCopyBuffer>();
    ContiguousBuffer::Ptr cbuf = ContiguousBuffer::Create(size);
    *data = cbuf->data();
    zcbuf->bucket_list_.push_back(Bucket{std::move(cbuf), {*data, size}});
    zcbuf->num_buckets_ = 1;
    zcbuf->size_ = size;
    return zcbuf;
  }
  SingleBlock* const block = SingleBlock::New(size);
  *data = block->bytes();
  return MakeSingle(block, *data, size);
}

ZeroCopyBuffer::BlockWriter::BlockWriter(int64_t capacity) : capacity_(std::max<int64_t>(capacity, 0)) {
  if (capacity > 0 && capacity <= kSingleAllocationBytes) {
    SingleBlock* const block = SingleBlock::New(capacity);
    single_ = block;
    data_ = block->bytes();
  } else if (capacity > 0) {
    MakeLarge();
  }
}

void ZeroCopyBuffer::BlockWriter::MakeLarge() {
  large_ = ContiguousBuffer::Create(capacity_);
  data_ = large_->data();
}

void ZeroCopyBuffer::BlockWriter::ReleaseRoom() {
  SingleBlock::Delete(static_cast<SingleBlock*>(single_));
}

ZeroCopyBuffer::Ptr ZeroCopyBuffer::BlockWriter::Finish(int64_t size, int64_t skip) {
  if (__builtin_expect(single_ != nullptr && size > 0 && skip >= 0 && skip + size <= capacity_, 1)) {
    void* const single = single_;
    single_ = nullptr;
    return MakeSingle(single, data_ + skip, size);
  }
  return FinishOther(size, skip);
}

ZeroCopyBuffer::Ptr ZeroCopyBuffer::BlockWriter::FinishOther(int64_t size, int64_t skip) {
  CHECK_GE(size, 0);
  CHECK_GE(skip, 0);
  CHECK_LE(skip + size, capacity_);
  CHECK(single_ || large_ || capacity_ == 0) << "BlockWriter::Finish called twice";
  if (size == 0) return std::make_shared<ZeroCopyBuffer>();
  char* const bytes = data_ + skip;
  large_->data_ = bytes;
  large_->size_bytes_ = size;
  auto zcbuf = std::make_shared<ZeroCopyBuffer>();
  zcbuf->bucket_list_.push_back(Bucket{std::move(large_), {bytes, size}});
  zcbuf->num_buckets_ = 1;
  zcbuf->size_ = size;
  return zcbuf;
}

const ZeroCopyBuffer& ZeroCopyBuffer::ZeroPage() {
  static const ZeroCopyBuffer* const zero_page = [] {
    const int64_t page = FLAGS_zero_copy_buffer_page_size;
    void* mem = calloc(page, 1);
    CHECK(mem);
    auto cbuf = std::make_shared<ContiguousBuffer>();
    cbuf->Reset(mem, page, free);
    auto* zcbuf = new ZeroCopyBuffer();
    zcbuf->Append(std::move(cbuf));
    return zcbuf;
  }();
  return *zero_page;
}

ZeroCopyBuffer::ZeroCopyBuffer(int64_t size) {
  if (size <= 0) return;
  const ZeroCopyBuffer& zero_page = ZeroPage();
  while (size_ < size) Append(zero_page);
  if (size_ > size) Erase(size, size_ - size);
}

ZeroCopyBuffer::ZeroCopyBuffer(ZeroCopyBuffer&& other) noexcept
    : bucket_list_(std::move(other.bucket_list_)),
      num_buckets_(other.num_buckets_),
      size_(other.size_) {
  other.bucket_list_.clear();
  other.num_buckets_ = 0;
  other.size_ = 0;
}

ZeroCopyBuffer& ZeroCopyBuffer::operator=(ZeroCopyBuffer&& other) noexcept {
  if (this == &other) return *this;
  Clear();
  bucket_list_.swap(other.bucket_list_);
  num_buckets_ = other.num_buckets_;
  size_ = other.size_;
  other.num_buckets_ = 0;
  other.size_ = 0;
  return *this;
}

void ZeroCopyBuffer::Swap(ZeroCopyBuffer* other) {
  bucket_list_.swap(other->bucket_list_);
  std::swap(num_buckets_, other->num_buckets_);
  std::swap(size_, other->size_);
}

void ZeroCopyBuffer::Clear() {
  bucket_list_.clear();
  num_buckets_ = 0;
  size_ = 0;
}

ZeroCopyBuffer::Ptr ZeroCopyBuffer::FromString(std::string str) {
  auto zcbuf = std::make_shared<ZeroCopyBuffer>();
  zcbuf->Append(std::move(str));
  return zcbuf;
}

int64_t ZeroCopyBuffer::LargestContiguousBufferSize() const {
  int64_t largest = 0;
  for (const Bucket& b : bucket_list_) largest = std::max(largest, b.cbuf->size());
  return largest;
}

std::pair<ZeroCopyBuffer::ConstIter, int64_t> ZeroCopyBuffer::FindBucket(
    int64_t offset, ConstIter hint, int64_t hint_offset) const {
  CHECK_GE(offset, 0);
  CHECK_LE(offset, size_);
  if (offset == size_) return {bucket_list_.end(), size_};
  ConstIter liter;
  int64_t start;
  const int64_t nearest_end = std::min(offset, size_ - offset);
  if (std::abs(offset - hint_offset) <= nearest_end) {
    liter = hint;
    start = hint_offset;
  } else if (offset < size_ / 2) {
    liter = bucket_list_.begin();
    start = 0;
  } else {
    liter = bucket_list_.end();
    start = size_;
  }
  if (start > offset || liter == bucket_list_.end()) {
    // Walk backwards until the bucket starts at or below the offset.
    int64_t trailing_size = start;
    while (trailing_size > offset) {
      --liter;
      trailing_size -= liter->cbuf_region.second;
      CHECK_GE(trailing_size, 0);
    }
    start = trailing_size;
  }
  while (offset >= start + liter->cbuf_region.second) {
    start += liter->cbuf_region.second;
    ++liter;
  }
  return {liter, start};
}

std::pair<ZeroCopyBuffer::Iter, int64_t> ZeroCopyBuffer::FindBucket(
    int64_t offset, Iter hint, int64_t hint_offset) {
  auto [cit, start] = static_cast<const ZeroCopyBuffer*>(this)->FindBucket(
      offset, ConstIter(hint), hint_offset);
  return {bucket_list_.erase(cit, cit), start};
}

void ZeroCopyBuffer::SplitBucket(Iter liter, int64_t left_split_len) {
  CHECK_LT(left_split_len, liter->cbuf_region.second);
  bucket_list_.insert(
      liter, Bucket{liter->cbuf, {liter->cbuf_region.first, left_split_len}});
  liter->cbuf_region.first += left_split_len;
  liter->cbuf_region.second -= left_split_len;
  ++num_buckets_;
}

int64_t ZeroCopyBuffer::FetchFreeSpace(const Bucket& bucket, bool front) const {
  if (bucket.cbuf.use_count() > 1) return 0;
  const int64_t front_free = bucket.cbuf_region.first - bucket.cbuf->data();
  if (front) return front_free;
  return bucket.cbuf->size() - front_free - bucket.cbuf_region.second;
}

void ZeroCopyBuffer::WriteToBucket(Bucket* bucket, int64_t cbuf_offset,
                                   const void* data, int64_t len) {
  if (len == 0) return;
  char* dst = bucket->cbuf->data() + cbuf_offset;
  memcpy(dst, data, len);
  char* const old_start = bucket->cbuf_region.first;
  char* const old_end = old_start + bucket->cbuf_region.second;
  char* const new_start = std::min(old_start, dst);
  char* const new_end = std::max(old_end, dst + len);
  bucket->cbuf_region.first = new_start;
  bucket->cbuf_region.second = new_end - new_start;
  size_ += (new_end - new_start) - (old_end - old_start);
}

std::pair<char*, int64_t> ZeroCopyBuffer::Stretch(bool front) {
  if (bucket_list_.empty()) return {nullptr, 0};
  Bucket& bucket = front ? bucket_list_.front() : bucket_list_.back();
  const int64_t free_space = FetchFreeSpace(bucket, front);
  if (free_space == 0) return {nullptr, 0};
  size_ += free_space;
  if (front) {
    bucket.cbuf_region.first -= free_space;
    bucket.cbuf_region.second += free_space;
    return {bucket.cbuf_region.first, free_space};
  }
  char* start = bucket.cbuf_region.first + bucket.cbuf_region.second;
  bucket.cbuf_region.second += free_space;
  return {start, free_space};
}

void ZeroCopyBuffer::Insert(int64_t zcbuf_offset, ContiguousBuffer::Ptr cbuf,
                            int64_t cbuf_offset, int64_t cbuf_len) {
  CHECK_LE(zcbuf_offset, size_);
  CHECK_EQ(cbuf.use_count(), 1);
  Bucket bucket{std::move(cbuf), {nullptr, 0}};
  if (cbuf_len < 0) {
    cbuf_len = bucket.cbuf->size() - cbuf_offset;
  } else {
    CHECK_LE(cbuf_offset + cbuf_len, bucket.cbuf->size());
  }
  if (cbuf_len == 0) return;
  bucket.cbuf_region = {bucket.cbuf->data() + cbuf_offset, cbuf_len};
  if (zcbuf_offset == size_) {
    bucket_list_.push_back(std::move(bucket));
  } else if (zcbuf_offset == 0) {
    bucket_list_.push_front(std::move(bucket));
  } else {
    auto [liter, start] = FindBucket(zcbuf_offset, bucket_list_.begin(), 0);
    CHECK(liter != bucket_list_.end());
    if (zcbuf_offset > start) {
      const int64_t left_split_len = zcbuf_offset - start;
      CHECK_GT(left_split_len, 0);
      SplitBucket(liter, left_split_len);
    }
    bucket_list_.insert(liter, std::move(bucket));
  }
  ++num_buckets_;
  size_ += cbuf_len;
}

void ZeroCopyBuffer::Append(ContiguousBuffer::Ptr cbuf) {
  Insert(size_, std::move(cbuf), 0, -1);
}

void ZeroCopyBuffer::Append(std::string str) {
  if (str.empty()) return;
  auto cbuf = std::make_shared<ContiguousBuffer>();
  cbuf->Reset(std::move(str));
  Append(std::move(cbuf));
}

void ZeroCopyBuffer::Append(const ZeroCopyBuffer& zcbuf, int64_t zcbuf_offset,
                            int64_t len) {
  if (len < 0) len = zcbuf.size() - zcbuf_offset;
  CHECK_GE(len, 0);
  CHECK_LE(zcbuf_offset + len, zcbuf.size());
  if (len == 0) return;
  const int64_t expected_size = size_ + len;
  auto [start_liter, start_off] =
      zcbuf.FindBucket(zcbuf_offset, zcbuf.bucket_list_.begin(), 0);
  CHECK(start_liter != zcbuf.bucket_list_.end());
  auto [end_liter, end_off] =
      zcbuf.FindBucket(zcbuf_offset + len - 1, start_liter, start_off);
  CHECK(end_liter != zcbuf.bucket_list_.end());
  for (ConstIter it = start_liter;; ++it) {
    bucket_list_.push_back(*it);
    ++num_buckets_;
    size_ += it->cbuf_region.second;
    if (it == end_liter) break;
  }
  // Trim the first added bucket at its front, the last at its tail.
  auto first = std::prev(bucket_list_.end(), 1);
  for (ConstIter it = start_liter; it != end_liter; ++it) --first;
  const int64_t front_trim = zcbuf_offset - start_off;
  first->cbuf_region.first += front_trim;
  first->cbuf_region.second -= front_trim;
  size_ -= front_trim;
  const int64_t tail_trim =
      end_off + end_liter->cbuf_region.second - (zcbuf_offset + len);
  bucket_list_.back().cbuf_region.second -= tail_trim;
  size_ -= tail_trim;
  CHECK_EQ(size_, expected_size);
}

void ZeroCopyBuffer::Prepend(const ZeroCopyBuffer& zcbuf, int64_t zcbuf_offset,
                             int64_t len) {
  if (len < 0) len = zcbuf.size() - zcbuf_offset;
  CHECK_GE(len, 0);
  CHECK_LE(zcbuf_offset + len, zcbuf.size());
  if (len == 0) return;
  const int64_t expected_size = size_ + len;
  auto [start_liter, start_off] =
      zcbuf.FindBucket(zcbuf_offset, zcbuf.bucket_list_.begin(), 0);
  CHECK(start_liter != zcbuf.bucket_list_.end());
  auto [end_liter, end_off] =
      zcbuf.FindBucket(zcbuf_offset + len - 1, start_liter, start_off);
  CHECK(end_liter != zcbuf.bucket_list_.end());
  int64_t added = 0;
  for (ConstIter it = end_liter;; --it) {
    bucket_list_.push_front(*it);
    ++added;
    ++num_buckets_;
    size_ += it->cbuf_region.second;
    if (it == start_liter) break;
  }
  Bucket& first = bucket_list_.front();
  const int64_t front_trim = zcbuf_offset - start_off;
  first.cbuf_region.first += front_trim;
  first.cbuf_region.second -= front_trim;
  size_ -= front_trim;
  auto last = std::next(bucket_list_.begin(), added - 1);
  const int64_t tail_trim =
      end_off + end_liter->cbuf_region.second - (zcbuf_offset + len);
  last->cbuf_region.second -= tail_trim;
  size_ -= tail_trim;
  CHECK_EQ(size_, expected_size);
}

void ZeroCopyBuffer::Append(ZeroCopyBuffer&& zcbuf) {
  if (&zcbuf == this) return;
  bucket_list_.splice(bucket_list_.end(), zcbuf.bucket_list_);
  num_buckets_ += zcbuf.num_buckets_;
  size_ += zcbuf.size_;
  zcbuf.num_buckets_ = 0;
  zcbuf.size_ = 0;
}

namespace {

// Offset of a chunk of 'chunk' bytes centred in a page, moved down to an
// 8-byte aligned address when that stays inside the page.
int64_t CentredOffset(const char* page_data, int64_t page, int64_t chunk) {
  const int64_t pos = (page - chunk) / 2;
  const uintptr_t addr = reinterpret_cast<uintptr_t>(page_data) + pos;
  const uintptr_t aligned = addr & ~uintptr_t{7};
  if (aligned >= reinterpret_cast<uintptr_t>(page_data)) {
    return static_cast<int64_t>(aligned - reinterpret_cast<uintptr_t>(page_data));
  }
  return pos;
}

}  // namespace

void ZeroCopyBuffer::InsertCopy(int64_t zcbuf_offset, const void* data,
                                int64_t data_len) {
  CHECK_LE(zcbuf_offset, size_);
  if (data_len == 0) return;
  const int64_t expected_size = size_ + data_len;
  const char* p = static_cast<const char*>(data);
  int64_t remaining = data_len;
  int64_t offset = zcbuf_offset;

  auto [liter, start] = FindBucket(zcbuf_offset, bucket_list_.begin(), 0);
  if (zcbuf_offset == start) {
    if (liter != bucket_list_.begin()) {
      Bucket& prev = *std::prev(liter);
      const int64_t n = std::min(FetchFreeSpace(prev, false), remaining);
      if (n > 0) {
        const int64_t at = prev.cbuf_region.first - prev.cbuf->data() +
                           prev.cbuf_region.second;
        WriteToBucket(&prev, at, p, n);
        p += n;
        remaining -= n;
        offset += n;
      }
    }
    if (liter != bucket_list_.end() && remaining > 0) {
      Bucket& next = *liter;
      const int64_t n = std::min(FetchFreeSpace(next, true), remaining);
      if (n > 0) {
        const int64_t at = next.cbuf_region.first - next.cbuf->data() - n;
        WriteToBucket(&next, at, p + remaining - n, n);
        remaining -= n;
      }
    }
  }

  const int64_t page = FLAGS_zero_copy_buffer_page_size;
  while (remaining > 0) {
    const int64_t chunk = std::min(page, remaining);
    auto cbuf = ContiguousBuffer::Create(page);
    int64_t pos;
    if (offset == 0 && size_ > 0) {
      // Prepending: the last bytes go to the end of the page so its front
      // stays free for later prepends.
      pos = page - chunk;
      memcpy(cbuf->data() + pos, p + remaining - chunk, chunk);
      Insert(0, std::move(cbuf), pos, chunk);
      remaining -= chunk;
      continue;
    }
    if (size_ > 0 && offset == size_) {
      pos = 0;
    } else {
      pos = CentredOffset(cbuf->data(), page, chunk);
    }
    memcpy(cbuf->data() + pos, p, chunk);
    Insert(offset, std::move(cbuf), pos, chunk);
    offset += chunk;
    p += chunk;
    remaining -= chunk;
  }
  CHECK_EQ(expected_size, size_);
}

void ZeroCopyBuffer::AppendCopy(const void* data, int64_t data_len) {
  CHECK_GE(data_len, 0);
  const char* p = static_cast<const char*>(data);
  if (size_ > 0 && data_len > 0) {
    Bucket& last = bucket_list_.back();
    const int64_t n = std::min(FetchFreeSpace(last, false), data_len);
    if (n > 0) {
      memcpy(last.cbuf_region.first + last.cbuf_region.second, p, n);
      last.cbuf_region.second += n;
      size_ += n;
      p += n;
      data_len -= n;
    }
  }
  const int64_t page = FLAGS_zero_copy_buffer_page_size;
  while (data_len > 0) {
    const int64_t chunk = std::min(page, data_len);
    auto cbuf = ContiguousBuffer::Create(page);
    // A lone chunk is centred, leaving room both ways; later pages fill
    // from their start.
    char* const start = cbuf->data() + (size_ == 0 ? CentredOffset(cbuf->data(), page, chunk) : 0);
    memcpy(start, p, chunk);
    bucket_list_.push_back(Bucket{std::move(cbuf), {start, chunk}});
    ++num_buckets_;
    size_ += chunk;
    p += chunk;
    data_len -= chunk;
  }
}

void ZeroCopyBuffer::Erase(int64_t zcbuf_offset, int64_t len,
                           ZeroCopyBuffer* erased) {
  if (!erased && len > 0 && zcbuf_offset >= 0 && zcbuf_offset + len == size_ &&
      bucket_list_.back().cbuf_region.second > len) {
    // A cut inside the last bucket.
    bucket_list_.back().cbuf_region.second -= len;
    size_ -= len;
    return;
  }
  EraseRange(zcbuf_offset, len, erased);
}

void ZeroCopyBuffer::EraseRange(int64_t zcbuf_offset, int64_t len,
                                ZeroCopyBuffer* erased) {
  CHECK_LE(zcbuf_offset + len, size_);
  if (len == 0) return;
  const int64_t expected_size = size_ - len;
  auto [liter, start] = FindBucket(zcbuf_offset, bucket_list_.begin(), 0);
  CHECK(liter != bucket_list_.end());
  int64_t offset_in = zcbuf_offset - start;
  while (len > 0) {
    const int64_t blen = liter->cbuf_region.second;
    if (offset_in > 0) {
      if (offset_in + len < blen) {
        SplitBucket(liter, offset_in);
        offset_in = 0;
        continue;
      }
      const int64_t tail = blen - offset_in;
      if (erased) {
        erased->bucket_list_.push_back(
            Bucket{liter->cbuf, {liter->cbuf_region.first + offset_in, tail}});
        ++erased->num_buckets_;
        erased->size_ += tail;
      }
      liter->cbuf_region.second = offset_in;
      size_ -= tail;
      len -= tail;
      CHECK_GE(len, 0);
      ++liter;
      offset_in = 0;
    } else if (len >= blen) {
      auto next = std::next(liter);
      if (erased) {
        erased->bucket_list_.splice(erased->bucket_list_.end(), bucket_list_,
                                    liter);
        ++erased->num_buckets_;
        erased->size_ += blen;
      } else {
        bucket_list_.erase(liter);
      }
      --num_buckets_;
      size_ -= blen;
      len -= blen;
      liter = next;
    } else {
      if (erased) {
        erased->bucket_list_.push_back(
            Bucket{liter->cbuf, {liter->cbuf_region.first, len}});
        ++erased->num_buckets_;
        erased->size_ += len;
      }
      liter->cbuf_region.first += len;
      liter->cbuf_region.second -= len;
      size_ -= len;
      len = 0;
    }
  }
  CHECK_EQ(expected_size, size_);
}

ZeroCopyBuffer::Ptr ZeroCopyBuffer::Extract(int64_t zcbuf_offset, int64_t len) {
  auto out = std::make_shared<ZeroCopyBuffer>();
  Erase(zcbuf_offset, len, out.get());
  return out;
}

void ZeroCopyBuffer::Replace(int64_t zcbuf_offset, const void* data,
                             int64_t data_len) {
  CHECK_LE(zcbuf_offset + data_len, size_);
  if (data_len == 0) return;
  const char* p = static_cast<const char*>(data);
  auto [liter, start] = FindBucket(zcbuf_offset, bucket_list_.begin(), 0);
  int64_t offset_in = zcbuf_offset - start;
  while (data_len > 0) {
    CHECK(liter != bucket_list_.end());
    if (liter->cbuf.use_count() > 1) {
      // Copy-on-write of the whole block.
      const ContiguousBuffer& old = *liter->cbuf;
      auto copy = ContiguousBuffer::Create(old.size());
      if (old.size() > 0) memcpy(copy->data(), old.data(), old.size());
      liter->cbuf_region.first =
          copy->data() + (liter->cbuf_region.first - old.data());
      liter->cbuf = std::move(copy);
    }
    const int64_t n = std::min(data_len, liter->cbuf_region.second - offset_in);
    memcpy(liter->cbuf_region.first + offset_in, p, n);
    p += n;
    data_len -= n;
    ++liter;
    offset_in = 0;
  }
}

void ZeroCopyBuffer::MakeClone(ZeroCopyBuffer* out, int64_t zcbuf_offset,
                               int64_t len) const {
  if (len < 0) len = size_ - zcbuf_offset;
  CHECK_GE(len, 0);
  CHECK_LE(zcbuf_offset + len, size_);
  out->Clear();
  out->Append(*this, zcbuf_offset, len);
}

ZeroCopyBuffer::Ptr ZeroCopyBuffer::MakeClone(int64_t zcbuf_offset,
                                              int64_t len) const {
  auto out = std::make_shared<ZeroCopyBuffer>();
  MakeClone(out.get(), zcbuf_offset, len);
  return out;
}

ZeroCopyBuffer::Ptr ZeroCopyBuffer::MakeDeepCopy() const {
  auto copy = std::make_shared<ZeroCopyBuffer>();
  copy->num_buckets_ = num_buckets_;
  copy->size_ = size_;
  const ContiguousBuffer::Ptr& zero_block = ZeroPage().bucket_list_.front().cbuf;
  std::unordered_map<const char*, ContiguousBuffer::Ptr> copied;
  for (const Bucket& b : bucket_list_) {
    auto it = copied.find(b.cbuf->data());
    if (it == copied.end()) {
      ContiguousBuffer::Ptr target;
      if (b.cbuf->data() == zero_block->data()) {
        target = zero_block;
      } else {
        target = ContiguousBuffer::Create(b.cbuf->size());
        if (b.cbuf->size() > 0) {
          memcpy(target->data(), b.cbuf->data(), b.cbuf->size());
        }
      }
      it = copied.emplace(b.cbuf->data(), std::move(target)).first;
    }
    char* region = it->second->data() + (b.cbuf_region.first - b.cbuf->data());
    copy->bucket_list_.push_back(Bucket{it->second, {region, b.cbuf_region.second}});
  }
  return copy;
}

void ZeroCopyBuffer::CopyToBuffer(void* dst, int64_t zcbuf_offset,
                                  int64_t len) const {
  if (len < 0) len = size_ - zcbuf_offset;
  CHECK_GE(len, 0);
  CHECK_LE(zcbuf_offset + len, size_);
  char* out = static_cast<char*>(dst);
  int64_t start = 0;
  for (const Bucket& b : bucket_list_) {
    if (len == 0) break;
    const int64_t end = start + b.cbuf_region.second;
    if (end > zcbuf_offset) {
      const int64_t from = std::max<int64_t>(zcbuf_offset - start, 0);
      const int64_t n = std::min(b.cbuf_region.second - from, len);
      memcpy(out, b.cbuf_region.first + from, n);
      out += n;
      len -= n;
      zcbuf_offset += n;
    }
    start = end;
  }
}

std::string ZeroCopyBuffer::ToString() const {
  std::string out(size_, '\0');
  CopyToBuffer(out.data(), 0, size_);
  return out;
}

std::string ZeroCopyBuffer::ToDebugString(int64_t max_len) const {
  const int64_t n = max_len < 0 ? size_ : std::min(max_len, size_);
  std::string out(n, '\0');
  CopyToBuffer(out.data(), 0, n);
  return CEscape(out);
}

bool ZeroCopyBuffer::IsZeroFilled() const {
  const ZeroCopyBuffer& zero_page = ZeroPage();
  const char* zeros = zero_page.bucket_list_.front().cbuf_region.first;
  const int64_t zero_size = zero_page.size_;
  for (const Bucket& b : bucket_list_) {
    if (b.cbuf_region.first == zeros) continue;
    for (int64_t done = 0; done < b.cbuf_region.second;) {
      const int64_t n = std::min(zero_size, b.cbuf_region.second - done);
      if (memcmp(b.cbuf_region.first + done, zeros, n) != 0) return false;
      done += n;
    }
  }
  return true;
}

std::vector<iovec> ZeroCopyBuffer::GetIOVecArray(int64_t zcbuf_offset,
                                                 int64_t len) const {
  std::vector<iovec> iov;
  if (len < 0) len = size_ - zcbuf_offset;
  if (len <= 0) return iov;
  iov.reserve(num_buckets_);
  const int64_t range_end = zcbuf_offset + len;
  int64_t start = 0;
  for (const Bucket& b : bucket_list_) {
    const int64_t end = start + b.cbuf_region.second;
    if (end > zcbuf_offset && start < range_end) {
      const int64_t from = std::max(zcbuf_offset, start);
      const int64_t to = std::min(range_end, end);
      iov.push_back({b.cbuf_region.first + (from - start),
                     static_cast<size_t>(to - from)});
    }
    if (end >= range_end) break;
    start = end;
  }
  return iov;
}

void ZeroCopyBuffer::GetMemoryUsageByCbufs(
    CbufMemoryUsageTracker* mem_usage_tracker) const {
  CHECK(mem_usage_tracker);
  const ContiguousBuffer::Ptr zero_block = ZeroPage().bucket_list_.front().cbuf;
  for (const Bucket& b : bucket_list_) {
    if (b.cbuf->data() == zero_block->data()) continue;
    mem_usage_tracker->AddContiguousBuffer(b.cbuf);
  }
}

}  // namespace tarvex
