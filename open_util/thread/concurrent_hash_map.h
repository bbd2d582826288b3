#pragma once

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include <glog/logging.h>

#include "open_util/base/basictypes.h"
#include "open_util/thread/spin_lock.h"

namespace tarvex::thread {

// Reader-writer lock whose shared side writes only a per-thread slot: a
// reader counts itself in its slot, then checks the writer flag. A writer
// takes `writers_`, raises the flag and waits until every slot is empty;
// readers that meet the flag step back and sleep on `writers_` until the
// writer is done. Shared holds never contend on one cache line.
class ShardedSharedLock {
 public:
  ShardedSharedLock() : writers_("") {}

  void LockShared() {
    std::atomic<int32_t>& count = slots_[SlotIndex()].count;
    for (;;) {
      count.fetch_add(1, std::memory_order_seq_cst);
      if (!writer_.load(std::memory_order_seq_cst)) return;
      count.fetch_sub(1, std::memory_order_seq_cst);
      writers_.SharedAcquire();
      writers_.Release();
    }
  }
  void UnlockShared() { slots_[SlotIndex()].count.fetch_sub(1, std::memory_order_release); }

  void Lock() {
    writers_.ExclusiveAcquire();
    writer_.store(true, std::memory_order_seq_cst);
    for (Slot& slot : slots_) {
      for (int spins = 0; slot.count.load(std::memory_order_seq_cst) != 0; ++spins) {
        if (spins >= 64) sched_yield();
      }
    }
  }
  void Unlock() {
    writer_.store(false, std::memory_order_seq_cst);
    writers_.Release();
  }

 private:
  static constexpr int kSlots = 32;
  struct alignas(64) Slot {
    std::atomic<int32_t> count{0};
  };
  static int SlotIndex() {
    static std::atomic<uint32_t> next{0};
    thread_local const int index = static_cast<int>(next.fetch_add(1) % kSlots);
    return index;
  }

  Slot slots_[kSlots];
  alignas(64) std::atomic<bool> writer_{false};
  SpinLock writers_;
};

// Holds a ShardedSharedLock shared or exclusive for a scope.
class ShardedSharedLocker {
 public:
  ShardedSharedLocker(ShardedSharedLock* lock, bool shared) : lock_(lock), shared_(shared) {
    if (shared_) {
      lock_->LockShared();
    } else {
      lock_->Lock();
    }
  }
  ~ShardedSharedLocker() {
    if (shared_) {
      lock_->UnlockShared();
    } else {
      lock_->Unlock();
    }
  }
  // Trades a shared hold for an exclusive one (not atomically: others may
  // run in between).
  void Upgrade() {
    if (!shared_) return;
    lock_->UnlockShared();
    lock_->Lock();
    shared_ = false;
  }

 private:
  ShardedSharedLock* const lock_;
  bool shared_;
  DISALLOW_COPY_AND_ASSIGN(ShardedSharedLocker);
};

// Lock-free dictionary for word-sized keys (integers and pointers). Each
// bucket is a list sorted by key whose links pair a pointer with a
// modification counter, swapped 16 bytes at a time; removed nodes are
// recycled through a free list that is freed only while the map's lock is
// held exclusive. Insert, Find and Erase hold that lock shared (a per-thread
// slot, no shared write) and run in parallel; resizing, collection, Clear and iteration hold it exclusive.
// Values are held as shared pointers to heap copies; Find hands out the
// stored value itself.
template <typename K, typename V>
class ConcurrentHashMap {
  struct NodeType;  // ahead of the iterator, which names it

  static_assert(std::is_trivially_copyable_v<K> && sizeof(K) <= 8,
                "keys are integers or pointers");

 public:
  static constexpr uint32_t kBucketPrime[] = {
      5u,         11u,        19u,        37u,        53u,         97u,         193u,
      389u,       769u,       1543u,      3079u,      6151u,       12289u,      24593u,
      49157u,     98317u,     196613u,    393241u,    786433u,     1572869u,    3145739u,
      6291469u,   12582917u,  25165843u,  50331653u,  100663319u,  201326611u,  402653189u,
      805306457u, 1610612741u, 3221225473u, 4294967291u};

