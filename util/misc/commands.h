// File-system, mount and permission wrappers. Tools run as child processes,
// each at the path of its flag; an empty sudo flag runs them unescalated.
// Results are (status, message): 0 and empty on success, -1 for a failure
// found here, else the tool's exit status as a signed byte and its stderr.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gflags/gflags_declare.h>

DECLARE_string(util_misc_findmnt_command);
DECLARE_bool(util_misc_use_findmnt_command);
DECLARE_string(util_misc_sudo_command);
DECLARE_string(util_misc_chattr_command);
DECLARE_string(util_misc_readlink_command);
DECLARE_string(util_misc_stat_command);
DECLARE_string(util_misc_mount_command);
DECLARE_string(util_misc_umount_command);
DECLARE_string(util_misc_cp_command);
DECLARE_string(util_misc_chmod_command);
DECLARE_string(util_misc_chown_command);
DECLARE_string(util_misc_nproc_command);
DECLARE_string(util_misc_lvchange_command);
DECLARE_string(util_misc_mount_file_path);
DECLARE_string(util_misc_xfs_admin_command);
DECLARE_string(util_misc_blkid_command);
DECLARE_string(util_misc_timeout_command);

namespace tarvex::util::misc {

using CommandResult = std::pair<int8_t, std::string>;

CommandResult CreateDirectories(const std::string& path);
CommandResult CreateDirectory(const std::string& path);
CommandResult RemovePath(const std::string& path);
CommandResult RemovePathAll(const std::string& path);
CommandResult PathExists(const std::string& path, bool* exists);
bool IsSoftLink(const std::string& path, std::string* target);
CommandResult SetImmutableBit(const std::string& path);
CommandResult CopyDirectory(const std::string& source_dir, const std::string& target_dir);
CommandResult CopyFile(const std::string& source_file, const std::string& target);
CommandResult ActivateLvmVolume(const std::string& volume);
CommandResult NprocCommand(int32_t* nproc);
CommandResult UmountCommand(const std::vector<std::string>& args, int32_t timeout_secs);
CommandResult ChmodCommand(const std::vector<std::string>& paths, const std::string& permission,
                           bool recursive);
CommandResult ChownCommand(const std::vector<std::string>& paths, const std::string& user,
                           const std::string& group, bool recursive);
// 'secret_leading_arg' reaches the tool but every log line shows
// "<password hidden>" in its place.
CommandResult MountCommand(const std::vector<std::string>& args, const std::string& leading_arg,
                           const std::string& secret_leading_arg, int32_t timeout_secs);
int32_t NumTimesMounted(const std::string& path, std::string* device, std::string* fs_type,
                        std::string* options);
bool IsPathMounted(const std::string& path, std::string* device, std::string* fs_type,
                   std::string* options, bool log_failures);
bool IsPathMounted(const std::string& path, bool log_failures);

}  // namespace tarvex::util::misc
