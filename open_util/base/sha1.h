// SHA-1 accumulator over one or several independent streams hashed side by
// side. Digests are 20 raw bytes per stream.
#pragma once

#include <sys/uio.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvex {

class Sha1 {
 public:
  static constexpr int32_t kSizeOfSha1Block = 64;

  virtual ~Sha1() = default;

  // input[i] lists the segments appended to stream i; one entry per stream.
  virtual void Accumulate(const std::vector<std::vector<struct iovec>>& input) = 0;
  // Appends len[i] bytes at data[i] to stream i, for every stream.
  virtual void Accumulate(const char* const* data, const int64_t* len) = 0;
  virtual void Reset() = 0;
  // Writes 20 bytes per stream at ptr, in stream order, then resets.
  virtual void FetchChecksum(void* ptr) = 0;
  // One 20-byte string per stream, then resets.
  virtual std::vector<std::string> FetchChecksum() = 0;

  // 1, 4 or (with AVX2) 8 streams; an empty pointer for any other count.
  static std::shared_ptr<Sha1> CreatePtr(uint32_t num_streams);
  // The stream count to ask CreatePtr for when num_streams are to be hashed.
  static int32_t NumIdealStreams(int32_t num_streams);
  // Raw digest of one buffer.
  static std::string ComputeChecksum(const void* data, uint64_t len);

  // 40 lower-case hexadecimal digits of a 20-byte digest.
  static std::string ToAscii(const void* raw);
  static char ConvertToHex(uint8_t value);
  static uint8_t ConvertFromHex(char c);
  // 40 hexadecimal digits (either case) to 20 raw bytes.
  static void ToRaw(const char* hex, void* raw);
  static void ToRaw(const std::string& hex, void* raw);
  static std::string ToRaw(const std::string& hex);
};

}  // namespace tarvex
