/*
 * Wraps path and directory calls so that failures come back as return values, mostly with a log
 * line. The methods ending in AndSync make their change and then go through SyncParentDir to
 * SyncDir, which fsyncs the containing directory. MkDirWithParents works through the recursive
 * CreateStep, which lists the directories to remove again if a later step fails. The class holds
 * no state; errno is the side channel, so the order of calls around it matters.
 */
#include "util/storage/dir_util.h"

#include <dirent.h>
#include <glog/logging.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <cstring>
#include <vector>

#include "open_util/base/path_util.h"
#include "util/storage/error.h"

namespace tarvex {

namespace fs = boost::filesystem;

namespace {

// Reads errno at the moment of the call, so it must come before anything that may overwrite it.
std::string ErrnoText(const std::string& text) {
  return storage::ErrorFromErrorNo(errno, text).error_detail();
}

// Works from the leaf upwards: a missing path first recurses into its parent, and mkdir runs as
// the recursion unwinds. For /a/b/c with only /a present, made becomes /a/b, then /a/b/c.
bool CreateStep(const std::string& p, mode_t mode, bool replace, std::vector<std::string>* made) {
  struct stat st;
  // lstat does not follow links, so a symbolic link to a directory counts as a non-directory: it
  // gives ENOTDIR, or is unlinked when replace is set.
  if (lstat(p.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      LOG(ERROR) << ErrnoText("lstat " + p);
      return false;
    }
  } else if (S_ISDIR(st.st_mode)) {
    // An existing directory ends the recursion and keeps its mode.
    return true;
  } else if (!replace) {
    errno = ENOTDIR;
    return false;
  } else if (unlink(p.c_str()) != 0) {
    return false;
  }
  const size_t slash = p.rfind('/');
  const std::string parent = slash == std::string::npos ? "" : p.substr(0, slash);
  // The parent of "/a" is the empty string, which stops the climb at the root.
  if (!parent.empty() && !CreateStep(parent, mode, replace, made)) return false;
  int rc;
  do {
    rc = mkdir(p.c_str(), mode);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // The lstat and the logging below can change errno, so the mkdir error is kept and put back,
    // once for the message and once for the caller.
    const int saved = errno;
    if (!(saved == EEXIST && lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
      errno = saved;
      LOG(ERROR) << ErrnoText("mkdir " + p + " failed with error");
      errno = saved;
      return false;
    }
  }
  made->push_back(p);
  if (lstat(p.c_str(), &st) != 0) {
    LOG(ERROR) << ErrnoText("lstat " + p);
    return false;
  }
  // mkdir applies the process umask: asking for 0777 under umask 022 yields 0755. The chmod
  // restores the exact mode.
  if ((st.st_mode & 0777) != mode && chmod(p.c_str(), mode) != 0) {
    LOG(ERROR) << ErrnoText("chmod " + p);
    return false;
  }
  return true;
}

}  // namespace

std::string DirUtil::GetParentDir(const std::string& path) {
  try {
    return fs::path(path).parent_path().string();
  } catch (const std::exception& e) {
    errno = EINVAL;
    LOG(ERROR) << e.what();
    return "";
  }
}

std::string DirUtil::GetFileName(const std::string& path) {
  try {
    return fs::path(path).filename().string();
  } catch (const std::exception& e) {
    errno = EINVAL;
    LOG(ERROR) << e.what();
    return "";
  }
}

// The descriptor from dirfd belongs to the DIR stream, so closedir releases both and it must not
// be closed separately. Failures after the open only clear ok, so that closedir still runs.
bool DirUtil::SyncDir(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) {
    PLOG(ERROR) << "Unable to open directory: " << dir;
    return false;
  }
  bool ok = true;
  const int fd = dirfd(d);
  if (fd < 0) {
    PLOG(ERROR) << "Could not get fd for directory: " << dir;
    ok = false;
  } else if (fsync(fd) != 0) {
    PLOG(ERROR) << "Fsync error.";
    ok = false;
  }
  closedir(d);
  return ok;
}

bool DirUtil::SyncParentDir(const std::string& path) {
  const std::string parent = GetParentDir(path);
  // A bare name such as "file" has no parent part and is refused here; "/a/b" leads to a sync of
  // "/a".
  if (parent.empty()) {
    LOG(ERROR) << "Empty parent directory for path: " << path;
    return false;
  }
  return SyncDir(parent);
}

bool DirUtil::ChmodAndSync(const std::string& path, mode_t mode) {
  int rc;
  // A call interrupted by a signal is repeated; any other error ends the loop.
  do {
    rc = chmod(path.c_str(), mode);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    PLOG(ERROR) << ErrnoText("chmod " + path + " failed with error");
    return false;
  }
  return SyncParentDir(path);
}

bool DirUtil::ChownAndSync(const std::string& path, uid_t uid, gid_t gid) {
  int rc;
  do {
    rc = chown(path.c_str(), uid, gid);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    PLOG(ERROR) << "'chown' failed for " << path;
    return false;
  }
  return SyncParentDir(path);
}

bool DirUtil::ChownAndSync(const std::string& path, const std::string& user) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system names no limit, so a fixed buffer size is used instead.
  if (size == -1) size = 16384;
  std::vector<char> buf(size);
  struct passwd pwd;
  struct passwd* found = nullptr;
  const int rc = getpwnam_r(user.c_str(), &pwd, buf.data(), buf.size(), &found);
  if (rc != 0) {
    // getpwnam_r returns its error code, while PLOG prints errno, hence the copy.
    errno = rc;
    PLOG(ERROR) << "Failed to 'chown'! 'getpwnam_r' failed for " << user;
    return false;
  }
  // A zero return with no entry means the lookup worked but the user is unknown.
  if (!found) {
    PLOG(WARNING) << "No password record match for user " << user;
    return false;
  }
  return ChownAndSync(path, pwd.pw_uid, pwd.pw_gid);
}

