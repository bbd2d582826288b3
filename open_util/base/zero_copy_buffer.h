// A byte buffer made of regions of shared blocks. Appending, prepending,
// cutting, splitting and cloning move block references instead of bytes.
//
// Sharing rule: a block whose use count is above 1 is never written, not
// even its free space; a block held by one bucket alone may be written by
// that bucket.

#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "open_util/base/basictypes.h"
#include "open_util/base/contiguous_buffer.h"

struct __rpc_xdr;

namespace grpc {
class ByteBuffer;
class Status;
}  // namespace grpc

namespace google {
namespace protobuf {
class Message;
}  // namespace protobuf
}  // namespace google

namespace tarvex {

// Generated from compression_types.proto (CompressionProto::Type).
enum CompressionProto_Type : int;

namespace zero_copy_buffer_internal {
void* AllocateNode(size_t bytes);
void FreeNode(void* node) noexcept;
}  // namespace zero_copy_buffer_internal

// Allocator of the bucket lists' nodes. A node comes from the heap or from
// the single allocation of a buffer made by CreateWithBlock; the word before
// it tells which.
template <class T>
struct BucketAllocator {
  using value_type = T;
  using is_always_equal = std::true_type;

  BucketAllocator() = default;
  template <class U>
  BucketAllocator(const BucketAllocator<U>&) noexcept {}

  T* allocate(size_t n) {
    static_assert(alignof(T) <= alignof(void*));
    return static_cast<T*>(zero_copy_buffer_internal::AllocateNode(n * sizeof(T)));
  }
  void deallocate(T* p, size_t) noexcept { zero_copy_buffer_internal::FreeNode(p); }

  template <class U>
  bool operator==(const BucketAllocator<U>&) const noexcept {
    return true;
  }
  template <class U>
  bool operator!=(const BucketAllocator<U>&) const noexcept {
    return false;
  }
};

class ZeroCopyBuffer {
 public:
  using Ptr = std::shared_ptr<ZeroCopyBuffer>;
  using PtrConst = std::shared_ptr<const ZeroCopyBuffer>;

  struct Bucket {
    ContiguousBuffer::Ptr cbuf;
    // First byte and length of the part of the block that is ours.
    std::pair<char*, int64_t> cbuf_region;
  };
  using BucketList = std::list<Bucket, BucketAllocator<Bucket>>;

  class Accessor;
  class ProtoSerializer;
  class ProtoParser;

  ZeroCopyBuffer() = default;
  // 'size' zero bytes that share the process-wide zero page.
  explicit ZeroCopyBuffer(int64_t size);
  ZeroCopyBuffer(ZeroCopyBuffer&& other) noexcept;
  ZeroCopyBuffer& operator=(ZeroCopyBuffer&& other) noexcept;
  ~ZeroCopyBuffer() = default;

  void Swap(ZeroCopyBuffer* other);
  void Clear();
  int64_t size() const { return size_; }
  int64_t num_buckets() const { return num_buckets_; }
  const BucketList& bucket_list() const { return bucket_list_; }

  static Ptr FromString(std::string str);

  // A buffer of 'size' uninitialised bytes in one block of its own, which
  // the caller may write through '*data' while nobody else holds the block.
  // Up to kSingleAllocationBytes, the buffer, its bucket and the block with
  // its bytes are made with one allocation, released when the last of them
  // goes.
  static constexpr int64_t kSingleAllocationBytes = 16 << 10;
  static Ptr CreateWithBlock(int64_t size, char** data);

  // Room for up to 'capacity' uninitialised bytes in one block of its own,
  // for a caller who learns which it keeps only after writing them: the
  // bytes are written through data(), then Finish makes the buffer of a run
  // of them, a block of exactly those bytes made as CreateWithBlock makes
  // it. Room never made into a buffer goes with the writer.
  class BlockWriter {
   public:
    explicit BlockWriter(int64_t capacity);
    __attribute__((always_inline)) ~BlockWriter() {
      if (single_) ReleaseRoom();
    }

    char* data() const { return data_; }
    // The buffer of the 'size' bytes from data() + skip, which lie within
    // the room; once.
    Ptr Finish(int64_t size, int64_t skip = 0);

   private:
    // Finish of an empty or large buffer, or of a wrong use.
    __attribute__((noinline)) Ptr FinishOther(int64_t size, int64_t skip);
    void ReleaseRoom();
    __attribute__((noinline)) void MakeLarge();

    void* single_ = nullptr;        // the single allocation, or
    ContiguousBuffer::Ptr large_;   // the block of a room too large for one
    char* data_ = nullptr;
    int64_t capacity_;

