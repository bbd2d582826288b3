#include "util/misc/commands.h"

#include <errno.h>
#include <mntent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <regex>

#include <boost/filesystem.hpp>
#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "util/misc/process_util.h"

DEFINE_string(util_misc_findmnt_command, "/usr/bin/findmnt", "Path to findmnt");
DEFINE_bool(util_misc_use_findmnt_command, true,
            "If set to true findmnt cmd will be used to check whether path is mounted path or not");
DEFINE_string(util_misc_sudo_command, "/usr/bin/sudo", "Path to sudo");
DEFINE_string(util_misc_chattr_command, "/usr/bin/chattr", "Path to chattr");
DEFINE_string(util_misc_readlink_command, "/usr/bin/readlink", "Path to readlink");
DEFINE_string(util_misc_stat_command, "/usr/bin/stat", "Path to stat");
DEFINE_string(util_misc_mount_command, "/usr/bin/mount", "Path to mount");
DEFINE_string(util_misc_umount_command, "/usr/bin/umount", "Path to umount");
DEFINE_string(util_misc_cp_command, "/bin/cp", "Path to cp");
DEFINE_string(util_misc_chmod_command, "/usr/bin/chmod", "Path to chmod");
DEFINE_string(util_misc_chown_command, "/usr/bin/chown", "Path to chown");
DEFINE_string(util_misc_nproc_command, "/usr/bin/nproc", "Path to nproc");
DEFINE_string(util_misc_lvchange_command, "/usr/sbin/lvchange", "Path to lvchange");
DEFINE_string(util_misc_mount_file_path, "/proc/mounts", "File path to find mounted file system");
DEFINE_string(util_misc_xfs_admin_command, "/usr/sbin/xfs_admin", "The path to the xfs_admin util");
DEFINE_string(util_misc_blkid_command, "/sbin/blkid", "The path to the blkid util");
DEFINE_string(util_misc_timeout_command, "/usr/bin/timeout", "The path to the timeout command");

namespace tarvex::util::misc {

namespace fs = boost::filesystem;

namespace {

constexpr char kPasswordHidden[] = "<password hidden>";

struct RunResult {
  int8_t status;
  std::string out, err;
};

RunResult RunTool(std::vector<std::string> argv, const std::string& display = std::string()) {
  RunResult r;
  r.status = static_cast<int8_t>(
      UncheckedSystemCall(argv, true, std::string(), &r.out, &r.err, true, false, display));
  return r;
}

std::string Joined(const std::vector<std::string>& v) { return Join(v, " ", true); }

void LogFailure(const std::string& shown, const RunResult& r) {
  LOG(ERROR) << "Failed command: " << shown << " status: " << static_cast<int>(r.status)
             << " stderr: " << r.err;
}

// Runs a plain wrapper's vector after its start line.
CommandResult RunPlain(const std::vector<std::string>& argv) {
  const RunResult r = RunTool(argv);
  if (r.status == 0) return {0, std::string()};
  LogFailure(Joined(argv), r);
  return {r.status, r.err};
}

std::vector<std::string> SplitTrimmed(const std::string& text, const char* delims) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t next = text.find_first_of(delims, pos);
    if (next == std::string::npos) next = text.size();
    std::string piece = Strip(text.substr(pos, next - pos));
    if (!piece.empty()) out.push_back(std::move(piece));
    pos = next + 1;
  }
  return out;
}

CommandResult LibraryCall(const std::string& line, const char* error_format,
                          const std::string& path, const std::function<void()>& fn) {
  VLOG(1) << line;
  try {
    fn();
  } catch (const std::exception& e) {
    const std::string msg = StringPrintf(error_format, path.c_str(), e.what());
    LOG(ERROR) << msg;
    return {-1, msg};
  }
  return {0, std::string()};
}

bool IsPathMountedByFindMnt(const std::string& path, std::string* device, std::string* fs_type,
                            std::string* options, bool log_failures) {
  const std::vector<std::string> argv = {FLAGS_util_misc_findmnt_command, path};
  LOG(INFO) << "Running findmnt command: " << Joined(argv);
  const RunResult r = RunTool(argv);
  if (r.status != 0) {
    if (log_failures) LogFailure(Joined(argv), r);
    return false;
  }
  VLOG(1) << "findmnt output: stdout: " << r.out << " stderr: " << r.err;
  const std::string& stdout_msg = r.out;
  const std::string& stderr_msg = r.err;
  CHECK(!stdout_msg.empty() || !stderr_msg.empty());
  const std::vector<std::string> lines = SplitTrimmed(r.out, "\n");
  if (lines.size() >= 2) {
    const std::vector<std::string> fields = SplitTrimmed(lines.back(), " \t");
    if (fields.size() == 4) {
      *device = fields[1];
      *fs_type = fields[2];
      *options = fields[3];
    }
  }
  if (lines.size() >= 3) {
    LOG(WARNING) << "Detect unexpected multiple mounts on the same path. "
                 << "some mount paths are stale mounts. Here is the findmnt output: " << r.out;
  }
  return true;
}

}  // namespace

