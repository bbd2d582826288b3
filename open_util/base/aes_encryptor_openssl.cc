#include "open_util/base/aes_encryptor_openssl.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <climits>
#include <cstring>

#include "open_util/base/contiguous_buffer.h"

DEFINE_bool(encryptor_use_fips, true,
            "If enabled, the FIPS OpenSSL wrapper is used. The OpenSSL library must be built "
            "with fips configuration.");
DEFINE_bool(encryptor_store_metadata_for_validation, true,
            "For validation, store some metadata in the header.");

namespace tarvex {
namespace {

constexpr int kCBCIVSize = 16;
constexpr int kGCMIVSize = 12;
constexpr int kGCMTagSize = 16;
// Shorter input cannot hold a prefix, a header and any ciphertext.
constexpr int64_t kMinEncryptedSize = 32;

int64_t TotalLength(const std::vector<struct iovec>& iovs) {
  int64_t total = 0;
  for (const struct iovec& iov : iovs) total += static_cast<int64_t>(iov.iov_len);
  return total;
}

// Reads bytes at a position of the byte sequence the regions form.
class RegionReader {
 public:
  explicit RegionReader(const std::vector<struct iovec>& iovs) : iovs_(iovs) {}

  // Copies `len` bytes from `offset`; false when the regions end first.
  bool Copy(int64_t offset, int64_t len, char* out) const {
    for (const struct iovec& iov : iovs_) {
      const int64_t n = static_cast<int64_t>(iov.iov_len);
      if (len == 0) break;
      if (offset >= n) {
        offset -= n;
        continue;
      }
      const int64_t take = std::min(n - offset, len);
      memcpy(out, static_cast<const char*>(iov.iov_base) + offset, take);
      out += take;
      len -= take;
      offset = 0;
    }
    return len == 0;
  }

  // Calls fn(data, len) for each piece from `offset` to the end.
  template <typename Fn>
  void ForEachFrom(int64_t offset, Fn fn) const {
    for (const struct iovec& iov : iovs_) {
      const int64_t n = static_cast<int64_t>(iov.iov_len);
      if (offset >= n) {
        offset -= n;
        continue;
      }
      fn(static_cast<const unsigned char*>(iov.iov_base) + offset, n - offset);
      offset = 0;
    }
  }