  explicit ConcurrentHashMap(int gc_threshold = 200, bool allow_shrink = false)
      : allow_shrink_(allow_shrink), gc_threshold_(gc_threshold) {
    bucket_vec_.resize(5);
  }

  ~ConcurrentHashMap() {
    ShardedSharedLocker sl(&lock_, false);
    ClearLocked();
    FreeListGC();
  }

  // False when the key is present; the map is then unchanged.
  bool Insert(K key, V value) {
    ShardedSharedLocker sl(&lock_, true);
    const bool inserted = InsertInternal(key, std::move(value));
    if (ShouldResize()) {
      sl.Upgrade();
      if (ShouldResize()) Resize();
    }
    return inserted;
  }

  std::shared_ptr<V> Find(const K& key) {
    ShardedSharedLocker sl(&lock_, true);
    LocalState ls;
    if (!BucketFind(BucketOf(key), key, &ls)) return nullptr;
    NodeType* node = Ptr(ls.cur);
    if (!MarkAsUsed(node, ls.cur_version)) return nullptr;
    std::shared_ptr<V> value = node->value;
    MarkAsUnused(node);
    return value;
  }

  bool Erase(const K& key) {
    ShardedSharedLocker sl(&lock_, true);
    const bool erased = EraseInternal(key);
    if (ShouldResize()) {
      sl.Upgrade();
      if (ShouldResize()) Resize();
      if (FreeListSize() >= gc_threshold_) FreeListGC();
    } else if (FreeListSize() >= gc_threshold_) {
      sl.Upgrade();
      if (FreeListSize() >= gc_threshold_) FreeListGC();
    }
    return erased;
  }

  void Clear() {
    ShardedSharedLocker sl(&lock_, false);
    ClearLocked();
  }

  int64_t Size() const { return Atomic::Read(&size_); }
  size_t BucketCount() const {
    ShardedSharedLocker sl(&lock_, true);
    return bucket_vec_.size();
  }
  int32_t FreeListSize() const { return HeadSize(Atomic::Read(&freelist_head_.v)); }

  // Visits buckets in index order and each bucket's keys in ascending
  // order, holding the map exclusive while it lives.
  class Iterator {
   public:
    explicit Iterator(ConcurrentHashMap* map) : map_(map), sl_(&map->lock_, false) { Settle(); }
    bool End() const { return node_ == nullptr; }
    void Next() {
      node_ = Ptr(Atomic::Read(&node_->next.v));
      if (!node_) {
        ++bucket_index_;
        Settle();
      }
    }
    const K& Key() const { return node_->key; }
    const std::shared_ptr<V>& Value() const { return node_->value; }

   private:
    void Settle() {
      while (bucket_index_ < map_->bucket_vec_.size()) {
        node_ = Ptr(Atomic::Read(&map_->bucket_vec_[bucket_index_].v));
        if (node_) return;
        ++bucket_index_;
      }
      node_ = nullptr;
    }
    ConcurrentHashMap* map_;
    ShardedSharedLocker sl_;
    size_t bucket_index_ = 0;
    typename ConcurrentHashMap::NodeType* node_ = nullptr;
  };

  std::shared_ptr<Iterator> NewIterator() { return std::make_shared<Iterator>(this); }

 private:
  typedef unsigned __int128 Word;
  static constexpr uint64_t kMark = 1ULL << 63;
  static constexpr uint64_t kZombie = 1ULL << 32;
  static constexpr uint64_t kRefOne = 1ULL << 33;

  // A link: node pointer in the low word, modification counter (bit 63 the
  // deletion mark) in the high word.
  struct alignas(16) MarkPtrType {
    Word v = 0;
  };
  struct NodeType {
    K key{};
    MarkPtrType next;
    std::shared_ptr<V> value;
    uint64_t thread_state = 0;  // version | zombie << 32 | refcount << 33
  };
  struct LocalState {
    MarkPtrType* prev = nullptr;
    Word cur = 0;
    Word next = 0;
    uint32_t cur_version = 0;
  };

