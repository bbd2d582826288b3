/*
 * Builds the new contents in a temporary sibling and moves it over the target only after mode,
 * data and close have succeeded, so a failure on the way leaves the old entry untouched.
 * ReplaceFile reports the failing step and its errno, which WritePrivateFile turns into text.
 */
#include "open_util/base/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tarvex {

std::string FileWriteError::Text(const std::string& path) const {
  return step + " " + path + ": " + std::strerror(error);
}

bool ReplaceFile(const std::string& path, const std::string& body, mode_t mode, FileWriteError* err) {
  std::string tmp = path + ".XXXXXX";
  // mkostemp creates with O_CREAT | O_EXCL and mode 0600: a name that exists,
  // a link included, is never opened.
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) {
    *err = {"open", errno};
    return false;
  }
  // The errno value comes in as an argument, read before close and unlink can overwrite it. 'open'
  // is false once close has been called, since the descriptor must not be closed twice.
  auto fail = [&](const char* step, int e, bool open) {
    if (open) ::close(fd);
    ::unlink(tmp.c_str());
    *err = {step, e};
    return false;
  };
  if (mode != 0600 && ::fchmod(fd, mode) != 0) return fail("chmod", errno, true);
  size_t off = 0;
  while (off < body.size()) {
    ssize_t n = ::write(fd, body.data() + off, body.size() - off);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 sets no errno, so it is reported as EIO instead of looping forever.
    if (n <= 0) return fail("write", n < 0 ? errno : EIO, true);
    off += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return fail("close", errno, false);
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail("rename", errno, false);
  return true;
}

bool WritePrivateFile(const std::string& path, const std::string& body, std::string* err) {
  FileWriteError e;
  if (ReplaceFile(path, body, 0600, &e)) return true;
  *err = e.Text(path);
  return false;
}

}  // namespace tarvex
