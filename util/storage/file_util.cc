/*
 * Opens, sizes, writes, reads, copies and removes single files through static functions over POSIX
 * calls and Boost.Filesystem. Opened files are handed out as owning descriptors, while functions
 * that take a raw fd leave it open for their caller. The atomic write runs the plain write on a
 * temporary and then renames it. Depending on the function, a failure ends the process through a
 * CHECK macro or comes back as false or null. A pair of flags remembers between calls which
 * preallocation modes were refused.
 */
#include "util/storage/file_util.h"

#include <glog/logging.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <cstring>
#include <vector>

DEFINE_string(storage_proxy_nfs_mount_dir, "/home/tarvex/data/storage_proxy/nfs_mounts",
              "Local mountpoint directory where NFS mount will occur");

namespace tarvex::storage {

namespace fs = boost::filesystem;

namespace {

// Once cleared, they stay cleared for the life of the process.
bool g_fallocate_available = true;
// Shared by all files in the process, so a refusal on one filesystem also changes the calls made
// for files on another.
bool g_zero_range_available = true;

}  // namespace

FileDescriptor::Ptr FileUtil::OpenFile(const std::string& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  PCHECK(fd >= 0) << "Unable to open file: " << path;
  return FileDescriptor::Create(fd);
}

FileDescriptor::Ptr FileUtil::CreateOrOpen(const std::string& path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CREAT, mode);
  } while (fd < 0 && errno == EINTR);
  PCHECK(fd >= 0) << "Unable to open file: " << path;
  return FileDescriptor::Create(fd);
}

