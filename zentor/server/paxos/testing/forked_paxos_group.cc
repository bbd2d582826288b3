/*
 * Runs the nodes of a Paxos group as processes of the test's own binary and judges what they
 * report. The child half turns a process into one node, obeys commands from a FIFO and answers on
 * standard output. In the parent, commands go out through Send, while reports come in only when
 * WaitFor runs Pump, which hands each line to Handle and an exit to Ended. These two keep the
 * state the queries and checks rest on: the submissions, the masterships and each Child's replies.
 * A child must be reaped, then drained, then passed to Ended, or its last reports would not count.
 */
#include "zentor/server/paxos/testing/forked_paxos_group.h"

#include <fcntl.h>
#include <gflags/gflags.h>
#include <glog/logging.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "open_util/base/string_util.h"
#include "open_util/base/zero_copy_buffer.h"
#include "open_util/base/zero_copy_buffer_checksum.h"
#include "open_util/net/transport_endpoint.h"
#include "open_util/qa/test_port_allocator.h"
#include "testing/net/peer_process.h"
#include "zentor/server/paxos/base/config.h"

namespace tarvex::zentor::server_paxos::testing {

namespace {

// Start puts this word first among the child's arguments and MaybeRunNode looks for it only there.
// It begins with "--" itself, but the loop that gathers gflags arguments starts behind it.
constexpr char kNodeArg[] = "--paxos-group-node";
// Group 1 is the report without its "@@ " mark; Pump and Drain pass just that to Handle. Other
// output of a child, such as its log, does not match.
const std::regex kReportLine("^@@ (.*)$");
// A read of a child waits this long for more output (PeerProcess counts
// whole milliseconds left, so one would not wait at all).
constexpr std::chrono::milliseconds kReadWait(3);

// ------------------------------------------------------------------ child

std::mutex g_report_mu;

// write may take only part of the text, so the loop goes on from the first byte not yet written.
void WriteAll(const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    const ssize_t n = write(1, s.data() + off, s.size() - off);
    if (n <= 0) return;
    off += static_cast<size_t>(n);
  }
}

// One report line, whole (callbacks of several threads report).
void Report(const std::string& line) {
  std::lock_guard<std::mutex> l(g_report_mu);
  WriteAll("@@ " + line + "\n");
}

// glog's failure hook: the fatal message is out; say when, then end as
// glog would. No lock: the failing thread may hold it.
__attribute__((noreturn)) void ReportFatalEnd() {
  // The longest line is 9 characters of "@@ ended ", 20 for the number and a newline, 30 in all,
  // so it fits the buffer. It goes out in one write from the stack, since Report would take
  // g_report_mu.
  char line[64];
  const int n = snprintf(line, sizeof(line), "@@ ended %lld\n", static_cast<long long>(ForkedPaxosGroup::NowNs()));
  if (n > 0 && write(1, line, static_cast<size_t>(n)) < 0) {
  }
  abort();
}

// Empty items are dropped: "2,,3" gives 2 and 3, and an empty text gives no items. Start relies on
// this when it passes "cut=" with no node cut.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string item;
  std::istringstream in(s);
  while (std::getline(in, item, sep)) {
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

// The child's settings: key=value arguments after kNodeArg; the "--"
// arguments go to gflags.
struct NodeArgs {
  // The defaults of id, group_size, dir and fifo are values ParseNodeArgs refuses, so a setting
  // left out is noticed there.
  int64_t id = -1;
  int group_size = 0;
  std::string dir;
  std::string fifo;
  std::map<int64_t, std::string> endpoints;
  uint64_t seed = 0;
  LinkFaults faults;
  std::vector<int64_t> cut;
  bool form_cluster = false;
};

bool ParseNodeArgs(const std::vector<std::string>& args, NodeArgs* out, std::string* why) {
  for (const std::string& arg : args) {
    // The split is at the first '=', so a value may itself hold further ones.
    const size_t eq = arg.find('=');
    if (eq == std::string::npos) {
      *why = "bad argument " + arg;
      return false;
    }
    const std::string key = arg.substr(0, eq);
    const std::string value = arg.substr(eq + 1);
    if (key == "id") {
      out->id = std::stoll(value);
    } else if (key == "n") {
      out->group_size = std::stoi(value);
    } else if (key == "dir") {
      out->dir = value;
    } else if (key == "fifo") {
      out->fifo = value;
    } else if (key == "endpoints") {
      for (const std::string& e : Split(value, ',')) {
        const size_t at = e.find('@');
        if (at == std::string::npos) {
          *why = "bad endpoint " + e;
          return false;
        }
        out->endpoints[std::stoll(e.substr(0, at))] = e.substr(at + 1);
      }
    } else if (key == "seed") {
      out->seed = std::stoull(value);
    } else if (key == "faults") {
      if (!LinkFaults::Decode(value, &out->faults)) {
        *why = "bad faults " + value;
        return false;
      }
    } else if (key == "cut") {
      for (const std::string& c : Split(value, ',')) out->cut.push_back(std::stoll(c));
    } else if (key == "form") {
      out->form_cluster = value == "1";
    } else {
      *why = "unknown setting " + key;
      return false;
    }
  }
  // RunNode looks up its own endpoint with at(), so the node's id has to be among the endpoints.
  if (out->id < 1 || out->group_size < 1 || out->dir.empty() || out->fifo.empty() ||
      !out->endpoints.count(out->id)) {
    *why = "incomplete node settings";
    return false;
  }
  return true;
}

int RunNode(const NodeArgs& args, const ForkedPaxosGroup::ChildHooks& hooks) {
  // Installed before the before_start hook, so a fatal check inside the hook is reported with its
  // time as well.
  google::InstallFailureFunction(&ReportFatalEnd);
  if (hooks.before_start) hooks.before_start();

  // The faults and cuts are in the schedule before node->Start gets it, so the node's first
  // messages already meet them.
  auto schedule = std::make_shared<FaultSchedule>(args.seed);
  schedule->SetDefault(args.faults);
  std::map<int64_t, std::string> link_names;
  for (const auto& [id, endpoint] : args.endpoints) {
    // The schedule knows a link by the endpoint's own ToString form, not by the text from the
    // command line. The cuts at start-up and the later "cut" command both look the name up here.
    link_names[id] = net::TcpEndpoint::Create(endpoint)->ToString();
  }
  for (int64_t id : args.cut) {
    if (link_names.count(id)) schedule->CutNode(link_names[id], true);
  }
  const std::string& own = args.endpoints.at(args.id);
  // The port is what follows the last colon of the node's own endpoint; the parent chose it and
  // keeps it across restarts.
  const uint16_t port = static_cast<uint16_t>(std::stoi(own.substr(own.rfind(':') + 1)));
  auto node = std::make_unique<PaxosNode>(args.id, args.dir, port);
  node->Configure(args.group_size, args.endpoints, args.form_cluster,
                  [] { Report("master " + std::to_string(ForkedPaxosGroup::NowNs())); });
  node->Start(schedule);
  // This may go out before the FIFO is open for reading. A command the parent sends at once waits
  // in the FIFO, which the parent's own descriptor keeps alive.
  Report("ready");

  // Blocks until the parent has opened its end, which it does right after starting this process.
  FILE* in = fopen(args.fifo.c_str(), "r");
  if (!in) {
    Report("error cannot open " + args.fifo);
    _exit(3);
  }
  char* raw = nullptr;
  size_t cap = 0;
  while (getline(&raw, &cap, in) > 0) {
    std::string text(raw);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    std::istringstream line(text);
    std::string op;
    line >> op;
    if (op == "submit") {
      int64_t tag = 0;
      std::string bytes;
      line >> tag >> bytes;
      // The tag is captured by value because the callback can run long after the loop has gone on
      // to other commands. The tag is what leads the parent back to its Submission.
      node->controller->Submit(BulkClientValue(bytes), [tag](int64_t instance) {
        Report("told " + std::to_string(tag) + " " + std::to_string(instance));
      });
    } else if (op == "cut") {
      int64_t id = 0;
      int cut = 0;
      line >> id >> cut;
      // The count check keeps operator[] from adding an empty link name for an id outside the
      // group; such a cut is ignored.
      if (link_names.count(id)) schedule->CutNode(link_names[id], cut == 1);
    } else if (op == "faults") {
      std::string encoded;
      line >> encoded;
      LinkFaults faults;
      // Text that does not decode leaves the faults in force as they were.
      if (LinkFaults::Decode(encoded, &faults)) schedule->SetDefault(faults);
    } else if (op == "dump") {
      // The sequence number is not interpreted here, only echoed in the reply lines so that the
      // parent's Ask can tell one answer from another.
      std::string seq;
      line >> seq;
      std::shared_ptr<const InstanceRange> range = node->Range();
      if (range) {
        Report("range " + seq + " " + std::to_string(range->min_chosen_instance()) + " " +
               std::to_string(range->max_chosen_instance()));
        for (const auto& [instance, bytes] :
             node->Chosen(range->min_chosen_instance(), range->max_chosen_instance())) {
          Report("chosen " + seq + " " + std::to_string(instance) + " " + ForkedPaxosGroup::Digest(bytes));
        }
      }
      // This has to be the last line of the answer: Ask takes the replies as complete once it sees
      // "done". A node without a range sends only this line, and the parent then gets an empty
      // list.
      Report("done " + seq);
    } else if (op == "range") {
      std::string seq;
      line >> seq;
      if (std::shared_ptr<const InstanceRange> range = node->Range()) {
        Report("range " + seq + " " + std::to_string(range->min_chosen_instance()) + " " +
               std::to_string(range->max_chosen_instance()));
      }
      Report("done " + seq);
    } else if (op == "view") {
      std::string seq;
      line >> seq;
      std::string ids;
      for (int64_t id : node->View()) ids += " " + std::to_string(id);
      Report("view " + seq + ids);
      Report("done " + seq);
    } else if (op == "stop") {
      // The node is destroyed before the process ends. The parent does not act on the "stopped"
      // report; it waits for the process itself to be reaped.
      node.reset();
      Report("stopped");
      fclose(in);
      // _exit runs no static destructors or exit handlers. No report is lost by that, since
      // WriteAll writes straight to the descriptor and buffers nothing.
      _exit(0);
    } else if (hooks.command) {
      // The hook gets the whole line without its newline, and only when the first word is none of
      // the commands above. Its answer passes through Handle too, so it should not begin with a
      // kind Handle acts on, such as "done" or "master".
      Report(hooks.command(node.get(), text));
    } else {
      Report("error unknown command " + op);
    }
  }
  // The parent went away.
  _exit(4);
}

// glog's first FATAL line ("F" and the date) in a child's output.
std::string FirstFatalLine(const std::string& out) {
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    // The line needs at least ten characters: the 'F', eight digits and one more. This length test
    // comes first, so the digit check stays inside the line.
    if (end - at > 9 && out[at] == 'F' &&
        std::all_of(out.begin() + at + 1, out.begin() + at + 9, [](char c) { return c >= '0' && c <= '9'; })) {
      return out.substr(at, end - at);
    }
    at = end + 1;
  }
  return "";
}

// readlink adds no terminating zero, so the string is built from the returned length. The result
// is empty when the link cannot be read.
std::string SelfPath() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  return n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
}

}  // namespace

