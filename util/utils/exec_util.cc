/*
 * Runs external programs, plain, through sudo, with a time limit or as a pipeline, and returns
 * their trimmed output with an error. The single commands end in RunCmd; the timed ones get there
 * through TimedRun, which puts the timeout program in front and waits on a separate thread. The
 * free functions first look for a runner set by a test and otherwise start the program themselves,
 * passing on the caller's source position. Flags, tool paths, timing and the retry sleeper are
 * state of the whole process, created on first use.
 */
#include "util/utils/exec_util.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "glog/glog.h"
#include "util/exec/process.h"
#include "util/goflag/flag_table.h"
#include "util/utils/panic.h"
#include "util/utils/string_util.h"

namespace util::utils {
namespace {

// These point at the flags' own storage, so a value set later is seen at the next read.
struct ExecFlags {
  std::chrono::nanoseconds* post_delay;
  int64_t* removal_stuck_threshold_secs;
  int64_t* shared_lock_delay_msecs;
};

// As a constant expression the table exists before any dynamic initialization, so other static
// initializers may register it.
constexpr goflag::FlagDef kExecFlags[] = {
    {"post_execute_cmd_delay_duration", goflag::FlagType::kDuration, "0s", "Delay duration after executing a command."},
    {"removal_stuck_threshold_secs", goflag::FlagType::kInt64, "86400",
     "Threshold limit for checking if node/disk removal is stuck."},
    {"shared_lock_iacquire_delay_in_msecs", goflag::FlagType::kInt64, "500",
     "If value is set to x, then allow shared locks to be acquired on a key with pending exclusive locks x ms "
     "after the first shared lock was acquired on this key."},
};

// The flags this file reads, made on first use.
ExecFlags& Flags() {
  static ExecFlags* f = [] {
    // The table is registered here too, in case another static initializer reads a flag before
    // kRegistered has run. Registering it repeatedly must therefore stay harmless.
    goflag::RegisterFlagTable(kExecFlags);
    auto* x = new ExecFlags;
    x->post_delay = &goflag::MustVar<std::chrono::nanoseconds>("post_execute_cmd_delay_duration");
    x->removal_stuck_threshold_secs = &goflag::MustVar<int64_t>("removal_stuck_threshold_secs");
    x->shared_lock_delay_msecs = &goflag::MustVar<int64_t>("shared_lock_iacquire_delay_in_msecs");
    return x;
  }();
  return *f;
}

// Registers the flags during static initialization, so that they are known when the command line
// is parsed.
const bool kRegistered = (RegisterExecFlags(), true);

// The function is never destroyed, so threads still running at process exit can go on using it.
std::function<void(std::chrono::milliseconds)>& RetrySleeper() {
  static auto* s = new std::function<void(std::chrono::milliseconds)>(
      [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); });
  return *s;
}

// Sleeps for the post-execute delay when the guard goes out of scope.
struct PostDelay {
  // The delay is read when the guard is created. A flag change during a command takes effect from
  // the next one.
  std::chrono::nanoseconds d = *Flags().post_delay;
  ~PostDelay() {
    if (d.count() > 0) std::this_thread::sleep_for(d);
  }
};

// The text holds the shown form of the arguments, not their real values, because it goes to the
// log and into error messages.
std::string LogCommandString(const std::string& name, const Args& args) {
  std::string text = name + " " + ShownArgs(args);
  glog::V(2).Info(text);
  return text;
}


// At scale 1 the result is a whole number, 300 giving "300". With a smaller scale, as for short
// runs, three decimals are kept: 5 seconds at 0.01 give "0.050", which would be 0 as a whole
// number.
std::string Seconds(double secs) {
  if (Timing().scale == 1.0) return std::to_string(static_cast<int64_t>(secs));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", secs * Timing().scale);
  return buf;
}

// Runs one command and waits for its end. The output is returned on failure too, so callers can
// look at what the program printed.
Result<std::string> RunCmd(const std::string& name0, bool sudo, const Args& args0, bool log,
                           glog::SourcePos pos = {__FILE__, __LINE__}) {
  // Declared first and so destroyed last: the delay follows each command, whether it succeeded or
  // failed.
  PostDelay delay;
  std::string name = name0;
  Args args = args0;
  // Replaces both program and arguments before the text is made, so log and error messages show
  // the command with sudo.
  if (sudo) std::tie(name, args) = GetSudoCommand(name0, args0);
  std::string text = LogCommandString(name, args);
  // The program gets the real argument values, unlike the log text.
  auto [raw, err] = util::exec::CombinedOutput(name, ArgValues(args));
  std::string out = TrimSpace(raw);
  if (!err) return {out, Error()};
  std::string msg;
  // With logging, the message includes the output and is also printed as a warning. Without it,
  // the caller gets a shorter message that leaves the output out and ends in a newline.
  if (log) {
    msg = "Failed to execute [" + text + "], Error: " + MaskSecrets(err.Message(), args) +
          ", Output: " + MaskSecrets(out, args);
    // Uses the given position, so that the warning names the calling statement when one was passed
    // in.
    glog::detail::Print(glog::warningLog, pos, msg);
  } else {
    msg = "Failed to execute the command " + text + " with error:  " + MaskSecrets(err.Message(), args) + "\n";
  }
  // The exit status stays reachable for GetExitError.
  if (auto ee = util::exec::GetExitError(err)) return {out, Error::WithValue(msg, *ee)};
  return {out, Error::New(msg)};
}

// Two limits guard the call. The timeout program stops the command after the given time, and this
// function itself gives up a margin later, should that program not return.
Result<std::string> TimedRun(int64_t timeoutSecs, const std::string& name, bool sudo, bool log, const Args& args,
                             glog::SourcePos pos = {__FILE__, __LINE__}) {
  const ExecTiming t = Timing();
  Args full;
  full.emplace_back(Tools().timeout);
  // If the command survives the first signal, the timeout program sends KILL after this further
  // time.
  full.emplace_back("--kill-after=" + Seconds(static_cast<double>(t.kill_after_secs)));
  full.emplace_back(Seconds(static_cast<double>(timeoutSecs)));
  full.emplace_back(name);
  full.insert(full.end(), args.begin(), args.end());

  // Carries the result from the thread to the caller. It is shared because the caller may give up
  // first, and the thread must still have a valid place to write to.
  struct Slot {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    std::string out;
    Error err;
  };
  auto slot = std::make_shared<Slot>();
  // The thread gets its own copy of the file name, as it may outlive the caller's data.
  std::string file(pos.file);
  int line = pos.line;
  std::thread([slot, full, sudo, log, file, line] {
    TaskPanicHandler();
    // The first element is the timeout program, so with sudo it is this program that runs under
    // sudo. It then has the rights to signal the command it started.
    std::string prog = full[0].value();
    Args rest(full.begin() + 1, full.end());
    Result<std::string> r = RunCmd(prog, sudo, rest, log, {file, line});
    // The lock is taken after the command has ended. Held any earlier, it would keep the caller
    // from returning at its own limit.
    std::lock_guard<std::mutex> l(slot->mu);
    slot->err = r.second;
    slot->out = r.first;
    slot->done = true;
    slot->cv.notify_all();
  }).detach();

  // The wait also has to cover the post-execute delay, since RunCmd sleeps before it returns to
  // the thread.
  auto wait = std::chrono::duration<double>((timeoutSecs + t.wait_margin_secs) * t.scale);
  std::unique_lock<std::mutex> l(slot->mu);
  // The predicate also covers a command that finished before the wait began, whose notification
  // would otherwise be missed.
  if (slot->cv.wait_for(l, wait, [&] { return slot->done; })) return {slot->out, slot->err};
  std::string list;
  for (size_t i = 0; i < full.size(); ++i) list += (i ? " " : "") + full[i].Shown();
  // The detached thread goes on and its late result is discarded. The seconds in the message are
  // the unscaled ones.
  return {"", Error::New("Timeout exceeded " + std::to_string(timeoutSecs + t.wait_margin_secs) + " secs running " +
                         list + "\n")};
}

bool WrapperPresent() {
  struct stat st;
  if (::stat(Tools().sudo_wrapper.c_str(), &st) == 0) return true;
  // Only a missing file counts as absent. With another failure, such as a denied access, the
  // wrapper is assumed to exist and is used.
  return errno != ENOENT;
}

// Runs the stages connected stdout to stdin (the body of both pipeline forms).
std::tuple<std::string, std::string, Error> RunPipeline(const std::vector<PipedCommand>& commands);

}  // namespace