 private:
  const std::vector<struct iovec>& iovs_;
};

int64_t SerializedHeaderSize(const std::string& iv, const std::string* tag, AESEncryptorMode mode) {
  EncryptHeader header;
  header.set_iv(iv);
  if (FLAGS_encryptor_store_metadata_for_validation) header.set_morphed_data_length(16384);
  header.set_version(mode);
  if (tag) header.set_tag(*tag);
  return static_cast<int64_t>(header.ByteSizeLong());
}

std::shared_ptr<ZeroCopyBuffer> WrapBlock(std::shared_ptr<ContiguousBuffer> cbuf) {
  auto zcbuf = std::make_shared<ZeroCopyBuffer>();
  zcbuf->Append(std::move(cbuf));
  return zcbuf;
}

}  // namespace

AESEncryptorOpenSSLInterface::CipherContext::CipherContext(const OpenSSLApiWrapperBase* w)
    : w_(w), ctx_(w->EVP_CIPHER_CTX_new()) {
  // A new context is initialised; freeing it also cleans it up.
  CHECK(ctx_) << "EVP_CIPHER_CTX_new failed";
}

AESEncryptorOpenSSLInterface::CipherContext::~CipherContext() { w_->EVP_CIPHER_CTX_free(ctx_); }

AESEncryptorOpenSSLInterface::AESEncryptorOpenSSLInterface(
    std::string key, AESEncryptorMode mode, const OpenSSLApiWrapperBase* openssl_wrapper)
    : cipher_(nullptr), key_(std::move(key)), openssl_wrapper_(openssl_wrapper) {
  cipher_ = GetEncryptionCipher(key_.size(), mode);
  block_size_ = openssl_wrapper_->EVP_CIPHER_block_size(cipher_);
  VLOG(1) << "Using OpenSSL version " << openssl_wrapper_->SSLeay_version()
          << " Cipher parameters:" << " Key Size " << key_.size() << " Block size "
          << block_size_ << " Key length " << openssl_wrapper_->EVP_CIPHER_key_length(cipher_)
          << " iv length " << openssl_wrapper_->EVP_CIPHER_iv_length(cipher_)
          << " encryption version " << AESEncryptorMode_Name(mode);
  if (openssl_wrapper_->SSLeay() <= 0x1000104EUL) {
    const std::string bangs(59, '!');
    LOG(WARNING) << "\n"
                 << bangs << "\n"
                 << "AES hardware acceleration is not supported. \n"
                 << "Performance may suffer (2-3x slower). Use openssl v1.0.1d \n"
                 << "or newer version to get hardware acceleration support.\n"
                 << bangs << "\n";
  }
}

const EVP_CIPHER* AESEncryptorOpenSSLInterface::GetEncryptionCipher(int key_len,
                                                                    AESEncryptorMode mode) const {
  if (key_len == 16) {
    return mode == kGCM ? openssl_wrapper_->EVP_aes_128_gcm() : openssl_wrapper_->EVP_aes_128_cbc();
  }
  if (key_len == 32) {
    return mode == kGCM ? openssl_wrapper_->EVP_aes_256_gcm() : openssl_wrapper_->EVP_aes_256_cbc();
  }
  LOG(FATAL) << "Invalid key size: " << key_.size() << ". Key should be of length 16 or 32 bytes.";
  return nullptr;
}

std::string AESEncryptorOpenSSLInterface::GenerateCryptoRandomKey(int key_size) {
  CHECK(key_size == 16 || key_size == 32);
  std::string key(key_size, '\0');
  const int result = OpenSSLApiWrapper::Singleton()->RAND_bytes(
      reinterpret_cast<unsigned char*>(key.data()), key_size);
  CHECK_EQ(result, 1) << "RAND_bytes";
  return key;
}

AESEncryptorOpenSSLInterface::DecryptResult AESEncryptorOpenSSLInterface::Decrypt(
    const std::vector<struct iovec>& iovs, std::optional<AESEncryptorMode> mode) const {
  return DecryptInl(iovs, nullptr, mode);
}

AESEncryptorOpenSSLInterface::DecryptResult AESEncryptorOpenSSLInterface::Decrypt(
    const std::vector<struct iovec>& iovs, const std::string* aad) const {
  return DecryptInl(iovs, aad, std::nullopt);
}

AESEncryptorOpenSSLInterface::DecryptResult AESEncryptorOpenSSLInterface::DecryptInl(
    const std::vector<struct iovec>& iovs, const std::string* aad,
    std::optional<AESEncryptorMode> mode) const {
  const DecryptResult failure(kFailedMode, nullptr);
  if (iovs.empty()) return {kCBC, std::make_shared<ZeroCopyBuffer>()};

  const int64_t total = TotalLength(iovs);
  if (total < kMinEncryptedSize) return failure;

  const RegionReader reader(iovs);
  unsigned char prefix[2];
  CHECK(reader.Copy(0, 2, reinterpret_cast<char*>(prefix)));
  const int64_t header_len = prefix[0] != 0 ? prefix[0] : prefix[1];
  const int64_t header_start = prefix[0] != 0 ? 1 : 2;

  // The header is parsed where it lies when the first region holds it.
  EncryptHeader header;
  bool parsed = false;
  if (total - header_start >= header_len) {
    const struct iovec& first = iovs[0];
    if (static_cast<int64_t>(first.iov_len) >= header_start + header_len) {
      parsed = header.ParseFromArray(static_cast<const char*>(first.iov_base) + header_start,
                                     static_cast<int>(header_len));
    } else {
      std::string header_bytes(header_len, '\0');
      parsed = reader.Copy(header_start, header_len, header_bytes.data()) &&
               header.ParseFromString(header_bytes);
    }
  }
  if (!parsed) {
    VLOG(2) << " header not found in encrypted buffer"
            << ", this indicates that we are decrypting invalid buffer.";
    return failure;
  }
  if (header.version() > 1) {
    LOG(ERROR) << "Encryption mode not supported";
    return failure;
  }
  header.clear_key();
  if (header.has_morphed_data_length() && header.morphed_data_length() != total) {
    VLOG(2) << " Buffer size mismatch with header. "
            << "Possible truncation or data beyond buffer length provided.";
    return failure;
  }
  const AESEncryptorMode version = header.version() == 1 ? kGCM : kCBC;
  if ((mode && *mode != version) || (aad && version != kGCM)) {
    VLOG(2) << "Decryption failed as the encrypted buffer is not using the expected mode.";
    return failure;
  }

  const int64_t capacity = header.has_morphed_data_length() ? header.morphed_data_length() : total;
  if (capacity >= INT_MAX) {
    VLOG(2) << " Encrypted buffer of " << total << " bytes is too large.";
    return failure;
  }
  auto cbuf = std::make_shared<ContiguousBuffer>(capacity);
  unsigned char* out = reinterpret_cast<unsigned char*>(cbuf->data());

  CipherContext ctx(openssl_wrapper_);
  const EVP_CIPHER* cipher = GetEncryptionCipher(key_.size(), version);
  if (!cipher) {
    VLOG(2) << " No cipher mode found. " << "Possible wrong key size or encryption version.";
    return failure;
  }
  if (static_cast<int>(header.iv().size()) != openssl_wrapper_->EVP_CIPHER_iv_length(cipher) ||
      (version == kGCM && header.tag().size() != kGCMTagSize)) {
    VLOG(2) << " Invalid iv or tag size in header.";
    return failure;
  }
  CHECK(openssl_wrapper_->EVP_DecryptInit_ex(
      ctx.get(), cipher, nullptr, reinterpret_cast<const unsigned char*>(key_.data()),
      reinterpret_cast<const unsigned char*>(header.iv().data())))
      << "EVP_DecryptInit_ex";
  int produced = 0;
  if (aad) {
    CHECK(openssl_wrapper_->EVP_DecryptUpdate(ctx.get(), nullptr, &produced,
                                              reinterpret_cast<const unsigned char*>(aad->data()),
                                              static_cast<int>(aad->size())))
        << "EVP_DecryptUpdate of AAD";
  }
  int64_t pos = 0;
  reader.ForEachFrom(header_start + header_len, [&](const unsigned char* data, int64_t len) {
    CHECK(openssl_wrapper_->EVP_DecryptUpdate(ctx.get(), out + pos, &produced, data,
                                              static_cast<int>(len)))
        << "EVP_DecryptUpdate";
    pos += produced;
  });
  if (version == kGCM &&
      !openssl_wrapper_->EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kGCMTagSize,
                                             const_cast<char*>(header.tag().data()))) {
    // Without the expected tag nothing is authenticated: the data is refused.
    LOG(ERROR) << "EVP_CTRL_GCM_SET_TAG err: " << header.tag();
    return failure;
  }
  int tail = 0;
  if (!openssl_wrapper_->EVP_DecryptFinal_ex(ctx.get(), out + pos, &tail)) {
    LOG(ERROR) << "Failed to decrypt the given buffer, input_stream_bytes: " << total
               << " header: " << header.ShortDebugString();
    return failure;
  }
  pos += tail;
  CHECK_LE(pos, capacity);
  std::shared_ptr<ZeroCopyBuffer> plain = WrapBlock(std::move(cbuf));
  plain->Erase(pos, capacity - pos, nullptr);
  return {version, plain};
}

