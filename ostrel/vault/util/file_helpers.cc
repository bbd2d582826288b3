/*
 * Answers questions about local paths, creates directories and files, and maps errno values and
 * storage-library errors to ErrorProto types. The checks that return a pair give the errno with
 * the answer, so a caller can tell a missing path from one of the wrong kind.
 * MaybeCreateDirectories tests the parent with CheckDirExists and then calls MaybeCreateDir for
 * one level at a time. Failed system calls are mostly logged and returned, while a broken
 * precondition ends the process through CHECK.
 */
#include "ostrel/vault/util/file_helpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <gflags/gflags.h>
#include <glog/logging.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "open_util/base/string_util.h"
#include "open_util/base/zero_copy_buffer.h"
#include "util/storage/dir_util.h"
#include "util/storage/file_util.h"


namespace tarvex::ostrel::vault::util {

namespace {

using E = ErrorProto;

// Uses stat, which follows symbolic links, so a link to a directory counts as a directory.
std::pair<int, bool> CheckStat(const std::string& path, bool want_dir) {
  struct stat buf = {};
  if (TEMP_FAILURE_RETRY(stat(path.c_str(), &buf)) != 0) {
    const int err = errno;
    LOG(WARNING) << "stat() failure for " << path << ": " << ErrnoToString(err);
    return {err, false};
  }
  return {0, want_dir ? S_ISDIR(buf.st_mode) : S_ISREG(buf.st_mode)};
}

}  // namespace

std::string ErrnoToString(int err) {
  char buf[128];
  buf[0] = '\0';
  // The GNU form returns the text, which may or may not be in 'buf'.
  const char* text = strerror_r(err, buf, sizeof(buf));
  if (!text || !*text) return StringPrintf("Error number %d", err);
  return text;
}

std::pair<int, bool> CheckDirExists(const std::string& path) { return CheckStat(path, true); }

std::pair<int, bool> CheckFileExists(const std::string& path) { return CheckStat(path, false); }

bool CheckIfMountPointExists(const std::string& path) {
  std::string p = path;
  // Without this, "/a/b/" would split into the parent "/a/b" and an empty name.
  if (!p.empty() && p.back() == '/') p.pop_back();
  const auto pos = p.rfind('/');
  CHECK(pos != std::string::npos) << "Check failed: pos != string::npos ";
  // For "/mnt" the slash is at 0 and substr would give an empty parent, so the root is named
  // outright.
  const std::string parent = pos == 0 ? "/" : p.substr(0, pos);
  const std::string name = p.substr(pos + 1);
  struct stat buf = {};
  if (TEMP_FAILURE_RETRY(stat(parent.c_str(), &buf)) != 0 || !S_ISDIR(buf.st_mode)) return false;
  DIR* dir = opendir(parent.c_str());
  if (!dir) return false;
  bool found = false;
  // Searches the parent's listing instead of calling stat on the path itself, so the answer does
  // not depend on the file system mounted there responding.
  while (const dirent* e = readdir(dir)) {
    if (name == e->d_name) {
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

std::pair<int, bool> CheckMount(const std::string& base_mount_path,
                                const std::string& relative_mount_path) {
  CHECK(!relative_mount_path.empty()) << "Check failed: !relative_mount_path.empty() ";
  struct statfs buf1 = {};
  // Without the base's f_fsid there is nothing to compare, so a failure here ends the process,
  // while a failure on the full path is returned as an errno.
  CHECK_EQ(TEMP_FAILURE_RETRY(statfs(base_mount_path.c_str(), &buf1)), 0)
      << "Check failed: TEMP_FAILURE_RETRY(statfs(base_mount_path.c_str(), &buf1)) == 0 ";
  const std::string full = base_mount_path + "/" + relative_mount_path;
  struct statfs buf2 = {};
  if (TEMP_FAILURE_RETRY(statfs(full.c_str(), &buf2)) != 0) {
    const int err = errno;
    LOG(WARNING) << "statfs() failure for " << full << ": " << ErrnoToString(err);
    return {err, false};
  }
  // f_fsid is an opaque struct with no comparison of its own, so its bytes are compared.
  return {0, std::memcmp(&buf1.f_fsid, &buf2.f_fsid, sizeof(buf1.f_fsid)) != 0};
}

bool MaybeCreateDir(const std::string& path, mode_t mode) {
  struct stat buf = {};
  if (TEMP_FAILURE_RETRY(stat(path.c_str(), &buf)) == 0 && S_ISDIR(buf.st_mode)) return true;
  // EEXIST covers another process making the directory between the stat and this call.
  if (TEMP_FAILURE_RETRY(mkdir(path.c_str(), mode)) == 0 || errno == EEXIST) {
    DirUtil::SyncParentDir(path);
    return true;
  }
  const int err = errno;
  LOG(WARNING) << "Failed to create directory: " << path << " with error: " << err << " "
               << ErrnoToString(err);
  return false;
}

bool MaybeCreateDirectories(const std::string& parent_dir, const std::string& path,
                            bool skip_last, mode_t mode) {
  if (!parent_dir.empty()) {
    const auto [err, is_dir] = CheckDirExists(parent_dir);
    if (!is_dir) {
      LOG(WARNING) << "Directory " << path << " could not be created as parent dir " << parent_dir
                   << " does not exist: " << ErrnoToString(err);
      return false;
    }
  }
  auto pieces = Split(path, "/", true, true);
  if (skip_last && !pieces.empty()) pieces.pop_back();
  std::string dir = parent_dir;
  for (const std::string& piece : pieces) {
    // With parent "/p", path "b/c/file" and skip_last, this makes "/p/b" and then "/p/b/c". The
    // outer level comes first because mkdir makes only one level. Levels made before a failure
    // stay in place.
    dir += "/" + piece;
    if (!MaybeCreateDir(dir, mode)) return false;
  }
  return true;
}

void MaybeCreateWarningFile(const std::string& dir) {
  // The leading slash is added here, so dir is given without one, as in "tmp/x".
  const std::string name = "/" + dir + "/" + FLAGS_vault_adapter_warning_file;
  // Neither O_TRUNC nor O_EXCL is set, so an existing file opens normally and keeps its content.
  const int fd = TEMP_FAILURE_RETRY(open(name.c_str(), O_WRONLY | O_CREAT, 0640));
  if (fd < 0) {
    LOG(WARNING) << "File " << name << " could not be created " << ErrnoToString(errno);
    return;
  }
  close(fd);
}

bool WriteDataToFile(const std::string& path, const std::string& data) {
  // O_TRUNC empties the file at open, so the old content is gone even when the write then fails.
  const int fd = TEMP_FAILURE_RETRY(open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0640));
  if (fd < 0) {
    LOG(ERROR) << "Failed to open file: " << path << " errno: " << errno;
    return false;
  }
  if (!storage::FileUtil::WriteFile(fd, ZeroCopyBuffer::FromString(data), 0)) {
    // Saved before close, which may overwrite errno.
    const int err = errno;
    close(fd);
    LOG(ERROR) << "Failed to write to file:" << path << " errno:" << err;
    return false;
  }
  close(fd);
  return true;
}

ErrorProto::Type ConvertFileErrnoToOstrelError(int err) {
  switch (err) {
    case 0:
      return E::kNoError;
    case EPERM:
    case EIO:
    case EACCES:
      return E::kPermissionDenied;
    case ENOENT:
      return E::kNonExistent;
    case EEXIST:
      return E::kAlreadyExists;
    case ENOSPC:
      return E::kOutOfSpace;
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ESTALE:
      return E::kRetry;
    // An errno without a case of its own, such as EINVAL, is the only kind the retry flag affects.
    default:
      return FLAGS_vault_adapter_retry_unhandled_errors ? E::kRetry : E::kInvalid;
  }
}

ErrorProto::Type ConvertDirectoryWalkerErrorToOstrelError(storage::ErrorProto::Type type) {
  using S = storage::ErrorProto;
  switch (type) {
    case S::kNoError:
    // A cancelled walk gives the same result as a finished one, so callers cannot tell them apart
    // by this value.
    case S::kCancelled:
      return E::kNoError;
    case S::kTransportError:
      return E::kTransportError;
    case S::kTimeout:
      return E::kTimeout;
    case S::kRetry:
      return E::kRetry;
    case S::kNonExistent:
    case S::kAttrNonExistent:
      return E::kNonExistent;
    case S::kNotDirectory:
      return E::kNotDirectory;
    case S::kNameTooLong:
      return E::kNameTooLong;
    case S::kPermissionDenied:
      return E::kPermissionDenied;
    case S::kNotSupported:
      return E::kNotSupported;
    case S::kAlreadyExists:
      return E::kAlreadyExists;
    // Types without a case, such as kStale, become kInvalid; the retry flag plays no part here,
    // unlike for errno values.
    default:
      return E::kInvalid;
  }
}

}  // namespace tarvex::ostrel::vault::util
