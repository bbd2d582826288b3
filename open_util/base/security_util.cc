/*
 * Answers whether encryption is required from two files, each examined once per process. The
 * cached functions wrap the uncached file helpers, so a file changed after the first call has no
 * effect until restart.
 */
#include "open_util/base/security_util.h"

#include <fcntl.h>
#include <glog/logging.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarvex {

bool SecurityUtil::ReadFipsEnabled(const char* path) {
  const int fd = TEMP_FAILURE_RETRY(open(path, O_RDONLY));
  if (fd < 0) return false;
  char c = 0;
  const ssize_t n = TEMP_FAILURE_RETRY(read(fd, &c, 1));
  CHECK(!TEMP_FAILURE_RETRY(close(fd))) << strerror(errno);
  // A missing, unreadable or empty file counts as disabled, as does any first byte but '1'.
  return n == 1 && c == '1';
}

bool SecurityUtil::FileExists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

bool SecurityUtil::IsDodinModeEnabled() {
  static const bool enabled = ReadFipsEnabled(kFipsEnabledFilepath);
  return enabled;
}

bool SecurityUtil::IsInternodeEncryptionFeatureEnabled() {
  static const bool enabled = FileExists(kInternodeEncryptionEnabledFilepath);
  return enabled;
}

bool SecurityUtil::IsProtoRpcEncryptionEnabled() {
  return IsDodinModeEnabled() || IsInternodeEncryptionFeatureEnabled();
}

}  // namespace tarvex