AESEncryptorOpenSSLCBC::AESEncryptorOpenSSLCBC(std::string key)
    : AESEncryptorOpenSSLInterface(
          std::move(key), kCBC,
          FLAGS_encryptor_use_fips
              ? static_cast<const OpenSSLApiWrapperBase*>(FIPSOpenSSLApiWrapper::Singleton())
              : OpenSSLApiWrapper::Singleton()) {
  header_len_ = SerializedHeaderSize("0123456789012345", nullptr, kCBC);
}

int64_t AESEncryptorOpenSSLCBC::GetEncryptedBufferSize(int64_t len) const {
  if (len == 0) return 0;
  return 16 * (len / 16) + header_len_ + 17;
}

std::string AESEncryptorOpenSSLCBC::GenerateCryptoRandomIV(int iv_size) const {
  CHECK(iv_size == 16);
  std::string iv(iv_size, '\0');
  const int result =
      openssl_wrapper_->RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), iv_size);
  CHECK_EQ(result, 1) << "RAND_bytes";
  return iv;
}

std::shared_ptr<ZeroCopyBuffer> AESEncryptorOpenSSLCBC::Encrypt(
    const std::vector<struct iovec>& iovs, const std::string* aad) const {
  CHECK(!aad) << "AAD is not supported in CBC encryption versios.";
  const int64_t len = TotalLength(iovs);
  if (len == 0) return std::make_shared<ZeroCopyBuffer>();
  const int64_t expected_size = GetEncryptedBufferSize(len);
  CHECK_LT(expected_size, INT_MAX);
  auto cbuf = std::make_shared<ContiguousBuffer>(expected_size);
  unsigned char* out = reinterpret_cast<unsigned char*>(cbuf->data());

  const std::string iv = GenerateCryptoRandomIV(kCBCIVSize);
  CHECK_EQ(iv.size(), kCBCIVSize);
  EncryptHeader header;
  header.set_iv(iv);
  header.set_version(kCBC);
  if (FLAGS_encryptor_store_metadata_for_validation) {
    header.set_morphed_data_length(static_cast<uint32_t>(expected_size));
  }
  CHECK_EQ(static_cast<int64_t>(header.ByteSizeLong()), header_len_);
  out[0] = static_cast<unsigned char>(header_len_);
  CHECK(header.SerializeToArray(out + 1, header_len_));

  CipherContext ctx(openssl_wrapper_);
  CHECK(openssl_wrapper_->EVP_EncryptInit_ex(ctx.get(), cipher_, nullptr,
                                             reinterpret_cast<const unsigned char*>(key_.data()),
                                             reinterpret_cast<const unsigned char*>(iv.data())))
      << "EVP_EncryptInit_ex";
  int64_t encrypted_stream_offset = 1 + header_len_;
  for (const struct iovec& iov : iovs) {
    int produced = 0;
    CHECK(openssl_wrapper_->EVP_EncryptUpdate(
        ctx.get(), out + encrypted_stream_offset, &produced,
        static_cast<const unsigned char*>(iov.iov_base), static_cast<int>(iov.iov_len)))
        << "EVP_EncryptUpdate";
    encrypted_stream_offset += produced;
  }
  int tail = 0;
  CHECK(openssl_wrapper_->EVP_EncryptFinal_ex(ctx.get(), out + encrypted_stream_offset, &tail))
      << "EVP_EncryptFinal_ex";
  encrypted_stream_offset += tail;
  CHECK_EQ(encrypted_stream_offset, expected_size);
  return WrapBlock(std::move(cbuf));
}