// ------------------------------------------------------------------ parent

struct ForkedPaxosGroup::Child {
  std::unique_ptr<tarvex::testing::PeerProcess> process;
  int fifo_fd = -1;
  // True from the start of the process until Ended, which runs after the reap; a child that has
  // just died still counts as running until then.
  bool running = false;
  bool ready = false;
  std::string error;
  End end;
  std::map<int64_t, std::vector<std::string>> replies;  // seq -> lines
  std::map<int64_t, bool> done;                         // seq -> answered
  ~Child() {
    if (fifo_fd >= 0) close(fifo_fd);
  }
};

int64_t ForkedPaxosGroup::NowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::string ForkedPaxosGroup::Digest(const std::string& value_bytes) {
  return HexString(Sha1Checksum(*ZeroCopyBuffer::FromString(value_bytes)));
}

// Sorts the arguments by their leading "--": those go to gflags, the others to ParseNodeArgs. It
// gives 2 for bad settings; with good ones RunNode ends the process itself through _exit, so
// control does not come back to main.
std::optional<int> ForkedPaxosGroup::MaybeRunNode(int argc, char** argv, const ChildHooks& hooks) {
  if (argc < 2 || std::string(argv[1]) != kNodeArg) return std::nullopt;
  std::vector<std::string> settings;
  // gflags takes the first entry for the program's name and does not parse it.
  std::vector<char*> flags = {argv[0]};
  for (int i = 2; i < argc; ++i) {
    if (std::string(argv[i]).rfind("--", 0) == 0) {
      flags.push_back(argv[i]);
    } else {
      settings.emplace_back(argv[i]);
    }
  }
  int flag_count = static_cast<int>(flags.size());
  char** flag_argv = flags.data();
  // Sends the log to standard error, where the FATAL line can join the output that Ended searches.
  // It is set before parsing, so a flag on the command line can still change it.
  FLAGS_logtostderr = true;
  gflags::ParseCommandLineFlags(&flag_count, &flag_argv, false);
  NodeArgs args;
  std::string why;
  if (!ParseNodeArgs(settings, &args, &why)) {
    Report("error " + why);
    return 2;
  }
  return RunNode(args, hooks);
}

