// Watches one directory with inotify and reports events on a fixed set of
// file names to registered callbacks, on an event driver worker.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "open_util/base/basictypes.h"
#include "open_util/base/zero_copy_buffer.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/event_driver.h"
#include "open_util/thread/spin_lock.h"

namespace tarvex::net {

class FileWatcher {
 public:
  typedef std::shared_ptr<FileWatcher> Ptr;
  // Given the file name (relative to the directory) and the event's mask.
  typedef std::function<void(const std::string&, uint32_t)> WatchCallback;
  // True when the content is acceptable.
  typedef std::function<bool(const ZeroCopyBuffer::Ptr&)> ContentCheck;

  // 'fn' must not be empty. A directory that does not exist now leaves the
  // watcher inert: it never reports, also once the directory appears.
  FileWatcher(thread::EventDriver::Ptr ed, std::string directory,
              std::unordered_set<std::string> file_names, int mask, WatchCallback fn);
  ~FileWatcher();

  // One more callback; callbacks run in registration order. May be called
  // from a callback.
  void AddWatchCallback(WatchCallback fn);

  // Blocks until 'path' exists and, when 'check' is given, its whole content
  // passes it, looking every --sleep_for_file_to_exist_secs seconds. 'ed' is
  // not used.
  static void WaitForFileToExist(const std::string& path, const thread::EventDriver::Ptr& ed,
                                 const ContentCheck& check);

 private:
  // Under lock_.
  void SetupWatchLocked();
  // Runs on a driver worker when the inotify descriptor is readable.
  void HandleEvents(uint32_t epoll_events);

  thread::EventDriver::Ptr ed_;
  const std::string directory_;
  const std::unordered_set<std::string> file_names_;
  const int mask_;
  std::vector<WatchCallback> callbacks_;
  thread::SpinLock lock_;
  int inotify_fd_ = -1;
  int directory_fd_ = -1;
  thread::CallbackMuter muter_;

  DISALLOW_COPY_AND_ASSIGN(FileWatcher);
};

// Names of the set inotify bits, each followed by a blank; "" for none.
std::string InotifyEventToString(int mask);

}  // namespace tarvex::net
