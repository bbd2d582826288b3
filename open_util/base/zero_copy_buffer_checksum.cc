/*
 * Computes Adler-32, SHA-1, SHA-256 and MD5 over a byte range by feeding the hash the list of
 * memory pieces from GetIOVecArray, so the range is never joined into one block. For SHA-1 and
 * SHA-256 the string form allocates the digest and calls the memory form; for MD5 it is the other
 * way round.
 */
#include "open_util/base/zero_copy_buffer_checksum.h"

#include <glog/logging.h>

#include <cstring>
#include <memory>
#include <vector>

#include "open_util/base/adler32.h"
#include "open_util/base/md5.h"
#include "open_util/base/openssl_api_wrapper.h"
#include "open_util/base/sha1.h"

namespace tarvex {

uint32_t Adler32Checksum(const ZeroCopyBuffer& zcbuf, int64_t offset, int64_t len) {
  Adler32 adler;
  adler.Accumulate(zcbuf.GetIOVecArray(offset, len));
  return adler.value();
}

void Sha1Checksum(const ZeroCopyBuffer& zcbuf, void* mem, int64_t offset, int64_t len) {
  std::shared_ptr<Sha1> sha1 = Sha1::CreatePtr(1);
  // The outer vector has a single entry, so all pieces of the range form one message.
  sha1->Accumulate(std::vector<std::vector<struct iovec>>{zcbuf.GetIOVecArray(offset, len)});
  sha1->FetchChecksum(mem);
}

std::string Sha1Checksum(const ZeroCopyBuffer& zcbuf, int64_t offset, int64_t len) {
  // The string gets its full length first, because the memory form writes 20 bytes straight into
  // it.
  std::string out(20, '\0');
  Sha1Checksum(zcbuf, out.data(), offset, len);
  return out;
}

void Sha256Checksum(const ZeroCopyBuffer& zcbuf, void* mem, int64_t offset, int64_t len) {
  const OpenSSLApiWrapper* openssl_wrapper = OpenSSLApiWrapper::Singleton();
  SHA256_CTX sha256;
  CHECK(openssl_wrapper->SHA256_Init(&sha256));
  // The pieces are hashed in order into one context, so the digest depends on the bytes and not on
  // how they are split. A failing OpenSSL call ends the process.
  for (const struct iovec& iov : zcbuf.GetIOVecArray(offset, len)) {
    CHECK(openssl_wrapper->SHA256_Update(&sha256, iov.iov_base, iov.iov_len));
  }
  CHECK(openssl_wrapper->SHA256_Final(static_cast<unsigned char *>(mem), &sha256));
}

std::string Sha256Checksum(const ZeroCopyBuffer& zcbuf, int64_t offset, int64_t len) {
  std::string out(32, '\0');
  Sha256Checksum(zcbuf, out.data(), offset, len);
  return out;
}

std::string MD5Checksum(const ZeroCopyBuffer& zcbuf, int64_t offset, int64_t len) {
  auto md5 = std::make_shared<MD5>();
  md5->Accumulate(zcbuf.GetIOVecArray(offset, len));
  return md5->Checksum(true);
}

void MD5Checksum(const ZeroCopyBuffer& zcbuf, void* mem, int64_t offset, int64_t len) {
  const std::string digest = MD5Checksum(zcbuf, offset, len);
  // Copies the 16 raw digest bytes; mem must have room for them.
  memcpy(mem, digest.data(), digest.size());
}

}  // namespace tarvex
