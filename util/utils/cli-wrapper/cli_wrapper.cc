/*
 * Turns tagged field values into command-line arguments, and starts commands whose lifetime is
 * bound to a Context. StartCommand launches the process with a pipe for each output stream, drains
 * stderr on a thread, and either drains stdout too or hands its pipe to the caller. The returned
 * wait object then reaps the process, kills it once the context is done, and builds an error that
 * includes the collected stderr.
 */
#include "util/utils/cli-wrapper/cli_wrapper.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "glog/fmt.h"
#include "util/utils/exec_util.h"

namespace util::utils::cliwrapper {

// Pointers and interfaces count as default only when nil, so a pointer to a zero value is still
// set. Kinds not listed, such as records, are never default.
bool isDefaultValue(const FieldValue& v) {
  using K = FieldValue::Kind;
  switch (v.kind) {
    case K::kBool: return !v.b;
    case K::kInt:
    case K::kUint:
    case K::kFloat: return v.number == 0;
    case K::kArray:
    case K::kMap:
    case K::kList:
    case K::kString: return v.len == 0;
    case K::kInterface:
    case K::kPointer: return v.nil;
    default: return false;
  }
}

// A derived context can only shorten the deadline: asking for 10 s when 3 s remain keeps the 3 s.
// The copy shares the cancel flag with this one.
Context Context::WithTimeout(std::chrono::milliseconds d) const {
  Context c = *this;
  auto dl = std::chrono::steady_clock::now() + d;
  if (!c.deadline_ || dl < *c.deadline_) c.deadline_ = dl;
  return c;
}

// The copy gets a flag of its own, so cancelling it leaves this context alone; it starts out
// cancelled if this one already is.
Context Context::WithCancel() const {
  Context c = *this;
  auto parent = cancelled_;
  c.cancelled_ = std::make_shared<std::atomic<bool>>(parent ? parent->load() : false);
  return c;
}

// Does nothing on a context that has no flag.
void Context::Cancel() const {
  if (cancelled_) cancelled_->store(true);
}

bool Context::Done() const {
  if (cancelled_ && cancelled_->load()) return true;
  return deadline_ && std::chrono::steady_clock::now() >= *deadline_;
}

// The tag's own encoding wins, then the default in opts, then kCmdArgs; opts may be null.
Encoding ArgsGenOpts::EncodingOf(const ArgsGenOpts* opts, const Tag& t) {
  if (!t.Encoding.Type.empty()) return t.Encoding.Type;
  if (opts && !opts->DefaultEncoding.empty()) return opts->DefaultEncoding;
  return kCmdArgs;
}

bool ArgsGenOpts::GenDefaultVal(const ArgsGenOpts* opts, const Tag& t) {
  // A value with no flag name that is not marked optional is emitted even when it is zero or
  // empty.
  if (t.Flag.Name.empty() && !t.Flag.Optional) return true;
  if (opts && opts->GenerateDefaultVal) return true;
  return t.Flag.GenerateDefault;
}

bool ArgsGenOpts::Skip(const ArgsGenOpts* opts, const Tag& t, const FieldValue& v) {
  if (EncodingOf(opts, t) == kNoEncoding) return true;
  if (!GenDefaultVal(opts, t) && isDefaultValue(v)) return true;
  bool pass_pre = opts ? opts->GenPreOpts : false;
  // Fields belong to the pass that matches their Preopts setting. Interfaces, pointers and records
  // are let through in both passes.
  if (t.Flag.Preopts == pass_pre) return false;
  using K = FieldValue::Kind;
  return !(v.kind == K::kInterface || v.kind == K::kPointer || v.kind == K::kRecord);
}

// A space separator gives two arguments, name and value; any other is joined into one, so "="
// turns --n and 5 into "--n=5". The tag's separator takes precedence over the one in opts.
std::vector<std::string> ArgsGenOpts::GenArg(const ArgsGenOpts* opts, const Tag& tag, const std::string& value) {
  std::string sep = !tag.Separator.Delimeter.empty()       ? tag.Separator.Delimeter
                    : (opts && !opts->Separator.empty()) ? opts->Separator
                                                         : " ";
  if (tag.Flag.Name.empty()) return {value};
  if (sep == " ") return {tag.Flag.Name, value};
  return {tag.Flag.Name + sep + value};
}

const Error& ErrUnknownEncoding() {
  static const Error* e = new Error(Error::New("unknown encoding"));
  return *e;
}

OutputReader::~OutputReader() {
  if (fd_ >= 0) ::close(fd_);
}

util::errors::Result<std::string> OutputReader::ReadAll() { return util::exec::ReadAll(fd_); }

namespace {

std::string Describe(const std::string& name, const std::vector<std::string>& args) {
  std::string a = name;
  for (const auto& x : args) a += " " + x;
  return "{Path:" + name + " Args:[" + a + "]}";
}

// Drains a pipe into a buffer on its own thread.
struct Drain {
  std::shared_ptr<std::string> buf;
  // Buffer and mutex are shared pointers that the thread copies, so a Drain can be moved while its
  // thread runs.
  std::shared_ptr<std::mutex> mu = std::make_shared<std::mutex>();
  std::thread t;
  void Start(int fd) {
    auto b = buf;
    auto m = mu;
    t = std::thread([fd, b, m] {
      char tmp[65536];
      for (;;) {
        // Reading ends at 0, once every write end of the pipe is closed; the thread owns fd and
        // closes it itself.
        ssize_t n = ::read(fd, tmp, sizeof tmp);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::lock_guard<std::mutex> l(*m);
        b->append(tmp, n);
      }
      ::close(fd);
    });
  }
  void Join() {
    // Not joinable when the thread was never started, as for stdout handed to the caller, or was
    // joined before.
    if (t.joinable()) t.join();
  }
};

class ExecWait : public CmdExecuterWait {
 public:
  ExecWait(Context ctx, std::unique_ptr<util::exec::Process> p, std::string desc, Drain err, Drain out)
      : ctx_(std::move(ctx)), proc_(std::move(p)), desc_(std::move(desc)), err_(std::move(err)), out_(std::move(out)) {}
  // Destroying a joinable std::thread terminates the program, so both are joined even if Wait was
  // never called.
  ~ExecWait() override {
    err_.Join();
    out_.Join();
  }
  Error Wait() override {
    // The process is reaped first and the threads joined after, so the stderr text is complete
    // before it goes into the error.
    Error err = WaitCtx();
    err_.Join();
    out_.Join();
    if (!err) return Error();
    std::string stderr_bytes = err_.buf ? *err_.buf : "";
    if (auto ee = util::exec::GetExitError(err)) {
      ee->stderr_bytes = stderr_bytes;
      Error inner = Error::WithValue(ee->String(), *ee);
      return Error::Wrap(inner, glog::Sprintf("command %s exited with status %d and stderr: %q", desc_,
                                              ee->exit_code, stderr_bytes));
    }
    return Error::Wrap(err, "command " + desc_ + " failed with stderr: " + (err_.buf ? stderr_bytes : "<nil>"));
  }

