// The nodes of a Paxos group as forked children, for tests that end nodes
// the way a real server ends: a master that loses its lease ends itself,
// a value not chosen ends its submitter, SIGKILL ends anything.
//
// The test binary re-runs itself as one node (PaxosNode: own data
// directory, own port on 127.0.0.1 from the test port allocator, peer
// stubs behind a FaultSchedule built from the command line) and its main
// hands over to ForkedPaxosGroup::MaybeRunNode first. The parent drives
// each child over a FIFO, one command a line, and reads its reports from
// the child's output, lines starting "@@ ":
//   submit <tag> <bytes>  -> "@@ told <tag> <instance>" once chosen (or the
//                            child ends: the controller's fail-stop)
//   cut <id> <0|1>        -> node id's links cut / restored in this child
//   faults <LinkFaults>   -> every link's faults
//   dump <seq>            -> "@@ range <seq> <min> <max>", "@@ chosen <seq>
//                            <instance> <digest>" per value, "@@ done <seq>"
//   range <seq>           -> "@@ range <seq> <min> <max>", "@@ done <seq>"
//   view <seq>            -> "@@ view <seq> <ids...>", "@@ done <seq>"
//   stop                  -> destroys the node, exits 0
// and, unasked, "@@ ready", "@@ master <ns>" when the node becomes master
// and "@@ ended <ns>" when a fatal check ends it (glog's failure hook).
// Times are CLOCK_MONOTONIC nanoseconds, one clock for all processes.
//
// Threads: a ForkedPaxosGroup belongs to one thread (the test's); it reads
// the children only inside its calls, so every wait goes through WaitFor
// (or a call that waits) with a time-out; the parent takes no callbacks.
// In a child, ChildHooks run on its main thread: before_start before the
// node is built, command between two commands. Destruction kills the
// children still running (SIGKILL) and removes the directories.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "zentor/server/paxos/testing/fault_transport.h"
#include "zentor/server/paxos/testing/paxos_group.h"

namespace tarvex::testing {
class PeerProcess;
}

namespace tarvex::zentor::server_paxos::testing {

struct ForkedGroupOptions {
  int nodes = 3;
  uint64_t seed = 0;
  LinkFaults faults;  // every link's faults at start
  // The children's --zentor_network_rtt_ms and
  // --zentor_process_restart_time_ms.
  int64_t network_rtt_ms = 2000;
  int64_t restart_time_ms = 500;
  // More flags for every child ("--name=value").
  std::vector<std::string> child_flags;
  // The bound of every wait the group does on its own (a child's start,
  // stop, dump).
  int64_t wait_limit_msecs = 20000;
};

class ForkedPaxosGroup {
 public:
  // What a test adds to its children: `before_start` runs in the child
  // before its node is built; `command` gets each command line the child
  // does not know and answers it with one line (without "@@ ").
  struct ChildHooks {
    std::function<void()> before_start;
    std::function<std::string(PaxosNode* node, const std::string& line)> command;
  };
  // A test binary's main calls this first: when argv names a forked node,
  // runs it and gives its exit code; else nullopt.
  static std::optional<int> MaybeRunNode(int argc, char** argv, const ChildHooks& hooks = {});

  explicit ForkedPaxosGroup(ForkedGroupOptions options);
  ~ForkedPaxosGroup();
  ForkedPaxosGroup(const ForkedPaxosGroup&) = delete;
  ForkedPaxosGroup& operator=(const ForkedPaxosGroup&) = delete;

  // Starts node id's child on its directory (node 1 forms the cluster on
  // its first start) and waits until it is ready; false with *why.
  bool Start(int64_t id, std::string* why);
  bool StartAll(std::string* why);
  // Asks node id's child to stop and reaps it; false with *why.
  bool Stop(int64_t id, std::string* why);
  // SIGKILL, then reaps; the end time is taken before the signal.
  void Kill(int64_t id);
  // SIGSTOP (or SIGCONT): the whole child stands still, timers and all, as
  // a process the machine does not schedule; it still counts as running.
  void Pause(int64_t id, bool paused);
  // Cuts node id's links (or restores them) in every running child and in
  // every child started later.
  void Cut(int64_t id, bool cut);
  void SetFaults(const LinkFaults& faults);

  // Hands a line as it stands to node id's running child (a ChildHooks
  // command); false when the child does not run. Its answer is a report
  // line, read from Output(id).
  bool Command(int64_t id, const std::string& line);

  // Hands `bytes` (as a BulkClientValue) to node id's controller; gives
  // the submission's tag.
  int64_t Submit(int64_t id, const std::string& bytes);