CommandResult CreateDirectories(const std::string& path) {
  return LibraryCall("CreateDirectories: " + path, "Create directories failed for %s. Error: %s",
                     path, [&] { fs::create_directories(path); });
}

CommandResult CreateDirectory(const std::string& path) {
  VLOG(2) << "Creating directory: " << path;
  try {
    const RunResult probe = RunTool({FLAGS_util_misc_sudo_command, FLAGS_util_misc_stat_command, path});
    if (probe.status == 0) {
      VLOG(1) << "Directory " << path << " already exists";
      return {0, std::string()};
    }
    VLOG(1) << "Creating directory " << path;
    fs::create_directory(path);
  } catch (const std::exception& e) {
    const std::string msg =
        StringPrintf("Create directory failed for %s. Error: %s", path.c_str(), e.what());
    LOG(ERROR) << msg;
    return {-1, msg};
  }
  return {0, std::string()};
}

CommandResult RemovePath(const std::string& path) {
  return LibraryCall("Will remove: " + path, "Remove path failed for %s. Error: %s", path,
                     [&] { fs::remove(path); });
}

CommandResult RemovePathAll(const std::string& path) {
  return LibraryCall("Will remove: " + path, "RemovePathAll failed for %s. Error: %s", path,
                     [&] { fs::remove_all(path); });
}

CommandResult PathExists(const std::string& path, bool* exists) {
  VLOG(2) << "PathExists: path: " << path;
  try {
    *exists = fs::exists(fs::status(path));
  } catch (const std::exception& e) {
    *exists = false;
    const std::string msg = StringPrintf("Checking path exists for path %s failed with error: %s",
                                         path.c_str(), e.what());
    LOG(ERROR) << msg;
    return {-1, msg};
  }
  VLOG(2) << "PathExists: returning: is_path_exist: " << (*exists ? 1 : 0);
  return {0, std::string()};
}

bool IsSoftLink(const std::string& path, std::string* target) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    LOG(ERROR) << "Failed to lstat " << path << " : " << errno;
    return false;
  }
  if (!S_ISLNK(st.st_mode)) return false;
  std::string buf(st.st_size + 1, '\0');
  const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
  if (n <= 0) {
    LOG(ERROR) << "Failed to get the readlink for " << path;
    return false;
  }
  *target = buf.substr(0, n);
  LOG(INFO) << "Soft link path : " << path << ", Target File path : " << *target;
  return true;
}

CommandResult SetImmutableBit(const std::string& path) {
  VLOG(1) << "Setting directory immutable bit";
  try {
    const RunResult r =
        RunTool({FLAGS_util_misc_sudo_command, FLAGS_util_misc_chattr_command, "+i", path});
    if (r.status == 0) return {0, std::string()};
    const std::string msg = StringPrintf("Setting immutable bit failed for %s. Chattr exit status: %d",
                                         path.c_str(), static_cast<int>(r.status));
    LOG(ERROR) << msg;
    return {-1, msg};
  } catch (const std::exception& e) {
    const std::string msg = "Setting immutable bit failed for " + path + ". Error: " + e.what();
    LOG(ERROR) << msg;
    return {-1, msg};
  }
}

CommandResult CopyDirectory(const std::string& source_dir, const std::string& target_dir) {
  VLOG(1) << "CopyDirectory: source_dir:" << source_dir << " target_dir: " << target_dir;
  return RunPlain({FLAGS_util_misc_cp_command, "-r", source_dir, target_dir});
}

CommandResult CopyFile(const std::string& source_file, const std::string& target) {
  VLOG(1) << "CopyFile: source_file:" << source_file << " target_dir: " << target;
  return RunPlain({FLAGS_util_misc_cp_command, source_file, target});
}

CommandResult ActivateLvmVolume(const std::string& volume) {
  LOG(INFO) << "Activating Logical Volume : " << volume;
  const std::vector<std::string> argv = {FLAGS_util_misc_lvchange_command, "-a", "y", volume};
  RunResult r;
  if (FLAGS_util_misc_lvchange_command.empty()) {
    r.status = -1;
    r.err = "lvchange may not be installed";
  } else {
    r = RunTool(argv);
  }
  if (r.status == 0) {
    LOG(INFO) << "Activated Logical volume : " << volume;
    return {0, std::string()};
  }
  LOG(ERROR) << "Failed command: " << Joined(argv) << " status " << static_cast<int>(r.status)
             << " stderr: " << r.err;
  return {r.status, r.err};
}

CommandResult NprocCommand(int32_t* nproc) {
  const std::vector<std::string> argv = {FLAGS_util_misc_nproc_command, "--all"};
  LOG(INFO) << "Running nproc command: " << Joined(argv);
  const RunResult r = RunTool(argv);
  if (r.status != 0) {
    LogFailure(Joined(argv), r);
    return {r.status, r.err};
  }
  LOG(INFO) << "Output of 'nproc' command : " << r.out;
  std::string stdout_msg;
  for (char c : r.out) {
    if (c != '\n') stdout_msg += c;
  }
  CHECK(!stdout_msg.empty());
  if (!ToInteger(stdout_msg.c_str(), nproc, 10)) {
    return {1, "Not able to convert string " + stdout_msg + " to integer."};
  }
  return {0, std::string()};
}

