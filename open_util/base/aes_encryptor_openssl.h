// AES encryptors writing and reading the self-describing encrypted format:
// a header-length prefix (CBC: H; GCM: 0 then H), an EncryptHeader of H
// bytes, then the ciphertext. Immutable after construction and safe to use
// from any number of threads; each object keeps a few keyed cipher contexts
// for reuse and frees them, key schedules wiped, when it goes.
#pragma once

#include <gflags/gflags_declare.h>
#include <sys/uio.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "open_util/base/aes_encryptor.pb.h"
#include "open_util/base/basictypes.h"
#include "open_util/base/openssl_api_wrapper.h"
#include "open_util/base/zero_copy_buffer.h"

DECLARE_bool(encryptor_use_fips);
DECLARE_bool(encryptor_store_metadata_for_validation);

namespace tarvex {

class AESEncryptorOpenSSLInterface {
 public:
  // The mode found and the plaintext; (-1, null) when decryption fails.
  using DecryptResult = std::pair<AESEncryptorMode, std::shared_ptr<ZeroCopyBuffer>>;
  static constexpr AESEncryptorMode kFailedMode = static_cast<AESEncryptorMode>(-1);

  virtual ~AESEncryptorOpenSSLInterface();

  virtual int64_t GetEncryptedBufferSize(int64_t len) const = 0;
  virtual std::shared_ptr<ZeroCopyBuffer> Encrypt(const std::vector<struct iovec>& iovs) const = 0;
  virtual std::shared_ptr<ZeroCopyBuffer> Encrypt(const std::vector<struct iovec>& iovs,
                                                  const std::string* aad) const = 0;
  virtual std::string GenerateCryptoRandomIV(int iv_size) const = 0;

  // Decrypts data of either mode; with `mode` given, data of the other mode fails.
  DecryptResult Decrypt(const std::vector<struct iovec>& iovs,
                        std::optional<AESEncryptorMode> mode = std::nullopt) const {
    return DecryptInl(iovs, nullptr, mode);
  }
  // Decrypts GCM data written with the additional authenticated data `aad`.
  DecryptResult Decrypt(const std::vector<struct iovec>& iovs, const std::string* aad) const {
    return DecryptInl(iovs, aad, std::nullopt);
  }

  // 16 or 32 cryptographically random bytes.
  static std::string GenerateCryptoRandomKey(int key_size);

  const EVP_CIPHER* GetEncryptionCipher(int key_len, AESEncryptorMode mode) const;

  int32_t header_len() const { return header_len_; }

 protected:
  AESEncryptorOpenSSLInterface(std::string key, AESEncryptorMode mode,
                               const OpenSSLApiWrapperBase* openssl_wrapper);

  DecryptResult DecryptInl(const std::vector<struct iovec>& iovs, const std::string* aad,
                           std::optional<AESEncryptorMode> mode) const;

  // Any data: the header read and checked step by step.
  DecryptResult DecryptGeneral(const std::vector<struct iovec>& iovs, const std::string* aad,
                               std::optional<AESEncryptorMode> mode) const;

  // The cipher work of a decryption whose header has been read and checked:
  // `feed(consume)` hands the ciphertext, piece by piece, to
  // consume(data, len).
  struct ReadHeader;
  template <typename Feed>
  __attribute__((always_inline)) DecryptResult DecryptCiphertext(const ReadHeader& header, const std::string* aad,
                                  Feed feed) const;

  // A context holding this object's key schedule for `mode` and the
  // direction, the caller's alone until it is released; a message only sets
  // its IV on it.
  class KeyedContext {
   public:
    __attribute__((always_inline)) KeyedContext(const AESEncryptorOpenSSLInterface* owner,
                                                AESEncryptorMode mode, bool encrypt)
        : slots_(owner->idle_contexts_[mode][encrypt ? 1 : 0]), wrapper_(owner->openssl_wrapper_) {
      for (int i = 0; i < kIdleContexts; ++i) {
        EVP_CIPHER_CTX* idle = slots_[i].load(std::memory_order_relaxed);
        if (!idle || idle == kReserved()) continue;
        // A slot that held a context holds one or kReserved() from then on.
        idle = slots_[i].exchange(kReserved(), std::memory_order_acquire);
        if (idle == kReserved()) continue;  // taken meanwhile; the slot stays its taker's
        reserved_ = &slots_[i];
        ctx_ = idle;
        return;
      }
      ctx_ = NewContext(owner, mode, encrypt);
    }
    __attribute__((always_inline)) ~KeyedContext() {
      if (reserved_) {
        reserved_->store(ctx_, std::memory_order_release);
        return;
      }
      Keep();
    }
    EVP_CIPHER_CTX* get() const { return ctx_; }

    // The mark of a slot whose context is in use: only its user writes the
    // slot again.
    static EVP_CIPHER_CTX* kReserved() { return reinterpret_cast<EVP_CIPHER_CTX*>(uintptr_t{1}); }

   private:
    // A new context keyed for `mode` and the direction.
    __attribute__((noinline)) static EVP_CIPHER_CTX* NewContext(
        const AESEncryptorOpenSSLInterface* owner, AESEncryptorMode mode, bool encrypt);
    // Puts a new context in a free slot, or frees it.
    __attribute__((noinline)) void Keep();

    std::atomic<EVP_CIPHER_CTX*>* const slots_;
    const OpenSSLApiWrapperBase* const wrapper_;
    EVP_CIPHER_CTX* ctx_ = nullptr;
    // The slot the context came from, kept for its return.
    std::atomic<EVP_CIPHER_CTX*>* reserved_ = nullptr;
    DISALLOW_COPY_AND_ASSIGN(KeyedContext);
  };

  const EVP_CIPHER* cipher_;
  // The cipher of each mode for this key length, looked up once per process.
  const EVP_CIPHER* mode_ciphers_[2] = {nullptr, nullptr};
  const std::string key_;
  int32_t header_len_ = 0;
  int32_t block_size_ = 0;
  const OpenSSLApiWrapperBase* const openssl_wrapper_;

 private:
  // Released keyed contexts by mode and direction (decrypt, encrypt).
  static constexpr int kIdleContexts = 4;
  mutable std::atomic<EVP_CIPHER_CTX*> idle_contexts_[2][2][kIdleContexts];
};

class AESEncryptorOpenSSLCBC : public AESEncryptorOpenSSLInterface {
 public:
  explicit AESEncryptorOpenSSLCBC(std::string key);

  int64_t GetEncryptedBufferSize(int64_t len) const override;
  std::shared_ptr<ZeroCopyBuffer> Encrypt(const std::vector<struct iovec>& iovs) const override {
    return Encrypt(iovs, nullptr);
  }
  std::shared_ptr<ZeroCopyBuffer> Encrypt(const std::vector<struct iovec>& iovs,
                                          const std::string* aad) const override;
  std::string GenerateCryptoRandomIV(int iv_size) const override;
};

class AESEncryptorOpenSSLGCM : public AESEncryptorOpenSSLInterface {
 public:
  explicit AESEncryptorOpenSSLGCM(std::string key);

  int64_t GetEncryptedBufferSize(int64_t len) const override;
  std::shared_ptr<ZeroCopyBuffer> Encrypt(const std::vector<struct iovec>& iovs) const override {
    return Encrypt(iovs, nullptr);
  }
  std::shared_ptr<ZeroCopyBuffer> Encrypt(const std::vector<struct iovec>& iovs,
                                          const std::string* aad) const override;
  std::string GenerateCryptoRandomIV(int iv_size) const override;
};

}  // namespace tarvex
