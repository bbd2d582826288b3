// AES under one key, in the self-describing encrypted format. Immutable:
// every method may be called from any number of threads at once.
#pragma once

#include <sys/uio.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "open_util/base/aes_encryptor.pb.h"
#include "open_util/base/encryption_mode_selector.h"
#include "open_util/base/zero_copy_buffer.h"

namespace tarvex {

class AESEncryptorOpenSSLCBC;
class AESEncryptorOpenSSLGCM;

class AESEncryptorInterface {
 public:
  using EncryptionModeSelectorInterface = tarvex::EncryptionModeSelectorInterface;
  using Ptr = std::shared_ptr<const AESEncryptorInterface>;

  // `key` is 16 or 32 raw bytes; any other length ends the process.
  static Ptr CreatePtr(std::string key);

  int64_t GetEncryptedBufferSize(int64_t len,
                                 const EncryptionModeSelectorInterface& selector) const;

  std::shared_ptr<ZeroCopyBuffer> Encrypt(const std::vector<struct iovec>& iovs,
                                          const EncryptionModeSelectorInterface& selector) const;
  std::shared_ptr<ZeroCopyBuffer> EncryptCBC(const std::vector<struct iovec>& iovs) const;
  std::shared_ptr<ZeroCopyBuffer> EncryptGCM(const std::vector<struct iovec>& iovs) const;
  // The mode the marker file chose when this object was built.
  std::shared_ptr<ZeroCopyBuffer> EncryptBasedOnMarkerFile(
      const std::vector<struct iovec>& iovs) const;
  // GCM that also authenticates `aad` (not stored; give it again to decrypt).
  std::shared_ptr<ZeroCopyBuffer> EncryptGCMWithAAD(const std::vector<struct iovec>& iovs,
                                                    const std::string* aad) const;

  // The plaintext, or null when the data does not decrypt (or is of a mode
  // other than `mode` when that is given).
  std::shared_ptr<ZeroCopyBuffer> Decrypt(
      const std::vector<struct iovec>& iovs,
      std::optional<AESEncryptorMode> mode = std::nullopt) const;
  // The mode found (-1 on failure) and the plaintext (null on failure).
  std::pair<AESEncryptorMode, std::shared_ptr<ZeroCopyBuffer>> DecryptAndReturnMode(
      const std::vector<struct iovec>& iovs) const;
  std::shared_ptr<ZeroCopyBuffer> DecryptGCMWithAAD(const std::vector<struct iovec>& iovs,
                                                    const std::string* aad) const;

  static std::string GenerateCryptoRandomKey(int key_size);

  const EncryptionModeSelectorInterface& mode_selector() const { return *mode_selector_; }

 private:
  explicit AESEncryptorInterface(std::string key);

  std::shared_ptr<const MarkerFileBasedEncryptionModeSelector> mode_selector_;
  std::shared_ptr<const AESEncryptorOpenSSLCBC> cbc_encryptor_;
  std::shared_ptr<const AESEncryptorOpenSSLGCM> gcm_encryptor_;
};

}  // namespace tarvex