// faults_ is filled from options_, not from the argument, which has been moved from by then. This
// needs options_ to be declared before faults_ in the class.
ForkedPaxosGroup::ForkedPaxosGroup(ForkedGroupOptions options)
    : options_(std::move(options)), faults_(options_.faults) {
  CHECK_GT(options_.nodes, 0);
  // mkdtemp writes the final name over the X's, so this must be a writable array and not a pointer
  // to a literal.
  char tmpl[] = "/tmp/forked_paxos_group.XXXXXX";
  CHECK(mkdtemp(tmpl));
  root_ = tmpl;
  for (int64_t id = 1; id <= options_.nodes; ++id) {
    // Port and directory are fixed for the group's life, so a restarted node comes back at the
    // same endpoint with its old data.
    ports_[id] = qa::TestPortAllocator::NextPort();
    std::filesystem::create_directories(dir(id));
  }
}

ForkedPaxosGroup::~ForkedPaxosGroup() {
  for (auto& [id, child] : children_) {
    if (child->running) {
      // SIGKILL also ends a child that Pause has stopped. The wait for it comes before the
      // directories are removed, so that it no longer writes there.
      child->process->Signal(SIGKILL);
      child->process->Wait(std::chrono::seconds(10));
    }
  }
  children_.clear();
  std::error_code ec;
  // The error_code form reports a failure without throwing, which a destructor must not do.
  std::filesystem::remove_all(root_, ec);
}

