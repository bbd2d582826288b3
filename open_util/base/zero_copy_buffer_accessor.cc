/*
 * Implements the read cursor over a buffer's list of block regions. The cursor's state is its
 * offset, the bucket holding it, that bucket's start offset and a cached region of bytes left
 * there; Seek and PeekNext change these together, and ComputeOffsetRegion rebuilds the region
 * last. Peek, FetchData and CopyToBuffer work from that cached region, while comparison and search
 * walk the buckets from the cursor's iterator. CopyToBuffer and Pop advance the cursor, the iovec
 * comparisons move it and put it back, and the const methods leave it alone.
 */
#include <cstring>

#include <glog/logging.h>

#include "open_util/base/zero_copy_buffer.h"

namespace tarvex {

std::shared_ptr<ZeroCopyBuffer::Accessor> ZeroCopyBuffer::MakeAccessor() const {
  return std::make_shared<Accessor>(this);
}

// For an empty bucket list begin() equals end(), so the cursor starts with the null region.
ZeroCopyBuffer::Accessor::Accessor(const ZeroCopyBuffer* zcbuf)
    : zcbuf_(zcbuf),
      zcbuf_offset_(0),
      offset_region_(nullptr, 0),
      bucket_iter_(zcbuf->bucket_list_.begin()),
      bucket_offset_(0) {
  ComputeOffsetRegion();
}

// Needs bucket_iter_, bucket_offset_ and zcbuf_offset_ to be up to date already. With no bytes
// left the region is {nullptr, 0}, so its length must be tested before its pointer is used.
void ZeroCopyBuffer::Accessor::ComputeOffsetRegion() {
  if (bucket_iter_ == zcbuf_->bucket_list_.end()) {
    offset_region_ = {nullptr, 0};
    return;
  }
  const int64_t within = zcbuf_offset_ - bucket_offset_;
  offset_region_.second = bucket_iter_->cbuf_region.second - within;
  if (offset_region_.second == 0) {
    offset_region_.first = nullptr;
    return;
  }
  CHECK_GT(offset_region_.second, 0);
  offset_region_.first = bucket_iter_->cbuf_region.first + within;
}

// Tries the current, previous and next bucket before falling back to FindBucket, so sequential
// reads need no search. With buckets of 4 and 6 bytes and the cursor at 2, Seek(7) finds 7 in [4,
// 10), sets bucket_offset_ to 4 and leaves a region of 3 bytes.
void ZeroCopyBuffer::Accessor::Seek(int64_t new_offset) {
  CHECK_LE(new_offset, zcbuf_->size_);
  const auto end = zcbuf_->bucket_list_.end();
  // The range is half-open: an offset on a boundary belongs to the later bucket, and an empty
  // bucket holds nothing.
  auto holds = [](ConstIter it, int64_t start, int64_t offset) {
    return start <= offset && offset < start + it->cbuf_region.second;
  };
  // The end offset lies in no bucket, so it is handled before the range tests and represented by
  // the end iterator.
  if (new_offset == zcbuf_->size_) {
    bucket_iter_ = end;
    bucket_offset_ = zcbuf_->size_;
  } else if (bucket_iter_ != end && holds(bucket_iter_, bucket_offset_, new_offset)) {
    // Same bucket.
  } else if (new_offset < zcbuf_offset_ &&
             bucket_iter_ != zcbuf_->bucket_list_.begin() &&
             holds(std::prev(bucket_iter_),
                   bucket_offset_ - std::prev(bucket_iter_)->cbuf_region.second,
                   new_offset)) {
    --bucket_iter_;
    bucket_offset_ -= bucket_iter_->cbuf_region.second;
  } else if (new_offset > zcbuf_offset_ && bucket_iter_ != end &&
             std::next(bucket_iter_) != end &&
             holds(std::next(bucket_iter_),
                   bucket_offset_ + bucket_iter_->cbuf_region.second,
                   new_offset)) {
    bucket_offset_ += bucket_iter_->cbuf_region.second;
    ++bucket_iter_;
  } else {
    auto found = zcbuf_->FindBucket(new_offset, bucket_iter_, bucket_offset_);
    bucket_iter_ = found.first;
    bucket_offset_ = found.second;
  }
  zcbuf_offset_ = new_offset;
  ComputeOffsetRegion();
}

// At the end this changes nothing and returns the empty region. The reference is to a member, so
// the next move of the cursor changes what it shows.
const std::pair<const char*, int64_t>& ZeroCopyBuffer::Accessor::PeekNext() {
  if (bucket_iter_ == zcbuf_->bucket_list_.end()) return offset_region_;
  bucket_offset_ += bucket_iter_->cbuf_region.second;
  ++bucket_iter_;
  zcbuf_offset_ = bucket_offset_;
  ComputeOffsetRegion();
  return offset_region_;
}

// The result points either into a block or into '*scratch', so it is good only while both stay
// unchanged. A count of 0 gives nullptr; a count past the end of the buffer is fatal.
const char* ZeroCopyBuffer::Accessor::FetchData(int64_t count,
                                                std::string* scratch) const {
  if (count == 0) return nullptr;
  if (count <= offset_region_.second) return offset_region_.first;
  CHECK_LE(zcbuf_offset_ + count, zcbuf_->size_);
  scratch->clear();
  scratch->reserve(count);
  scratch->append(offset_region_.first, offset_region_.second);
  ConstIter liter = bucket_iter_;
  ++liter;
  while (static_cast<int64_t>(scratch->size()) < count) {
    CHECK(liter != zcbuf_->bucket_list_.end());
    const int64_t n = std::min<int64_t>(liter->cbuf_region.second,
                                        count - scratch->size());
    scratch->append(liter->cbuf_region.first, n);
    ++liter;
  }
  return scratch->data();
}

// A negative or too large 'len' means everything up to the end. The cursor stays put.
std::string ZeroCopyBuffer::Accessor::FetchString(int64_t len) const {
  const int64_t left = zcbuf_->size_ - zcbuf_offset_;
  const int64_t n = len < 0 ? left : std::min(len, left);
  std::string result;
  if (n == 0) return result;
  const char* p = FetchData(n, &result);
  // If the bytes crossed a bucket boundary, FetchData has already built them in 'result';
  // otherwise the pointer is into a block and the bytes are still to be copied.
  if (p != result.data()) result.assign(p, n);
  return result;
}

// Clamps 'len' as FetchString does, but advances the cursor by the count returned.
int64_t ZeroCopyBuffer::Accessor::CopyToBuffer(void* dst, int64_t len) {
  const int64_t left = zcbuf_->size_ - zcbuf_offset_;
  const int64_t n = len < 0 ? left : std::min(len, left);
  char* out = static_cast<char*>(dst);
  int64_t done = 0;
  while (done < n) {
    const int64_t c = std::min(offset_region_.second, n - done);
    memcpy(out + done, offset_region_.first, c);
    done += c;
    // Seek refreshes offset_region_ for the next round. From offset 2 in buckets of 4 and 6 bytes,
    // a copy of 5 takes 2 bytes, then 3, and ends at 7.
    Seek(zcbuf_offset_ + c);
  }
  return n;
}

char ZeroCopyBuffer::Accessor::Pop() {
  CHECK_LT(zcbuf_offset_, zcbuf_->size_);
  const char c = offset_region_.first[0];
  Seek(zcbuf_offset_ + 1);
  return c;
}

// Unlike FetchString, this doesn't clamp: a 'len' past the end is fatal, and zero or less gives an
// empty buffer.
ZeroCopyBuffer ZeroCopyBuffer::Accessor::FetchZeroCopyBuffer(int64_t len) const {
  ZeroCopyBuffer out;
  out.Append(this, len);
  return out;
}

void ZeroCopyBuffer::Append(const Accessor* ac, int64_t len) {
  if (len <= 0) return;
  CHECK(ac);
  CHECK_LE(ac->zcbuf_offset_ + len, ac->zcbuf_->size());
  ConstIter start_liter = ac->bucket_iter_;
  CHECK(start_liter != ac->zcbuf_->bucket_list_.end());
  int64_t skip = ac->zcbuf_offset_ - ac->bucket_offset_;
  int64_t left = len;
  for (ConstIter it = start_liter; left > 0; ++it) {
    const int64_t n = std::min(it->cbuf_region.second - skip, left);
    // Copying the block pointer raises its use count, so by the sharing rule neither buffer may
    // write the block in place while both hold it.
    bucket_list_.push_back(Bucket{it->cbuf, {it->cbuf_region.first + skip, n}});
    ++num_buckets_;
    size_ += n;
    left -= n;
    // Only the first bucket is entered midway.
    skip = 0;
  }
}

// Returns -1, 0 or 1, comparing as unsigned bytes. Running out of buffer counts as less, while
// bytes beyond 'len' are ignored: "ab" against "abc" gives -1, "abc" against "ab" gives 0.
int ZeroCopyBuffer::Accessor::CompareInternal(ConstIter liter,
                                              int64_t bucket_offset,
                                              const void* data,
                                              int64_t len) const {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  while (len > 0) {
    if (liter == zcbuf_->bucket_list_.end()) return -1;
    const int64_t n =
        std::min(len, liter->cbuf_region.second - bucket_offset);
    const int r = memcmp(liter->cbuf_region.first + bucket_offset, p, n);
    // memcmp promises only a sign; IsLess tests for exactly -1.
    if (r != 0) return r < 0 ? -1 : 1;
    p += n;
    len -= n;
    ++liter;
    bucket_offset = 0;
  }
  return 0;
}

// A prefix test: true when the next 'len' bytes match, even if the buffer goes on.
bool ZeroCopyBuffer::Accessor::Compare(const void* data, int64_t len) const {
  if (AtEnd()) return len == 0;
  return CompareInternal(bucket_iter_, zcbuf_offset_ - bucket_offset_, data,
                         len) == 0;
}

bool ZeroCopyBuffer::Accessor::IsLess(const void* data, int64_t len) const {
  if (AtEnd()) return len != 0;
  return CompareInternal(bucket_iter_, zcbuf_offset_ - bucket_offset_, data,
                         len) == -1;
}

bool ZeroCopyBuffer::Accessor::Compare(const std::vector<iovec>& iov) {
  if (AtEnd()) return iov.empty();
  const int64_t saved = zcbuf_offset_;
  bool result = true;
  for (const iovec& v : iov) {
    const int64_t len = v.iov_len;
    if (!Compare(v.iov_base, len) || zcbuf_offset_ + len > zcbuf_->size_) {
      result = false;
      break;
    }
    Seek(zcbuf_offset_ + len);
  }
  // Every exit from the loop comes through here, so the caller finds the cursor where it was.
  Seek(saved);
  return result;
}

bool ZeroCopyBuffer::Accessor::Compare(const iovec* iov, int64_t count) {
  // Copies only the iovec entries, not the bytes they point to.
  return Compare(std::vector<iovec>(iov, iov + count));
}

// The first differing piece decides. If all pieces match, the result is false, even when the
// buffer has more bytes.
bool ZeroCopyBuffer::Accessor::IsLess(const std::vector<iovec>& iov) {
  if (iov.empty()) return false;
  const int64_t saved = zcbuf_offset_;
  bool result = false;
  for (const iovec& v : iov) {
    const int64_t len = v.iov_len;
    if (AtEnd()) {
      result = true;
      break;
    }
    const int c = CompareInternal(bucket_iter_, zcbuf_offset_ - bucket_offset_,
                                  v.iov_base, len);
    if (c != 0) {
      result = c < 0;
      break;
    }
    if (zcbuf_offset_ + len > zcbuf_->size_) {
      result = true;
      break;
    }
    Seek(zcbuf_offset_ + len);
  }
  Seek(saved);
  return result;
}

bool ZeroCopyBuffer::Accessor::IsLess(const iovec* iov, int64_t count) {
  return IsLess(std::vector<iovec>(iov, iov + count));
}

// Returns the distance from the cursor, not an offset in the buffer, or -1 if not found. In
// "abcab" with the cursor at 1, "ab" is found at 2, which is buffer offset 3. Each start position
// is compared afresh, so the cost can reach the bytes left times 'len'.
int64_t ZeroCopyBuffer::Accessor::Find(const void* data, int64_t len) const {
  if (AtEnd()) return -1;
  if (len == 0) return 0;
  const int64_t left = zcbuf_->size_ - zcbuf_offset_;
  if (len > left) return -1;
  ConstIter liter = bucket_iter_;
  int64_t within = zcbuf_offset_ - bucket_offset_;
  for (int64_t dist = 0; left - dist >= len; ++dist) {
    if (CompareInternal(liter, within, data, len) == 0) return dist;
    if (++within == liter->cbuf_region.second) {
      ++liter;
      within = 0;
      // After the last possible start the iterator may rightly be at the end, so it is checked
      // only if another round will use it.
      if (left - dist - 1 >= len) CHECK(liter != zcbuf_->bucket_list_.end());
    }
  }
  return -1;
}

}  // namespace tarvex