AESEncryptorOpenSSLGCM::AESEncryptorOpenSSLGCM(std::string key)
    : AESEncryptorOpenSSLInterface(std::move(key), kGCM, OpenSSLApiWrapper::Singleton()) {
  const std::string tag = "0123456789012345";
  header_len_ = SerializedHeaderSize("012345678901", &tag, kGCM);
  CHECK_EQ(EncryptHeader::descriptor()->field_count(), 6)
      << "Please redo the header size checks when modifying the header proto";
}

int64_t AESEncryptorOpenSSLGCM::GetEncryptedBufferSize(int64_t len) const {
  if (len == 0) return 0;
  return len + header_len_ + 2;
}

std::string AESEncryptorOpenSSLGCM::GenerateCryptoRandomIV(int iv_size) const {
  CHECK(iv_size == 12);
  std::string iv(iv_size, '\0');
  const int result =
      openssl_wrapper_->RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), iv_size);
  CHECK_EQ(result, 1) << "RAND_bytes";
  return iv;
}

std::shared_ptr<ZeroCopyBuffer> AESEncryptorOpenSSLGCM::Encrypt(
    const std::vector<struct iovec>& iovs, const std::string* aad) const {
  const int64_t len = TotalLength(iovs);
  if (len == 0) return std::make_shared<ZeroCopyBuffer>();
  const int64_t expected_size = GetEncryptedBufferSize(len);
  CHECK_LT(expected_size, INT_MAX);
  auto cbuf = std::make_shared<ContiguousBuffer>(expected_size);
  unsigned char* out = reinterpret_cast<unsigned char*>(cbuf->data());

  const std::string iv = GenerateCryptoRandomIV(kGCMIVSize);
  CHECK_EQ(iv.size(), kGCMIVSize);
  EncryptHeader header;
  header.set_iv(iv);
  if (FLAGS_encryptor_store_metadata_for_validation) {
    header.set_morphed_data_length(static_cast<uint32_t>(expected_size));
  }
  header.set_version(kGCM);
  out[0] = 0;
  out[1] = static_cast<unsigned char>(header_len_);

  CipherContext ctx(openssl_wrapper_);
  CHECK(openssl_wrapper_->EVP_EncryptInit_ex(ctx.get(), cipher_, nullptr,
                                             reinterpret_cast<const unsigned char*>(key_.data()),
                                             reinterpret_cast<const unsigned char*>(iv.data())))
      << "EVP_EncryptInit_ex";
  int produced = 0;
  if (aad) {
    CHECK(openssl_wrapper_->EVP_EncryptUpdate(ctx.get(), nullptr, &produced,
                                              reinterpret_cast<const unsigned char*>(aad->data()),
                                              static_cast<int>(aad->size())))
        << "EVP_EncryptUpdate of AAD";
  }
  int64_t encrypted_stream_offset = 2 + header_len_;
  for (const struct iovec& iov : iovs) {
    CHECK(openssl_wrapper_->EVP_EncryptUpdate(
        ctx.get(), out + encrypted_stream_offset, &produced,
        static_cast<const unsigned char*>(iov.iov_base), static_cast<int>(iov.iov_len)))
        << "EVP_EncryptUpdate";
    encrypted_stream_offset += produced;
  }
  int tail = 0;
  CHECK(openssl_wrapper_->EVP_EncryptFinal_ex(ctx.get(), out + encrypted_stream_offset, &tail))
      << "EVP_EncryptFinal_ex";
  std::string tag(kGCMTagSize, '\0');
  CHECK(openssl_wrapper_->EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kGCMTagSize,
                                              tag.data()))
      << "EVP_CTRL_GCM_GET_TAG";
  encrypted_stream_offset += tail;
  CHECK_LE(encrypted_stream_offset, expected_size);
  CHECK_EQ(tag.size(), kGCMTagSize);
  header.set_tag(tag);
  CHECK_EQ(static_cast<int64_t>(header.ByteSizeLong()), header_len_);
  CHECK(header.SerializeToArray(out + 2, header_len_));
  return WrapBlock(std::move(cbuf));
}

}  // namespace tarvex
