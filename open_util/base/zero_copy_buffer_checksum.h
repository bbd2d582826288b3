// Checksums and digests of a byte range of a ZeroCopyBuffer, read where the
// bytes lie. A range is (offset, len) as GetIOVecArray takes it: len -1
// means up to the end. Digests are raw bytes.
#pragma once

#include <cstdint>
#include <string>

#include "open_util/base/zero_copy_buffer.h"

namespace tarvex {

uint32_t Adler32Checksum(const ZeroCopyBuffer& zcbuf, int64_t offset = 0, int64_t len = -1);

// 20 bytes into `mem`, or as a string.
void Sha1Checksum(const ZeroCopyBuffer& zcbuf, void* mem, int64_t offset = 0, int64_t len = -1);
std::string Sha1Checksum(const ZeroCopyBuffer& zcbuf, int64_t offset = 0, int64_t len = -1);

// 32 bytes into `mem`, or as a string.
void Sha256Checksum(const ZeroCopyBuffer& zcbuf, void* mem, int64_t offset = 0, int64_t len = -1);
std::string Sha256Checksum(const ZeroCopyBuffer& zcbuf, int64_t offset = 0, int64_t len = -1);

// 16 bytes, as a string or into `mem`.
std::string MD5Checksum(const ZeroCopyBuffer& zcbuf, int64_t offset = 0, int64_t len = -1);
void MD5Checksum(const ZeroCopyBuffer& zcbuf, void* mem, int64_t offset = 0, int64_t len = -1);

}  // namespace tarvex
