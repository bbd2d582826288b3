// Process start-up, failure handling and the optional self-monitoring parent.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include <gflags/gflags_declare.h>

#include "open_util/misc/program.pb.h"

// DECLARE_ only makes the flags visible to code that includes this header; each one needs a single
// matching DEFINE_ in a linked source file.
DECLARE_bool(program_exception_terminate_handler_enable);
DECLARE_bool(self_monitoring_enabled);
DECLARE_int32(self_monitoring_ping_interval_secs);
DECLARE_int32(self_monitoring_http_timeout_secs);
DECLARE_int32(self_monitoring_kill_interval_secs);
DECLARE_int32(self_monitoring_http_retries);
DECLARE_bool(self_monitoring_http_client_ignore_connection_errors);
DECLARE_int32(self_monitoring_restart_gap_msecs);
DECLARE_int32(self_monitoring_coredump_threshold);
DECLARE_bool(program_include_heap_in_coredump);
DECLARE_bool(tarvex_release_cluster_check_enabled);
DECLARE_bool(allow_program_multiple_instances);
DECLARE_bool(self_monitoring_do_not_restart_after_sigsegv);
DECLARE_bool(self_monitoring_do_not_restart_after_child_exit);
DECLARE_bool(self_monitoring_new_connection_per_healthcheck_ping);
DECLARE_int32(program_instance_lock_retry_msecs);

namespace tarvex::misc {

// Holds process-wide services as static methods, so there is no object to own or pass around. Init
// takes the addresses of argc and argv, which lets it change what main sees of its arguments.
class Program {
 public:
  struct InitParams {
    bool self_monitoring_permitted = true;
    std::string health_check_uri;
    std::function<void(int32_t pid, int32_t wait_status)> child_exit_callback;
    // In seconds, whereas self_monitoring_restart_gap_msecs is in milliseconds: the default of 10
    // appears as a 10000 ms sleep in the tests.
    int64_t crash_loop_restart_gap_secs = 10;
    bool check_effective_user = false;
    std::function<void(int32_t pid, int32_t signo)> pre_kill_callback;
    // This user-provided constructor keeps the struct from being an aggregate, so callers
    // default-construct it and then assign fields.
    InitParams() {}
  };

  static void Init(int* argc, char*** argv) { Init(argc, argv, InitParams()); }
  static void Init(int* argc, char*** argv, InitParams params,
                   const std::string& build_version = std::string(),
                   const std::string& build_last_commit_time = std::string(),
                   const std::string& software_version = std::string());
  static void InitLoggingAndFailureHandler();

  static const std::string& ProgramName();
  static const std::string& HostName();
  static const std::string& UserName();
  static const std::string& BuildVersion();
  static const std::string& BuildLastCommitTime();
  static const std::string& SoftwareVersion();
  static const std::string& ToolchainVersionDir();

  // Failure functors run once, in installation order, on the first fatal
  // error; names are compared by pointer.
  static void InstallFailureFunctor(std::function<void()> functor, const char* name,
                                    bool only_if_new = false);
  // Ends the process with SIGKILL and without running the failure functors, so cleanup that relies
  // on a functor, a destructor or an atexit handler does not happen on this path.
  [[noreturn]] static void GracefulExit(std::string message);
  static bool CanRaiseUnresponsiveChildDeathAlert();

  // A later ReadLastRestartReason returns this reason and text until ClearLastRestartReason; with
  // nothing recorded, or after clearing, the reason read is kReasonCleared.
  static void RecordRestartReason(RestartStateProto::RestartReason reason,
                                  const std::string& reason_string);
  static void ClearLastRestartReason();
  static std::pair<RestartStateProto::RestartReason, std::string> ReadLastRestartReason();
  static bool WriteRestartStateProto(const std::string& file_name,
                                     const RestartStateProto& state);
  static RestartStateProto ReadRestartStateProto(const std::string& file_name);

  // Test hook: how the self-monitoring parent waits between restarts.
  static void SetSleepForTesting(std::function<void(int64_t msecs)> sleep);
  // Test hook: the ping and kill intervals of the health checks, in msecs.
  static void SetHealthCheckIntervalMsecsForTesting(int64_t msecs);
};

// The path follows the value of FLAGS_log_dir at the time of the call, so changing the flag also
// moves where restart reasons are looked up.
std::string GetRestartStateProtoFilename();

class FailureHandler {
 public:
  // Takes nothing and never returns, the shape glog expects of a function passed to
  // InstallFailureFunction.
  [[noreturn]] static void ExecuteFailureFunction();
};

}  // namespace tarvex::misc
