// Chooses the mode of new encryptions.
#pragma once

#include <gflags/gflags_declare.h>

#include <string>

#include "open_util/base/aes_encryptor.pb.h"

DECLARE_string(gcm_encryption_marker_file_path);

namespace tarvex {

class EncryptionModeSelectorInterface {
 public:
  virtual ~EncryptionModeSelectorInterface() = default;
  virtual AESEncryptorMode GetEncryptionMode() const = 0;
};

// GCM when the marker file exists, otherwise CBC; decided once, at construction,
// from the flag gcm_encryption_marker_file_path.
class MarkerFileBasedEncryptionModeSelector : public EncryptionModeSelectorInterface {
 public:
  MarkerFileBasedEncryptionModeSelector();

  AESEncryptorMode GetEncryptionMode() const override { return mode_; }

  static AESEncryptorMode ComputeEncryptionMode(const std::string& marker_file_path);

 private:
  const std::string marker_file_path_;
  const AESEncryptorMode mode_;
};

}  // namespace tarvex