std::string ForkedPaxosGroup::dir(int64_t id) const { return root_ + "/node" + std::to_string(id); }

bool ForkedPaxosGroup::Start(int64_t id, std::string* why) {
  CHECK(id >= 1 && id <= options_.nodes);
  auto& child = children_[id];
  if (child && child->running) {
    *why = "node " + std::to_string(id) + " runs already";
    return false;
  }
  // A Child object stays in the map after its process ends, so a null pointer means this node was
  // not started before. Only then may node 1 be told to form the cluster.
  const bool first = !child;
  // Output reads just the latest Child, so the old text is kept here before that Child is
  // replaced; SaveOutputs joins the two.
  if (child) earlier_output_[id] += child->process ? child->process->output() + "@@ (restarted)\n" : "";
  child = std::make_unique<Child>();
  // mkfifo fails on a name that exists, so each start takes a new number. After nodes 1 to 3 have
  // started, a restart of node 2 makes "cmd2.4".
  const std::string fifo = root_ + "/cmd" + std::to_string(id) + "." + std::to_string(++generation_);
  if (mkfifo(fifo.c_str(), 0600) != 0) {
    *why = "mkfifo " + fifo + " failed";
    return false;
  }
  std::string endpoints, cut;
  for (const auto& [node, port] : ports_) {
    endpoints += (endpoints.empty() ? "" : ",") + std::to_string(node) + "@127.0.0.1:" + std::to_string(port);
  }
  // Brings a child up with the cuts already in force: with node 1 restored and nodes 2 and 3 cut,
  // the setting is "cut=2,3".
  for (const auto& [node, is_cut] : cut_) {
    if (is_cut) cut += (cut.empty() ? "" : ",") + std::to_string(node);
  }
  std::vector<std::string> argv = {SelfPath(),
                                   kNodeArg,
                                   "id=" + std::to_string(id),
                                   "n=" + std::to_string(options_.nodes),
                                   "dir=" + dir(id),
                                   "fifo=" + fifo,
                                   "endpoints=" + endpoints,
                                   "seed=" + std::to_string(options_.seed),
                                   "faults=" + faults_.Encode(),
                                   "cut=" + cut,
                                   std::string("form=") + (first && id == 1 ? "1" : "0"),
                                   "--zentor_network_rtt_ms=" + std::to_string(options_.network_rtt_ms),
                                   "--zentor_process_restart_time_ms=" + std::to_string(options_.restart_time_ms)};
  // These come last, and gflags keeps the last value given for a flag, so they can override the
  // two above. Each has to be a single "--name=value" word; a value standing alone would be taken
  // for a node setting.
  argv.insert(argv.end(), options_.child_flags.begin(), options_.child_flags.end());
  child->process = tarvex::testing::PeerProcess::Start(argv, {}, why);
  if (!child->process) return false;
  // Set before the wait below, since Pump reads only running children. If Start fails after this
  // point, the process is still known and the destructor kills it.
  child->running = true;
  // Read-write: the open does not wait for the child, and the FIFO never
  // reports an end to it while the parent holds it.
  child->fifo_fd = open(fifo.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (child->fifo_fd < 0) {
    *why = "cannot open " + fifo;
    return false;
  }
  // Start-up reads the node's logs; a slow disk takes its time. The
  // others' reports are read meanwhile (a child whose output is not read
  // stalls).
  Child* c = child.get();
  if (!WaitFor([c] { return c->ready || !c->error.empty() || !c->running; }, options_.wait_limit_msecs) ||
      !c->ready) {
    *why = "node " + std::to_string(id) + " did not get ready" + (c->error.empty() ? "" : ": " + c->error) +
           "; its output:\n" + Output(id);
    return false;
  }
  return true;
}

// Node 1 is ready before the others start, so the cluster is formed first. A failure ends the loop
// and leaves the nodes already started running.
bool ForkedPaxosGroup::StartAll(std::string* why) {
  for (int64_t id = 1; id <= options_.nodes; ++id) {
    if (!Start(id, why)) return false;
  }
  return true;
}

// A node that does not run counts as stopped. Otherwise running(id) turns false only when Pump
// reaps the child, which needs the child to read the command, so a paused child runs into the
// time-out.
bool ForkedPaxosGroup::Stop(int64_t id, std::string* why) {
  if (!running(id)) return true;
  Send(id, "stop");
  if (!WaitFor([&] { return !running(id); }, options_.wait_limit_msecs)) {
    *why = "node " + std::to_string(id) + " did not stop";
    return false;
  }
  return true;
}

void ForkedPaxosGroup::Kill(int64_t id) {
  if (!running(id)) return;
  Child& child = *children_.at(id);
  const int64_t at = NowNs();
  child.process->Signal(SIGKILL);
  int status = 0;
  CHECK(child.process->Wait(std::chrono::seconds(10), &status)) << "node " << id << " outlived SIGKILL";
  // Reads the last reports before Ended closes the books: a "told" still in the pipe would
  // otherwise find its submission marked kUnknown, and an "ended" would come too late to set the
  // time.
  Drain(id);
  Ended(id, status, at);
}

void ForkedPaxosGroup::Pause(int64_t id, bool paused) {
  // Commands sent to a stopped child queue in its FIFO and are carried out after SIGCONT.
  if (running(id)) children_.at(id)->process->Signal(paused ? SIGSTOP : SIGCONT);
}

void ForkedPaxosGroup::Cut(int64_t id, bool cut) {
  // Remembered for Start, which passes the cuts on to children started later. The running ones
  // each hold their own FaultSchedule and must be told one by one.
  cut_[id] = cut;
  for (auto& [node, child] : children_) {
    if (child->running) Send(node, "cut " + std::to_string(id) + (cut ? " 1" : " 0"));
  }
}

void ForkedPaxosGroup::SetFaults(const LinkFaults& faults) {
  faults_ = faults;
  for (auto& [node, child] : children_) {
    if (child->running) Send(node, "faults " + faults.Encode());
  }
}

bool ForkedPaxosGroup::Command(int64_t id, const std::string& line) {
  // The child reads by lines, so a newline inside would make two commands of one.
  CHECK(line.find('\n') == std::string::npos) << "a command is one line";
  if (!running(id)) return false;
  Send(id, line);
  return true;
}

int64_t ForkedPaxosGroup::Submit(int64_t id, const std::string& bytes) {
  CHECK(bytes.find_first_of(" \n") == std::string::npos) << "a value is one word";
  const int64_t tag = next_tag_++;
  // The entry exists before the command goes out, because Handle ignores a "told" whose tag it
  // does not know.
  Submission& s = submissions_[tag];
  s.node = id;
  // The digest covers the wrapped value's bytes, not the caller's, to match the child's digests of
  // the chosen bytes in a dump.
  s.digest = Digest(ValueBytes(*BulkClientValue(bytes)));
  if (running(id)) {
    Send(id, "submit " + std::to_string(tag) + " " + bytes);
  } else {
    // No child will answer this one, so it must not stay pending; a test waiting for kPending to
    // reach zero would wait in vain.
    s.state = Submission::kUnknown;
  }
  return tag;
}

int64_t ForkedPaxosGroup::CountIn(Submission::State state) const {
  return std::count_if(submissions_.begin(), submissions_.end(),
                       [state](const auto& s) { return s.second.state == state; });
}

std::map<int64_t, std::string> ForkedPaxosGroup::Told() const {
  std::map<int64_t, std::string> out;
  for (const auto& [tag, s] : submissions_) {
    if (s.state == Submission::kTold) out[s.instance] = s.digest;
  }
  return out;
}

// masterships_ is in the order the reports were read, so the search from the back gives the newest
// open one. An older master that has not ended yet may be open as well.
int64_t ForkedPaxosGroup::master() const {
  for (auto it = masterships_.rbegin(); it != masterships_.rend(); ++it) {
    if (it->to_ns == kOpen) return it->node;
  }
  return -1;
}

bool ForkedPaxosGroup::running(int64_t id) const {
  auto it = children_.find(id);
  return it != children_.end() && it->second->running;
}

// Belongs to the latest start: a restarted node has a fresh End with at_ns -1 until it ends again.
ForkedPaxosGroup::End ForkedPaxosGroup::last_end(int64_t id) const {
  auto it = children_.find(id);
  return it == children_.end() ? End() : it->second->end;
}

std::string ForkedPaxosGroup::Output(int64_t id) const {
  auto it = children_.find(id);
  return it == children_.end() || !it->second->process ? std::string() : it->second->process->output();
}

std::vector<std::string> ForkedPaxosGroup::SaveOutputs(const std::string& prefix) const {
  std::vector<std::string> files;
  for (int64_t id = 1; id <= options_.nodes; ++id) {
    auto earlier = earlier_output_.find(id);
    const std::string text = (earlier == earlier_output_.end() ? "" : earlier->second) + Output(id);
    if (text.empty()) continue;
    const std::string file = prefix + "node" + std::to_string(id) + ".log";
    FILE* f = fopen(file.c_str(), "w");
    // A file that cannot be opened is passed over and missing from the result.
    if (!f) continue;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    files.push_back(file);
  }
  return files;
}

bool ForkedPaxosGroup::WaitFor(const std::function<bool()>& done, int64_t limit_msecs) {
  const int64_t deadline = NowNs() + limit_msecs * 1'000'000;
  for (;;) {
    // Tested before the deadline, so done() is asked at least once even with a limit of zero, and
    // once more after the last Pump.
    if (done()) return true;
    if (NowNs() > deadline) return false;
    Pump(20);
  }
}

void ForkedPaxosGroup::Send(int64_t id, const std::string& line) {
  Child& child = *children_.at(id);
  // The newline ends the command for the child's getline. Callers make sure the child runs: at()
  // throws for a node that was not started.
  const std::string text = line + "\n";
  // A FIFO takes a line this short whole; a full one (a child that stopped
  // reading) loses the command, and the wait for its answer runs out.
  if (write(child.fifo_fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    LOG(ERROR) << "Command to node " << id << " lost: " << line;
  }
}

void ForkedPaxosGroup::Pump(int64_t limit_msecs) {
  const int64_t deadline = NowNs() + limit_msecs * 1'000'000;
  // Guarantees one pass over the children even when the limit is zero. Passes are not cut short:
  // three silent children take about 9 ms a pass, so Pump(20) starts a third at about 18 ms and
  // ends near 27.
  bool first = true;
  while (first || NowNs() < deadline) {
    first = false;
    bool read_any = false;
    bool any_running = false;
    for (auto& [id, child] : children_) {
      if (!child->running) continue;
      any_running = true;
      std::vector<std::string> groups;
      // Every complete line already read, then what comes within kReadWait.
      while (child->running &&
             child->process->WaitForLine(kReportLine, kReadWait, &groups)) {
        Handle(id, groups[1]);
        read_any = true;
      }
      int status = 0;
      if (child->running && child->process->Wait(std::chrono::milliseconds(0), &status)) {
        const int64_t at = NowNs();
        // The process is gone but its last lines may still be unread; Ended must see their effect,
        // as in Kill.
        Drain(id);
        Ended(id, status, at);
      }
    }
    // Returns early so that WaitFor can test its condition on the news at once.
    if (read_any) return;
    // With no child to read from, nothing above waits, and the loop would otherwise spin until the
    // deadline.
    if (!any_running) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void ForkedPaxosGroup::Drain(int64_t id) {
  std::vector<std::string> groups;
  while (children_.at(id)->process->WaitForLine(kReportLine, kReadWait, &groups)) {
    Handle(id, groups[1]);
  }
}

// Files one report, without its mark, into the parent's state. Lines of an unknown kind are
// ignored, among them "stopped" and the usual answers of a ChildHooks command, which a test reads
// from Output.
void ForkedPaxosGroup::Handle(int64_t id, const std::string& line) {
  Child& child = *children_.at(id);
  std::istringstream in(line);
  std::string kind;
  in >> kind;
  if (kind == "told") {
    int64_t tag = 0, instance = -1;
    in >> tag >> instance;
    auto it = submissions_.find(tag);
    if (it != submissions_.end() && it->second.state == Submission::kPending) {
      it->second.state = Submission::kTold;
      it->second.instance = instance;
      // A child tells only after its own "master" report.
      for (auto m = masterships_.rbegin(); m != masterships_.rend(); ++m) {
        if (m->node != id) continue;
        // Callbacks need not come in instance order, so both ends are tracked: told 7, then 5,
        // then 9 gives first_told 5 and last_told 9. The negative test is for the first one told,
        // when first_told is still -1.
        if (m->first_told < 0 || instance < m->first_told) m->first_told = instance;
        m->last_told = std::max(m->last_told, instance);
        break;
      }
    }
  } else if (kind == "master") {
    int64_t at = 0;
    in >> at;
    // The told range keeps its defaults of -1. A node that reports again gets a second entry, and
    // later "told" lines count for that one.
    masterships_.push_back({id, at, kOpen});
  } else if (kind == "ready") {
    child.ready = true;
  } else if (kind == "error") {
    child.error = line;
  } else if (kind == "ended") {
    int64_t at = 0;
    in >> at;
    // Recorded ahead of Ended, which keeps this time over the later moment at which the parent
    // noticed the exit.
    child.end.at_ns = at;
    child.end.fatal = true;
  } else if (kind == "range" || kind == "chosen" || kind == "view") {
    int64_t seq = 0;
    in >> seq;
    std::string rest;
    std::getline(in, rest);
    // The sequence number becomes the key and is cut from the text: "range 12 5 40" is stored
    // under 12 as "range 5 40".
    child.replies[seq].push_back(kind + rest);
  } else if (kind == "done") {
    int64_t seq = 0;
    in >> seq;
    child.done[seq] = true;
  }
}

// Closes the books on a child that has been reaped and drained. Its open masterships end at the
// time settled here, and its pending submissions become kUnknown, as no answer can come any more.
void ForkedPaxosGroup::Ended(int64_t id, int status, int64_t observed_ns) {
  Child& child = *children_.at(id);
  child.running = false;
  child.end.status = status;
  if (!child.end.fatal) child.end.at_ns = observed_ns;
  if (child.end.fatal) child.end.fatal_line = FirstFatalLine(child.process->output());
  for (Mastership& m : masterships_) {
    if (m.node == id && m.to_ns == kOpen) m.to_ns = child.end.at_ns;
  }
  for (auto& [tag, s] : submissions_) {
    if (s.node == id && s.state == Submission::kPending) s.state = Submission::kUnknown;
  }
}

bool ForkedPaxosGroup::Ask(int64_t id, const std::string& command, std::vector<std::string>* replies) {
  if (!running(id)) return false;
  // A new number for each question keeps answers apart: one that arrives after its question timed
  // out is stored under the old number and does not mix with the next.
  const int64_t seq = next_seq_++;
  Send(id, command + " " + std::to_string(seq));
  Child* child = children_.at(id).get();
  // An answer that was complete before the child ended still counts; that is why done is looked at
  // again after the wait.
  if (!WaitFor([&] { return child->done.count(seq) || !child->running; }, options_.wait_limit_msecs) ||
      !child->done.count(seq)) {
    return false;
  }
  *replies = std::move(child->replies[seq]);
  child->replies.erase(seq);
  return true;
}

// On failure *out is left as it was. A node without a range answers with no lines, and *out then
// holds a default NodeChosen.
bool ForkedPaxosGroup::Dump(int64_t id, NodeChosen* out) {
  std::vector<std::string> replies;
  if (!Ask(id, "dump", &replies)) return false;
  *out = NodeChosen();
  for (const std::string& r : replies) {
    std::istringstream in(r);
    std::string kind;
    in >> kind;
    if (kind == "range") {
      in >> out->min_chosen >> out->max_chosen;
    } else if (kind == "chosen") {
      int64_t instance = 0;
      std::string digest;
      in >> instance >> digest;
      out->values[instance] = digest;
    }
  }
  return true;
}

int64_t ForkedPaxosGroup::MaxChosen(int64_t id) {
  std::vector<std::string> replies;
  // The list is empty when the node has no range yet. Otherwise its one line, such as "range 5
  // 40", gives 40.
  if (!Ask(id, "range", &replies) || replies.empty()) return -1;
  std::istringstream in(replies[0]);
  std::string kind;
  int64_t min = -1, max = -1;
  in >> kind >> min >> max;
  return max;
}

std::vector<int64_t> ForkedPaxosGroup::View(int64_t id) {
  std::vector<std::string> replies;
  std::vector<int64_t> out;
  // An empty result means either no answer or a view without members; the caller cannot tell them
  // apart.
  if (!Ask(id, "view", &replies) || replies.empty()) return out;
  std::istringstream in(replies[0]);
  std::string kind;
  in >> kind;
  int64_t node = 0;
  while (in >> node) out.push_back(node);
  return out;
}

std::vector<std::string> ForkedPaxosGroup::Check() {
  std::vector<std::string> faults;
  std::map<int64_t, NodeChosen> nodes;
  for (int64_t id = 1; id <= options_.nodes; ++id) {
    if (!running(id)) continue;
    // A node that ends while its dump is awaited is reported here as well.
    if (!Dump(id, &nodes[id])) faults.push_back("node " + std::to_string(id) + " gave no dump");
  }
  // Told() is called after the dumps, so submissions answered while waiting for them are included.
  for (std::string& f : CheckAgreement(nodes, Told())) faults.push_back(std::move(f));
  for (std::string& f : CheckOneMasterAtATime(masterships_)) faults.push_back(std::move(f));
  return faults;
}

// The patterns cover part of a log line, so they need regex_search, not regex_match. They repeat
// the wording and source file names of the fatal messages and must change along with them.
const std::regex& ForkedPaxosGroup::FailStop() {
  static const std::regex fail_stop(
      "Lease renewal of node \\d+ was not chosen within|This node lost mastership as lease expired|"
      "(paxos_controller|lease_manager)\\.cc:\\d+\\] Check failed: success");
  return fail_stop;
}

// Takes a copy because it sorts. After a mastership told 3..8, one told 9..12 passes, while one
// told 8..12 is a fault, as 8 is not above 8. A mastership told nothing keeps -1 and neither fails
// nor raises the mark.
std::vector<std::string> ForkedPaxosGroup::CheckOneMasterAtATime(std::vector<Mastership> masterships) {
  std::vector<std::string> faults;
  std::stable_sort(masterships.begin(), masterships.end(),
                   [](const auto& a, const auto& b) { return a.from_ns < b.from_ns; });
  int64_t top = -1;  // the highest instance told to an earlier mastership
  int64_t holder = -1;
  for (const Mastership& m : masterships) {
    if (m.first_told >= 0 && m.first_told <= top) {
      faults.push_back("node " + std::to_string(m.node) + " was told instance " + std::to_string(m.first_told) +
                       " chosen as master after node " + std::to_string(holder) + ", which was told instance " +
                       std::to_string(top));
    }
    // The mark only rises, so a later mastership is held against the highest of all earlier ones,
    // not just the one before it.
    if (m.last_told > top) {
      top = m.last_told;
      holder = m.node;
    }
  }
  return faults;
}

std::string ForkedPaxosGroup::Pending() const {
  std::ostringstream out;
  out << "running:";
  for (const auto& [id, child] : children_) {
    if (child->running) out << " " << id;
  }
  for (const auto& [id, child] : children_) {
    // Only nodes started at least once appear, since children_ has no entry for the others.
    if (child->running) continue;
    out << "; node " << id << " ended (status " << child->end.status << ")";
    if (!child->end.fatal_line.empty()) out << ": " << child->end.fatal_line;
  }
  out << "; submissions pending " << CountIn(Submission::kPending) << ", told " << CountIn(Submission::kTold)
      << ", unknown " << CountIn(Submission::kUnknown) << "; masterships:";
  for (const Mastership& m : masterships_) {
    out << " node " << m.node << " [" << m.from_ns << ", " << (m.to_ns == kOpen ? std::string("open") : std::to_string(m.to_ns))
        << "] told " << m.first_told << ".." << m.last_told;
  }
  return out.str();
}

}  // namespace tarvex::zentor::server_paxos::testing
