// A checker for the histories that coordination load clients write: every
// call and answer of every client with CLOCK_MONOTONIC times (one clock for
// every process of the machine), checked for what a linearizable store with
// exclusive locks must show. The line format is in README.md.
//
// Per key: at most one acknowledged write per version; every value read was
// written by some write of that version sent before the read was answered;
// nothing is older than what was acknowledged or read before the call was
// sent (no stale read, versions never go back in real time); every
// acknowledged write is in the final chain (the final pass's reads); a
// write refused as stale was not refused while the key stood at the version
// it expected.
// Per lock: holders' intervals (grant delivered to release sent, or the
// holder's end) never overlap, a grant that came after its request was
// withdrawn was not made while another client held the lock, and sequencers
// grow.
// Per watcher: a read after which the client waited for its watch of the key
// (`watchsync`) is matched by a notification of that version or a newer one.
//
// A write without an answer (`unknown`) may or may not have happened: it may
// be seen or not. So may a write refused as stale or non-existent: such a
// refusal can answer a re-send of a write whose first send ran. Other errors
// are taken as not done.
//
// Plain functions over values: any thread, no callbacks.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex::zentor::testing {

enum class HistoryOp {
  kEstablish,  // session establish
  kClose,      // session close: ends every hold of the client
  kUpdate,     // compare-and-set; `version` is the version it writes
  kDelete,     // compare-and-set delete; `version` is the version it writes
  kLookup,     // a read; `version` and `digest` are what it saw
  kFinal,      // a read of the final pass (or a dump line): the final chain
  kAcquire,    // lock acquire; an ok answer with a sequencer is a grant
  kRelease,    // lock release: the hold ends when it is sent
  kGrant,      // lock grant notification, delivered at `answer_ns`
  kWatch,      // key watch notification, delivered at `answer_ns`
  kLateGrant,  // a grant delivered at `answer_ns` after the client withdrew the
               // request it sent at `call_ns`; released at once
  kWatchSync,  // a read of a key the client watches, after which it waited for
               // a notification of the version read (or a newer one)
};

enum class HistoryResult { kOk, kError, kUnknown };

struct HistoryEvent {
  std::string client;
  HistoryOp op = HistoryOp::kLookup;
  std::optional<int64_t> call_ns;    // absent for notifications and dumps
  // When the answer arrived; for unknown, when the client stopped waiting
  // (absent when not known).
  std::optional<int64_t> answer_ns;
  HistoryResult result = HistoryResult::kOk;
  std::string error;  // the error kind when result is kError
  std::string name;   // key or lock name
  std::optional<int64_t> version;
  std::string digest;  // empty: no value (absent key or deleted)
  std::optional<int64_t> sequencer;
  int line = 0;  // where it was read, for messages
  std::string file;
};

// Parses one history file's text; on a malformed line returns false with
// "<file>:<line>: <reason>" in *error. Blank lines and '#' lines are skipped.
bool ParseHistory(std::string_view text, const std::string& file,
                  std::vector<HistoryEvent>* events, std::string* error);

// One event as a line of the format (no newline); ParseHistory reads it back.
std::string FormatHistoryEvent(const HistoryEvent& e);

enum class ViolationKind {
  kTwoValuesForVersion,
  kUnwrittenValue,
  kStaleRead,
  kVersionBack,
  kLostWrite,
  kTwoHolders,
  kSequencerBack,
  kStaleRefusalAtExpectedVersion,
  kMissedNotification,
};

const char* ViolationKindName(ViolationKind kind);

struct Violation {
  ViolationKind kind;
  std::string message;
};

struct HistoryVerdict {
  std::vector<Violation> violations;
  int64_t keys = 0;
  int64_t locks = 0;
  int64_t events = 0;
  bool has_final = false;  // false: the final-chain check had nothing to read

  bool ok() const { return violations.empty(); }
  bool Has(ViolationKind kind) const;
};

HistoryVerdict CheckHistory(const std::vector<HistoryEvent>& events);

// Reads and checks the files as one history and prints the verdict to
// *out. Returns 0 when it holds, 1 on a violation, 2 when a file cannot be
// read or parsed.
int CheckHistoryFiles(const std::vector<std::string>& paths, std::ostream* out);

// zentor_history_check's command line: "--help" or "-h" alone prints the
// usage to *out (0); no file, or an argument that looks like a flag (it
// takes none), is a usage error on *err (2); else CheckHistoryFiles.
int HistoryCheckMain(const std::string& program, const std::vector<std::string>& args,
                     std::ostream* out, std::ostream* err);

}  // namespace tarvex::zentor::testing