bool DirUtil::MkDirAndSync(const std::string& path, mode_t mode) {
  int rc;
  do {
    rc = mkdir(path.c_str(), mode);
  } while (rc != 0 && errno == EINTR);
  // Syncing the parent makes the new directory entry itself durable; without it a crash could lose
  // the directory.
  if (rc == 0) return SyncParentDir(path);
  if (errno == EEXIST) return true;
  PLOG(ERROR) << "Unable to create directory: " << path;
  return false;
}

bool DirUtil::MkDirWithParents(const std::string& path, mode_t mode, bool replace_non_directory) {
  // Only absolute paths are taken, as CreateStep climbs by cutting at slashes until nothing is
  // left.
  if (path.empty() || path[0] != '/') {
    errno = EINVAL;
    return false;
  }
  const std::string normalized = NormalizePath(path);
  std::vector<std::string> made;
  if (CreateStep(normalized, mode, replace_non_directory, &made)) {
    errno = 0;
    return true;
  }
  const int saved = errno;
  // Children come after their parents in made, so the undo runs backwards. It stops at the first
  // rmdir that fails, since the directories above it are then not empty.
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
    if (rmdir(it->c_str()) != 0) {
      LOG(ERROR) << ErrnoText("Rmdir " + *it + " failed with error");
      break;
    }
  }
  // The undo may have changed errno; the caller must see why the creation failed.
  errno = saved;
  return false;
}

uint64_t DirUtil::RemoveAll(const std::string& path) {
  boost::system::error_code ec;
  return fs::remove_all(path, ec);
}

// The first member of the pair is 0 or an errno value. *result is meaningful only when it is 0,
// because it starts as true even if the directory cannot be opened.
std::pair<int, std::string> DirUtil::IsEmpty(const std::string& dir, bool* result) {
  CHECK(result);
  *result = true;
  DIR* d = opendir(dir.c_str());
  if (!d) return {errno, "Cannot open directory " + dir + " : " + strerror(errno)};
  // readdir returns null both at the end and on error, and only errno tells them apart, so it is
  // cleared first.
  errno = 0;
  for (;;) {
    dirent* e = readdir(d);
    if (!e) break;
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    *result = false;
    break;
  }
  // Saved before closedir, which may overwrite errno.
  const int err = errno;
  closedir(d);
  if (*result && err != 0) {
    return {err, "Error reading directory " + dir + " : " + strerror(err)};
  }
  return {0, ""};
}

bool DirUtil::CopyDir(const std::string& src, const std::string& dst, const std::string& extension,
                      bool overwrite) {
  try {
    if (!fs::is_directory(src)) {
      LOG(WARNING) << "Invalid From Directory" << src;
      return false;
    }
    if (!fs::exists(dst)) {
      LOG(WARNING) << "Invalid To Directory" << dst;
      return false;
    }
  } catch (const fs::filesystem_error& e) {
    LOG(ERROR) << "Exception in check file exists : " << e.what();
    return false;
  }
  bool ok = true;
  boost::system::error_code ec;
  for (fs::directory_iterator it(src, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    try {
      // Subdirectories are skipped, so the copy covers one level only.
      if (!fs::is_regular_file(p)) continue;
      // The extension is compared with its dot: ".txt" selects files, "txt" matches none. An empty
      // extension selects every regular file.
      if (!extension.empty() && p.extension().string() != extension) continue;
      fs::copy_file(p, fs::path(dst) / p.filename(),
                    overwrite ? fs::copy_option::overwrite_if_exists
                              : fs::copy_option::fail_if_exists);
      LOG(INFO) << "Copy File Success :" << p.filename() << "to:" << dst;
    } catch (const fs::filesystem_error& e) {
      // One failed file, including an existing target when overwrite is off, makes the result
      // false but does not stop the others.
      LOG(ERROR) << "Error Copying File:" << p << "Exception:" << e.what();
      ok = false;
    }
  }
  return ok;
}

// True only for a directory, or a link to one; a regular file gives false, as does an error.
bool DirUtil::Exists(const std::string& path) {
  boost::system::error_code ec;
  return fs::is_directory(path, ec);
}

}  // namespace tarvex
