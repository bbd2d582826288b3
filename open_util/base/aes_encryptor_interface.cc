/*
 * Puts CBC and GCM encryption under one key behind a single object. Encryption goes to the
 * encryptor named by the call, by the caller's selector or by the object's own marker-file
 * selector. Decryption of either mode goes through the GCM encryptor, whose result pairs the mode
 * found with the plaintext.
 */
#include "open_util/base/aes_encryptor_interface.h"

#include <glog/logging.h>

#include "open_util/base/aes_encryptor_openssl.h"

namespace tarvex {

// The constructor is private, so std::make_shared could not reach it.
AESEncryptorInterface::Ptr AESEncryptorInterface::CreatePtr(std::string key) {
  return Ptr(new AESEncryptorInterface(std::move(key)));
}

// The key is copied into the CBC encryptor and then moved into the GCM one. Members are
// initialised in declaration order, so cbc_encryptor_ must stay declared before gcm_encryptor_, or
// CBC would get a moved-from key.
AESEncryptorInterface::AESEncryptorInterface(std::string key)
    : mode_selector_(std::make_shared<MarkerFileBasedEncryptionModeSelector>()),
      cbc_encryptor_(std::make_shared<AESEncryptorOpenSSLCBC>(key)),
      gcm_encryptor_(std::make_shared<AESEncryptorOpenSSLGCM>(std::move(key))) {}

int64_t AESEncryptorInterface::GetEncryptedBufferSize(
    int64_t len, const EncryptionModeSelectorInterface& selector) const {
  switch (selector.GetEncryptionMode()) {
    case kCBC:
      return cbc_encryptor_->GetEncryptedBufferSize(len);
    case kGCM:
      return gcm_encryptor_->GetEncryptedBufferSize(len);
  }
  // Both known modes return above; only a selector giving another value gets here, and LOG(FATAL)
  // ends the process.
  LOG(FATAL) << "Control should not reach here.";
  return -1;
}

std::shared_ptr<ZeroCopyBuffer> AESEncryptorInterface::Encrypt(
    const std::vector<struct iovec>& iovs, const EncryptionModeSelectorInterface& selector) const {
  switch (selector.GetEncryptionMode()) {
    case kCBC:
      VLOG(100) << "Using CBC encryption.";
      return cbc_encryptor_->Encrypt(iovs);
    case kGCM:
      VLOG(100) << "Using GCM encryption.";
      return gcm_encryptor_->Encrypt(iovs);
  }
  LOG(FATAL) << "Control should not reach here.";
  return nullptr;
}

std::shared_ptr<ZeroCopyBuffer> AESEncryptorInterface::EncryptCBC(
    const std::vector<struct iovec>& iovs) const {
  return cbc_encryptor_->Encrypt(iovs);
}

std::shared_ptr<ZeroCopyBuffer> AESEncryptorInterface::EncryptGCM(
    const std::vector<struct iovec>& iovs) const {
  return gcm_encryptor_->Encrypt(iovs);
}

std::shared_ptr<ZeroCopyBuffer> AESEncryptorInterface::EncryptBasedOnMarkerFile(
    const std::vector<struct iovec>& iovs) const {
  return Encrypt(iovs, *mode_selector_);
}

std::shared_ptr<ZeroCopyBuffer> AESEncryptorInterface::EncryptGCMWithAAD(
    const std::vector<struct iovec>& iovs, const std::string* aad) const {
  return gcm_encryptor_->Encrypt(iovs, aad);
}

// An empty `mode` accepts both formats. The mode found is dropped, so a caller who needs it uses
// DecryptAndReturnMode.
std::shared_ptr<ZeroCopyBuffer> AESEncryptorInterface::Decrypt(
    const std::vector<struct iovec>& iovs, std::optional<AESEncryptorMode> mode) const {
  return gcm_encryptor_->Decrypt(iovs, mode).second;
}

std::pair<AESEncryptorMode, std::shared_ptr<ZeroCopyBuffer>>
AESEncryptorInterface::DecryptAndReturnMode(const std::vector<struct iovec>& iovs) const {
  return gcm_encryptor_->Decrypt(iovs, std::optional<AESEncryptorMode>());
}

// Passing a string pointer instead of an optional mode selects the overload that checks additional
// data.
std::shared_ptr<ZeroCopyBuffer> AESEncryptorInterface::DecryptGCMWithAAD(
    const std::vector<struct iovec>& iovs, const std::string* aad) const {
  return gcm_encryptor_->Decrypt(iovs, aad).second;
}

std::string AESEncryptorInterface::GenerateCryptoRandomKey(int key_size) {
  return AESEncryptorOpenSSLInterface::GenerateCryptoRandomKey(key_size);
}

}  // namespace tarvex
