#include "util/misc/subprocess_op.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "util/exec/process.h"

DEFINE_int32(util_misc_subproc_default_stdout_read_size, 1048576,
             "Maximum number of bytes attempted to read from the stdout of a child process");
DEFINE_int32(util_misc_subproc_default_stdout_print_size, 1024,
             "Maximum number of characters to print from the stdout of a child process");
DEFINE_int32(util_misc_subproc_default_stderr_read_size, 4096,
             "Maximum number of bytes attempted to read from the stderr of a child process");

namespace tarvex::util::misc {
namespace {

// What a shell answers for a program it cannot find.
constexpr int32_t kNotFoundStatus = 127;

}  // namespace

SubprocessOp::SubprocessOp(Context::PtrConst ctx, std::shared_ptr<thread::EventDriver> ed,
                           std::vector<std::string> argv, OutputCallback stdout_cb,
                           OutputCallback stderr_cb, bool run_in_shell,
                           std::string display_command, bool auto_refresh_opid,
                           std::shared_ptr<std::vector<std::string>> env,
                           bool process_group_leader, ZeroCopyBuffer::Ptr stdin_zcbuf,
                           bool keep_child_on_parent_death)
    : BaseOp(std::move(ctx), true),
      ed_(std::move(ed)),
      argv_(std::move(argv)),
      stdout_cb_(std::move(stdout_cb)),
      stderr_cb_(std::move(stderr_cb)),
      run_in_shell_(run_in_shell),
      process_group_leader_(process_group_leader),
      display_command_(std::move(display_command)),
      auto_refresh_opid_(auto_refresh_opid),
      env_(std::move(env)),
      stdin_zcbuf_(std::move(stdin_zcbuf)),
      keep_child_on_parent_death_(keep_child_on_parent_death) {
  CHECK(!argv_.empty()) << "Argument list cannot be empty";
  CHECK(ed_) << "EventDriver must be provided";
  VLOG(2) << "SubprocessOp[" << static_cast<const void*>(this) << "] constructed";
}

SubprocessOp::~SubprocessOp() {
  VLOG(2) << "~SubprocessOp[" << static_cast<const void*>(this) << "] dtor called";
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
  if (!finished_) {
    LOG(INFO) << "Killing subprocess.";
    if (Cancel(true)) {
      CHECK(sub_process_);
      sub_process_->wait();
    }
  }
  if (sub_process_) {
    // Handlers are muted; drop the descriptors from the driver before they close.
    for (const auto& p : sub_process_->pipes()) {
      if (!p.closed) ed_->UnregisterDescriptor(p.parentFd);
    }
  }
}

std::string SubprocessOp::CommandText() const {
  return display_command_.empty() ? Join(argv_, " ", true) : display_command_;
}

int32_t SubprocessOp::Pid() const {
  lock_.SharedAcquire();
  const int32_t pid = sub_process_ ? sub_process_->pid() : -1;
  lock_.Release();
  return pid;
}

std::shared_ptr<ProcessReturnCode> SubprocessOp::GetReturnCode() const {
  lock_.SharedAcquire();
  auto rc = return_code_;
  lock_.Release();
  return rc;
}

void SubprocessOp::StartImpl() {
  if (auto_refresh_opid_) AutoRefreshOperationId(30, nullptr, nullptr, 0);
  finish_cbs_.push_back([this] {
    CancelAutoRefreshOperationid();
    if (opid_ >= 0 && context_->op_id_func) {
      context_->op_id_func(false, &opid_);
      opid_ = -1;
    }
  });
  StartSubprocess();
}

void SubprocessOp::StartSubprocess() {
  const std::string start_line = "StartSubprocess: " + CommandText();
  LOG(INFO) << start_line;
  Trace(start_line);
  std::string program;  // the file to run; empty: argv_[0] as it stands
  std::string not_found;
  if (!run_in_shell_ && argv_[0].find('/') == std::string::npos) {
    // The child is started by path: a bare name is looked up here.
    auto [path, err] = ::util::exec::LookPath(argv_[0]);
    if (err) not_found = err.Message();
    program = path;
  } else if (!run_in_shell_ && ::access(argv_[0].c_str(), X_OK) != 0) {
    // A failed exec would end this process in Subprocess.
    not_found = "exec: \"" + argv_[0] + "\": " + std::strerror(errno);
  }
  if (!not_found.empty()) {
    // As a shell would: status 127.
    LOG(ERROR) << not_found;
    Trace(not_found);
    lock_.ExclusiveAcquire();
    return_code_ = std::make_shared<ProcessReturnCode>(kNotFoundStatus << 8);
    lock_.Release();
    error_ = kNotFoundStatus;
    error_detail_ = not_found;
    Finish();
    return;
  }

  Subprocess::Options options;
  const bool with_input = stdin_zcbuf_ && stdin_zcbuf_->size() > 0;
  if (with_input) options.fd(0, Subprocess::PIPE_TO_CHILD);
  options.fd(1, Subprocess::PIPE_FROM_CHILD).fd(2, Subprocess::PIPE_FROM_CHILD);
  options.parentDeathSignal(keep_child_on_parent_death_ ? 0 : 1);
  if (process_group_leader_) options.processGroupLeader();

  std::shared_ptr<Subprocess> proc;
  if (run_in_shell_) {
    proc = std::make_shared<Subprocess>(ShellJoin(argv_), options, env_.get());
  } else {
    proc = std::make_shared<Subprocess>(argv_, options, program.empty() ? nullptr : program.c_str(), env_.get());
  }

  lock_.ExclusiveAcquire();
  CHECK(!sub_process_);
  CHECK_EQ(num_descs_open_, 0) << "num_descs_open_ == 0";
  sub_process_ = proc;
  num_descs_open_ = with_input ? 3 : 2;
  return_code_ = std::make_shared<ProcessReturnCode>(proc->returnCode());
  lock_.Release();

  if (with_input) {
    const int fd = proc->pipes()[proc->findByChildFd(0)].parentFd;
    // A full pipe must not hold a driver thread that also drains the output.
    const int flags = fcntl(fd, F_GETFL);
    PCHECK(flags != -1 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) != -1) << "fcntl failed.";
    std::function<void(uint32_t)> cb = [this, fd](uint32_t events) { InputHandler(fd, events); };
    muter_.Wrap(&cb);
    ed_->RegisterDescriptor(fd, EPOLLOUT, std::move(cb));
  }
  for (const int fd : {proc->stdout(), proc->stderr()}) {
    std::function<void(uint32_t)> cb = [this, fd](uint32_t events) { EpollHandler(fd, events); };
    muter_.Wrap(&cb);
    ed_->RegisterDescriptor(fd, EPOLLIN, std::move(cb));
  }
}

