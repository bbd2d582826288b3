// File helpers on the local file system: existence tests, whole-file reads,
// safe replacement through a synced temporary file, and copies, moves and
// removals through the system tools (with superuser rights where needed).
#ifndef UTIL_UTILS_FILE_UTIL_H_
#define UTIL_UTILS_FILE_UTIL_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/errors/error.h"

namespace google::protobuf {
class Message;
}

namespace util::utils {

using util::errors::Error;
using util::errors::Result;

Result<std::string> ReadFile(const std::string& filePath);
Error ReadProtoFromProtoBinFile(google::protobuf::Message* pb, const std::string& filePath);
Error ReadProtoFromTextFile(google::protobuf::Message* pb, const std::string& filePath);
// Whether two JSON texts have the same length once insignificant white
// space is removed.
bool IsJsonSameSize(std::string_view first, std::string_view second);
std::string CompactJson(std::string_view json);

bool DirExists(const std::string& dirPath);
bool RegularFileExists(const std::string& filePath);
// False only when the path is reported not to exist.
bool FileExists(const std::string& filePath);
bool IsDirEmpty(const std::string& dirPath);
// Base names of entries of fileDir whose full path holds an include keyword
// and no exclude keyword, in sorted order.
Result<std::vector<std::string>> GetFilesList(const std::string& fileDir, const std::vector<std::string>& includKeyWords,
                                             const std::vector<std::string>& excludeKeyWords);

Error WriteToFile(const std::string& filePath, std::string_view buf);
// Writes a temporary file beside the target (unpredictable name, mode 0600,
// never through a symbolic link), syncs it and renames it over the target.
Error WriteContentToFile(const std::string& filepath, std::string_view content);
Error WriteToFileWithRootPermission(const std::string& dstFilePath, std::string_view buf);
// Privileged: copy src beside dst, move it over dst, chmod 644, remove src.
Error MoveTempFileToDst(const std::string& src, const std::string& dst);
// Privileged: copy src beside dst and install it with mode 644; src stays.
Error AtomicMoveTempFileToDst(const std::string& src, const std::string& dst);
// Creates dirPath and its parents (0775); an unrecoverable failure on error.
void CreateDir(const std::string& dirPath);
Error RemoveAll(const std::vector<std::string>& paths);
Error SudoRemove(const std::vector<std::string>& paths);
Error SudoCopyFiles(const std::string& dst, const std::string& src);

// A reader wrapper that counts what passes through it; the counters may be
// read by another task while one task reads.
class DownloadProgressIndicator {
 public:
  // reader: fills the buffer, returns (count, error); count 0 at the end.
  using Reader = std::function<Result<size_t>(char* p, size_t n)>;
  DownloadProgressIndicator(Reader r, int64_t totalBytesToDownload, int64_t startTimeMs)
      : TotalBytesToDownload(totalBytesToDownload), StartTimeMs(startTimeMs), reader_(std::move(r)) {}
  Result<size_t> Read(char* p, size_t n);

  std::atomic<int64_t> TotalDownloadedBytes{0};
  const int64_t TotalBytesToDownload;
  std::atomic<double> PercentageCompleted{0};
  const int64_t StartTimeMs;

 private:
  Reader reader_;
};

}  // namespace util::utils

#endif  // UTIL_UTILS_FILE_UTIL_H_
