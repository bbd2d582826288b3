// Runs one child process as an asynchronous operation: its output pipes are
// watched on an event driver and handed to callbacks chunk by chunk; the
// operation finishes once the child has been reaped. A bare program name is
// looked up on PATH (util::exec::LookPath, never the working directory); one
// that is not found, or a program path that cannot be executed, finishes the
// operation at start with exit status 127 and the reason in error_detail().
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gflags/gflags_declare.h>

#include "open_util/base/zero_copy_buffer.h"
#include "open_util/misc/base_op.h"
#include "open_util/thread/event_driver.h"
#include "open_util/thread/spin_lock.h"
#include "util/misc/subprocess.h"

DECLARE_int32(util_misc_subproc_default_stdout_read_size);
DECLARE_int32(util_misc_subproc_default_stdout_print_size);
DECLARE_int32(util_misc_subproc_default_stderr_read_size);

namespace tarvex::util::misc {

class SubprocessOp : public tarvex::misc::BaseOp {
 public:
  using Ptr = std::shared_ptr<SubprocessOp>;
  using OutputCallback = std::function<void(std::shared_ptr<const ZeroCopyBuffer>)>;

  // With 'run_in_shell' the arguments are quoted word by word into one
  // "bash -c" line, so each reaches the program unchanged. A caller whose
  // arguments hold a secret passes a 'display_command' with it masked.
  SubprocessOp(Context::PtrConst ctx, std::shared_ptr<thread::EventDriver> ed,
               std::vector<std::string> argv, OutputCallback stdout_cb, OutputCallback stderr_cb,
               bool run_in_shell, std::string display_command, bool auto_refresh_opid,
               std::shared_ptr<std::vector<std::string>> env, bool process_group_leader,
               ZeroCopyBuffer::Ptr stdin_zcbuf, bool keep_child_on_parent_death);
  ~SubprocessOp() override;

  int32_t Pid() const;
  std::shared_ptr<ProcessReturnCode> GetReturnCode() const;
  bool Cancel(int32_t signal);
  bool Cancel(bool force) { return Cancel(force ? 9 : 15); }

  // The text of the start line.
  std::string CommandText() const;

 protected:
  void StartImpl() override;

 private:
  void StartSubprocess();
  void InputHandler(int fd, uint32_t events);
  void EpollHandler(int fd, uint32_t events);
  void CleanupDescriptor(int fd);
  void ReapChildProcess();
  void Trace(const std::string& msg) {
    if (mem_tracer_) mem_tracer_->Print(0, msg);
  }

  std::shared_ptr<thread::EventDriver> ed_;
  std::vector<std::string> argv_;
  OutputCallback stdout_cb_;
  OutputCallback stderr_cb_;
  bool run_in_shell_;
  bool process_group_leader_;
  std::string display_command_;
  bool auto_refresh_opid_;
  std::shared_ptr<std::vector<std::string>> env_;
  ZeroCopyBuffer::Ptr stdin_zcbuf_;
  mutable thread::SpinLock lock_;
  std::shared_ptr<Subprocess> sub_process_;
  std::shared_ptr<ProcessReturnCode> return_code_;
  int32_t num_descs_open_ = 0;
  std::atomic<bool> cancel_requested_{false};
  bool keep_child_on_parent_death_;
};

// A fresh event driver for one child's pipes, to hand to a SubprocessOp. A
// closure that holds the operation (and so the driver) may be dropped on one
// of the driver's own threads: a runner that has shut down destroys what is
// added to it on the adding thread. A driver cannot shut down from its own
// thread, so one released there ends on a short-lived thread of its own.
std::shared_ptr<thread::EventDriver> NewSubprocessEventDriver(int num_threads = 1);

class WrappedSubprocessOp : public SubprocessOp {
 public:
  using Ptr = std::shared_ptr<WrappedSubprocessOp>;
  static Ptr CreatePtr(Context::PtrConst ctx, std::shared_ptr<thread::EventDriver> ed,
                       std::vector<std::string> argv, OutputCallback stdout_cb,
                       OutputCallback stderr_cb, bool run_in_shell, std::string display_command,
                       bool auto_refresh_opid, std::shared_ptr<std::vector<std::string>> env);
  ~WrappedSubprocessOp() override = default;

 protected:
  WrappedSubprocessOp(Context::PtrConst ctx, std::shared_ptr<thread::EventDriver> ed,
                      std::vector<std::string> argv, OutputCallback stdout_cb,
                      OutputCallback stderr_cb, bool run_in_shell, std::string display_command,
                      bool auto_refresh_opid, std::shared_ptr<std::vector<std::string>> env);
};

}  // namespace tarvex::util::misc