// `length` is the end position wanted, not a byte count: offset 4096 and length 8192 reserve 4096
// more bytes. Without `use_fallocate` the offset is ignored and ftruncate sets the size, which can
// also shorten the file.
bool FileUtil::ExtendFile(int fd, int64_t offset, int64_t length, bool use_fallocate) {
  if (!use_fallocate) {
    int rc;
    do {
      rc = ftruncate(fd, length);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
  }
  // With both flags set, EOPNOTSUPP in the first round clears the zero-range flag and the second
  // round retries with mode 0; a second refusal clears the other flag and leaves the loop for
  // posix_fallocate. Another error, such as a full disk, returns false without touching the flags.
  while (g_fallocate_available) {
    const int mode = g_zero_range_available ? 0x10 : 0;
    int rc;
    do {
      rc = fallocate(fd, mode, offset, length - offset);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return true;
    if (errno != EOPNOTSUPP) return false;
    if (mode != 0) {
      g_zero_range_available = false;
    } else {
      g_fallocate_available = false;
    }
  }
  return posix_fallocate(fd, offset, length - offset) == 0;
}

bool FileUtil::WriteFile(int fd, ZeroCopyBuffer::PtrConst zcbuf, int64_t offset) {
  const std::pair<bool, int64_t> result = zcbuf->WriteToDescriptor(fd, offset);
  CHECK_LE(result.second, zcbuf->size()) << "result.second <= zcbuf->size() " << fd;
  if (!result.first || result.second != zcbuf->size()) {
    PLOG(ERROR) << "Write to fd " << fd << " failed";
    return false;
  }
  if (fdatasync(fd) != 0) {
    PLOG(ERROR) << "Unable to sync data in fd " << fd;
    return false;
  }
  return true;
}

bool FileUtil::AtomicWriteFile(const std::string& path, ZeroCopyBuffer::PtrConst zcbuf) {
  std::vector<char> tmp(path.begin(), path.end());
  const char suffix[] = ".XXXXXX";
  // sizeof counts the terminating zero, so 8 bytes are added and mkstemp gets the writable C
  // string it fills in. Keeping the path as prefix puts the temporary in the target's directory,
  // where rename can replace the target in one step.
  tmp.insert(tmp.end(), suffix, suffix + sizeof(suffix));
  const int fd = mkstemp(tmp.data());
  const std::string tmp_path(tmp.data());
  if (fd < 0) {
    PLOG(ERROR) << "Unable to open file " << tmp_path << " with error " << strerror(errno);
    return false;
  }
  // The data is synced in here, before the rename, so the target name is not moved to unsynced
  // contents.
  const bool written = WriteFile(fd, std::move(zcbuf), -1);
  if (!written) {
    close(fd);
    unlink(tmp_path.c_str());
    return false;
  }
  if (close(fd) != 0) {
    PLOG(ERROR) << "Unable to close file " << tmp_path;
    unlink(tmp_path.c_str());
    return false;
  }
  if (rename(tmp_path.c_str(), path.c_str()) != 0) {
    PLOG(ERROR) << "Unable to rename " << tmp_path << " to " << path;
    unlink(tmp_path.c_str());
    return false;
  }
  return true;
}

ZeroCopyBuffer::Ptr FileUtil::ReadFile(const std::string& path, int64_t count, int64_t offset) {
  FileDescriptor::Ptr desc = OpenFile(path, O_RDONLY);
  // A negative count means up to the end. For 5 bytes and offset 8 it becomes -3, so nothing is
  // read and an empty buffer is returned.
  if (count < 0) count = lseek(desc->fd(), 0, SEEK_END) - offset;
  auto zcbuf = std::make_shared<ZeroCopyBuffer>(0);
  if (count > 0) PCHECK(zcbuf->ReadFromDescriptor(desc->fd(), count, offset));
  return zcbuf;
}

ZeroCopyBuffer::Ptr FileUtil::MaybeReadFile(const std::string& path, int64_t count,
                                            int64_t offset) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    LOG(INFO) << "Unable to open file: " << path;
    return nullptr;
  }
  if (count < 0) count = lseek(fd, 0, SEEK_END) - offset;
  ZeroCopyBuffer::Ptr result = std::make_shared<ZeroCopyBuffer>(0);
  if (count > 0) {
    if (!result->ReadFromDescriptor(fd, count, offset)) {
      result = nullptr;
    } else if (result->size() < count) {
      // Asking for 10 bytes of a 5-byte file ends here with null, not with the part that was read.
      LOG(ERROR) << "Error while reading from file: " << path << "\nExpected read size: " << count
                 << "\nActual read size: " << result->size();
      result = nullptr;
    }
  }
  int rc;
  do {
    rc = close(fd);
  } while (rc != 0 && errno == EINTR);
  PCHECK(rc == 0);
  return result;
}

bool FileUtil::Exists(const std::string& path) {
  boost::system::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool FileUtil::AnyExists(const std::string& path) {
  boost::system::error_code ec;
  return fs::exists(path, ec);
}

bool FileUtil::CopyFile(const std::string& src, const std::string& dst, bool overwrite) {
  if (!Exists(src)) {
    LOG(ERROR) << "src_file " << src << " doesn't exist";
    return false;
  }
  try {
    fs::copy_file(src, dst,
                  overwrite ? fs::copy_option::overwrite_if_exists : fs::copy_option::fail_if_exists);
    VLOG(2) << "Copied file from " << src << " to " << dst;
    return true;
  } catch (const fs::filesystem_error& e) {
    LOG(ERROR) << "Caught a filesystem exception: " << e.what();
    return false;
  }
}

bool FileUtil::Remove(const std::string& path) {
  boost::system::error_code ec;
  // Boost gives false without an error when nothing was there, so removing a path twice succeeds
  // once.
  return fs::remove(path, ec) && !ec;
}

int64_t FileUtil::Size(const std::string& path) {
  boost::system::error_code ec;
  const auto size = fs::file_size(path, ec);
  CHECK_EQ(ec.value(), boost::system::errc::success)
      << "File size determination of file: " << path << " failed with error: " << ec.message();
  return static_cast<int64_t>(size);
}

}  // namespace tarvex::storage