void RegisterExecFlags() { goflag::RegisterFlagTable(kExecFlags); }

// Gives the real values, secrets included, for starting a program. Texts for people use ShownArgs
// instead.
std::vector<std::string> ArgValues(const Args& args) {
  std::vector<std::string> v;
  v.reserve(args.size());
  for (const auto& a : args) v.push_back(a.value());
  return v;
}

// Masks every secret value inside a text taken from a failed run.
std::string MaskSecrets(std::string text, const Args& args) {
  for (const auto& a : args) {
    const std::string secret = a.SecretPart();
    // An empty search text is found at each position and replaced by nothing, so the loop below
    // would never advance.
    if (secret.empty()) continue;
    const std::string stars(secret.size(), '*');
    size_t at = 0;
    while ((at = text.find(secret, at)) != std::string::npos) {
      text.replace(at, secret.size(), stars);
      // Goes on behind the stars. Searching again from the same place would never end for a secret
      // that itself consists of stars.
      at += stars.size();
    }
  }
  return text;
}

Error MaskErrorSecrets(const Error& err, const Args& args) {
  if (!err) return err;
  const std::string msg = MaskSecrets(err.Message(), args);
  // The exit status is kept for callers that ask for it. Its captured stderr travels along and so
  // has to be masked as well as the message.
  if (auto ee = util::exec::GetExitError(err)) {
    ee->stderr_bytes = MaskSecrets(ee->stderr_bytes, args);
    return Error::WithValue(msg, *ee);
  }
  return Error::New(msg);
}

