// The descriptors that every listener of the process shares.
//
// A connection accepted by any of the embedded servers (the shared port,
// HTTP, SunRPC, TLS) holds one slot of a process-wide count until it is
// closed. The slots are the soft RLIMIT_NOFILE less a reserve kept for
// everything else the process opens (logs, the write-ahead log, pipes,
// outgoing connections): --tcp_server_descriptor_reserve, at most half the
// limit. The limit is read again at every take, so a changed limit counts
// at once. A listener whose take fails closes the new connection (after it
// made room by closing one of its own idle ones, where it has any), so
// peers cannot run the process out of descriptors.
//
// Threads: any; a Slot is owned by one connection and released (destroyed)
// on any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace tarvex::net {

class ConnectionBudget {
 public:
  // One connection's share; empty when the budget was spent. Move-only.
  class Slot {
   public:
    Slot() = default;
    Slot(Slot&& other) noexcept : held_(other.held_) { other.held_ = false; }
    Slot& operator=(Slot&& other) noexcept;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() { Release(); }

    explicit operator bool() const { return held_; }
    void Release();

   private:
    friend class ConnectionBudget;
    explicit Slot(bool held) : held_(held) {}
    bool held_ = false;
  };

  // A slot, or an empty one when every slot is taken.
  static Slot Take();
  // A slot; when every slot is taken, one more try after 'make_room'
  // (returning whether it closed a connection of the caller's) did so.
  template <class MakeRoom>
  static Slot Take(MakeRoom&& make_room) {
    Slot slot = Take();
    if (!slot && make_room()) slot = Take();
    return slot;
  }
  // Slots taken now, and how many there are.
  static int64_t InUse();
  static int64_t Limit();
  // The descriptors kept out of the budget under 'soft_limit'.
  static int64_t ReserveFor(int64_t soft_limit);
  // "N connections (descriptor limit L less a reserve of R)", for the log
  // lines of listeners that close a connection for want of a slot.
  static std::string Describe();

 private:
  static std::atomic<int64_t> in_use_;
};

}  // namespace tarvex::net
