// MD5 digest (RFC 1321) accumulated over pieces. The digest so far can be
// read without closing; finalising once keeps the final digest.
#pragma once

#include <sys/uio.h>

#include <memory>
#include <string>
#include <vector>

#include "open_util/base/openssl_api_wrapper.h"
#include "open_util/base/zero_copy_buffer.h"

namespace tarvex {

class MD5 {
 public:
  // Continues from `ctx` when given; otherwise starts a new digest.
  explicit MD5(std::unique_ptr<MD5state_st> ctx = nullptr);

  void Accumulate(const std::vector<struct iovec>& iovs);
  // The whole buffer.
  void Accumulate(const std::shared_ptr<const ZeroCopyBuffer>& zc_buf);

  // 16 raw digest bytes. After finalisation every call returns the final digest.
  std::string Checksum(bool finalize);

 private:
  const OpenSSLApiWrapper* openssl_wrapper_;
  std::unique_ptr<MD5state_st> ctx_;
  std::string final_checksum_;

  DISALLOW_COPY_AND_ASSIGN(MD5);
};

}  // namespace tarvex
