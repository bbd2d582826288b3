// Lock-free dictionary for word-sized keys, and the sharded reader-writer
// lock it is built on.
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
//
// The first kOwnedSlots slots belong to one live thread each (claimed at
// the thread's first hold, given back when it ends): their owner is the
// only writer of the word, so a hold costs one exchange in and a plain
// store out. Threads beyond those share the last kSharedSlots slots and
// count in and out with read-modify-writes.
//
// It also tells grace periods: a Snapshot taken after something was made
// unreachable has Passed once every shared hold that was open when it was
// taken has been released, without holding new readers back. Any thread
// may call any member; TakeSnapshot and Passed must not be called while
// the caller holds the lock.
class ShardedSharedLock {
 public:
  static constexpr int kOwnedSlots = 32;
  static constexpr int kSharedSlots = 8;
  static constexpr int kSlots = kOwnedSlots + kSharedSlots;
  static_assert(kSlots <= 64, "a snapshot keeps its open slots in one word");

  struct Snapshot {
    uint64_t words[kSlots];
    uint64_t open = 0;  // slots that had holds when it was taken
  };

  ShardedSharedLock() : writers_("") {}

  void LockShared() {
    const int index = SlotIndex();
    std::atomic<uint64_t>& word = slots_[index].word;
    for (;;) {
      if (__builtin_expect(index < kOwnedSlots, 1)) {
        // Only this thread writes the word. A second hold (a thread
        // nesting) marks it: its exits no longer tell one hold from another.
        const uint64_t before = word.load(std::memory_order_relaxed);
        const uint64_t after = (before + 1) | ((before & kHoldMask) != 0 ? kOverlapped : 0);
        word.exchange(after, std::memory_order_seq_cst);
        if (!writer_.load(std::memory_order_seq_cst)) return;
        word.store(after + kExit - 1, std::memory_order_release);
      } else {
        const uint64_t before = word.fetch_add(1, std::memory_order_seq_cst);
        if ((before & kHoldMask) != 0 && !(before & kOverlapped)) {
          word.fetch_or(kOverlapped, std::memory_order_seq_cst);
        }
        if (!writer_.load(std::memory_order_seq_cst)) return;
        word.fetch_add(kExit - 1, std::memory_order_seq_cst);
      }
      writers_.SharedAcquire();
      writers_.Release();
    }
  }
  void UnlockShared() {
    const int index = SlotIndex();
    std::atomic<uint64_t>& word = slots_[index].word;
    if (__builtin_expect(index < kOwnedSlots, 1)) {
      word.store(word.load(std::memory_order_relaxed) + kExit - 1, std::memory_order_release);
    } else {
      word.fetch_add(kExit - 1, std::memory_order_release);
    }
  }

  // Waits for the slots handed out so far: a thread that takes another
  // after the flag is up meets the flag.
  void Lock() {
    writers_.ExclusiveAcquire();
    writer_.store(true, std::memory_order_seq_cst);
    const int used = UsedSlots();
    for (int i = 0; i < used; ++i) {
      const std::atomic<uint64_t>& word = slots_[i].word;
      for (int spins = 0; (word.load(std::memory_order_seq_cst) & kHoldMask) != 0; ++spins) {
        if (spins >= 64) sched_yield();
      }
    }
  }
  void Unlock() {
    writer_.store(false, std::memory_order_seq_cst);
    writers_.Release();
  }

  // Slots never handed out are left unread: a thread that takes one after
  // the snapshot read the mark starts its holds after the snapshot.
  void TakeSnapshot(Snapshot* snap) const {
    snap->open = 0;
    const int used = UsedSlots();
    for (int i = 0; i < used; ++i) {
      const uint64_t w = slots_[i].word.load(std::memory_order_seq_cst);
      snap->words[i] = w;
      if (w & kHoldMask) snap->open |= 1ULL << i;
    }
  }