  static NodeType* Ptr(Word w) { return reinterpret_cast<NodeType*>(static_cast<uint64_t>(w)); }
  static uint64_t Tag(Word w) { return static_cast<uint64_t>(w >> 64); }
  static bool Marked(Word w) { return (Tag(w) & kMark) != 0; }
  static Word Make(NodeType* p, uint64_t tag) {
    return (static_cast<Word>(tag) << 64) | reinterpret_cast<uint64_t>(p);
  }
  static uint64_t NextTag(Word w) { return (Tag(w) + 1) & ~kMark; }
  static int32_t HeadSize(Word head) { return static_cast<int32_t>(Tag(head) >> 32); }
  static Word MakeHead(NodeType* p, int32_t size, Word old_head) {
    const uint64_t counter = static_cast<uint32_t>(Tag(old_head) + 1);
    return Make(p, static_cast<uint64_t>(static_cast<uint32_t>(size)) << 32 | counter);
  }
  // Atomic::Read of a link, inlined for the lookup path: an aligned 16-byte
  // vector load is atomic on processors with AVX.
  static Word LoadLink(const MarkPtrType* link) {
#if defined(__SANITIZE_THREAD__) || !defined(__x86_64__)
    return Atomic::Read(&link->v);
#else
    if (!__builtin_cpu_supports("avx")) return Atomic::Read(&link->v);
    // Through a vector temporary: clang has no "=x" register for an
    // __int128 lvalue.
    typedef long long Vec128 __attribute__((vector_size(16)));
    Vec128 tmp;
    __asm__ __volatile__("vmovdqa %1, %0" : "=x"(tmp) : "m"(link->v) : "memory");
    Word v;
    __builtin_memcpy(&v, &tmp, sizeof v);
    return v;
#endif
  }
  static bool Cas(MarkPtrType* link, Word expected, Word desired) {
    return Atomic::CompareAndSwap(&link->v, expected, desired) == expected;
  }
  static K LoadKey(const NodeType* n) {
    K k;
    __atomic_load(const_cast<K*>(&n->key), &k, __ATOMIC_SEQ_CST);
    return k;
  }
  static void StoreKey(NodeType* n, K k) { __atomic_store(&n->key, &k, __ATOMIC_SEQ_CST); }

  static uint64_t Hash(const K& key) {
    if constexpr (std::is_pointer_v<K>) {
      return reinterpret_cast<uint64_t>(key);
    } else {
      return static_cast<uint64_t>(static_cast<int64_t>(key));
    }
  }

  MarkPtrType* BucketOf(const K& key) { return &bucket_vec_[Hash(key) % bucket_vec_.size()]; }

  // Finds the first node whose key is not below `key`, unlinking deleted
  // nodes on the way. True when that node holds `key`.
  bool BucketFind(MarkPtrType* bucket, const K& key, LocalState* ls) {
  restart:
    MarkPtrType* prev = bucket;
    Word cur = LoadLink(prev);
    for (;;) {
      NodeType* node = Ptr(cur);
      if (!node) {
        ls->prev = prev;
        ls->cur = cur;
        ls->next = 0;
        return false;
      }
      const Word next = LoadLink(&node->next);
      const uint32_t version = static_cast<uint32_t>(Atomic::Read(&node->thread_state));
      const K ckey = LoadKey(node);
      if (LoadLink(prev) != cur) goto restart;
      if (!Marked(next)) {
        if (!(ckey < key)) {
          ls->prev = prev;
          ls->cur = cur;
          ls->next = next;
          ls->cur_version = version;
          return !(key < ckey);
        }
        prev = &node->next;
        cur = next;
      } else {
        const Word unlinked = Make(Ptr(next), NextTag(cur));
        if (!Cas(prev, cur, unlinked)) goto restart;
        MarkForRemoval(node);
        cur = unlinked;
      }
    }
  }

