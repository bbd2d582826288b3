/*
 * Gives a test a tmpfs that it can run out of space and relieve again with a single filler file.
 * An object exists only after the mount succeeded, so the destructor always has a mount to undo.
 */
#include "zentor/server/testing/small_disk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tarvex::zentor::server::testing {

std::unique_ptr<SmallDisk> SmallDisk::Mount(const std::string& dir, int64_t bytes, std::string* why) {
  // An existing directory is accepted; the mount hides its contents until it is undone.
  if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    *why = "mkdir " + dir + ": " + strerror(errno);
    return nullptr;
  }
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    *why = "mount -t tmpfs -o " + options + " on " + dir + ": " + strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<SmallDisk>(new SmallDisk(dir));
}

SmallDisk::~SmallDisk() {
  Free();
  if (umount(dir_.c_str()) != 0) umount2(dir_.c_str(), MNT_DETACH);
}

int64_t SmallDisk::Fill() {
  const int fd = open(Filler().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return 0;
  // Large writes first, then smaller ones into what is left.
  std::vector<char> zeros(1 << 20, 0);
  int64_t taken = 0;
  // A failed write halves the length, from 1048576 down to 1; when a single byte no longer fits,
  // the length becomes 0 and the loop ends. A short write keeps the length.
  for (size_t len = zeros.size(); len > 0;) {
    const ssize_t n = write(fd, zeros.data(), len);
    if (n > 0) {
      taken += n;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      len /= 2;
    }
  }
  close(fd);
  return taken;
}

void SmallDisk::Free() { unlink(Filler().c_str()); }

}  // namespace tarvex::zentor::server::testing