  // True once the holds open at the snapshot are all gone; slots found done
  // leave `open`. A slot is done when it is empty, or when it had one hold
  // and has seen an exit since with no second hold ever on it (the exit is
  // then that hold's own).
  bool Passed(Snapshot* snap) const {
    for (uint64_t open = snap->open; open != 0; open &= open - 1) {
      const int i = __builtin_ctzll(open);
      const uint64_t then = snap->words[i];
      const uint64_t now = slots_[i].word.load(std::memory_order_seq_cst);
      const bool one_then = (then & (kHoldMask | kOverlapped)) == 1;
      if ((now & kHoldMask) == 0 ||
          (one_then && !(now & kOverlapped) && (now >> 32) != (then >> 32))) {
        snap->open &= ~(1ULL << i);
      }
    }
    return snap->open == 0;
  }

  // Slots below this index may have been used, by any lock; those above
  // never were.
  static int UsedSlots() { return used_.load(std::memory_order_seq_cst); }

  // The calling thread's slot: an owned one while any is free, else one of
  // the shared ones in turn.
  static int SlotIndex() {
    int& index = ThreadSlot();
    if (__builtin_expect(index < 0, 0)) TakeSlot();
    return index;
  }

 private:
  // A slot's word: open holds in the low 31 bits, the overlap mark in bit
  // 31, holds released (wrapping) in the high half.
  static constexpr uint64_t kHoldMask = (1ULL << 31) - 1;
  static constexpr uint64_t kOverlapped = 1ULL << 31;
  static constexpr uint64_t kExit = 1ULL << 32;

  struct alignas(64) Slot {
    std::atomic<uint64_t> word{0};
  };

  // Constant-initialised, so reading it needs no guard; -1 until the
  // thread's first hold, kEnded once its owned slot went back.
  static constexpr int kEnded = -2;
  static int& ThreadSlot() {
    thread_local int index = -1;
    return index;
  }

  // Gives the owned slot back when its thread ends. A hold taken later in
  // that thread's exit (another thread-local's destructor) uses a shared
  // slot: the owned one may have a new owner by then.
  struct OwnedSlot {
    int index = -1;
    ~OwnedSlot() {
      if (index < 0) return;
      ThreadSlot() = kEnded;
      owned_.fetch_and(~(1ULL << index), std::memory_order_release);
    }
  };

  static void TakeSlot() {
    if (ThreadSlot() == kEnded) {
      ThreadSlot() = SharedSlot();
      return;
    }
    thread_local OwnedSlot owned;
    int index = -1;
    // Owned slots are taken in turn, as far as they are free.
    const int start =
        static_cast<int>(claims_.fetch_add(1, std::memory_order_relaxed) % kOwnedSlots);
    for (uint64_t mask = owned_.load(std::memory_order_relaxed); ~mask & kOwnedMask;) {
      const uint64_t free_bits = ~mask & kOwnedMask;
      const uint64_t from_start = free_bits >> start;
      const int free = from_start ? start + __builtin_ctzll(from_start) : __builtin_ctzll(free_bits);
      // Acquire: the word's last owner wrote it before letting it go.
      if (owned_.compare_exchange_weak(mask, mask | (1ULL << free), std::memory_order_acquire)) {
        index = free;
        owned.index = free;
        break;
      }
    }
    if (index < 0) index = SharedSlot();
    MarkUsed(index);
    ThreadSlot() = index;
  }

  // A shared slot, marked used.
  static int SharedSlot() {
    const int index =
        kOwnedSlots +
        static_cast<int>(shared_taken_.fetch_add(1, std::memory_order_relaxed) % kSharedSlots);
    MarkUsed(index);
    return index;
  }

  // Before the slot's first hold: writers and snapshots read the mark.
  static void MarkUsed(int index) {
    for (int used = used_.load(std::memory_order_seq_cst); used < index + 1;) {
      if (used_.compare_exchange_weak(used, index + 1, std::memory_order_seq_cst)) break;
    }
  }

