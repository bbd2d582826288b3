/*
 * Turns inotify events on a directory into calls of registered callbacks, and separately polls for
 * a file until its content is accepted. The first callback opens the inotify descriptor and hands
 * it to the event driver, whose worker reads a batch of events, keeps those with a watched name
 * and queues one call per event and callback. These calls run as the spin lock is released, which
 * lets a callback register another. That lock guards the callback list and the descriptors;
 * destruction first mutes the handler and waits for it.
 */
#include "util/net/file_watcher.h"

#include <fcntl.h>
#include <gflags/gflags.h>
#include <glog/logging.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "open_util/base/walltime.h"

DEFINE_int32(sleep_for_file_to_exist_secs, 5,
             "Seconds between two looks for a file that is waited for.");
DEFINE_int32(sleep_before_acting_on_inotify_event_secs, 5,
             "Seconds to wait before acting on an inotify event.");

namespace tarvex::net {

namespace {

// read() fails with EINVAL when the buffer cannot hold the next event, so this must not drop below
// 272 bytes: a 16-byte header, a name of 255 and its NUL.
constexpr int64_t kReadBufferSize = 278528;

struct EventName {
  uint32_t bit;
  const char* text;
};

constexpr EventName kEventNames[] = {
    {IN_ACCESS, "IN_ACCESS "},         {IN_ATTRIB, "IN_ATTRIB "},
    {IN_CLOSE_NOWRITE, "IN_CLOSE_NOWRITE "}, {IN_CLOSE_WRITE, "IN_CLOSE_WRITE "},
    {IN_CREATE, "IN_CREATE "},         {IN_DELETE, "IN_DELETE "},
    {IN_DELETE_SELF, "IN_DELETE_SELF "}, {IN_IGNORED, "IN_IGNORED "},
    {IN_ISDIR, "IN_ISDIR "},           {IN_MODIFY, "IN_MODIFY "},
    {IN_MOVE_SELF, "IN_MOVE_SELF "},   {IN_MOVED_FROM, "IN_MOVED_FROM "},
    {IN_MOVED_TO, "IN_MOVED_TO "},     {IN_OPEN, "IN_OPEN "},
    {IN_Q_OVERFLOW, "IN_Q_OVERFLOW "}, {IN_UNMOUNT, "IN_UNMOUNT "},
};

void CloseRetrying(int fd) {
  while (close(fd) != 0 && errno == EINTR) {
  }
}

bool PathExists(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return true;
  // Other errors, such as a forbidden directory, are logged and still count as not there, so the
  // waiting loop looks again.
  if (errno != ENOENT) {
    PLOG(ERROR) << "Unable to stat " << path;
  }
  return false;
}

ZeroCopyBuffer::Ptr ReadWholeFile(const std::string& path) {
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  // A file that cannot be opened or read ends the process; only an interrupted open is repeated.
  PCHECK(fd >= 0) << "Unable to open " << path;
  auto buf = std::make_shared<ZeroCopyBuffer>();
  PCHECK(buf->ReadFromDescriptor(fd, -1, 0)) << "Unable to read " << path;
  CloseRetrying(fd);
  return buf;
}

}  // namespace

std::string InotifyEventToString(int mask) {
  std::string out;
  const uint32_t m = static_cast<uint32_t>(mask);
  for (const EventName& e : kEventNames) {
    if (m & e.bit) out += e.text;
  }
  return out;
}

FileWatcher::FileWatcher(thread::EventDriver::Ptr ed, std::string directory,
                         std::unordered_set<std::string> file_names, int mask, WatchCallback fn)
    : ed_(std::move(ed)),
      directory_(std::move(directory)),
      file_names_(std::move(file_names)),
      mask_(mask) {
  CHECK(fn);
  AddWatchCallback(std::move(fn));
}

FileWatcher::~FileWatcher() {
  LOG(INFO) << "Stopping inotify on directory " << directory_;
  // Muting and waiting come before the lock: a running handler needs lock_ to finish, so waiting
  // with it held would deadlock.
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
  thread::ScopedSpinLocker sl(&lock_);
  if (inotify_fd_ >= 0) {
    ed_->UnregisterDescriptor(inotify_fd_);
    CloseRetrying(inotify_fd_);
    inotify_fd_ = -1;
  }
}

void FileWatcher::AddWatchCallback(WatchCallback fn) {
  CHECK(fn);
  thread::ScopedSpinLocker sl(&lock_);
  callbacks_.push_back(std::move(fn));
  if (callbacks_.size() >= 2) {
    LOG(INFO) << "Number of callbacks sharing the watcher: " << callbacks_.size();
  }
  // Only the first callback sets up the watch. After a missing directory inotify_fd_ is still
  // open, so later callbacks do not try again.
  if (inotify_fd_ == -1) SetupWatchLocked();
}

void FileWatcher::SetupWatchLocked() {
  LOG(INFO) << "Starting inotify on directory " << directory_;
  inotify_fd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  CHECK(inotify_fd_ >= 0) << "Failed to initialize inotify with error code: " << errno;
  directory_fd_ = inotify_add_watch(inotify_fd_, directory_.c_str(), static_cast<uint32_t>(mask_));
  if (directory_fd_ < 0 && errno == ENOENT) {
    LOG(INFO) << "Directory " << directory_ << " not found.";
    return;
  }
  CHECK(directory_fd_ >= 0) << "Failed to start watch on " << directory_
                            << " with error code: " << errno;
  std::function<void(uint32_t)> handler = [this](uint32_t events) { HandleEvents(events); };
  // The driver gets the wrapped handler, so the destructor can silence it through muter_ before
  // the raw this inside it goes stale.
  muter_.Wrap(&handler);
  ed_->RegisterDescriptor(inotify_fd_, EPOLLIN, std::move(handler));
}

void FileWatcher::HandleEvents(uint32_t /* epoll_events */) {
  thread::ScopedSpinLocker sl(&lock_);
  if (inotify_fd_ < 0) return;
  std::unique_ptr<char[]> buf(new (std::nothrow) char[kReadBufferSize]);
  if (!buf) return;
  const ssize_t len = read(inotify_fd_, buf.get(), kReadBufferSize);
  if (len <= 0) {
    CHECK(errno == EWOULDBLOCK) << "Reading inotify events of " << directory_ << " failed: "
                                << strerror(errno);
    return;
  }
  ssize_t offset = 0;
  while (offset + static_cast<ssize_t>(sizeof(inotify_event)) <= len) {
    inotify_event ev;
    memcpy(&ev, buf.get() + offset, sizeof(ev));
    const char* name_start = buf.get() + offset + sizeof(inotify_event);
    // ev.len includes the NUL padding after the name: a 10-character name with a len of 16 makes a
    // record of 32 bytes, and strnlen below cuts the padding off.
    offset += sizeof(inotify_event) + ev.len;
    if (ev.len == 0) continue;
    const std::string name(name_start, strnlen(name_start, ev.len));
    if (file_names_.count(name) == 0) continue;
    LOG(INFO) << "Event " << InotifyEventToString(static_cast<int>(ev.mask)) << " found on file '"
              << name << "'.";
    for (const WatchCallback& cb : callbacks_) {
      // Each call owns copies of the callback and the name, because a callback may grow callbacks_
      // and buf is gone by the time it runs.
      sl.RegisterReleaseOrDestructionCallback([cb, name, mask = ev.mask]() { cb(name, mask); });
    }
  }
  buf.reset();
  sl.Unlock();
}

void FileWatcher::WaitForFileToExist(const std::string& path,
                                     const thread::EventDriver::Ptr& /* ed */,
                                     const ContentCheck& check) {
  const std::string prefix = "[WaitForFileToExist] ";
  LOG(WARNING) << prefix << "Will WAIT until the desired file is present at: " << path;
  for (;;) {
    if (PathExists(path)) {
      LOG(INFO) << prefix << "A file found at: " << path;
      if (!check) {
        LOG(WARNING) << prefix
                     << "WAIT over. No callback to perform any sanity checks over file contents";
        return;
      }
      if (check(ReadWholeFile(path))) {
        LOG(INFO) << prefix << "WAIT over. File passing sanity check: " << path;
        return;
      }
      LOG(ERROR) << prefix << "WAIT continues. File FAILED sanity check: " << path;
    }
    // Widened before the multiplication so that a large flag value cannot overflow 32 bits; 5
    // gives 5000 ms.
    WallTime::SleepMsecs(static_cast<int64_t>(FLAGS_sleep_for_file_to_exist_secs) * 1000);
  }
}

}  // namespace tarvex::net
