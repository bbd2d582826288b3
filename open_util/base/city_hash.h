// CityHash64, version 1.1: a fast, stable, non-cryptographic 64-bit hash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarvex {

class CityHash {
 public:
  // Hash of the value's 8 bytes in little-endian order.
  static uint64_t Hash(int64_t value);
  static uint64_t Hash(const std::string& str);
  static uint64_t Hash(const char* data, size_t len);
};

}  // namespace tarvex
