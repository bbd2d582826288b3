/*
 * Keeps a blob as its own copy of the bytes, compared by content; lengths are explicit, so zero
 * bytes survive conversion from and to std::string.
 */
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Aws {
namespace Utils {

// Owned bytes (blobs of the service models).
class ByteBuffer {
 public:
  ByteBuffer() = default;
  // The vector zero-fills the new bytes.
  explicit ByteBuffer(size_t size) : data_(size) {}
  ByteBuffer(const unsigned char* data, size_t size) : data_(data, data + size) {}
  explicit ByteBuffer(const std::string& s) : data_(s.begin(), s.end()) {}

  unsigned char* GetUnderlyingData() { return data_.data(); }
  const unsigned char* GetUnderlyingData() const { return data_.data(); }
  size_t GetLength() const { return data_.size(); }
  // No bounds check: i must be below GetLength(), so an empty buffer has no valid index.
  unsigned char& operator[](size_t i) { return data_[i]; }
  unsigned char operator[](size_t i) const { return data_[i]; }
  std::string ToString() const { return std::string(data_.begin(), data_.end()); }
  bool operator==(const ByteBuffer& o) const { return data_ == o.data_; }

 private:
  std::vector<unsigned char> data_;
};

}  // namespace Utils
}  // namespace Aws