    DISALLOW_COPY_AND_ASSIGN(BlockWriter);
  };

  // Largest block size (not region length) over all buckets.
  int64_t LargestContiguousBufferSize() const;

  // Sharing inserts. 'cbuf' must not be held by anybody else.
  void Insert(int64_t zcbuf_offset, ContiguousBuffer::Ptr cbuf,
              int64_t cbuf_offset = 0, int64_t cbuf_len = -1);
  void Append(ContiguousBuffer::Ptr cbuf);
  void Append(std::string str);
  void Append(const ZeroCopyBuffer& zcbuf, int64_t zcbuf_offset = 0,
              int64_t len = -1);
  void Prepend(const ZeroCopyBuffer& zcbuf, int64_t zcbuf_offset = 0,
               int64_t len = -1);
  void Append(ZeroCopyBuffer&& zcbuf);
  // Shares the 'len' bytes at the accessor's position; it does not move.
  void Append(const Accessor* ac, int64_t len);

  // Copies 'data_len' bytes in at 'zcbuf_offset', filling free space first.
  void Insert(int64_t zcbuf_offset, const void* data, int64_t data_len) {
    if (zcbuf_offset != size_) {
      InsertCopy(zcbuf_offset, data, data_len);
    } else if (!AppendToLastPage(data, data_len)) {
      AppendCopy(data, data_len);
    }
  }

  // Removes [zcbuf_offset, zcbuf_offset + len); the removed bytes go to the
  // end of 'erased' when given, without copying.
  void Erase(int64_t zcbuf_offset, int64_t len, ZeroCopyBuffer* erased = nullptr);
  Ptr Extract(int64_t zcbuf_offset, int64_t len);
  // Overwrites bytes in place; shared blocks are copied first.
  void Replace(int64_t zcbuf_offset, const void* data, int64_t data_len);

  void MakeClone(ZeroCopyBuffer* out, int64_t zcbuf_offset = 0,
                 int64_t len = -1) const;
  Ptr MakeClone(int64_t zcbuf_offset = 0, int64_t len = -1) const;
  // Private copies of all blocks but the zero page, same bucket structure.
  Ptr MakeDeepCopy() const;

  void CopyToBuffer(void* dst, int64_t zcbuf_offset = 0, int64_t len = -1) const;
  std::string ToString() const;
  std::string ToDebugString(int64_t max_len = -1) const;
  bool IsZeroFilled() const;
  std::vector<iovec> GetIOVecArray(int64_t zcbuf_offset = 0,
                                   int64_t len = -1) const;
  void GetMemoryUsageByCbufs(CbufMemoryUsageTracker* mem_usage_tracker) const;

  std::shared_ptr<Accessor> MakeAccessor() const;

  // Protobuf streams (zero_copy_buffer_proto.h).
  std::shared_ptr<ProtoSerializer> MakeProtoSerializer();
  std::shared_ptr<ProtoParser> MakeProtoParser(int64_t offset = 0,
                                               int64_t len = -1) const;
  static Ptr FromProto(const google::protobuf::Message& proto);

  // XDR handles appending to / reading this buffer.
  std::shared_ptr<__rpc_xdr> MakeSerializerXDR();
  std::shared_ptr<__rpc_xdr> MakeParserXDR() const;
  // XDR routine for a buffer as variable-length opaque data; works only on
  // handles made by the two functions above.
  static int XDRZeroCopyBuffer(__rpc_xdr* xdrs, ZeroCopyBuffer* zcbuf);

  // Vectored I/O. A negative 'file_offset' uses the descriptor's position.
  std::pair<bool, int64_t> WriteToDescriptor(int fd,
                                             int64_t file_offset = -1) const;
  // Appends up to 'len' bytes (negative: no limit); true at end of file or
  // after a short read, false with errno set on failure.
  bool ReadFromDescriptor(int fd, int64_t len = -1, int64_t file_offset = -1);

  // gRPC byte buffers, without copying (library open_util_base_grpc).
  // Replaces the contents by the byte buffer's slices; on a failed dump the
  // buffer is left as it was and the status returned.
  grpc::Status Reset(const grpc::ByteBuffer& byte_buffer);
  // One slice per bucket, each holding a reference to the bucket's block.
  void PopulateGrpcByteBuffer(grpc::ByteBuffer* byte_buffer) const;

  // Compression (zero_copy_buffer_compression.cc).
  Ptr Compress(CompressionProto_Type type, int level = -1) const;
  Ptr UnCompress(CompressionProto_Type type, bool fatal_on_failure = false) const;

