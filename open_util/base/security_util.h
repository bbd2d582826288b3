// Process-wide security switches, each computed on first use and kept.
#pragma once

namespace tarvex {

class SecurityUtil {
 public:
  static constexpr const char* kFipsEnabledFilepath = "/proc/sys/crypto/fips_enabled";
  static constexpr const char* kInternodeEncryptionEnabledFilepath =
      "/home/tarvex/data/pellix/protorpc_encryption_enabled";

  // Whether the kernel runs in FIPS mode.
  static bool IsDodinModeEnabled();
  static bool IsInternodeEncryptionFeatureEnabled();
  // FIPS mode, or else the internode-encryption marker file.
  static bool IsProtoRpcEncryptionEnabled();

  // The answers of the above for given files, uncached.
  static bool ReadFipsEnabled(const char* path);
  static bool FileExists(const char* path);
};

}  // namespace tarvex
