// Internal to the event driver: the index of its delayed closures by id.
// Include only from open_util/thread/event_driver*.cc.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include <glog/logging.h>

#include "open_util/thread/event_driver_impl.h"

namespace tarvex::thread {

// Delayed closures by id. Ids are issued in sequence and mostly finish in
// about that order, so an id's slot is taken straight from its bits: its low
// bits pick the shard, the others the slot, so consecutive ids, which
// workers run side by side, are erased under different locks and on
// different lines, and the settle that registers a batch walks each shard's
// slots in order, with no probing. The table doubles when half full. An
// entry that outlives the table's span (a long delay among many short ones)
// meets a newer id in its slot and moves to the shard's overflow map, once.
class EventDriver::Impl::EventIndex {
  struct Shard;

 public:
  // Adds entries one after the other, holding a shard's lock across a run
  // of ids that fall in it (consecutive ids mostly do).
  class Inserter {
   public:
    explicit Inserter(EventIndex* index) : index_(index) {}
    ~Inserter() {
      if (locked_) locked_->lock.Release();
    }
    Inserter(const Inserter&) = delete;
    Inserter& operator=(const Inserter&) = delete;

    bool Insert(int64_t id, const std::shared_ptr<EventState>& event) {
      if (id < 0) return false;
      Shard* shard = &index_->ShardOf(id);
      if (shard != locked_) {
        if (locked_) locked_->lock.Release();
        shard->lock.ExclusiveAcquire();
        locked_ = shard;
      }
      return InsertLocked(shard, id, event);
    }

   private:
    EventIndex* index_;
    Shard* locked_ = nullptr;
  };

  // Registers each event under its id (its own reference), a shard at a
  // time: one lock hold per shard rather than per event.
  void InsertAll(EventState* const* events, size_t n) {
    constexpr size_t kShards = size_t{1} << kShardBits;
    Inserter inserter(this);
    auto insert = [&inserter](EventState* e) {
      CHECK(inserter.Insert(e->event_id, e->queued_self))
          << "event_map_->Insert(event_state->event_id, event_state)";
    };
    // The events come from the adders' caches: fetch a few ahead.
    constexpr size_t kAhead = 8;
    auto fetch = [events, n](size_t i) {
      if (i + kAhead < n) __builtin_prefetch(&events[i + kAhead]->queued_self, 1);
    };
    if (n < kShards) {
      for (size_t i = 0; i < n; ++i) {
        fetch(i);
        insert(events[i]);
      }
      return;
    }
    uint32_t next[kShards + 1] = {};
    for (size_t i = 0; i < n; ++i) {
      fetch(i);
      ++next[ShardIndex(events[i]->event_id) + 1];
    }
    for (size_t s = 1; s < kShards; ++s) next[s] += next[s - 1];
    order_.resize(n);
    for (size_t i = 0; i < n; ++i) order_[next[ShardIndex(events[i]->event_id)]++] = events[i];
    for (size_t i = 0; i < n; ++i) insert(order_[i]);
    if (order_.capacity() > 65536) std::vector<EventState*>().swap(order_);
  }

  std::shared_ptr<EventState> Find(int64_t id) {
    if (id < 0) return nullptr;
    Shard& shard = ShardOf(id);
    SpinGuard sl(&shard.lock);
    if (!shard.slots.empty()) {
      const Slot& slot = shard.slots[SlotOf(id, shard.slots.size())];
      if (slot.id == id) return slot.event;
    }
    if (shard.overflow.empty()) return nullptr;
    auto it = shard.overflow.find(id);
    return it == shard.overflow.end() ? nullptr : it->second;
  }

  // The entry's reference is dropped after the shard's lock is released.
  bool Erase(int64_t id) {
    if (id < 0) return false;
    std::shared_ptr<EventState> dropped;
    Shard& shard = ShardOf(id);
    SpinGuard sl(&shard.lock);
    if (!shard.slots.empty()) {
      Slot& slot = shard.slots[SlotOf(id, shard.slots.size())];
      if (slot.id == id) {
        dropped = std::move(slot.event);
        slot.id = -1;
        --shard.size;
        return true;
      }
    }
    if (shard.overflow.empty()) return false;
    auto it = shard.overflow.find(id);
    if (it == shard.overflow.end()) return false;
    dropped = std::move(it->second);
    shard.overflow.erase(it);
    return true;
  }

  void Clear() {
    for (Shard& shard : shards_) {
      std::vector<Slot> slots;
      std::unordered_map<int64_t, std::shared_ptr<EventState>> overflow;
      SpinGuard sl(&shard.lock);
      slots.swap(shard.slots);
      overflow.swap(shard.overflow);
      shard.size = 0;
    }
  }

 private:
  static constexpr int kRunBits = 0;
  static constexpr int kShardBits = 6;
  struct Slot {
    int64_t id = -1;
    std::shared_ptr<EventState> event;
  };
  struct alignas(64) Shard {
    SpinLock lock;
    std::vector<Slot> slots;  // a power of two in size, or empty
    size_t size = 0;          // entries in `slots`
    std::unordered_map<int64_t, std::shared_ptr<EventState>> overflow;
  };

  static size_t ShardIndex(int64_t id) {
    return static_cast<size_t>((static_cast<uint64_t>(id) >> kRunBits) & ((1u << kShardBits) - 1));
  }
  Shard& ShardOf(int64_t id) { return shards_[ShardIndex(id)]; }
  static bool InsertLocked(Shard* shard, int64_t id, const std::shared_ptr<EventState>& event) {
    if ((shard->size + 1) * 2 > shard->slots.size()) Grow(shard);
    Slot& slot = shard->slots[SlotOf(id, shard->slots.size())];
    if (slot.id == id) return false;
    if (slot.id >= 0) {
      // An older entry still waiting: it leaves the ring for good.
      shard->overflow.emplace(slot.id, std::move(slot.event));
      --shard->size;
    } else if (!shard->overflow.empty() && shard->overflow.count(id)) {
      return false;
    }
    slot.id = id;
    slot.event = event;
    ++shard->size;
    return true;
  }
  // The id without its shard bits.
  static size_t SlotOf(int64_t id, size_t num_slots) {
    const uint64_t u = static_cast<uint64_t>(id);
    const uint64_t run = u & ((1u << kRunBits) - 1);
    return static_cast<size_t>(((u >> (kRunBits + kShardBits)) << kRunBits | run) & (num_slots - 1));
  }
  // Entries that do not collide in a table do not collide in one twice its
  // size.
  static void Grow(Shard* shard) {
    std::vector<Slot> old;
    old.swap(shard->slots);
    shard->slots.resize(std::max<size_t>(64, old.size() * 2));
    for (Slot& e : old) {
      if (e.id < 0) continue;
      Slot& slot = shard->slots[SlotOf(e.id, shard->slots.size())];
      slot.id = e.id;
      slot.event = std::move(e.event);
    }
  }

  Shard shards_[1 << kShardBits];
  std::vector<EventState*> order_;  // InsertAll's events by shard
};

}  // namespace tarvex::thread
