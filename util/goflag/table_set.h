// A set of flag tables found by the address of their entries, so a program
// that registers a hundred tables does not compare each new one with all the
// others.
#ifndef UTIL_GOFLAG_TABLE_SET_H_
#define UTIL_GOFLAG_TABLE_SET_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace goflag {

class TableSet {
 public:
  // Adds the table of size entries at data unless one at the same address
  // (and, when with_size, of the same size) is in the set; true when added.
  bool Insert(const void* data, size_t size, bool with_size) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    const size_t mask = slots_.size() - 1;
    for (size_t i = Hash(data) & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (!s.used) {
        s = {data, size, true};
        ++count_;
        return true;
      }
      if (s.data == data && (!with_size || s.size == size)) return false;
    }
  }

 private:
  struct Slot {
    const void* data = nullptr;
    size_t size = 0;
    bool used = false;
  };

  static size_t Hash(const void* p) {
    uint64_t h = reinterpret_cast<uintptr_t>(p) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h ^ (h >> 32));
  }

  void Grow() {
    std::vector<Slot> old(slots_.empty() ? 256 : slots_.size() * 2);
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (!s.used) continue;
      size_t i = Hash(s.data) & mask;
      while (slots_[i].used) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;
  size_t count_ = 0;
};

}  // namespace goflag

#endif  // UTIL_GOFLAG_TABLE_SET_H_
