/*
 * Does the byte-level work behind storing and loading a message: the checksum header, the durable
 * write and the whole-file read. Storing writes and syncs a temporary, renames it over the target
 * and then syncs the directory; each step relies on the one before. Loading reads the whole file
 * first and strips the header afterwards if one is there. Nothing is kept between calls, and load
 * failures are returned as text so that the calling template decides whether to end the process.
 */
#include "util/storage/proto_file_util.h"

#include <dirent.h>

#include <cstring>

#include "open_util/base/adler32.h"

namespace tarvex {

uint32_t ProtoFileUtil::Checksum(const ZeroCopyBuffer& zcbuf) {
  Adler32 adler;
  adler.Accumulate(zcbuf.GetIOVecArray());
  return adler.value();
}

void ProtoFileUtil::PrependChecksumToZcbuf(const ZeroCopyBuffer::Ptr& zcbuf, uint32_t checksum) {
  // The header is three 4-byte words, 12 bytes, in the machine's byte order. The checksum must be
  // computed before this call, since it covers the payload without the header.
  CHECK(zcbuf);
  const uint32_t header[3] = {kChecksumMarker, checksum, kChecksumMarker};
  zcbuf->Insert(0, header, sizeof(header));
}

bool ProtoFileUtil::ReadChecksumFromZcbuf(const ZeroCopyBuffer::Ptr& zcbuf, uint32_t* checksum) {
  CHECK(zcbuf);
  CHECK(checksum);
  // False means that no header was found, not that the data is damaged; the buffer is then left
  // whole and is parsed as a plain message.
  if (zcbuf->size() < 12) return false;
  uint32_t header[3];
  zcbuf->CopyToBuffer(header, 0, 12);
  if (header[0] != kChecksumMarker || header[2] != kChecksumMarker) return false;
  *checksum = header[1];
  zcbuf->Erase(0, 12);
  return true;
}

bool ProtoFileUtil::WriteFailed(const std::string& text, std::string* error) {
  LOG(ERROR) << text;
  if (error) *error = text;
  return false;
}

namespace {

std::string SystemError(const std::string& what, const std::string& path, int err) {
  return what + " " + path + ": " + strerror(err);
}

int CloseRetrying(int fd) {
  int rc;
  do {
    rc = close(fd);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

}  // namespace

bool ProtoFileUtil::WriteDurably(const ZeroCopyBuffer& zcbuf, const std::string& file_path,
                                 const std::string& tmp_suffix, std::string* error) {
  const std::string tmp_path = file_path + tmp_suffix;
  int fd;
  do {
    fd = open(tmp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return WriteFailed(SystemError("Cannot create file", tmp_path, errno), error);
  // Until the rename, a failure leaves the target as it was and no
  // temporary file behind.
  auto fail = [&](const std::string& what, int err) {
    if (fd >= 0) CloseRetrying(fd);
    unlink(tmp_path.c_str());
    return WriteFailed(SystemError(what, tmp_path, err), error);
  };
  if (zcbuf.size() > 0) {
    const std::pair<bool, int64_t> written = zcbuf.WriteToDescriptor(fd, 0);
    if (!written.first) return fail("Cannot write file", errno);
    if (written.second != zcbuf.size()) return fail("Short write to file", EIO);
  }
  // The contents must reach the disk before the rename; otherwise a crash could leave the target
  // name on a file with missing data.
  if (fsync(fd) != 0) return fail("Cannot sync file", errno);
  const int rc = CloseRetrying(fd);
  // Marks the descriptor as closed, so that a later fail() does not close a number that may belong
  // to another file by then.
  fd = -1;
  if (rc != 0) return fail("Cannot close file", errno);
  if (rename(tmp_path.c_str(), file_path.c_str()) != 0) {
    return fail("Cannot rename onto " + file_path + " the file", errno);
  }
  // `state` gives `.`, `/state` gives `/`, and `/a/state` gives `/a`.
  const size_t slash = file_path.rfind('/');
  const std::string dir_path =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : file_path.substr(0, slash));
  DIR* dir = opendir(dir_path.c_str());
  if (!dir) return WriteFailed(SystemError("Unable to open", dir_path, errno), error);
  const bool synced = fsync(dirfd(dir)) == 0;
  // closedir may change errno, so the reason for a failed sync is saved first.
  const int err = errno;
  closedir(dir);
  if (!synced) return WriteFailed(SystemError("Cannot sync directory", dir_path, err), error);
  return true;
}

int ProtoFileUtil::ReadWhole(const std::string& file_path, ZeroCopyBuffer::Ptr* content,
                             std::string* failure, std::string* fatal) {
  int fd;
  do {
    fd = open(file_path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT) return 0;
    *fatal = "Could not open file for reading: " + file_path + ": " + strerror(err);
    char text[512];
    snprintf(text, sizeof(text), "Could not open file for reading: %s errno: %d",
             file_path.c_str(), err);
    *failure = text;
    return -1;
  }
  auto zcbuf = std::make_shared<ZeroCopyBuffer>(0);
  const bool read_result = zcbuf->ReadFromDescriptor(fd, -1, -1);
  // The close below may overwrite errno, so the read's error is kept and put back for the caller.
  const int saved_errno = errno;
  int rc;
  do {
    rc = close(fd);
  } while (rc != 0 && errno == EINTR);
  if (!read_result) {
    errno = saved_errno;
    *failure = "Failed to parse file " + file_path +
               ", read_result 0, checksum_result: 1, parse_result 1";
    *fatal = "Check failed: read_result file: " + file_path;
    return -1;
  }
  if (rc != 0) {
    const int err = errno;
    *fatal = std::string("Check failed: !TEMP_FAILURE_RETRY(close(fd)) ") + strerror(err);
    char text[512];
    snprintf(text, sizeof(text), "Could not close file: %s errno: %d", file_path.c_str(), err);
    *failure = text;
    return -1;
  }
  *content = std::move(zcbuf);
  return 1;
}

}  // namespace tarvex