  bool InsertInternal(const K& key, V value) {
    NodeType* node = GetNode();
    StoreKey(node, key);
    node->value = std::make_shared<V>(std::move(value));
    MarkPtrType* bucket = BucketOf(key);
    for (;;) {
      LocalState ls;
      if (BucketFind(bucket, key, &ls)) {
        // Rejected: the node goes back unlinked (the value is released).
        Atomic::Increment(&node->thread_state, kZombie);
        AddToFreeList(node);
        return false;
      }
      const Word old_next = Atomic::Read(&node->next.v);
      Atomic::CompareAndSwap(&node->next.v, old_next, Make(Ptr(ls.cur), NextTag(old_next)));
      if (Cas(ls.prev, ls.cur, Make(node, NextTag(ls.cur)))) {
        Atomic::Increment(&size_, 1);
        return true;
      }
    }
  }

  bool EraseInternal(const K& key) {
    MarkPtrType* bucket = BucketOf(key);
    for (;;) {
      LocalState ls;
      if (!BucketFind(bucket, key, &ls)) return false;
      NodeType* node = Ptr(ls.cur);
      if (!Cas(&node->next, ls.next, Make(Ptr(ls.next), NextTag(ls.next) | kMark))) continue;
      if (Cas(ls.prev, ls.cur, Make(Ptr(ls.next), NextTag(ls.cur)))) {
        MarkForRemoval(node);
      } else {
        LocalState again;
        BucketFind(bucket, key, &again);  // unlinks the marked node
      }
      CHECK_GE(Atomic::Increment(&size_, -1), 0) << "--size_ >= 0";
      return true;
    }
  }

  bool MarkAsUsed(NodeType* node, uint32_t version) {
    for (;;) {
      const uint64_t s = Atomic::Read(&node->thread_state);
      if ((s & kZombie) || static_cast<uint32_t>(s) != version) return false;
      if (Atomic::CompareAndSwap(&node->thread_state, s, s + kRefOne) == s) return true;
    }
  }

  void MarkAsUnused(NodeType* node) {
    for (;;) {
      const uint64_t s = Atomic::Read(&node->thread_state);
      CHECK_GE(s >> 33, 1U) << "old_thread_state.struct_rep.refcount >= 1U";
      const uint64_t n = s - kRefOne;
      if (Atomic::CompareAndSwap(&node->thread_state, s, n) == s) {
        if ((n >> 33) == 0 && (n & kZombie)) AddToFreeList(node);
        return;
      }
    }
  }

  void MarkForRemoval(NodeType* node) {
    for (;;) {
      const uint64_t s = Atomic::Read(&node->thread_state);
      CHECK(!(s & kZombie)) << "!old_thread_state.struct_rep.zombie";
      if (Atomic::CompareAndSwap(&node->thread_state, s, s | kZombie) == s) {
        if ((s >> 33) == 0) AddToFreeList(node);
        return;
      }
    }
  }

  void AddToFreeList(NodeType* node) {
    node->value.reset();
    for (;;) {
      const uint64_t s = Atomic::Read(&node->thread_state);
      const uint64_t bumped = (s & ~0xffffffffULL) | static_cast<uint32_t>(s + 1);
      if (Atomic::CompareAndSwap(&node->thread_state, s, bumped) == s) break;
    }
    for (;;) {
      const Word head = Atomic::Read(&freelist_head_.v);
      const Word old_next = Atomic::Read(&node->next.v);
      Atomic::CompareAndSwap(&node->next.v, old_next, Make(Ptr(head), NextTag(old_next)));
      if (Cas(&freelist_head_, head, MakeHead(node, HeadSize(head) + 1, head))) return;
    }
  }

  NodeType* GetNode() {
    for (;;) {
      const Word head = Atomic::Read(&freelist_head_.v);
      NodeType* h = Ptr(head);
      if (!h) return new NodeType();
      const Word next = Atomic::Read(&h->next.v);
      CHECK_GE(HeadSize(head) - 1, 0) << "--freelist_size_ >= 0";
      if (Cas(&freelist_head_, head, MakeHead(Ptr(next), HeadSize(head) - 1, head))) {
        __atomic_fetch_and(&h->thread_state, ~kZombie, __ATOMIC_SEQ_CST);
        return h;
      }
    }
  }

