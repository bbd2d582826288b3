/*
 * Collects the program, host, user and build names into one process-wide object at start-up. Init
 * derives what it can from argv0, the system and the environment and copies the rest from its
 * arguments; until it runs, the names are empty unless a setter filled them.
 */
#include "open_util/base/program_info.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>

namespace tarvex {

namespace {

std::string EffectiveAccountName() {
  struct passwd pwd;
  struct passwd* result = nullptr;
  char buf[4096];
  // A return of 0 with a null result means the user id has no entry. The name lives in 'buf', so
  // it is copied into the returned string before the buffer goes away.
  if (getpwuid_r(geteuid(), &pwd, buf, sizeof(buf), &result) == 0 && result) {
    return result->pw_name;
  }
  return std::string();
}

}  // namespace

ProgramInfo* ProgramInfo::GetInstance() {
  static ProgramInfo* const instance = new ProgramInfo();
  return instance;
}

void ProgramInfo::Init(const std::string& argv0,
                       const std::string& build_version,
                       const std::string& build_last_commit_time,
                       const std::string& software_version, bool parent) {
  const size_t slash = argv0.rfind('/');
  // "/usr/bin/tool" gives "tool"; a path without a slash is kept whole.
  program_name_ = slash == std::string::npos ? argv0 : argv0.substr(slash + 1);
  struct utsname uts;
  host_name_ = uname(&uts) == 0 ? uts.nodename : "";
  effective_user_name_ = EffectiveAccountName();
  // USER wins over LOGNAME, and an empty variable counts as unset.
  if (const char* user = getenv("USER"); user && *user) {
    user_name_ = user;
  } else if (const char* logname = getenv("LOGNAME"); logname && *logname) {
    user_name_ = logname;
  } else {
    user_name_ = effective_user_name_;
  }
  build_version_ = build_version;
  build_last_commit_time_ = build_last_commit_time;
  software_version_ = software_version;
  toolchain_version_dir_ = "/home/tarvex/software/toolchain/x86_64-linux/7.0";
  logging_program_name_ = parent ? program_name_ + ".parent" : program_name_;
}

}  // namespace tarvex