std::string ShownArgs(const Args& args) {
  std::string s;
  for (size_t i = 0; i < args.size(); ++i) s += (i ? " " : "") + args[i].Shown();
  return s;
}

// Returns the one changeable instance, so an assignment through the reference affects later
// commands in the whole process.
ToolPaths& Tools() {
  static ToolPaths* t = new ToolPaths();
  return *t;
}

ExecTiming& Timing() {
  static ExecTiming* t = new ExecTiming();
  return *t;
}

// Puts sudo in front of a command. With the wrapper present, the call is wrapper, sudo, -n, name
// and arguments; without it, sudo, -n, name and arguments.
std::pair<std::string, Args> GetSudoCommand(const std::string& name, const Args& args) {
  Args out;
  std::string prog;
  if (WrapperPresent()) {
    prog = Tools().sudo_wrapper;
    out.emplace_back(Tools().sudo);
  } else {
    prog = Tools().sudo;
  }
  // With -n sudo fails at once instead of waiting for a password that nobody would type.
  out.emplace_back("-n");
  out.emplace_back(name);
  out.insert(out.end(), args.begin(), args.end());
  return {prog, out};
}

// The member forms take no source position, so their warnings carry the default one from this
// file.
Result<std::string> ExecuteUtils::Execute(const std::string& name, const Args& args) {
  return RunCmd(name, false, args, true);
}
Result<std::string> ExecuteUtils::SudoExecute(const std::string& name, const Args& args) {
  return RunCmd(name, true, args, true);
}
std::string ExecuteUtils::SudoExecuteOrPanic(const std::string& name, const Args& args) {
  auto [out, err] = SudoExecute(name, args);
  if (err) Panic(err.Message());
  return out;
}
Result<std::string> ExecuteUtils::SudoTimedExecute(int64_t timeoutSecs, const std::string& name, const Args& args) {
  return TimedRun(timeoutSecs, name, true, true, args);
}
Result<std::string> ExecuteUtils::TimedExecute(int64_t timeoutSecs, const std::string& name, const Args& args) {
  return TimedRun(timeoutSecs, name, false, true, args);
}
std::tuple<std::string, std::string, Error> ExecuteUtils::ExecutePipedCommands(
    const std::vector<PipedCommand>& commands) {
  return RunPipeline(commands);
}

namespace {
// Null means that no test has set a runner. The free functions rely on this to choose the direct
// way.
ExecuteUtilServicer*& CurrentExUtils() {
  static ExecuteUtilServicer* u = nullptr;
  return u;
}
ExecuteUtilServicer& RealExUtils() {
  static ExecuteUtils* u = new ExecuteUtils();
  return *u;
}
}  // namespace

ExecuteUtilServicer& ExUtils() {
  ExecuteUtilServicer* u = CurrentExUtils();
  return u ? *u : RealExUtils();
}