CommandResult UmountCommand(const std::vector<std::string>& args, int32_t timeout_secs) {
  std::vector<std::string> argv = {FLAGS_util_misc_sudo_command};
  if (timeout_secs > 0) {
    argv.push_back(FLAGS_util_misc_timeout_command);
    argv.push_back(std::to_string(timeout_secs));
  }
  argv.push_back(FLAGS_util_misc_umount_command);
  argv.insert(argv.end(), args.begin(), args.end());
  LOG(INFO) << "Running umount command: " << Joined(argv);
  return RunPlain(argv);
}

CommandResult ChmodCommand(const std::vector<std::string>& paths, const std::string& permission,
                           bool recursive) {
  CHECK(!permission.empty());
  std::vector<std::string> argv = {FLAGS_util_misc_sudo_command, FLAGS_util_misc_chmod_command,
                                   permission};
  argv.insert(argv.end(), paths.begin(), paths.end());
  if (recursive) argv.push_back("-R");
  LOG(INFO) << "Running chmod command: " << Joined(argv);
  return RunPlain(argv);
}

CommandResult ChownCommand(const std::vector<std::string>& paths, const std::string& user,
                           const std::string& group, bool recursive) {
  CHECK(!user.empty() || !group.empty());
  std::vector<std::string> argv = {FLAGS_util_misc_sudo_command, FLAGS_util_misc_chown_command,
                                   user + ":" + group};
  argv.insert(argv.end(), paths.begin(), paths.end());
  if (recursive) argv.push_back("-R");
  LOG(INFO) << "Running chown command: " << Joined(argv);
  return RunPlain(argv);
}

CommandResult MountCommand(const std::vector<std::string>& args, const std::string& leading_arg,
                           const std::string& secret_leading_arg, int32_t timeout_secs) {
  std::vector<std::string> run = {FLAGS_util_misc_sudo_command};
  std::vector<std::string> shown = run;
  if (!leading_arg.empty()) {
    run.push_back(leading_arg);
    shown.push_back(leading_arg);
  }
  if (!secret_leading_arg.empty()) {
    run.push_back(secret_leading_arg);
    shown.push_back(kPasswordHidden);
  }
  if (timeout_secs > 0) {
    for (auto* v : {&run, &shown}) {
      v->push_back(FLAGS_util_misc_timeout_command);
      v->push_back(std::to_string(timeout_secs));
    }
  }
  for (auto* v : {&run, &shown}) {
    v->push_back(FLAGS_util_misc_mount_command);
    v->insert(v->end(), args.begin(), args.end());
  }
  const std::string display = Joined(shown);
  LOG(INFO) << "Running mount command: " << display;
  const RunResult r = RunTool(run, display);
  if (r.status == 0) return {0, std::string()};
  LogFailure(display, r);
  return {r.status, r.err};
}

int32_t NumTimesMounted(const std::string& path, std::string* device, std::string* fs_type,
                        std::string* options) {
  const std::string& file = FLAGS_util_misc_mount_file_path;
  FILE* table = setmntent(file.c_str(), "r");
  if (!table) {
    LOG(ERROR) << "Failed to open " << file << " file, error: " << std::strerror(errno);
    return 0;
  }
  struct Closer {
    FILE* f;
    ~Closer() { endmntent(f); }
  } closer{table};

  const std::string normalized = std::regex_replace(path, std::regex("\\/\\/+"), "/");
  std::string resolved = normalized;
  try {
    const std::vector<std::string> argv = {FLAGS_util_misc_readlink_command, "-fn", normalized};
    const RunResult r = RunTool(argv);
    if (r.status == 0) {
      resolved = r.out;
    } else {
      LogFailure(Joined(argv), r);
    }
  } catch (const std::exception& e) {
    LOG(ERROR) << StringPrintf("Running Readlink command on %s failed. Error: %s",
                               normalized.c_str(), e.what());
  }

  int32_t count = 0;
  struct mntent entry;
  char buf[8192];
  while (getmntent_r(table, &entry, buf, sizeof(buf))) {
    const std::string dir = entry.mnt_dir;
    if (dir == resolved || dir + "/" == resolved) {
      *device = entry.mnt_fsname;
      *fs_type = entry.mnt_type;
      *options = entry.mnt_opts;
      ++count;
    }
  }
  LOG(INFO) << "Path: " << path << " mounted " << count << " times.";
  return count;
}

bool IsPathMounted(const std::string& path, std::string* device, std::string* fs_type,
                   std::string* options, bool log_failures) {
  if (FLAGS_util_misc_use_findmnt_command && !FLAGS_util_misc_findmnt_command.empty()) {
    return IsPathMountedByFindMnt(path, device, fs_type, options, log_failures);
  }
  return NumTimesMounted(path, device, fs_type, options) > 0;
}

bool IsPathMounted(const std::string& path, bool log_failures) {
  std::string device, fs_type, options;
  return IsPathMounted(path, &device, &fs_type, &options, log_failures);
}

}  // namespace tarvex::util::misc
