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
    if (data == nullptr) {  // only an empty table has no address
      if (null_added_) return false;
      null_added_ = true;
      return true;
    }
    if ((count_ + 1) * 4 > slots_.size() * 3) Grow();
    const size_t mask = slots_.size() - 1;
    for (size_t i = Hash(data) & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.data == nullptr) {
        s = {data, size};
        ++count_;
        return true;
      }
      if (s.data == data && (!with_size || s.size == size)) return false;
    }
  }

 private:
  struct Slot {
    const void* data = nullptr;  // null when free
    size_t size = 0;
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
      if (s.data == nullptr) continue;
      size_t i = Hash(s.data) & mask;
      while (slots_[i].data != nullptr) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;
  size_t count_ = 0;
  bool null_added_ = false;
};

}  // namespace goflag

#endif  // UTIL_GOFLAG_TABLE_SET_H_
