/*
 * Chooses how many SHA-1 streams to run side by side, computes one-shot digests, and converts
 * digests between 20 raw bytes and 40 lowercase hex characters. The hashing itself is done by the
 * object CreatePtr returns.
 */
#include "open_util/base/sha1.h"

#include <glog/logging.h>

#include "open_util/base/machine_info.h"

namespace tarvex {
// Five streams give 8 with AVX2 and otherwise 4 with AVX or SSSE3. Two streams give 4 only with
// AVX, and a single stream gives 1.
int32_t Sha1::NumIdealStreams(int32_t num_streams) {
  if (num_streams > 4 && MachineInfo::HasCPUFlag(MachineInfo::kAVX2)) return 8;
  if (num_streams >= 2 && MachineInfo::HasCPUFlag(MachineInfo::kAVX)) return 4;
  if (num_streams >= 3 && MachineInfo::HasCPUFlag(MachineInfo::kSSSE3)) return 4;
  return 1;
}

std::string Sha1::ComputeChecksum(const void* data, uint64_t len) {
  std::shared_ptr<Sha1> sha1 = CreatePtr(1);
  // The interface takes one pointer and one length per stream, hence arrays of one element.
  const char* const data_array[1] = {static_cast<const char*>(data)};
  const int64_t len_array[1] = {static_cast<int64_t>(len)};
  sha1->Accumulate(data_array, len_array);
  return sha1->FetchChecksum()[0];
}

char Sha1::ConvertToHex(uint8_t value) {
  return value <= 9 ? static_cast<char>('0' + value) : static_cast<char>('a' + (value - 10));
}

uint8_t Sha1::ConvertFromHex(char c) {
  const uint8_t hex_char = static_cast<uint8_t>(c);
  if (hex_char >= 'a' && hex_char <= 'f') return hex_char - 'a' + 10;
  if (hex_char >= 'A' && hex_char <= 'F') return hex_char - 'A' + 10;
  // Any other character, the terminating NUL included, ends the process here.
  CHECK_LE('0', hex_char);
  CHECK_LE(hex_char, '9');
  return hex_char - '0';
}

std::string Sha1::ToAscii(const void* raw) {
  const uint8_t* bytes = static_cast<const uint8_t*>(raw);
  std::string out(40, '\0');
  for (int i = 0; i < 20; ++i) {
    out[2 * i] = ConvertToHex(bytes[i] >> 4);
    out[2 * i + 1] = ConvertToHex(bytes[i] & 15);
  }
  return out;
}

// Reads 40 characters without looking for an end, so the caller must supply that many.
void Sha1::ToRaw(const char* hex, void* raw) {
  uint8_t* out = static_cast<uint8_t*>(raw);
  for (int i = 0; i < 20; ++i) {
    out[i] = static_cast<uint8_t>(16 * ConvertFromHex(hex[2 * i]) + ConvertFromHex(hex[2 * i + 1]));
  }
}

void Sha1::ToRaw(const std::string& hex, void* raw) {
  // Reads 40 characters; a shorter string stops at its terminating NUL,
  // which is not a hexadecimal digit.
  uint8_t* out = static_cast<uint8_t*>(raw);
  const char* h = hex.c_str();
  for (int i = 0; i < 20; ++i) {
    // Separate statements make sure the high digit is checked first. With 38 characters, the NUL
    // at index 38 fails before index 39, past the end, is read.
    const uint8_t hi = ConvertFromHex(h[2 * i]);
    const uint8_t lo = ConvertFromHex(h[2 * i + 1]);
    out[i] = static_cast<uint8_t>(16 * hi + lo);
  }
}

std::string Sha1::ToRaw(const std::string& hex) {
  std::string raw(20, '\0');
  ToRaw(hex, raw.data());
  return raw;
}

}  // namespace tarvex