  struct Submission {
    int64_t node = -1;
    std::string digest;
    // Told: chosen at `instance`. Unknown: the node ended first; the value
    // may or may not have been chosen.
    enum State { kPending, kTold, kUnknown } state = kPending;
    int64_t instance = -1;
  };
  const std::map<int64_t, Submission>& submissions() const { return submissions_; }
  int64_t CountIn(Submission::State state) const;
  // Instance -> digest of every told submission.
  std::map<int64_t, std::string> Told() const;

  // A node's time as master: from its "master" report to its end
  // (kOpen while it runs), and the lowest and highest instances it was
  // told chosen meanwhile (-1: none).
  static constexpr int64_t kOpen = std::numeric_limits<int64_t>::max();
  struct Mastership {
    int64_t node = -1;
    int64_t from_ns = 0;
    int64_t to_ns = kOpen;
    int64_t first_told = -1;
    int64_t last_told = -1;
  };
  const std::vector<Mastership>& masterships() const { return masterships_; }
  // The running node whose mastership began last, or -1.
  int64_t master() const;

  // How a child ended: its wait status, when (its own "ended" report, else
  // the kill or the reap), and whether a fatal check ended it.
  struct End {
    int status = 0;
    int64_t at_ns = -1;
    bool fatal = false;
    std::string fatal_line;  // glog's FATAL line, when one ended it
  };
  bool running(int64_t id) const;
  // The latest end of node id's child (at_ns -1 while it never ended).
  End last_end(int64_t id) const;
  // Everything node id's latest child wrote.
  std::string Output(int64_t id) const;
  // Writes what every child of each node wrote (all its starts, in order)
  // to `<prefix>node<id>.log`; gives the files' names.
  std::vector<std::string> SaveOutputs(const std::string& prefix) const;

  // Reads the children's reports until done() holds (true) or the time
  // runs out (false).
  bool WaitFor(const std::function<bool()>& done, int64_t limit_msecs);
  // Node id's chosen range and values (digests); false when it does not
  // answer within the group's wait limit.
  bool Dump(int64_t id, NodeChosen* out);
  // Node id's highest chosen instance (-1: none, or no answer in time).
  int64_t MaxChosen(int64_t id);
  std::vector<int64_t> View(int64_t id);

  // The checks after a run, one text per fault: CheckAgreement over every
  // running node's dump and the told submissions, and one master at a time.
  std::vector<std::string> Check();
  // One master at a time, in the log: taken in the order they began, each
  // mastership's told instances lie above every earlier one's. Not in
  // time: an old master may still run (its timers late, its process not
  // scheduled) after a newer one won, but the acceptors that promised the
  // newer one refuse its values, so none of them is chosen after.
  // One text per mastership told an instance below an earlier one's.
  static std::vector<std::string> CheckOneMasterAtATime(std::vector<Mastership> masterships);
  // What is pending, for failure messages: submissions not answered,
  // running nodes, how the others ended, masterships.
  std::string Pending() const;

  // The fatal lines with which a master stops itself: a lease renewal not
  // chosen (in time), another node's accept while its own acceptor was
  // leased to it, a value it was handed not chosen.
  static const std::regex& FailStop();

  // The digest both sides give a submitted value: hex SHA-1 of its
  // ValueBytes.
  static std::string Digest(const std::string& value_bytes);

  int size() const { return options_.nodes; }
  const ForkedGroupOptions& options() const { return options_; }
  std::string dir(int64_t id) const;
  // Monotonic nanoseconds.
  static int64_t NowNs();

 private:
  struct Child;

  void Send(int64_t id, const std::string& line);
  // Reads every running child's complete lines, for at most limit_msecs
  // in all; reaps children whose output ended.
  void Pump(int64_t limit_msecs);
  void Handle(int64_t id, const std::string& line);
  // Reads what an ended child wrote last.
  void Drain(int64_t id);
  void Ended(int64_t id, int status, int64_t observed_ns);
  // Sends a command with a sequence number and waits for its "done".
  bool Ask(int64_t id, const std::string& command, std::vector<std::string>* replies);

  const ForkedGroupOptions options_;
  std::string root_;
  std::map<int64_t, uint16_t> ports_;
  std::map<int64_t, std::unique_ptr<Child>> children_;
  std::map<int64_t, std::string> earlier_output_;  // of ended children
  std::map<int64_t, bool> cut_;
  LinkFaults faults_;
  std::map<int64_t, Submission> submissions_;
  std::vector<Mastership> masterships_;
  int64_t next_tag_ = 1;
  int64_t next_seq_ = 1;
  int generation_ = 0;
};

}  // namespace tarvex::zentor::server_paxos::testing
