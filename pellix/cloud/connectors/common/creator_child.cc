/*
 * Builds a cluster creator's arguments and environment, and runs a child program as a subprocess
 * and reports how it ended. RunChild resolves the program, filters the environment and starts the
 * subprocess on an event driver of its own, whose callback feeds standard output into an
 * OutputTail. A timer and the completion share the subprocess and a timed_out flag, from which the
 * completion tells a timeout from an exit status or an abnormal end. The outcome, even for a
 * program that is not found, is posted to the owner's runner.
 */
#include "pellix/cloud/connectors/common/creator_child.h"

#include <glog/logging.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <deque>
#include <mutex>
#include <string_view>
#include <utility>

#include "open_util/base/string_util.h"
#include "open_util/thread/event_driver.h"
#include "pellix/base/error.h"
#include "pellix/go/cloud/cluster_creator.h"
#include "util/exec/process.h"
#include "util/misc/subprocess_op.h"

extern char** environ;

namespace tarvex::pellix::cloud::connectors {

namespace {

// Status of a program that cannot be found or started, as a shell gives it.
constexpr int kNotFoundStatus = 127;

// The last lines of a child's standard output, fed chunk by chunk from the
// child's event driver and read once it has ended.
class OutputTail {
 public:
  // Chunks need not end at line breaks: an unfinished line waits in partial_ for the next chunk.
  // Bytes past kMaxLineBytes are dropped up to the next newline, which bounds the memory a child
  // without newlines can use.
  void Add(const std::string& chunk) {
    std::lock_guard<std::mutex> lock(mu_);
    for (char c : chunk) {
      if (c != '\n') {
        if (partial_.size() < kMaxLineBytes) partial_ += c;
        continue;
      }
      Push();
    }
  }
  // Also closes a last line that had no newline, so call it once the output has ended; an earlier
  // call would split a line in two.
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mu_);
    Push();
    return {lines_.begin(), lines_.end()};
  }

 private:
  static constexpr size_t kMaxLineBytes = 1000;
  // Strips trailing blanks and carriage returns, then drops lines left empty, so they do not use
  // up the kept lines.
  void Push() {
    while (!partial_.empty() && (partial_.back() == '\r' || partial_.back() == ' ')) {
      partial_.pop_back();
    }
    if (partial_.empty()) return;
    lines_.push_back(std::move(partial_));
    // A moved-from string has an unspecified value; clear() makes it empty for the next line.
    partial_.clear();
    if (lines_.size() > kChildOutputTailLines) lines_.pop_front();
  }
  // Guards both fields below, since Add runs on the child's driver and Lines on the owner's
  // runner.
  std::mutex mu_;
  std::string partial_;
  std::deque<std::string> lines_;
};

}  // namespace

std::vector<std::string> CreatorArgs(const CloudClusterInfo& c, const CreatorFlags& f) {
  auto b = [](bool v) { return std::string(v ? "true" : "false"); };
  // Each element is one argument, so values with blanks need no quoting. The fault tolerance is
  // the number of copies that may be lost: a replication factor of 3 gives 2.
  std::vector<std::string> args = {
      f.program,
      "-cluster_name=" + c.name(),
      "-node_ips=" + f.node_ips,
      "-subnet_gateway=" + f.subnet_gateway,
      "-subnet_mask=" + f.subnet_mask,
      "-dns_server=" + c.dns_server(),
      "-ntp_servers=" + c.ntp_servers(),
      "-domain_name=" + c.domain_name(),
      "-host_name=" + f.host_name,
      StringPrintf("-metadata_fault_tolerance=%d", c.replication_factor() - 1),
      "-cluster_size=" + f.size_word,
      "-quelby_cli_file_path=" + f.quelby_cli_path,
      "-enable_encryption=" + b(c.is_encryption_enabled()),
      "-cluster_username=" + f.username,
      "-skip_password_prompt=" + b(f.skip_password_prompt),
      "-skip_force_password_change=" + b(f.skip_force_password_change),
  };
  args.insert(args.end(), f.extra.begin(), f.extra.end());
  if (!c.apps_subnet().empty() && !c.apps_subnet_mask().empty()) {
    args.push_back("-apps_subnet=" + c.apps_subnet());
    args.push_back("-apps_subnet_mask=" + c.apps_subnet_mask());
  }
  return args;
}

std::string MaskedCommandLine(const std::vector<std::string>& args) {
  std::string line;
  for (const auto& a : args) {
    if (!line.empty()) line += ' ';
    // The asterisks are a fixed four, so the length of the password does not show either.
    line += a.rfind(kClusterPasswordArg, 0) == 0 ? std::string(kClusterPasswordArg) + "****" : a;
  }
  return line;
}

std::string FindExecutable(const std::string& name) {
  if (name.empty()) return "";
  // A name with a slash is only tested for execute permission; a relative one depends on the
  // working directory at the time of the call.
  if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : "";
  auto [path, err] = ::util::exec::LookPath(name);
  return err ? "" : path;
}