  // Exclusive.
  void FreeListGC() {
    NodeType* n = Ptr(freelist_head_.v);
    int32_t freelist_size = HeadSize(freelist_head_.v);
    freelist_head_.v = 0;
    while (n) {
      NodeType* next = Ptr(n->next.v);
      delete n;
      --freelist_size;
      n = next;
    }
    CHECK_EQ(freelist_size, 0) << "freelist_size_ == 0";
  }

  // Exclusive.
  void ClearLocked() {
    for (size_t i = 0; i < bucket_vec_.size(); ++i) {
      while (NodeType* node = Ptr(bucket_vec_[i].v)) {
        bucket_vec_[i].v = Make(Ptr(node->next.v), Tag(bucket_vec_[i].v));
        const bool was_marked = Marked(node->next.v);
        if (!was_marked) CHECK_GE(--size_, 0) << "--size_ >= 0";
        CHECK_EQ(node->thread_state >> 33, 0U);
        MarkForRemoval(node);
      }
    }
    if (ShouldResize()) Resize();
    if (FreeListSize() >= gc_threshold_) FreeListGC();
  }

  bool ShouldResize() const {
    const uint64_t n = bucket_vec_.size();
    const int64_t c = Atomic::Read(&size_);
    if (allow_shrink_ && static_cast<uint64_t>(2 * c) <= n && n > 5) return true;
    return static_cast<uint64_t>(c) >= 2 * n && n < 4294967291ull;
  }

  // Exclusive: moves every node to a table sized near the key count.
  void Resize() {
    const int64_t size = size_;
    const uint32_t* begin = std::begin(kBucketPrime);
    const uint32_t* end = std::end(kBucketPrime);
    const uint32_t* pos = std::lower_bound(begin, end, static_cast<uint64_t>(size),
                                           [](uint32_t a, uint64_t b) { return a < b; });
    uint64_t target;
    if (pos == end) {
      target = *(end - 1);
    } else if (pos != begin && (size - *(pos - 1)) < (static_cast<int64_t>(*pos) - size)) {
      target = *(pos - 1);
    } else {
      target = *pos;
    }
    if (target == bucket_vec_.size()) {
      CHECK(!ShouldResize());
      return;
    }
    std::vector<MarkPtrType> old;
    old.swap(bucket_vec_);
    bucket_vec_.resize(target);
    for (MarkPtrType& head : old) {
      while (NodeType* node = Ptr(head.v)) {
        head.v = Make(Ptr(node->next.v), Tag(head.v));
        if (Marked(node->next.v)) {
          MarkForRemoval(node);
          continue;
        }
        // Sorted insert into the new bucket.
        MarkPtrType* prev = &bucket_vec_[Hash(node->key) % target];
        while (Ptr(prev->v) && Ptr(prev->v)->key < node->key) prev = &Ptr(prev->v)->next;
        CHECK(!Ptr(prev->v) || node->key < Ptr(prev->v)->key);
        node->next.v = Make(Ptr(prev->v), NextTag(node->next.v));
        prev->v = Make(node, NextTag(prev->v));
      }
    }
  }

  // What every operation reads sits apart from the counters and the free
  // list head, which writers change on every insert and erase.
  const bool allow_shrink_;
  const int32_t gc_threshold_;
  std::vector<MarkPtrType> bucket_vec_;
  alignas(64) int64_t size_ = 0;
  // The free list's top: node pointer in the low word; in the high word the
  // number of free nodes (upper half) and a counter bumped by every push
  // and pop (lower half), so that one swap keeps both.
  alignas(64) MarkPtrType freelist_head_;
  alignas(64) mutable ShardedSharedLock lock_;

  DISALLOW_COPY_AND_ASSIGN(ConcurrentHashMap);
};

}  // namespace tarvex::thread