// Returns null if the real runner was in use, so that passing the result back later restores that
// state. A pointer to the real runner would look like a test runner, and the free functions would
// then lose the caller's position.
ExecuteUtilServicer* SetExUtilsForTest(ExecuteUtilServicer* runner) {
  ExecuteUtilServicer* prev = &ExUtils();
  CurrentExUtils() = runner;
  return prev == &RealExUtils() ? nullptr : prev;
}

static glog::SourcePos Pos(const Loc& l) { return glog::SourcePos::From(l); }

// The package forms run through the runner a test put in place, so that no
// test reaches the host's programs through them; else directly, so that a
// failure's warning line names the caller's statement.
namespace {
ExecuteUtilServicer* TestRunner() { return CurrentExUtils(); }
}  // namespace

Result<std::string> Execute(const std::string& name, const Args& args, Loc loc) {
  if (auto* t = TestRunner()) return t->Execute(name, args);
  return RunCmd(name, false, args, true, Pos(loc));
}
Result<std::string> SudoExecute(const std::string& name, const Args& args, Loc loc) {
  if (auto* t = TestRunner()) return t->SudoExecute(name, args);
  return RunCmd(name, true, args, true, Pos(loc));
}
std::string SudoExecuteOrPanic(const std::string& name, const Args& args, Loc loc) {
  if (auto* t = TestRunner()) return t->SudoExecuteOrPanic(name, args);
  auto [out, err] = RunCmd(name, true, args, true, Pos(loc));
  if (err) Panic(err.Message());
  return out;
}
Result<std::string> TimedExecute(int64_t timeoutSecs, const std::string& name, const Args& args, Loc loc) {
  if (auto* t = TestRunner()) return t->TimedExecute(timeoutSecs, name, args);
  return TimedRun(timeoutSecs, name, false, true, args, Pos(loc));
}
Result<std::string> SudoTimedExecute(int64_t timeoutSecs, const std::string& name, const Args& args, Loc loc) {
  if (auto* t = TestRunner()) return t->SudoTimedExecute(timeoutSecs, name, args);
  return TimedRun(timeoutSecs, name, true, true, args, Pos(loc));
}
std::string ExecuteOrPanic(const std::string& name, const Args& args, Loc loc) {
  auto [out, err] = TestRunner() ? TestRunner()->Execute(name, args) : RunCmd(name, false, args, true, Pos(loc));
  if (err) Panic(err.Message());
  return out;
}
std::string SudoTimedExecuteOrPanic(int64_t timeoutSecs, const std::string& name, const Args& args, Loc loc) {
  auto [out, err] = TestRunner() ? TestRunner()->SudoTimedExecute(timeoutSecs, name, args)
                                 : TimedRun(timeoutSecs, name, true, true, args, Pos(loc));
  if (err) Panic(err.Message());
  return out;
}

// The number of retries counts the runs in total: with 3 there are at most three runs and two
// sleeps between them, and with 1 or less there is a single run. The result of the last run is
// returned, whether good or bad.
Result<std::string> SudoExecuteWithRetry(int64_t delaySecs, int numRetries, const std::string& name,
                                         const Args& args, Loc loc) {
  for (int attempt = 1;; ++attempt) {
    auto r = TestRunner() ? TestRunner()->SudoExecute(name, args) : RunCmd(name, true, args, true, Pos(loc));
    if (!r.second || attempt >= numRetries) return r;
    // Sleeps through the replaceable function, so tests need not wait for real.
    RetrySleeper()(std::chrono::milliseconds(delaySecs * 1000));
  }
}

// A test runner has no form without logging, so there the normal calls are used.
Result<std::string> ExecuteCmdWithoutLog(const std::string& name, bool sudo, const Args& args) {
  if (auto* t = TestRunner()) return sudo ? t->SudoExecute(name, args) : t->Execute(name, args);
  return RunCmd(name, sudo, args, false);
}

void RetrySleep(std::chrono::milliseconds d) { RetrySleeper()(d); }