  // Process-wide block of zero bytes.
  static const ZeroCopyBuffer& ZeroPage();

 private:
  friend class ZeroCopyBufferInternal;

  using Iter = BucketList::iterator;
  using ConstIter = BucketList::const_iterator;

  std::pair<Iter, int64_t> FindBucket(int64_t offset, Iter hint,
                                      int64_t hint_offset);
  std::pair<ConstIter, int64_t> FindBucket(int64_t offset, ConstIter hint,
                                           int64_t hint_offset) const;
  // Splits off the first 'left_split_len' bytes into a new bucket before it.
  void SplitBucket(Iter liter, int64_t left_split_len);
  int64_t FetchFreeSpace(const Bucket& bucket, bool front) const;
  // Appends in place when the last block is ours alone and has room.
  bool AppendToLastPage(const void* data, int64_t len) {
    if (size_ == 0 || len <= 0) return false;
    Bucket& last = bucket_list_.back();
    char* const end = last.cbuf_region.first + last.cbuf_region.second;
    if (last.cbuf->data() + last.cbuf->size() - end < len ||
        last.cbuf.use_count() != 1) {
      return false;
    }
    __builtin_memcpy(end, data, len);
    last.cbuf_region.second += len;
    size_ += len;
    return true;
  }
  // The buffer of 'size' bytes from 'data' in a single allocation's room.
  static Ptr MakeSingle(void* single, char* data, int64_t size);
  struct SingleOwner;
  struct SingleBlockOwner;
  void InsertCopy(int64_t zcbuf_offset, const void* data, int64_t data_len);
  // InsertCopy at the end: the last block's room, then new pages.
  void AppendCopy(const void* data, int64_t data_len);
  void EraseRange(int64_t zcbuf_offset, int64_t len, ZeroCopyBuffer* erased);
  void WriteToBucket(Bucket* bucket, int64_t cbuf_offset, const void* data,
                     int64_t len);
  // Widens the first (front) or last bucket over all of its free space;
  // returns the newly covered bytes.
  std::pair<char*, int64_t> Stretch(bool front);

  BucketList bucket_list_;
  int64_t num_buckets_ = 0;
  int64_t size_ = 0;

  DISALLOW_COPY_AND_ASSIGN(ZeroCopyBuffer);
};

// Read cursor. The buffer must outlive it and stay unchanged while in use.
class ZeroCopyBuffer::Accessor {
 public:
  using Ptr = std::shared_ptr<Accessor>;

  explicit Accessor(const ZeroCopyBuffer* zcbuf);

  void Seek(int64_t new_offset);
  int64_t Tell() const { return zcbuf_offset_; }
  bool AtEnd() const { return zcbuf_offset_ == zcbuf_->size_; }
  int64_t Size() const { return zcbuf_->size_; }
  // Bytes from the current offset to the end of the current bucket.
  const std::pair<const char*, int64_t>& Peek() const { return offset_region_; }
  // Moves to the start of the next bucket and returns its region.
  const std::pair<const char*, int64_t>& PeekNext();

  void MakeClone(Accessor* out) const { *out = *this; }
  Ptr MakeClone() const { return std::make_shared<Accessor>(*this); }

  // 'count' contiguous bytes at the current offset; copied into '*scratch'
  // only when they cross a bucket boundary. Does not move.
  const char* FetchData(int64_t count, std::string* scratch) const;
  std::string FetchString(int64_t len = -1) const;
  int64_t CopyToBuffer(void* dst, int64_t len);
  char Pop();
  ZeroCopyBuffer FetchZeroCopyBuffer(int64_t len) const;

  bool Compare(const void* data, int64_t len) const;
  bool IsLess(const void* data, int64_t len) const;
  bool Compare(const std::vector<iovec>& iov);
  bool Compare(const iovec* iov, int64_t count);
  bool IsLess(const std::vector<iovec>& iov);
  bool IsLess(const iovec* iov, int64_t count);
  int64_t Find(const void* data, int64_t len) const;

 private:
  friend class ZeroCopyBuffer;

  void ComputeOffsetRegion();
  int CompareInternal(ConstIter liter, int64_t bucket_offset,
                      const void* data, int64_t len) const;

  const ZeroCopyBuffer* zcbuf_;
  int64_t zcbuf_offset_;
  std::pair<const char*, int64_t> offset_region_;
  ConstIter bucket_iter_;
  int64_t bucket_offset_;
};

}  // namespace tarvex