void SubprocessOp::InputHandler(int fd, uint32_t events) {
  if (mem_tracer_) mem_tracer_->PrintfHelper(false, 0, "Received input event. fd=%d events=%u", fd, events);
  bool failed = false;
  if (stdin_zcbuf_->size() > 0) {
    const int64_t size_before = stdin_zcbuf_->size();
    const auto ret = stdin_zcbuf_->WriteToDescriptor(fd, -1);
    const int err = errno;
    VLOG(1) << "bytes: " << ret.second << " status: " << (ret.first ? 1 : 0)
            << " input size: " << size_before << " errno: " << err;
    if (!ret.first && err != EAGAIN) {
      Trace("Got error while writing the data, errno " + std::to_string(err) + " error " +
            std::strerror(err));
      failed = true;
    }
    if (ret.second > 0) {
      CHECK_LE(ret.second, stdin_zcbuf_->size()) << "ret.second <= stdin_zcbuf_->size()";
      stdin_zcbuf_->Erase(0, ret.second);
    }
  }
  if (stdin_zcbuf_->size() > 0 && !failed && !(events & (EPOLLERR | EPOLLHUP | EPOLLRDHUP))) {
    return;
  }
  Trace("Unregistering the input handler");
  ed_->UnregisterDescriptor(fd);
  sub_process_->closeParentFd(0);
  lock_.ExclusiveAcquire();
  const int32_t left = --num_descs_open_;
  CHECK_GE(left, 0) << "num_descs_open_ >= 0";
  lock_.Release();
  if (left == 0) ReapChildProcess();
}

void SubprocessOp::EpollHandler(int fd, uint32_t events) {
  if (mem_tracer_) mem_tracer_->PrintfHelper(false, 0, "Received epoll event. fd=%d events=%u", fd, events);
  lock_.SharedAcquire();
  if (num_descs_open_ == 0) {
    const bool has_child = static_cast<bool>(sub_process_);
    lock_.Release();
    CHECK(!has_child) << "!sub_process_ ";
    LOG(ERROR) << "Ignoring spurious events " << events << " on fd " << fd;
    if (mem_tracer_) mem_tracer_->PrintfHelper(false, 0, "Ignoring spurious events %u on fd %d", events, fd);
    return;
  }
  CHECK(sub_process_);
  const bool is_stdout = fd == sub_process_->stdout();
  CHECK(is_stdout || fd == sub_process_->stderr())
      << "fd == sub_process_->stdout() || fd == sub_process_->stderr() ";
  lock_.Release();

  auto buf = std::make_shared<ZeroCopyBuffer>(0);
  const int32_t limit = is_stdout ? FLAGS_util_misc_subproc_default_stdout_read_size
                                  : FLAGS_util_misc_subproc_default_stderr_read_size;
  const bool ok = buf->ReadFromDescriptor(fd, limit, -1);
  const int err = errno;
  const int64_t n = buf->size();
  bool deliver = n > 0;
  bool cleanup = false;
  if (ok) {
    cleanup = n == 0;
  } else if (err != EAGAIN) {
    cleanup = true;
  }
  if (deliver) {
    const OutputCallback& cb = is_stdout ? stdout_cb_ : stderr_cb_;
    if (cb) {
      if (mem_tracer_) {
        mem_tracer_->PrintfHelper(false, 0,
                                  is_stdout ? "Received epoll event for stdout. zcbuf size=%ld"
                                            : "Received epoll event for stderr. zcbuf size=%ld",
                                  static_cast<long>(n));
      }
      cb(buf);
    }
  }
  if (cleanup) CleanupDescriptor(fd);
}