// An empty function brings back the real sleep.
void SetRetrySleeperForTest(std::function<void(std::chrono::milliseconds)> sleeper) {
  RetrySleeper() = sleeper ? std::move(sleeper)
                           : [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
}

std::tuple<std::string, std::string, Error> ExecutePipedCommands(const std::vector<PipedCommand>& commands) {
  if (auto* t = TestRunner()) return t->ExecutePipedCommands(commands);
  return RunPipeline(commands);
}

namespace {

// Starts the stages from left to right, each reading the pipe of the one before, and collects the
// output of the last. As in a plain shell pipeline, the exit status of the last stage decides the
// result. On failure the second element names the program concerned.
std::tuple<std::string, std::string, Error> RunPipeline(const std::vector<PipedCommand>& commands) {
  if (commands.empty()) return {"", "", Error::New("no command to execute")};
  std::string text;
  for (size_t i = 0; i < commands.size(); ++i) {
    if (i) text += " | ";
    text += commands[i].name;
    if (!commands[i].args.empty()) text += " " + ShownArgs(commands[i].args);
  }
  glog::V(1).Info("Executing... " + text);
  auto fail = [&](const std::string& prog, const Error& err) {
    return std::make_tuple(std::string(), prog,
                           Error::New("Failed to execute the command \"" + text + "\" with error: " + err.Message()));
  };
  std::vector<std::unique_ptr<util::exec::Process>> started;
  // Ends the earlier stages on each way out, also after success: a producer may still be writing
  // when the last stage has read enough. Waiting after the kill leaves no zombies behind. It is
  // declared after the vector, so it runs while the processes still exist.
  struct Cleanup {
    std::vector<std::unique_ptr<util::exec::Process>>* procs;
    ~Cleanup() {
      for (auto it = procs->rbegin(); it != procs->rend(); ++it) {
        if (Error e = (*it)->Kill(SIGKILL)) glog::Warning("Failed to kill pipeline stage: ", e.Message());
        (*it)->Wait();
      }
    }
  } cleanup{&started};
  // Holds the read end of the previous stage's pipe, or -1 before the first. It belongs to this
  // function and has to be closed on each path.
  int prev = -1;
  for (size_t i = 0; i + 1 < commands.size(); ++i) {
    int p[2];
    // Close-on-exec keeps the pipe ends out of other programs started meanwhile. A stray copy of a
    // write end would keep the reader from ever seeing the end of its input.
    if (::pipe2(p, O_CLOEXEC) != 0) {
      if (prev >= 0) ::close(prev);
      return fail(commands[i].name, Error::New(std::string("pipe: ") + std::strerror(errno)));
    }
    util::exec::SpawnOptions o;
    o.stdin_fd = prev;
    o.stdout_fd = p[1];
    auto [proc, err] = util::exec::Process::Start(commands[i].name, ArgValues(commands[i].args), o);
    ::close(p[1]);
    // The child has its own copy by now. If this one stayed open, the earlier stage would not be
    // told by a broken pipe that its reader is gone.
    if (prev >= 0) ::close(prev);
    // The new read end has not yet been stored in prev, so it is closed separately here.
    if (err) {
      ::close(p[0]);
      return fail(commands[i].name, err);
    }
    // From here on the cleanup kills this stage and waits for it.
    started.push_back(std::move(proc));
    prev = p[0];
  }
  const PipedCommand& last = commands.back();
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) {
    if (prev >= 0) ::close(prev);
    return fail(last.name, Error::New(std::string("pipe: ") + std::strerror(errno)));
  }
  util::exec::SpawnOptions o;
  o.stdin_fd = prev;
  o.stdout_fd = p[1];
  // The last stage is not added to the vector, because it is to finish by itself and is waited for
  // below.
  auto [proc, err] = util::exec::Process::Start(last.name, ArgValues(last.args), o);
  ::close(p[1]);
  if (prev >= 0) ::close(prev);
  if (err) {
    ::close(p[0]);
    return fail(last.name, err);
  }
  // Reading has to come before waiting: a stage that fills the pipe blocks until someone reads,
  // and would never exit.
  auto [out, rerr] = util::exec::ReadAll(p[0]);
  ::close(p[0]);
  // A bad exit status is reported ahead of a read error, as it says more about the command.
  if (Error werr = proc->Wait()) return fail(last.name, werr);
  if (rerr) return fail(last.name, rerr);
  return {TrimSpace(out), "", Error()};
}

}  // namespace

std::string ExecutePipedCommandsOrPanic(const std::vector<PipedCommand>& commands) {
  // The program name is not needed here, since the error message already holds the whole pipeline.
  auto [out, prog, err] = ExecutePipedCommands(commands);
  if (err) Panic(err.Message());
  return out;
}

}  // namespace util::utils
