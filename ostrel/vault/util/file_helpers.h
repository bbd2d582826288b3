// Local file-system helpers of the vault utilities: whether a directory,
// file or mount exists, directory chains, the warning file of a vault's
// tree, whole-file writes, and system and storage-library errors as storage
// service error types. No shared state: any thread. EINTR is retried.
#pragma once

#include <string>
#include <sys/types.h>
#include <utility>

#include <gflags/gflags_declare.h>

#include "ostrel/base/error.pb.h"
#include "util/storage/error.pb.h"

DECLARE_string(vault_adapter_warning_file);
DECLARE_bool(vault_adapter_retry_unhandled_errors);

namespace tarvex::ostrel::vault::util {

// (errno, answer): the answer is false whenever errno is not 0. A path of
// the other kind gives (0, false).
std::pair<int, bool> CheckDirExists(const std::string& path);
std::pair<int, bool> CheckFileExists(const std::string& path);
// Whether the parent directory of 'path' (one trailing "/" dropped) lists an
// entry of its last name. 'path' must hold a "/".
bool CheckIfMountPointExists(const std::string& path);
// Whether base/relative is a file system of its own (another f_fsid).
// 'relative_mount_path' must not be empty and statfs of the base must work.
std::pair<int, bool> CheckMount(const std::string& base_mount_path,
                                const std::string& relative_mount_path);
// True when the directory exists or was made (its parent then synced).
bool MaybeCreateDir(const std::string& path, mode_t mode);
// Makes each directory of 'path' below 'parent_dir' (which must exist when
// given); with 'skip_last' the last piece (a file name) is not made.
bool MaybeCreateDirectories(const std::string& parent_dir, const std::string& path,
                            bool skip_last, mode_t mode);
// Creates the empty file "/<dir>/<vault_adapter_warning_file>" (0640); an
// existing one is left as it is. Failures are logged.
void MaybeCreateWarningFile(const std::string& dir);
// Replaces the file's whole content (created 0640).
bool WriteDataToFile(const std::string& path, const std::string& data);

ErrorProto::Type ConvertFileErrnoToOstrelError(int err);
ErrorProto::Type ConvertDirectoryWalkerErrorToOstrelError(storage::ErrorProto::Type type);
// strerror_r's text, or "Error number <n>".
std::string ErrnoToString(int err);

}  // namespace tarvex::ostrel::vault::util