void SubprocessOp::CleanupDescriptor(int fd) {
  Trace("Unregistering the epoll handler");
  ed_->UnregisterDescriptor(fd);
  lock_.ExclusiveAcquire();
  const int32_t left = --num_descs_open_;
  CHECK_GE(left, 0) << "num_descs_open_ >= 0";
  lock_.Release();
  if (left == 0) ReapChildProcess();
}

void SubprocessOp::ReapChildProcess() {
  Callback reap = Wrap([this] {
    Trace("Reaping subprocess");
    // Wait for the end but leave the child unreaped, so its pid stays taken;
    // the reap itself runs under the exclusive lock, and a Cancel (shared
    // lock) never signals a pid that has been released.
    siginfo_t info;
    while (::waitid(P_PID, sub_process_->pid(), &info, WEXITED | WNOWAIT) == -1 && errno == EINTR) {
    }
    lock_.ExclusiveAcquire();
    const ProcessReturnCode ret_code = sub_process_->wait();
    return_code_ = std::make_shared<ProcessReturnCode>(ret_code);
    lock_.Release();
    CHECK(!ret_code.notStarted());
    CHECK(!ret_code.running());
    CHECK(ret_code.killed() || ret_code.exited());
    Finish();
  });
  if (runner_) {
    runner_->ExecuteOrAdd(std::move(reap));
  } else {
    reap();
  }
}

bool SubprocessOp::Cancel(int32_t signal) {
  Trace("Canceling execution of remote command");
  if (cancel_requested_.exchange(true)) {
    Trace("Previous cancellation request pending");
    return false;
  }
  // The shared lock keeps the reap from storing the final code (and so from
  // releasing the pid) while the signal is sent.
  lock_.SharedAcquire();
  std::shared_ptr<Subprocess> proc = sub_process_;
  const bool running = proc && return_code_ && return_code_->running() && proc->pid() > 0;
  if (running) {
    if (signal == 9) {
      Trace("Killing subprocess");
    } else if (signal == 15) {
      Trace("Terminating subprocess");
    } else if (mem_tracer_) {
      mem_tracer_->PrintfHelper(false, 0, "Sending signal %d to subprocess", signal);
    }
    proc->sendSignal(signal);
  }
  lock_.Release();
  return running;
}

std::shared_ptr<thread::EventDriver> NewSubprocessEventDriver(int num_threads) {
  return std::shared_ptr<thread::EventDriver>(
      new thread::EventDriver(num_threads, std::string()), [](thread::EventDriver* ed) {
        if (!ed->IsWorkerThread()) {
          delete ed;
          return;
        }
        std::thread([ed] { delete ed; }).detach();
      });
}

WrappedSubprocessOp::WrappedSubprocessOp(Context::PtrConst ctx,
                                         std::shared_ptr<thread::EventDriver> ed,
                                         std::vector<std::string> argv, OutputCallback stdout_cb,
                                         OutputCallback stderr_cb, bool run_in_shell,
                                         std::string display_command, bool auto_refresh_opid,
                                         std::shared_ptr<std::vector<std::string>> env)
    : SubprocessOp(std::move(ctx), std::move(ed), std::move(argv), std::move(stdout_cb),
                   std::move(stderr_cb), run_in_shell, std::move(display_command),
                   auto_refresh_opid, std::move(env), false, nullptr, false) {}

WrappedSubprocessOp::Ptr WrappedSubprocessOp::CreatePtr(
    Context::PtrConst ctx, std::shared_ptr<thread::EventDriver> ed, std::vector<std::string> argv,
    OutputCallback stdout_cb, OutputCallback stderr_cb, bool run_in_shell,
    std::string display_command, bool auto_refresh_opid,
    std::shared_ptr<std::vector<std::string>> env) {
  struct MakeSharedEnablerOp : public WrappedSubprocessOp {
    MakeSharedEnablerOp(Context::PtrConst c, std::shared_ptr<thread::EventDriver> e,
                        std::vector<std::string> a, OutputCallback o, OutputCallback r, bool s,
                        std::string d, bool ar, std::shared_ptr<std::vector<std::string>> en)
        : WrappedSubprocessOp(std::move(c), std::move(e), std::move(a), std::move(o),
                              std::move(r), s, std::move(d), ar, std::move(en)) {}
    ~MakeSharedEnablerOp() override = default;
  };
  return std::make_shared<MakeSharedEnablerOp>(std::move(ctx), std::move(ed), std::move(argv),
                                               std::move(stdout_cb), std::move(stderr_cb),
                                               run_in_shell, std::move(display_command),
                                               auto_refresh_opid, std::move(env));
}

}  // namespace tarvex::util::misc
