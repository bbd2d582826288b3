/*
 * Passes pieces of data to OpenSSL's MD5 functions and hands out the digest. A non-empty
 * final_checksum_ marks the object as closed.
 */
#include "open_util/base/md5.h"

#include <glog/logging.h>

namespace tarvex {

MD5::MD5(std::unique_ptr<MD5state_st> ctx)
    : openssl_wrapper_(OpenSSLApiWrapper::Singleton()), ctx_(std::move(ctx)) {
  // A context passed in is used as it stands, so it must already be initialised.
  if (!ctx_) {
    ctx_ = std::make_unique<MD5state_st>();
    CHECK(openssl_wrapper_->MD5_Init(ctx_.get()));
  }
}

void MD5::Accumulate(const std::vector<struct iovec>& iovs) {
  CHECK(final_checksum_.empty());
  for (const struct iovec& iov : iovs) {
    CHECK(openssl_wrapper_->MD5_Update(ctx_.get(), iov.iov_base, iov.iov_len));
  }
}

void MD5::Accumulate(const std::shared_ptr<const ZeroCopyBuffer>& zc_buf) {
  CHECK(zc_buf);
  Accumulate(zc_buf->GetIOVecArray(0, -1));
}

std::string MD5::Checksum(bool finalize) {
  // After finalisation ctx_ is null, so this return must come first.
  if (!final_checksum_.empty()) return final_checksum_;
  if (!finalize) {
    // MD5_Final changes the context it closes; working on a copy lets Accumulate go on afterwards.
    MD5state_st ctx_before_finalize = *ctx_;
    std::string checksum(16, '\0');
    CHECK(openssl_wrapper_->MD5_Final(
        reinterpret_cast<unsigned char*>(const_cast<char*>(checksum.data())), &ctx_before_finalize));
    CHECK_EQ(checksum.size(), 16 * 1U);
    return checksum;
  }
  final_checksum_.assign(16, '\0');
  CHECK(openssl_wrapper_->MD5_Final(
      reinterpret_cast<unsigned char*>(const_cast<char*>(
          final_checksum_.data())), ctx_.get()));
  CHECK_EQ(final_checksum_.size(), 16);
  ctx_.reset();
  return final_checksum_;
}

}  // namespace tarvex