  static constexpr uint64_t kOwnedMask =
      kOwnedSlots == 64 ? ~0ULL : (1ULL << kOwnedSlots) - 1;
  static inline std::atomic<uint64_t> owned_{0};         // owned slots taken
  static inline std::atomic<uint64_t> claims_{0};        // owned slots handed out
  static inline std::atomic<uint64_t> shared_taken_{0};  // shared slots handed out
  static inline std::atomic<int> used_{0};               // slots below it may be in use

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
// slot, no shared write) and run in parallel from any threads; resizing,
// collection, Clear and iteration hold it exclusive (iteration shared on a
// map set read-only).
// Values are held as shared pointers to heap copies; Find hands out the
// stored value itself.
//
// Find reads a node's value without marking the node: an unlinked node
// keeps its value until no reader that might have reached it is left (a
// grace period over the lock's slots). Erase waits, outside the lock, for
// the readers that were inside the map when the node was unlinked to
// leave, and destroys the value before it returns, as a locked map would:
// readers stay inside for one bucket walk, so the wait is short, and a
// reader that does not leave (descheduled, or on a slot shared by several
// threads) is drained by taking the lock exclusive.
// Erased values are destroyed outside the lock, so their destructors may
// use the map; Clear destroys the values it clears under the lock.
// A rejected Insert releases its value before it returns.
//
// What a writer changes on every operation stays on its thread's slot: the
// free list keeps its first few nodes per slot (last in, first out within
// the slot; the rest on a shared stack), and a large map keeps a per-slot
// share of its size, folded into the shared count in steps. Both counts
// are exact once the writers are done: FreeListSize and Size add the
// slots up, and a collection or resize test that comes near its limit does
// too.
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
    bucket_mul_ = ModMultiplier(5);
  }

  ~ConcurrentHashMap() {
    ShardedSharedLocker sl(&lock_, false);
    ClearLocked();
    for (LocalSlot& slot : local_) {
      DeleteChain(slot.retired_head);
    }
    FreeListGC();
  }

  // False when the key is present; the map is then unchanged.
  bool Insert(K key, V value) {
    std::shared_ptr<V> held = std::make_shared<V>(std::move(value));
    bool inserted;
    {
      ShardedSharedLocker sl(&lock_, true);
      inserted = InsertInternal(key, &held);
      if (ShouldResize()) {
        sl.Upgrade();
        if (ShouldResize()) Resize();
      }
    }
    held.reset();  // a rejected value, outside the lock
    return inserted;
  }

  std::shared_ptr<V> Find(const K& key) {
    ShardedSharedLocker sl(&lock_, true);
    const NodeType* node = LookUp(key);
    return node ? node->value : std::shared_ptr<V>();
  }

  bool Erase(const K& key) {
    bool erased;
    {
      ShardedSharedLocker sl(&lock_, true);
      erased = EraseInternal(key);
      if (ShouldResize()) {
        sl.Upgrade();
        if (ShouldResize()) Resize();
      }
    }
    ReleaseRetired();  // the erased node, usually: counted below
    if (MayCollect()) {
      ShardedSharedLocker sl(&lock_, false);
      if (FreeListSize() >= gc_threshold_) FreeListGC();
    }
    return erased;
  }

  void Clear() {
    ShardedSharedLocker sl(&lock_, false);
    ClearLocked();
  }

  int64_t Size() const { return CurrentSize(); }
  size_t BucketCount() const {
    ShardedSharedLocker sl(&lock_, true);
    return bucket_vec_.size();
  }
  int32_t FreeListSize() const {
    int32_t n = HeadSize(LoadLink(&freelist_head_));
    const int used = ShardedSharedLock::UsedSlots();
    for (int i = 0; i < used; ++i) n += local_[i].free_count.load(std::memory_order_relaxed);
    return n;
  }
  // Unlinked nodes whose calls have not yet returned, values and all.
  int32_t RetiredCount() const {
    int32_t n = 0;
    const int used = ShardedSharedLock::UsedSlots();
    for (int i = 0; i < used; ++i) n += local_[i].retired_count.load(std::memory_order_relaxed);
    return n;
  }

  // Read-only mode: the owner's promise that no Insert, Erase or Clear runs
  // until it is switched off again. Iterators then hold the map shared, so
  // several of them and lookups run side by side. Nothing checks the
  // promise: the other operations do not look at the mode. Any thread.
  void SetReadOnly(bool read_only) { read_only_.store(read_only); }
  bool ReadOnly() const { return read_only_.load(std::memory_order_relaxed); }

  // Visits buckets in index order and each bucket's keys in ascending
  // order, holding the map while it lives: shared in read-only mode, else
  // exclusive. A thread that holds an iterator of a map that is not
  // read-only must not call that map.
  class Iterator {
   public:
    explicit Iterator(ConcurrentHashMap* map) : map_(map), sl_(&map->lock_, map->ReadOnly()) { Settle(); }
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
  static constexpr uint64_t kZombie = 1;

  // A link: node pointer in the low word, modification counter (bit 63 the
  // deletion mark) in the high word.
  struct alignas(16) MarkPtrType {
    Word v = 0;
  };
  // 48 bytes: a lookup walks many nodes of a large map, and it goes as far
  // as they fit the caches.
  struct NodeType {
    MarkPtrType next;
    K key{};
    std::shared_ptr<V> value;
    uint64_t thread_state = 0;  // kZombie while unlinked or free
  };
  struct LocalState {
    MarkPtrType* prev = nullptr;
    Word cur = 0;
    Word next = 0;
  };

  static constexpr int kSlots = ShardedSharedLock::kSlots;
  // Free nodes a slot keeps before it hands them to the shared stack.
  static constexpr int32_t kLocalFreeNodes = 4;
  // Polls of a grace period before its readers are drained exclusively.
  static constexpr int kGraceSpins = 1000;
  // Maps of at least this many buckets keep per-slot size shares; each
  // share is folded into size_ when it reaches kSizeShareLimit either way.
  static constexpr size_t kShardedSizeBuckets = 12289;
  static constexpr int64_t kSizeShareLimit = 16;

  // One slot's writer state. Threads share a slot only beyond kSlots
  // threads, so `busy` is rarely contended; it guards the cached nodes and
  // the nodes unlinked by the slot's running call (`retired`; the count is
  // read without it).
  struct alignas(64) LocalSlot {
    std::atomic<bool> busy{false};
    std::atomic<int32_t> free_count{0};
    NodeType* free_head = nullptr;
    std::atomic<int64_t> size_share{0};
    std::atomic<int32_t> retired_count{0};
    NodeType* retired_head = nullptr;

    void Lock() {
      for (int spins = 0; busy.exchange(true, std::memory_order_acquire); ++spins) {
        while (busy.load(std::memory_order_relaxed)) {
          if (spins++ >= 64) {
            sched_yield();
          } else {
            __builtin_ia32_pause();
          }
        }
      }
    }
    void Unlock() { busy.store(false, std::memory_order_release); }
  };
  LocalSlot& OwnSlot() { return local_[ShardedSharedLock::SlotIndex()]; }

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
  // Writes a link that only the caller may change (a node it took off a
  // free list or is putting on one); other threads may still read it.
  static void StoreLink(MarkPtrType* link, Word desired) {
#if defined(__SANITIZE_THREAD__) || !defined(__x86_64__)
    for (Word seen = Atomic::Read(&link->v);;) {
      const Word found = Atomic::CompareAndSwap(&link->v, seen, desired);
      if (found == seen) return;
      seen = found;
    }
#else
    if (!__builtin_cpu_supports("avx")) {
      for (Word seen = Atomic::Read(&link->v);;) {
        const Word found = Atomic::CompareAndSwap(&link->v, seen, desired);
        if (found == seen) return;
        seen = found;
      }
    }
    typedef long long Vec128 __attribute__((vector_size(16)));
    Vec128 tmp;
    __builtin_memcpy(&tmp, &desired, sizeof tmp);
    __asm__ __volatile__("vmovdqa %1, %0" : "=m"(link->v) : "x"(tmp) : "memory");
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

  // Bucket counts fit 32 bits; so do most hashes, whose remainder then
  // comes from two multiplications by a factor kept with the table
  // (Lemire's fastmod) instead of a division.
  static uint64_t ModMultiplier(uint64_t n) { return ~0ULL / n + 1; }
  MarkPtrType* BucketOf(const K& key) {
    const uint64_t h = Hash(key);
    const uint64_t n = bucket_vec_.size();
    if ((h >> 32) == 0) {
      const uint64_t low = bucket_mul_ * h;
      return &bucket_vec_[static_cast<uint64_t>((static_cast<Word>(low) * n) >> 64)];
    }
    return &bucket_vec_[h % n];
  }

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
      const K ckey = LoadKey(node);
      if (LoadLink(prev) != cur) goto restart;
      if (!Marked(next)) {
        if (!(ckey < key)) {
          ls->prev = prev;
          ls->cur = cur;
          ls->next = next;
          return !(key < ckey);
        }
        prev = &node->next;
        cur = next;
      } else {
        // Finishes a racing erase; the eraser retires the node.
        const Word unlinked = Make(Ptr(next), NextTag(cur));
        if (!Cas(prev, cur, unlinked)) goto restart;
        cur = unlinked;
      }
    }
  }

  // The live node holding `key`, read-only while the walk meets no erase.
  // An unmarked link is a linked node's, read while it was linked: nodes
  // are marked before they are unlinked, a retired node's link keeps the
  // mark (MarkForRemoval), and no node is recycled while the lock is held
  // shared. A marked link is not followed (its eraser reuses it for the
  // retired list): BucketFind takes over, restarting and unlinking.
  const NodeType* LookUp(const K& key) {
    MarkPtrType* const bucket = BucketOf(key);
    for (Word cur = LoadLink(bucket); const NodeType* node = Ptr(cur);) {
      const Word next = LoadLink(&node->next);
      if (__builtin_expect(Marked(next), 0)) {
        LocalState ls;
        return BucketFind(bucket, key, &ls) ? Ptr(ls.cur) : nullptr;
      }
      const K ckey = LoadKey(node);
      if (!(ckey < key)) return !(key < ckey) ? node : nullptr;
      cur = next;
    }
    return nullptr;
  }

  // Links a node holding *held; when the key is present, gives the value
  // back through `held` and returns false. The key is counted before it is
  // linked, so that an erase by another thread that comes in between never
  // takes the count below zero.
  bool InsertInternal(const K& key, std::shared_ptr<V>* held) {
    NodeType* node = GetNode();
    StoreKey(node, key);
    node->value = std::move(*held);
    MarkPtrType* bucket = BucketOf(key);
    AddToSize(1);
    for (;;) {
      LocalState ls;
      if (BucketFind(bucket, key, &ls)) {
        AddToSize(-1);
        // Never linked, so no reader has it: straight back to the free list.
        *held = std::move(node->value);
        __atomic_store_n(&node->thread_state, kZombie, __ATOMIC_RELEASE);
        PushFree(node);
        return false;
      }
      StoreLink(&node->next, Make(Ptr(ls.cur), NextTag(LoadLink(&node->next))));
      if (Cas(ls.prev, ls.cur, Make(node, NextTag(ls.cur)))) return true;
    }
  }

  bool EraseInternal(const K& key) {
    MarkPtrType* bucket = BucketOf(key);
    for (;;) {
      LocalState ls;
      if (!BucketFind(bucket, key, &ls)) return false;
      NodeType* node = Ptr(ls.cur);
      if (!Cas(&node->next, ls.next, Make(Ptr(ls.next), NextTag(ls.next) | kMark))) continue;
      // The marking eraser retires the node, once it is unlinked by its own
      // swap or by a walk (its own or another's), so that the value is gone
      // when this erase returns.
      if (!Cas(ls.prev, ls.cur, Make(Ptr(ls.next), NextTag(ls.cur)))) {
        LocalState again;
        BucketFind(bucket, key, &again);  // unlinks the marked node
      }
      MarkForRemoval(node, false);
      AddToSize(-1);
      return true;
    }
  }

  // The caller has just unlinked the node. Holding the lock exclusive, no
  // reader can have it and it is recycled at once; otherwise it waits on
  // the slot's retired list, value and all.
  void MarkForRemoval(NodeType* node, bool exclusive) {
    const uint64_t s = __atomic_fetch_or(&node->thread_state, kZombie, __ATOMIC_SEQ_CST);
    if (__builtin_expect((s & kZombie) != 0, 0)) LOG(FATAL) << "Check failed: !old_thread_state.struct_rep.zombie ";
    if (exclusive) {
      node->value.reset();
      PushFree(node);
      return;
    }
    LocalSlot& slot = OwnSlot();
    slot.Lock();
    // The retired list reuses the link; the mark stays, so a reader still
    // on the node never takes it for the bucket's.
    StoreLink(&node->next, Make(slot.retired_head, NextTag(LoadLink(&node->next)) | kMark));
    slot.retired_head = node;
    slot.retired_count.store(slot.retired_count.load(std::memory_order_relaxed) + 1,
                             std::memory_order_relaxed);
    slot.Unlock();
  }

  // Ends every erase (the only call that retires a node), outside the
  // lock: what the call unlinked waits for the readers that were inside the map by then, then loses its value
  // and goes to the free list.
  void ReleaseRetired() {
    LocalSlot& slot = OwnSlot();
    if (__builtin_expect(slot.retired_count.load(std::memory_order_relaxed) == 0, 1)) return;
    ReleaseRetiredSlow(&slot);
  }

  __attribute__((noinline)) void ReleaseRetiredSlow(LocalSlot* slot) {
    slot->Lock();
    NodeType* chain = slot->retired_head;
    slot->retired_head = nullptr;
    slot->retired_count.store(0, std::memory_order_relaxed);
    slot->Unlock();
    if (!chain) return;
    ShardedSharedLock::Snapshot grace;
    lock_.TakeSnapshot(&grace);
    for (int spins = 0; !lock_.Passed(&grace); ++spins) {
      if (spins >= kGraceSpins) {
        // Taking the lock exclusive waits for every hold to go.
        lock_.Lock();
        lock_.Unlock();
        break;
      }
      if (spins >= 64) sched_yield();
    }
    RecycleChain(chain);
  }

  // Nodes no reader can hold any more: values go first, outside the lock,
  // then the nodes to the free list.
  void RecycleChain(NodeType* chain) {
    for (NodeType* n = chain; n; n = Ptr(LoadLink(&n->next))) n->value.reset();
    ShardedSharedLocker sl(&lock_, true);
    while (chain) {
      NodeType* next = Ptr(LoadLink(&chain->next));
      PushFree(chain);
      chain = next;
    }
  }


  // The node is a zombie no reader can hold: nobody else writes its state
  // word or its link (stale swaps fail on the counter). Shared or exclusive.
  void PushFree(NodeType* node) {
    LocalSlot& slot = OwnSlot();
    slot.Lock();
    const int32_t cached = slot.free_count.load(std::memory_order_relaxed);
    if (cached < kLocalFreeNodes) {
      StoreLink(&node->next, Make(slot.free_head, NextTag(LoadLink(&node->next))));
      slot.free_head = node;
      slot.free_count.store(cached + 1, std::memory_order_relaxed);
      slot.Unlock();
      return;
    }
    slot.Unlock();
    for (;;) {
      const Word head = LoadLink(&freelist_head_);
      StoreLink(&node->next, Make(Ptr(head), NextTag(LoadLink(&node->next))));
      if (Cas(&freelist_head_, head, MakeHead(node, HeadSize(head) + 1, head))) return;
    }
  }

  NodeType* GetNode() {
    NodeType* h = nullptr;
    LocalSlot& slot = OwnSlot();
    slot.Lock();
    if ((h = slot.free_head)) {
      const int32_t cached = slot.free_count.load(std::memory_order_relaxed) - 1;
      CHECK_GE(cached, 0) << "--freelist_size_ >= 0";
      slot.free_head = Ptr(LoadLink(&h->next));
      slot.free_count.store(cached, std::memory_order_relaxed);
    }
    slot.Unlock();
    while (!h) {
      const Word head = LoadLink(&freelist_head_);
      if (!Ptr(head)) return new NodeType();
      const Word next = LoadLink(&Ptr(head)->next);
      CHECK_GE(HeadSize(head) - 1, 0) << "--freelist_size_ >= 0";
      if (Cas(&freelist_head_, head, MakeHead(Ptr(next), HeadSize(head) - 1, head))) h = Ptr(head);
    }
    // Still a zombie: nothing else changes the word meanwhile.
    __atomic_store_n(&h->thread_state, 0, __ATOMIC_RELEASE);
    return h;
  }

  // True when the free list may have reached the collection threshold: the
  // slots other than the caller's are added up only when their cached
  // nodes could make the difference.
  bool MayCollect() {
    const int32_t known =
        HeadSize(LoadLink(&freelist_head_)) + OwnSlot().free_count.load(std::memory_order_relaxed);
    if (known + (ShardedSharedLock::UsedSlots() - 1) * kLocalFreeNodes < gc_threshold_) {
      return false;
    }
    return FreeListSize() >= gc_threshold_;
  }

  // Exclusive.
  void FreeListGC() {
    int32_t freelist_size = FreeListSize();
    auto free_chain = [&freelist_size](NodeType* n) {
      while (n) {
        NodeType* next = Ptr(n->next.v);
        delete n;
        --freelist_size;
        n = next;
      }
    };
    free_chain(Ptr(freelist_head_.v));
    StoreLink(&freelist_head_, 0);  // MayCollect reads it without the lock
    for (LocalSlot& slot : local_) {
      free_chain(slot.free_head);
      slot.free_head = nullptr;
      slot.free_count.store(0, std::memory_order_relaxed);
    }
    CHECK_EQ(freelist_size, 0) << "freelist_size_ == 0";
  }

  // Deletes nodes no reader can reach any more, values and all.
  static void DeleteChain(NodeType* n) {
    while (n) {
      NodeType* next = Ptr(n->next.v);
      delete n;
      n = next;
    }
  }

  // Sharded maps: the slot's share moves into size_ once it reaches the
  // limit either way. The count is checked against going negative where it
  // is exact: on every erase of a small map, and for a large one whenever
  // the shares are folded in (resize, Clear).
  void AddToSize(int64_t delta) {
    if (!sharded_size_.load(std::memory_order_relaxed)) {
      const int64_t now = Atomic::Increment(&size_, delta);
      if (delta < 0) CHECK_GE(now, 0) << "--size_ >= 0";
      return;
    }
    std::atomic<int64_t>& share = OwnSlot().size_share;
    const int64_t now = share.fetch_add(delta, std::memory_order_relaxed) + delta;
    if (now >= kSizeShareLimit || now <= -kSizeShareLimit) {
      const int64_t moved = share.exchange(0, std::memory_order_relaxed);
      if (moved != 0) Atomic::Increment(&size_, moved);
    }
  }

  int64_t CurrentSize() const {
    int64_t n = Atomic::Read(&size_);
    if (sharded_size_.load(std::memory_order_relaxed)) {
      const int used = ShardedSharedLock::UsedSlots();
      for (int i = 0; i < used; ++i) n += local_[i].size_share.load(std::memory_order_relaxed);
    }
    return n;
  }

  // Exclusive: moves the slots' shares into size_ (which Size() reads
  // without the lock, so it is still written atomically).
  void FoldSizeLocked() {
    for (LocalSlot& slot : local_) {
      Atomic::Increment(&size_, slot.size_share.exchange(0, std::memory_order_relaxed));
    }
    CHECK_GE(size_, 0) << "--size_ >= 0";
  }

  // Exclusive: the cleared values go at once.
  void ClearLocked() {
    FoldSizeLocked();
    for (size_t i = 0; i < bucket_vec_.size(); ++i) {
      while (NodeType* node = Ptr(bucket_vec_[i].v)) {
        bucket_vec_[i].v = Make(Ptr(node->next.v), Tag(bucket_vec_[i].v));
        const bool was_marked = Marked(node->next.v);
        if (!was_marked) CHECK_GE(Atomic::Increment(&size_, -1), 0) << "--size_ >= 0";
        MarkForRemoval(node, true);
      }
    }
    if (ShouldResize()) Resize();
    if (FreeListSize() >= gc_threshold_) FreeListGC();
  }

  bool ShouldResize() const {
    const uint64_t n = bucket_vec_.size();
    int64_t c = Atomic::Read(&size_);
    if (sharded_size_.load(std::memory_order_relaxed)) {
      // The shares are small: far from both limits the shared count
      // decides alone.
      constexpr int64_t kSlack = 2 * kSlots * kSizeShareLimit;
      const bool near_growth = static_cast<uint64_t>(std::max<int64_t>(0, c + kSlack)) >= 2 * n;
      const bool near_shrink = allow_shrink_ && 2 * (c - kSlack) <= static_cast<int64_t>(n);
      if (!near_growth && !near_shrink) return false;
      c = CurrentSize();  // a sum taken while writers run: may be off by a few
    }
    if (allow_shrink_ && static_cast<uint64_t>(2 * c) <= n && n > 5) return true;
    return static_cast<uint64_t>(c) >= 2 * n && n < 4294967291ull;
  }

  // Exclusive: moves every node to a table sized near the key count.
  void Resize() {
    FoldSizeLocked();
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
    bucket_mul_ = ModMultiplier(target);
    for (MarkPtrType& head : old) {
      while (NodeType* node = Ptr(head.v)) {
        head.v = Make(Ptr(node->next.v), Tag(head.v));
        if (Marked(node->next.v)) {
          MarkForRemoval(node, true);
          continue;
        }
        // Sorted insert into the new bucket.
        MarkPtrType* prev = &bucket_vec_[Hash(node->key) % target];
        while (Ptr(prev->v) && Ptr(prev->v)->key < node->key) prev = &Ptr(prev->v)->next;
        if (Ptr(prev->v) && !(node->key < Ptr(prev->v)->key)) {
          LOG(FATAL) << "Check failed: BucketInsert(&bucket_vec_[target_bucket], node, &local_state) ";
        }
        node->next.v = Make(Ptr(prev->v), NextTag(node->next.v));
        prev->v = Make(node, NextTag(prev->v));
      }
    }
    sharded_size_.store(target >= kShardedSizeBuckets, std::memory_order_relaxed);
  }

  // What every operation reads sits apart from the counters and the free
  // list head, which writers change on every insert and erase.
  const bool allow_shrink_;
  const int32_t gc_threshold_;
  std::vector<MarkPtrType> bucket_vec_;
  uint64_t bucket_mul_ = 0;  // ModMultiplier of the bucket count
  // Whether size_ leaves the recent changes to the slots; changed only
  // while the lock is held exclusive.
  std::atomic<bool> sharded_size_{false};
  std::atomic<bool> read_only_{false};  // read by NewIterator only
  alignas(64) int64_t size_ = 0;
  // The free list's top: node pointer in the low word; in the high word the
  // number of free nodes (upper half) and a counter bumped by every push
  // and pop (lower half), so that one swap keeps both.
  alignas(64) MarkPtrType freelist_head_;
  alignas(64) mutable ShardedSharedLock lock_;
  LocalSlot local_[kSlots];

  DISALLOW_COPY_AND_ASSIGN(ConcurrentHashMap);
};

}  // namespace tarvex::thread
