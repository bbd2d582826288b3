/*
 * Picks GCM or CBC for new encryptions by checking whether a marker path exists. The constructor
 * copies the flag and computes the mode from that copy, so flags must be parsed before a selector
 * is built. A path that cannot be checked falls back to CBC, while an empty one aborts the
 * process.
 */
#include "open_util/base/encryption_mode_selector.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <filesystem>
#include <system_error>

DEFINE_string(gcm_encryption_marker_file_path, "/home/tarvex/data/pellix/aes_gcm_encryption_mode",
              "Path to the encryption marker file.");

namespace tarvex {

MarkerFileBasedEncryptionModeSelector::MarkerFileBasedEncryptionModeSelector()
    : marker_file_path_(FLAGS_gcm_encryption_marker_file_path),
      mode_(ComputeEncryptionMode(marker_file_path_)) {}

AESEncryptorMode MarkerFileBasedEncryptionModeSelector::ComputeEncryptionMode(
    const std::string& marker_file_path) {
  CHECK(!marker_file_path.empty());
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(marker_file_path, ec);
  // A missing file may also set ec, so the not_found type separates plain absence from a real
  // failure such as a symlink loop.
  if (ec && st.type() != std::filesystem::file_type::not_found) {
    LOG(WARNING) << "Exception " << ec.message() << " encountered "
                 << "while checking for existence of gcm marker file: " << marker_file_path
                 << " Using CBC encryption.";
    return kCBC;
  }
  if (std::filesystem::exists(st)) {
    LOG(INFO) << "GCM marker file " << marker_file_path << " present. Using GCM.";
    return kGCM;
  }
  LOG(INFO) << "GCM marker file " << marker_file_path << " not present. Falling back to CBC.";
  return kCBC;
}

}  // namespace tarvex