std::shared_ptr<std::vector<std::string>> ChildEnvironment(
    const std::vector<std::string>& keep,
    const std::vector<std::pair<std::string, std::string>>& set) {
  // Names in 'set' are refused first, even under "*", so an inherited value never stands beside
  // its replacement. A trailing '*' compares prefixes: "LC_*" keeps LC_ALL, and "*" has an empty
  // prefix that fits every name.
  auto kept = [&](std::string_view name) {
    for (const auto& [set_name, value] : set) {
      if (name == set_name) return false;
    }
    for (std::string_view k : keep) {
      if (!k.empty() && k.back() == '*' ? name.substr(0, k.size() - 1) == k.substr(0, k.size() - 1)
                                        : name == k) {
        return true;
      }
    }
    return false;
  };
  auto env = std::make_shared<std::vector<std::string>>();
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    const size_t eq = entry.find('=');
    // Entries without '=' have no name to check and are left out.
    if (eq != std::string_view::npos && kept(entry.substr(0, eq))) env->emplace_back(entry);
  }
  for (const auto& [name, value] : set) env->push_back(name + "=" + value);
  return env;
}

const std::vector<std::string>& CreatorEnvironment() {
  // Names are compared with case, so a proxy variable passes only in the spellings listed here.
  static const std::vector<std::string> names = {
      "PATH",         "HOME",       "TMPDIR",      "USER",        "LOGNAME",
      "LANG",         "LANGUAGE",   "LC_*",        "TZ",          "SSL_CERT_FILE",
      "SSL_CERT_DIR", "http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
      "ALL_PROXY",    "no_proxy",   "NO_PROXY",    "GLOG_*"};
  return names;
}

// run.args must hold at least the program, as args[0] is read at once.
void RunChild(const misc::BaseOp& owner, const OwnerWrap& wrap, ChildRun run,
              std::function<void(const ChildEnd&)> done) {
  const std::shared_ptr<thread::ClosureRunner> runner = owner.runner();
  // Taken before run.args is moved into the subprocess; this masked text is what the subprocess
  // gets for display.
  const std::string shown = MaskedCommandLine(run.args);
  const std::string program = FindExecutable(run.args[0]);
  if (program.empty()) {
    LOG(ERROR) << run.what << " not found: " << run.args[0];
    ChildEnd end{kNotFoundStatus, StringPrintf("Subprocess failed, exit code: %d", kNotFoundStatus)};
    runner->Add(wrap([done, end] { done(end); }));
    return;
  }
  // The resolved path replaces the bare name, so the file that was found is the one started.
  run.args[0] = program;
  std::vector<std::pair<std::string, std::string>> set;
  if (!run.password.empty()) {
    // Not in its argument vector, which every local user can read.
    set.emplace_back(::pellix::go::cloud::kClusterPasswordEnvVar, run.password);
  }
  std::shared_ptr<std::vector<std::string>> env = ChildEnvironment(run.environment, set);
  auto tail = std::make_shared<OutputTail>();
  auto ed = util::misc::NewSubprocessEventDriver();
  const std::string out = run.output_label + " stdout: ";
  const std::string err = run.output_label + " stderr: ";
  auto sub = util::misc::WrappedSubprocessOp::CreatePtr(
      owner.context(), ed, std::move(run.args),
      [out, tail](std::shared_ptr<const ZeroCopyBuffer> buf) {
        const std::string text = buf->ToString();
        VLOG(2) << out << text;
        tail->Add(text);
      },
      [err](std::shared_ptr<const ZeroCopyBuffer> buf) { LOG(WARNING) << err << buf->ToString(); },
      false, shown, false, std::move(env));

  // Set by the timer and read by the completion, which may run on different threads.
  auto timed_out = std::make_shared<std::atomic<bool>>(false);
  const int64_t limit_secs = run.limit_secs;
  const std::string what = run.what;
  if (limit_secs > 0) {
    // The delay is an int of milliseconds, so limits above 2,147,483 seconds, about 24.8 days, are
    // cut to that. The timer stays queued after the child ends and then finds nothing to do.
    runner->Add(wrap([sub, timed_out] {
                  if (sub->GetReturnCode() && !sub->GetReturnCode()->running()) return;
                  *timed_out = true;
                  if (!sub->Cancel(true)) *timed_out = false;  // it ended meanwhile
                }),
                static_cast<int>(std::min<int64_t>(limit_secs * 1000, INT32_MAX)));
  }
  // The completion holds the child until it has been reaped.
  sub->Start(wrap([runner, wrap, sub, timed_out, limit_secs, what, done, tail] {
               runner->Add(wrap([sub, timed_out, limit_secs, what, done, tail] {
                 ChildEnd end;
                 end.last_lines = tail->Lines();
                 auto rc = sub->GetReturnCode();
                 // Checked first, because a child stopped at its limit would otherwise be reported
                 // by its exit status or as an abnormal end.
                 if (*timed_out) {
                   end.code = base::ErrorProto::kTimeout;
                   end.detail = StringPrintf("%s did not finish within %ld secs and was stopped",
                                             what.c_str(), static_cast<long>(limit_secs));
                 } else if (rc && rc->exited()) {
                   // The child's status is passed on unchanged: 2 gives code 2 with a detail text,
                   // 0 leaves the detail empty.
                   end.code = rc->exitStatus();
                   if (end.code != 0) {
                     end.detail = StringPrintf("Subprocess failed, exit code: %d", end.code);
                   }
                 } else {
                   // Reached when the child did not exit by itself, such as on a signal, or when
                   // no return code is available.
                   end.code = base::ErrorProto::kCloudClusterCreateError;
                   end.detail = rc ? rc->str() : "the program did not report an exit status";
                 }
                 done(end);
               }));
             }),
             true);
}

}  // namespace tarvex::pellix::cloud::connectors
