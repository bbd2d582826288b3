// The process-wide record of the program's identity, filled at start-up.

#pragma once

#include <string>

namespace tarvex {

// The strings carry no lock and the accessors return references into the object, so Init and the
// setters must be done before other threads read. The object from GetInstance is never deleted,
// which keeps those references usable during shutdown.
class ProgramInfo {
 public:
  static ProgramInfo* GetInstance();
  // Refers to the live field, so a later set_program_name shows through a reference taken earlier.
  static const std::string& ProgramName() { return GetInstance()->program_name_; }

  // Fills every field from the program path and the three version texts;
  // 'parent' marks the self-monitoring parent process.
  void Init(const std::string& argv0, const std::string& build_version,
            const std::string& build_last_commit_time,
            const std::string& software_version, bool parent = false);

  const std::string& program_name() const { return program_name_; }
  const std::string& host_name() const { return host_name_; }
  const std::string& user_name() const { return user_name_; }
  const std::string& build_version() const { return build_version_; }
  const std::string& build_last_commit_time() const {
    return build_last_commit_time_;
  }
  const std::string& software_version() const { return software_version_; }
  const std::string& toolchain_version_dir() const {
    return toolchain_version_dir_;
  }
  const std::string& logging_program_name() const {
    return logging_program_name_;
  }
  const std::string& effective_user_name() const {
    return effective_user_name_;
  }

  // Changes this name alone. The logging name is derived from it only inside Init, so a caller
  // that wants both changed must set both.
  void set_program_name(std::string v) { program_name_ = std::move(v); }
  void set_logging_program_name(std::string v) {
    logging_program_name_ = std::move(v);
  }

 private:
  std::string program_name_;
  std::string host_name_;
  // Taken from the environment first, so it can differ from the account the process runs as, which
  // effective_user_name_ holds.
  std::string user_name_;
  std::string build_version_;
  std::string build_last_commit_time_;
  std::string software_version_;
  std::string toolchain_version_dir_;
  // The program name, with ".parent" added when Init was told so.
  std::string logging_program_name_;
  std::string effective_user_name_;
};

}  // namespace tarvex
