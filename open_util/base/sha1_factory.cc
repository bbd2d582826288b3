// Sha1::CreatePtr and the single-buffer implementation it makes; the
// multi-buffer ones are in sha1_multi_buf.
#include <memory>
#include <string>
#include <vector>

#include <glog/logging.h>

#include "open_util/base/machine_info.h"
#include "open_util/base/openssl_api_wrapper.h"
#include "open_util/base/sha1.h"
#include "open_util/base/sha1_multi_buf.h"

namespace tarvex {
namespace {

// Keeps a single OpenSSL SHA_CTX and sends every call to the library through the wrapper; nothing
// is buffered here, since SHA1_Update holds partial blocks itself.
class Sha1SingleBuf : public Sha1 {
 public:
  // The wrapper is shared and not owned. Reset must run here because SHA1_Update needs an
  // initialised context.
  Sha1SingleBuf() : openssl_wrapper_(OpenSSLApiWrapper::Singleton()) { Reset(); }

  void Accumulate(const std::vector<std::vector<struct iovec>>& input) override {
    CHECK_EQ(input.size(), 1ULL);
    for (const struct iovec& iov : input[0]) {
      const void* data = iov.iov_base;
      const size_t len = iov.iov_len;
      CHECK(openssl_wrapper_->SHA1_Update(&sha_ctx_, data, len));
    }
  }

  // Reads only entry 0 of both arrays, as there is one stream.
  void Accumulate(const char* const* data_array, const int64_t* len_array) override {
    const char* data = data_array[0];
    const size_t len = len_array[0];
    CHECK(openssl_wrapper_->SHA1_Update(&sha_ctx_, data, len));
  }

  void Reset() override { CHECK(openssl_wrapper_->SHA1_Init(&sha_ctx_)); }

  void FetchChecksum(void* ptr) override {
    CHECK(openssl_wrapper_->SHA1_Final(
        static_cast<unsigned char *>(ptr), &sha_ctx_));
    // SHA1_Final leaves a finished context, so it is initialised again before the next message.
    Reset();
  }

  std::vector<std::string> FetchChecksum() override {
    std::string digest(20, '\0');
    // Picks the pointer overload, which also does the reset.
    FetchChecksum(digest.data());
    return {std::move(digest)};
  }

 private:
  SHA_CTX sha_ctx_;
  const OpenSSLApiWrapper* openssl_wrapper_;
};

}  // namespace

// Callers must test the result: 8 without AVX2 gives null, while 4 falls back from AVX to the
// SSSE3 build.
std::shared_ptr<Sha1> Sha1::CreatePtr(uint32_t num_streams) {
  switch (num_streams) {
    case 1:
      return std::make_shared<Sha1SingleBuf>();
    case 4:
      if (MachineInfo::HasCPUFlag(MachineInfo::kAVX)) return NewSha1MultiBufAVX();
      return NewSha1MultiBufSSE2();
    case 8:
      if (MachineInfo::HasCPUFlag(MachineInfo::kAVX2)) return NewSha1MultiBufAVX2();
      return nullptr;
    default:
      return nullptr;
  }
}

}  // namespace tarvex
