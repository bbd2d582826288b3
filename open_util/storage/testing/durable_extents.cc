/*
 * Replaces the C library's positional write and data sync calls in a child process and turns each
 * successful sync into a report line, which the parent parses to cut files back. Writes record the
 * furthest end offset per inode; fdatasync looks that offset up and reports it under the file's
 * current path. The write map is shared by the writing threads under a mutex, while the report
 * descriptor is atomic and switches the tracking on.
 */
#include "open_util/storage/testing/durable_extents.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <regex>
#include <utility>

#include "open_util/storage/testing/power_loss.h"

namespace {

// The report descriptor, or -1 while nothing is tracked.
std::atomic<int> g_report_fd{-1};

// Guards g_written, which is allocated once and not freed, so writes during process exit still
// find it.
std::mutex g_written_mu;
// The end of the furthest write into each file, once this process wrote it.
auto* g_written = new std::map<std::pair<dev_t, ino_t>, int64_t>;

// Keeps the maximum: a write ending at 4096 followed by a rewrite ending at 100 leaves 4096.
void NoteWrite(int fd, int64_t end) {
  struct stat st;
  if (g_report_fd.load() < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  std::lock_guard<std::mutex> l(g_written_mu);
  int64_t& at = (*g_written)[{st.st_dev, st.st_ino}];
  at = std::max(at, end);
}

void Report(const std::string& path, int64_t durable) {
  const int out = g_report_fd.load();
  const std::string line = "@@ S " + path + " " + std::to_string(durable) + "\n";
  // A lost or partial report would make the parent cut too much, so the child exits at once.
  if (write(out, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(5);
}

}  // namespace

extern "C" ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
  // A direct system call, since calling pwrite here would enter this function again.
  const ssize_t n = syscall(SYS_pwrite64, fd, buf, count, offset);
  if (n > 0) NoteWrite(fd, offset + n);
  return n;
}

extern "C" ssize_t pwritev(int fd, const struct iovec* iov, int iovcnt, off_t offset) {
  const ssize_t n = syscall(SYS_pwritev, fd, iov, iovcnt, offset, 0);
  if (n > 0) NoteWrite(fd, offset + n);
  return n;
}

extern "C" int fdatasync(int fd) {
  struct stat st;
  // The extent is taken before the sync starts, so bytes another thread writes meanwhile are not
  // reported as durable.
  const bool sized = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  int64_t durable = sized ? st.st_size : 0;
  if (sized) {
    std::lock_guard<std::mutex> l(g_written_mu);
    const auto it = g_written->find({st.st_dev, st.st_ino});
    if (it != g_written->end()) durable = it->second;
  }
  const int rc = static_cast<int>(syscall(SYS_fdatasync, fd));
  if (rc == 0 && sized && g_report_fd.load() >= 0) {
    char path[4096];
    const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path,
                               sizeof(path) - 1);
    if (n > 0) Report(std::string(path, n), durable);
  }
  return rc;
}

namespace tarvex::storage::testing {

void ReportDurableExtents(int fd) { g_report_fd = fd; }

std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? std::string(buf) : path;
}

bool DurableExtents::Note(const std::string& line) {
  static const std::regex report("^@@ S (\\S+) (\\d+)$");
  std::smatch m;
  if (!std::regex_match(line, m, report)) return false;
  const std::string path = m[1];
  const size_t slash = path.rfind('/');
  // "/d/tmp_7" is filed under directory "/d" as "7", so reports from before and after the rename
  // share one entry, and the latest wins.
  std::string name = path.substr(slash + 1);
  if (name.rfind("tmp_", 0) == 0) name = name.substr(4);
  synced_[path.substr(0, slash)][name] = std::stoll(m[2]);
  return true;
}

const std::map<std::string, int64_t>& DurableExtents::Of(const std::string& dir) {
  return synced_[RealPath(dir)];
}

int DurableExtents::CutUnsynced(const std::string& dir, bool torn, std::mt19937_64* rng) {
  const std::string path = RealPath(dir);
  const int changed = CutUnsyncedBytes(path, synced_[path], torn, rng);
  for (const auto& [name, bytes] : SnapshotDir(path)) {
    synced_[path][name] = static_cast<int64_t>(bytes.size());
  }
  return changed;
}

}  // namespace tarvex::storage::testing