 private:
  Error WaitCtx() {
    for (;;) {
      int st;
      pid_t r = ::waitpid(proc_->pid(), &st, WNOHANG);
      if (r == proc_->pid()) {
        // Reaped here; the process object must not wait again.
        proc_->MarkReaped();
        if (WIFEXITED(st) && WEXITSTATUS(st) == 0) return Error();
        return util::exec::NewExitError(st);
      }
      if (r < 0 && errno != EINTR) return Error::New(std::string("wait: ") + std::strerror(errno));
      // The loop goes on after the kill until waitpid reaps the process, so a timeout is reported
      // as an exit by signal.
      if (ctx_.Done()) ::kill(proc_->pid(), SIGKILL);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  Context ctx_;
  std::unique_ptr<util::exec::Process> proc_;
  std::string desc_;
  Drain err_, out_;
};

}  // namespace

util::errors::Result<Started> StartCommand(const Context& ctx, const ExecOptions& opts, const std::string& name0,
                                           const std::vector<std::string>& args0) {
  std::string name = name0;
  std::vector<std::string> args = args0;
  if (opts.RequiresPrevilage) {
    Args a;
    for (const auto& x : args0) a.emplace_back(x);
    auto [prog, sargs] = GetSudoCommand(name0, a);
    name = prog;
    args = ArgValues(sargs);
  }
  // Built after the sudo rewrite, so error messages show the command that really runs.
  std::string desc = Describe(name, args);
  int errp[2], outp[2];
  // O_CLOEXEC keeps other child processes from inheriting these ends and holding the pipes open.
  if (::pipe2(errp, O_CLOEXEC) != 0 || ::pipe2(outp, O_CLOEXEC) != 0)
    return {Started(), Error::Wrap(Error::New(std::strerror(errno)), "failed to get stdout pipe to " + desc)};
  util::exec::SpawnOptions so;
  so.stdout_fd = outp[1];
  so.stderr_fd = errp[1];
  if (!opts.Env.empty()) so.env = opts.Env;
  // The parent's write ends are closed right after the start; while they stayed open, the readers
  // would never see end of file.
  auto [proc, err] = util::exec::Process::Start(name, args, so);
  ::close(outp[1]);
  ::close(errp[1]);
  if (err) {
    ::close(outp[0]);
    ::close(errp[0]);
    return {Started(), Error::Wrap(err, "failed to start command " + desc)};
  }
  Drain e;
  e.buf = std::make_shared<std::string>();
  e.Start(errp[0]);
  Drain o;
  Started s;
  if (opts.Stdout) {
    o.buf = opts.Stdout;
    o.Start(outp[0]);
  } else {
    // The caller should read this stream before waiting: a child that fills the pipe blocks and
    // does not exit.
    s.stdout_reader = std::make_unique<OutputReader>(outp[0]);
  }
  s.wait = std::make_unique<ExecWait>(ctx, std::move(proc), desc, std::move(e), std::move(o));
  return {std::move(s), Error()};
}

}  // namespace util::utils::cliwrapper
