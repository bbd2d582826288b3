// One contiguous block of bytes and the knowledge of how to release it.
// Blocks are always held through shared ownership.

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "open_util/base/basictypes.h"

struct grpc_slice;

namespace tarvex {

class ContiguousBuffer {
 public:
  using Ptr = std::shared_ptr<ContiguousBuffer>;
  using PtrConst = std::shared_ptr<const ContiguousBuffer>;
  using Deleter = std::function<void(void*)>;

  ContiguousBuffer() = default;
  // A block of 'size' uninitialised bytes (none for size <= 0).
  explicit ContiguousBuffer(int64_t size);
  ~ContiguousBuffer() {
    // The members release the string.
    if (deleter_) RunDeleter();
  }

  // Like the constructor, with the bytes in the same allocation as the
  // object and its shared count. A Reset leaves those bytes unused until the
  // block itself goes.
  static Ptr Create(int64_t size);

  // Each Reset releases the current backing first.
  void Reset(int64_t size);
  // Adopts 'data'; 'deleter' is run on it when the block is released.
  void Reset(void* data, int64_t size, Deleter deleter);
  // Adopts malloc'ed memory, released with free().
  void Reset(void* data, int64_t size);
  // Takes over the string's storage without copying.
  void Reset(std::string str);
  // Holds a reference to the slice (library open_util_base_grpc).
  void Reset(const grpc_slice& slice);

  char* data() const { return static_cast<char*>(data_); }
  int64_t size() const { return size_bytes_; }

  // Keeps only the first 'size' bytes (0 <= size <= size()); the rest is
  // released with the block.
  void Shrink(int64_t size);

 private:
  friend class ZeroCopyBuffer;  // places blocks in its own allocations

  void Clear();
  void RunDeleter();

  void* data_ = nullptr;
  std::string owned_string_;
  Deleter deleter_;
  int64_t size_bytes_ = 0;

  DISALLOW_COPY_AND_ASSIGN(ContiguousBuffer);
};

// Adds up the memory of distinct blocks, however often they are referred to.
class CbufMemoryUsageTracker {
 public:
  void AddContiguousBuffer(const ContiguousBuffer::PtrConst& cbuf);

  int64_t total_bytes() const { return total_bytes_; }
  int64_t max_block_bytes() const { return max_block_bytes_; }
  int64_t min_block_bytes() const { return min_block_bytes_; }
  int64_t num_blocks() const { return block_sizes_.size(); }

 private:
  std::unordered_map<const void*, int64_t> block_sizes_;
  int64_t total_bytes_ = 0;
  int64_t max_block_bytes_ = 0;
  int64_t min_block_bytes_ = INT64_MAX;
};

}  // namespace tarvex
