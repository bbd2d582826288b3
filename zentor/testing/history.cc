/*
 * Reads recorded client operations from text and reports results that contradict growing key
 * versions and exclusive locks. CheckHistoryFiles parses its files into one event list, and
 * CheckHistory groups pointers to those events by key, by lock and by client. KeyChecker,
 * CheckLock and CheckWatchSyncs then add their findings to one shared verdict, which decides the
 * exit code. The real-time checks order two operations when one was answered before the other was
 * sent; overlapping ones may have run in either order. The event list must stay unchanged while
 * the groups point into it.
 */
#include "zentor/testing/history.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

namespace tarvex::zentor::testing {
namespace {

struct OpName {
  HistoryOp op;
  const char* name;
};

// Both directions of the text form use this table: OpToName writes the names and ParseHistory
// looks them up. An op without a row would print as "?" and could not be read back.
constexpr OpName kOpNames[] = {
    {HistoryOp::kEstablish, "establish"}, {HistoryOp::kClose, "close"},
    {HistoryOp::kUpdate, "update"},       {HistoryOp::kDelete, "delete"},
    {HistoryOp::kLookup, "lookup"},       {HistoryOp::kFinal, "final"},
    {HistoryOp::kAcquire, "acquire"},     {HistoryOp::kRelease, "release"},
    {HistoryOp::kGrant, "grant"},         {HistoryOp::kWatch, "watch"},
    {HistoryOp::kLateGrant, "lategrant"}, {HistoryOp::kWatchSync, "watchsync"},
};

const char* OpToName(HistoryOp op) {
  for (const auto& o : kOpNames) {
    if (o.op == op) return o.name;
  }
  return "?";
}

bool NeedsEscape(unsigned char c) { return c <= 0x20 || c >= 0x7f || c == '%'; }

// An empty string becomes "-", so its field does not vanish from the line, and a string that is
// itself "-" becomes "%2D" to stay distinct. For example, "a b%" gives "a%20b%25".
std::string Escape(const std::string& s) {
  if (s.empty()) return "-";
  if (s == "-") return "%2D";
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // As unsigned char, the byte 0xC3 indexes kHex with 12 and 3 and gives "%C3"; a negative char
  // would index outside the table.
  for (unsigned char c : s) {
    if (NeedsEscape(c)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Returns false on a cut or non-hex escape; `out` may then hold the part decoded so far.
bool Unescape(std::string_view s, std::string* out) {
  out->clear();
  if (s == "-") return true;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      *out += s[i];
      continue;
    }
    // Both digits must lie inside the string: at i = 0, "%41" has size 3 and passes, while "%4"
    // has size 2 and fails.
    if (i + 2 >= s.size()) return false;
    unsigned byte = 0;
    const char* end = s.data() + i + 3;
    auto [p, ec] = std::from_chars(s.data() + i + 1, end, byte, 16);
    // from_chars may stop early: "%4x" parses as 4 with p one short of the end, and the second
    // test refuses it.
    if (ec != std::errc() || p != end) return false;
    *out += static_cast<char>(byte);
    i += 2;
  }
  return true;
}

// Needs the entire field to be one decimal int64, or "-" for no value. "12x" leaves p before the
// end and a number out of range sets ec; both fail and leave `out` as it was.
bool ParseNumber(std::string_view s, std::optional<int64_t>* out) {
  if (s == "-") {
    out->reset();
    return true;
  }
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return false;
  *out = v;
  return true;
}

std::string Num(const std::optional<int64_t>& v) {
  return v ? std::to_string(*v) : std::string("-");
}

std::string Where(const HistoryEvent& e) {
  std::string w = e.file.empty() ? std::string("line ") : e.file + ":";
  return w + std::to_string(e.line) + " (" + e.client + " " + OpToName(e.op) + ")";
}

// For these ops `name` is a key. The lock ops keep a lock name in the same field, so CheckHistory
// needs this test to hold the two apart.
bool IsKeyOp(HistoryOp op) {
  return op == HistoryOp::kUpdate || op == HistoryOp::kDelete || op == HistoryOp::kLookup ||
         op == HistoryOp::kFinal || op == HistoryOp::kWatch || op == HistoryOp::kWatchSync;
}

bool IsWrite(const HistoryEvent& e) {
  return e.op == HistoryOp::kUpdate || e.op == HistoryOp::kDelete;
}

bool IsRead(const HistoryEvent& e) {
  return e.op == HistoryOp::kLookup || e.op == HistoryOp::kFinal || e.op == HistoryOp::kWatch ||
         e.op == HistoryOp::kWatchSync;
}

// A stale or non-existent refusal may answer a re-send of a write whose
// first send ran: the client sends a write again after a time-out or a
// master change, and a server that did not see the first send (restarted,
// or a new master) judges the re-send against the first one's result.
bool RefusalMayEchoARun(const HistoryEvent& e) {
  return e.result == HistoryResult::kError && (e.error == "stale" || e.error == "nonexistent");
}

// Whether the write may have taken effect.
bool MayHaveHappened(const HistoryEvent& e) {
  // An unknown result counts as possible, since the write may have run though no answer came. Such
  // a write can explain what a read saw, but the history is not obliged to keep it as it is an
  // acknowledged one.
  return e.result != HistoryResult::kError || RefusalMayEchoARun(e);
}

// Stands for a time that was not recorded. Being the largest value, it keeps an unanswered
// operation from counting as finished before another was sent.
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

// Checks the events of one key. Run fills by_version_ first, because the value, absence and final
// checks look writes up in it. The events are borrowed and must outlive the checker.
class KeyChecker {
 public:
  KeyChecker(const std::string& key, std::vector<const HistoryEvent*> events,
             int64_t end_of_history, HistoryVerdict* verdict)
      : key_(key), events_(std::move(events)), end_(end_of_history), verdict_(verdict) {}

  // `history_has_final` speaks of the whole history, not of this key: once some key has a final
  // read, a key with acknowledged writes but no final read of its own is reported as lost.
  void Run(bool history_has_final) {
    for (const HistoryEvent* e : events_) {
      if (!IsWrite(*e) || !MayHaveHappened(*e)) continue;
      if (!e->version) continue;  // refused at parse time
      by_version_[*e->version].push_back(e);
    }
    CheckOneValuePerVersion();
    for (const HistoryEvent* e : events_) {
      if (IsRead(*e) && e->result == HistoryResult::kOk) CheckValueWritten(*e);
    }
    CheckRealTime();
    CheckStaleRefusals();
    if (history_has_final) CheckFinalChain();
  }

 private:
  void Report(ViolationKind kind, const std::string& what) {
    verdict_->violations.push_back({kind, "key " + key_ + ": " + what});
  }

  // A final line of a dump carries no times: it comes after everything.
  int64_t CallOf(const HistoryEvent& e) const {
    // end_ is one past the latest recorded time. With a last answer at 500, an untimed final read
    // counts as sent and answered at 501.
    return e.call_ns ? *e.call_ns : (e.op == HistoryOp::kFinal ? end_ : kNever);
  }
  int64_t AnswerOf(const HistoryEvent& e) const {
    if (e.answer_ns) return *e.answer_ns;
    return e.op == HistoryOp::kFinal && !e.call_ns ? end_ : kNever;
  }

  // Two acknowledged writes of one version are a violation even with equal values, as each must
  // make a version of its own. Unknown and refused writes are passed over because they may not
  // have run. Each further acknowledgement is reported against the first.
  void CheckOneValuePerVersion() {
    for (const auto& [version, writes] : by_version_) {
      const HistoryEvent* first = nullptr;
      for (const HistoryEvent* w : writes) {
        if (w->result != HistoryResult::kOk) continue;
        if (first == nullptr) {
          first = w;
          continue;
        }
        Report(ViolationKind::kTwoValuesForVersion,
               "version " + std::to_string(version) + " acknowledged twice: " + Where(*first) +
                   " and " + Where(*w));
      }
    }
  }

  // The read's value must come from a write of its version that was sent
  // before the read was answered, or be the initial absent key. A version
  // that a write was acknowledged with has that write's value, whatever
  // other writes of it may have happened.
  void CheckValueWritten(const HistoryEvent& r) {
    if (!r.version) {
      if (!r.digest.empty()) {
        Report(ViolationKind::kUnwrittenValue, Where(r) + " saw a value without a version");
      }
      return;  // absent, version not known: checked in real time
    }
    int64_t v = *r.version;
    // Version 0 without a value is the key before its first write, so no write has to explain it.
    if (v == 0 && r.digest.empty()) return;
    auto it = by_version_.find(v);
    const HistoryEvent* acked_other = nullptr;
    bool written = false;
    if (it != by_version_.end()) {
      for (const HistoryEvent* w : it->second) {
        // A write sent only after the read was answered cannot be the source of its value. Watch
        // events are spared this time test but still need a matching write.
        bool sent_before = CallOf(*w) < AnswerOf(r) || r.op == HistoryOp::kWatch;
        if (w->digest == r.digest && sent_before) written = true;
        // An acknowledged write settles the value of its version. If version 5 was acknowledged
        // with value a and another write of 5 with value b has an unknown result, a read of b at 5
        // is still reported.
        if (w->result == HistoryResult::kOk && w->digest != r.digest) acked_other = w;
      }
    }
    if (written && acked_other == nullptr) return;
    std::string seen = "version " + std::to_string(v) + " value " +
                       (r.digest.empty() ? std::string("(absent)") : r.digest);
    if (acked_other != nullptr) {
      Report(ViolationKind::kTwoValuesForVersion,
             Where(r) + " saw " + seen + " but " + Where(*acked_other) + " wrote " +
                 (acked_other->digest.empty() ? "(absent)" : acked_other->digest));
    } else {
      Report(ViolationKind::kUnwrittenValue, Where(r) + " saw " + seen + " that no write wrote");
    }
  }

  // Ops answered before another was sent bound what it may see or write.
  // Watch notifications may arrive late: only their values are checked.
  void CheckRealTime() {
    std::vector<const HistoryEvent*> ops;
    for (const HistoryEvent* e : events_) {
      if (e->result != HistoryResult::kOk || e->op == HistoryOp::kWatch) continue;
      // The branch for events without a version below is meant for reads, so a write without one
      // must not get there.
      if (IsWrite(*e) && !e->version) continue;
      // An operation lacking either time cannot be placed before or after the others.
      if (AnswerOf(*e) == kNever || CallOf(*e) == kNever) continue;
      ops.push_back(e);
    }
    std::vector<const HistoryEvent*> by_answer = ops;
    std::stable_sort(by_answer.begin(), by_answer.end(),
                     [&](auto* a, auto* b) { return AnswerOf(*a) < AnswerOf(*b); });
    std::vector<const HistoryEvent*> by_call = ops;
    std::stable_sort(by_call.begin(), by_call.end(),
                     [&](auto* a, auto* b) { return CallOf(*a) < CallOf(*b); });
    const HistoryEvent* max_write = nullptr;
    const HistoryEvent* max_read = nullptr;
    size_t done = 0;
    for (const HistoryEvent* b : by_call) {
      // Operations are taken by send time, and those answered strictly earlier are folded in
      // first. Send times only grow along by_call, so `done` need not move back. An answer at 100
      // does not bind an operation sent at 100: the two count as overlapping.
      while (done < by_answer.size() && AnswerOf(*by_answer[done]) < CallOf(*b)) {
        const HistoryEvent* a = by_answer[done++];
        if (!a->version) continue;
        const HistoryEvent*& slot = IsWrite(*a) ? max_write : max_read;
        if (slot == nullptr || *a->version > *slot->version) slot = a;
      }
      if (!b->version) {
        CheckAbsentRead(*b, max_write);
        continue;
      }
      int64_t v = *b->version;
      if (IsWrite(*b)) {
        // A write must go past a version already read, so writing 5 after a read of 5 is reported.
        // Against an earlier acknowledged write just a lower version is reported here;
        // CheckOneValuePerVersion finds the equal one.
        if (max_read != nullptr && v <= *max_read->version) {
          Report(ViolationKind::kVersionBack, Where(*b) + " wrote version " + std::to_string(v) +
                                                  " after " + Where(*max_read) + " had read " +
                                                  std::to_string(*max_read->version));
        } else if (max_write != nullptr && v < *max_write->version) {
          Report(ViolationKind::kVersionBack, Where(*b) + " wrote version " + std::to_string(v) +
                                                  " after " + Where(*max_write) +
                                                  " was acknowledged with " +
                                                  std::to_string(*max_write->version));
        }
      } else if (max_write != nullptr && v < *max_write->version) {
        // With version 7 acknowledged at 100, a read sent at 150 that sees 6 ends up here. Writes
        // are tested before earlier reads, so a read behind both is reported once, as stale.
        Report(ViolationKind::kStaleRead, Where(*b) + " saw version " + std::to_string(v) +
                                              " after " + Where(*max_write) +
                                              " was acknowledged with " +
                                              std::to_string(*max_write->version));
      } else if (max_read != nullptr && v < *max_read->version) {
        Report(ViolationKind::kVersionBack, Where(*b) + " saw version " + std::to_string(v) +
                                                " after " + Where(*max_read) + " saw " +
                                                std::to_string(*max_read->version));
      }
    }
  }

  // A write refused as stale claims the key was not at the version it
  // expected (its own version minus one) when the refusal was made. The
  // claim is false when the key is known to stand at that version all
  // through the call: an op answered before the call was sent saw or wrote
  // it (versions only grow), and an op sent after the answer came saw it or
  // wrote the next one.
  void CheckStaleRefusals() {
    // `e` is the operation that set the bound. It moves along with `version` when bounds are
    // folded, so that the message names the true source.
    struct Bound {
      int64_t at;
      int64_t version;
      const HistoryEvent* e;
    };
    std::vector<Bound> floors;    // answered at `at`: the version is at least this after
    std::vector<Bound> ceilings;  // sent at `at`: the version was at most this before
    std::vector<const HistoryEvent*> refusals;
    for (const HistoryEvent* e : events_) {
      if (IsWrite(*e) && e->result == HistoryResult::kError && e->error == "stale" && e->version &&
          e->call_ns && e->answer_ns) {
        refusals.push_back(e);
      }
      if (e->result != HistoryResult::kOk || e->op == HistoryOp::kWatch || !e->version) continue;
      if (AnswerOf(*e) != kNever) floors.push_back({AnswerOf(*e), *e->version, e});
      if (CallOf(*e) != kNever) {
        // A write of version 5 shows that the key stood at 4 at most before it was sent, while a
        // read of 5 allows 5 itself.
        ceilings.push_back({CallOf(*e), IsWrite(*e) ? *e->version - 1 : *e->version, e});
      }
    }
    if (refusals.empty()) return;
    // floors by time with the running highest; ceilings by time with the
    // lowest from there on.
    std::stable_sort(floors.begin(), floors.end(), [](auto& a, auto& b) { return a.at < b.at; });
    // Floors at 10 with version 3 and at 20 with version 2 become 3 and 3, so the last floor
    // before a moment carries the highest version known by then.
    for (size_t i = 1; i < floors.size(); ++i) {
      if (floors[i].version < floors[i - 1].version) {
        floors[i].version = floors[i - 1].version;
        floors[i].e = floors[i - 1].e;
      }
    }
    std::stable_sort(ceilings.begin(), ceilings.end(), [](auto& a, auto& b) { return a.at < b.at; });
    // Goes from the back to carry the lowest later ceiling forward: 30 with version 6 and 40 with
    // version 5 become 5 and 5. The last pass has i = 1, which keeps i - 1 inside the list.
    for (size_t i = ceilings.size(); i-- > 1;) {
      if (ceilings[i].version < ceilings[i - 1].version) {
        ceilings[i - 1].version = ceilings[i].version;
        ceilings[i - 1].e = ceilings[i].e;
      }
    }
    for (const HistoryEvent* w : refusals) {
      const int64_t expected = *w->version - 1;
      // The last floor answered before the call, the first ceiling sent
      // after the answer.
      auto f = std::lower_bound(floors.begin(), floors.end(), *w->call_ns,
                                [](const Bound& b, int64_t t) { return b.at < t; });
      auto c = std::upper_bound(ceilings.begin(), ceilings.end(), *w->answer_ns,
                                [](int64_t t, const Bound& b) { return t < b.at; });
      // With a bound missing on either side, the version around the call is not known and the
      // refusal passes. The first test also keeps the step back below inside the list.
      if (f == floors.begin() || c == ceilings.end()) continue;
      --f;
      // Take a write of 5 sent at 100 and refused at 120. A read of 4 answered at 90 gives floor
      // 4, and an acknowledged write of 5 sent at 130 gives ceiling 4; both equal `expected`, so
      // it is reported. Had a read of 5 been sent at 130 instead, the ceiling would be 5 and the
      // key may have moved during the call.
      if (f->version != expected || c->version != expected) continue;
      Report(ViolationKind::kStaleRefusalAtExpectedVersion,
             Where(*w) + " was refused as stale, but the key stood at its expected version " +
                 std::to_string(expected) + " from " + Where(*f->e) + " to " + Where(*c->e));
    }
  }

  // The highest delete of at least `floor` sent before `before`, or null.
  const HistoryEvent* DeleteFrom(int64_t floor, int64_t before) const {
    const HistoryEvent* best = nullptr;
    // Versions come in rising order, so the last match is the highest. Deletes with an unknown
    // result are among them, since they may have run.
    for (auto it = by_version_.lower_bound(floor); it != by_version_.end(); ++it) {
      for (const HistoryEvent* w : it->second) {
        if (w->op == HistoryOp::kDelete && CallOf(*w) < before) best = w;
      }
    }
    return best;
  }

  // An absent key without a version: a delete at least as new as the last
  // acknowledged write must have been sent.
  void CheckAbsentRead(const HistoryEvent& r, const HistoryEvent* max_write) {
    // Without an earlier acknowledged write nothing here speaks against an absent key, and after a
    // delete absence is the expected sight.
    if (max_write == nullptr || max_write->op == HistoryOp::kDelete) return;
    // After an acknowledged update to 5, a delete of 6 sent before the read was answered explains
    // the absence, even if the result of that delete is unknown.
    if (DeleteFrom(*max_write->version, AnswerOf(r)) != nullptr) return;
    Report(ViolationKind::kStaleRead, Where(r) + " saw the key absent after " +
                                          Where(*max_write) + " was acknowledged with " +
                                          std::to_string(*max_write->version));
  }

  // Every acknowledged write must be at or below the final version.
  void CheckFinalChain() {
    std::optional<int64_t> final_version;
    const HistoryEvent* final_read = nullptr;
    for (const HistoryEvent* e : events_) {
      if (e->op != HistoryOp::kFinal || e->result != HistoryResult::kOk) continue;
      // An absent key for which no delete was sent ends at version 0, so an acknowledged write
      // above that is reported as lost.
      int64_t v = 0;
      if (e->version) {
        v = *e->version;
      } else if (const HistoryEvent* d = DeleteFrom(0, AnswerOf(*e))) {
        v = *d->version;  // absent: at most the newest delete
      }
      // With several final reads of the key, the highest version counts.
      if (!final_version || v > *final_version) {
        final_version = v;
        final_read = e;
      }
    }
    for (const auto& [version, writes] : by_version_) {
      for (const HistoryEvent* w : writes) {
        if (w->result != HistoryResult::kOk) continue;
        if (!final_version) {
          Report(ViolationKind::kLostWrite,
                 Where(*w) + " was acknowledged but the final pass did not read the key");
          // One report is enough: the key's other acknowledged writes would only repeat it.
          return;
        }
        if (version > *final_version) {
          Report(ViolationKind::kLostWrite,
                 Where(*w) + " acknowledged version " + std::to_string(version) +
                     " but the final chain ends at " + std::to_string(*final_version) + " (" +
                     Where(*final_read) + ")");
        }
      }
    }
  }

  std::string key_;
  std::vector<const HistoryEvent*> events_;
  int64_t end_;
  HistoryVerdict* verdict_;
  std::map<int64_t, std::vector<const HistoryEvent*>> by_version_;
};

// The stretch counted as held: from the delivery of the grant to the sending of the release or
// close that ends it, or else to the client's last recorded time. The travel times of grant and
// release lie outside, so message delay alone does not make two holds overlap.
struct Hold {
  const HistoryEvent* grant;
  int64_t start;
  int64_t end;
};

// When a grant was made at the server, as far as its lines tell: not
// before its request was sent (when the line carries that), not after its
// delivery.
struct GrantWindow {
  const HistoryEvent* grant;
  int64_t earliest;
  int64_t latest;
};

// Sequencers grow in grant order: a grant made before another (its window
// ends before the other's begins) has the smaller one; one holder may get
// the same grant twice.
void CheckSequencerOrder(const std::string& lock, const GrantWindow& a, const GrantWindow& b,
                         HistoryVerdict* verdict) {
  if (!a.grant->sequencer || !b.grant->sequencer) return;
  const GrantWindow* first = nullptr;
  const GrantWindow* second = nullptr;
  // Windows that overlap or touch leave the order of the grants open, and then nothing is
  // compared.
  if (a.latest < b.earliest) {
    first = &a;
    second = &b;
  } else if (b.latest < a.earliest) {
    first = &b;
    second = &a;
  } else {
    return;
  }
  const int64_t before = *first->grant->sequencer;
  const int64_t after = *second->grant->sequencer;
  // If the first window ends at 20 with sequencer 7 and the second begins at 30, then 8 passes, 7
  // passes for the same client alone, and 6 is reported.
  if (after > before || (after == before && first->grant->client == second->grant->client)) return;
  verdict->violations.push_back(
      {ViolationKind::kSequencerBack, "lock " + lock + ": " + Where(*second->grant) + " sequencer " +
                                          std::to_string(after) + " granted after " +
                                          Where(*first->grant) + " sequencer " +
                                          std::to_string(before)});
}

// Turns grants into holds, sweeps them by start time for overlaps and falling sequencers, then
// fits the late grants in. Both maps need an entry for each client in `events`, as at() throws
// otherwise; CheckHistory fills them from the same list.
void CheckLock(const std::string& lock, const std::vector<const HistoryEvent*>& events,
               const std::map<std::string, std::vector<const HistoryEvent*>>& by_client,
               const std::map<std::string, int64_t>& client_end, HistoryVerdict* verdict) {
  std::vector<Hold> holds;
  std::vector<GrantWindow> late;
  for (const HistoryEvent* e : events) {
    if (e->op == HistoryOp::kLateGrant) {
      // Both times are read without a test, relying on ParseHistory to refuse a late grant that
      // lacks either.
      late.push_back({e, *e->call_ns, *e->answer_ns});
      continue;
    }
    // An ok acquire counts as a grant only when it carries a sequencer and an answer time; a grant
    // line needs just its delivery time.
    bool granted = (e->op == HistoryOp::kGrant && e->answer_ns) ||
                   (e->op == HistoryOp::kAcquire && e->result == HistoryResult::kOk &&
                    e->answer_ns && e->sequencer);
    if (!granted) continue;
    int64_t start = *e->answer_ns;
    int64_t end = client_end.at(e->client);
    for (const HistoryEvent* c : by_client.at(e->client)) {
      // A close ends the client's holds on all locks, a release just the hold on this one. The
      // result of either is not looked at: the hold is over once the call is sent.
      bool ends = c->op == HistoryOp::kClose ||
                  (c->op == HistoryOp::kRelease && c->name == lock);
      // A release sent before the grant belongs to an earlier hold. For a grant at 30 and releases
      // sent at 20 and 50, the hold runs from 30 to 50.
      if (ends && c->call_ns && *c->call_ns >= start) end = std::min(end, *c->call_ns);
    }
    holds.push_back({e, start, end});
  }
  std::stable_sort(holds.begin(), holds.end(),
                   [](const Hold& a, const Hold& b) { return a.start < b.start; });
  // `longest` is the hold that reaches furthest so far, not simply the previous one, so a short
  // hold in between does not hide an overlap. Both pointers go into `holds`, which must not change
  // during the sweep.
  const Hold* longest = nullptr;
  const Hold* last_seq = nullptr;
  for (const Hold& h : holds) {
    // The comparison is strict: a grant delivered at 50 does not clash with a hold that ends at
    // 50.
    if (longest != nullptr && h.start < longest->end &&
        h.grant->client != longest->grant->client) {
      verdict->violations.push_back(
          {ViolationKind::kTwoHolders, "lock " + lock + ": " + Where(*h.grant) +
                                           " granted while " + Where(*longest->grant) +
                                           " still held it"});
    }
    if (longest == nullptr || h.end > longest->end) longest = &h;
    if (!h.grant->sequencer) continue;
    if (last_seq != nullptr) {
      int64_t prev = *last_seq->grant->sequencer;
      int64_t cur = *h.grant->sequencer;
      bool duplicate = cur == prev && h.grant->client == last_seq->grant->client;
      if (cur < prev || (cur == prev && !duplicate)) {
        verdict->violations.push_back(
            {ViolationKind::kSequencerBack,
             "lock " + lock + ": " + Where(*h.grant) + " sequencer " + std::to_string(cur) +
                 " after " + Where(*last_seq->grant) + " sequencer " + std::to_string(prev)});
      }
    }
    // A sequencer that went back does not replace the highest one: after 5, both 3 and a following
    // 4 are reported against 5.
    if (last_seq == nullptr || *h.grant->sequencer >= *last_seq->grant->sequencer) last_seq = &h;
  }
  // A late grant's hold has no known stretch (its client had withdrawn the
  // request before it came); the grant was made somewhere between the
  // request and the delivery, so it must not fall wholly inside another
  // client's hold.
  for (size_t i = 0; i < late.size(); ++i) {
    const GrantWindow& g = late[i];
    for (const Hold& h : holds) {
      // A hold from 10 to 100 encloses a late grant requested at 20 and delivered at 60, so that
      // grant is reported. Delivered at 110, it may have been made after 100 and passes.
      if (h.grant->client != g.grant->client && h.start < g.earliest && g.latest < h.end) {
        verdict->violations.push_back(
            {ViolationKind::kTwoHolders, "lock " + lock + ": " + Where(*g.grant) +
                                             " was granted after its request while " +
                                             Where(*h.grant) + " held it throughout"});
      }
      const bool has_call = h.grant->op == HistoryOp::kAcquire && h.grant->call_ns;
      // For a grant line no request time is used, so its window opens at the lowest int64. It can
      // then be shown to precede the late grant, but not to follow it.
      const GrantWindow other{h.grant, has_call ? *h.grant->call_ns : std::numeric_limits<int64_t>::min(),
                              h.start};
      CheckSequencerOrder(lock, g, other, verdict);
    }
    // Starting at i + 1 compares each pair of late grants once.
    for (size_t j = i + 1; j < late.size(); ++j) CheckSequencerOrder(lock, g, late[j], verdict);
  }
}

// A watcher that read version v of a key and then waited must have been told
// of v or a newer version (changes may be folded into the newest one).
// Version 0 is the never-written key, of which no notification comes.
void CheckWatchSyncs(const std::vector<const HistoryEvent*>& events, HistoryVerdict* verdict) {
  // `events` must be those of one client, since what another client was told proves nothing. The
  // notifications are gathered in a pass of their own, so their place in the list relative to the
  // sync does not matter.
  std::map<std::string, int64_t> notified;  // key: highest version told
  for (const HistoryEvent* e : events) {
    if (e->op != HistoryOp::kWatch || !e->version) continue;
    int64_t& v = notified.try_emplace(e->name, 0).first->second;
    v = std::max(v, *e->version);
  }
  for (const HistoryEvent* e : events) {
    if (e->op != HistoryOp::kWatchSync || e->result != HistoryResult::kOk || !e->version ||
        *e->version <= 0) {
      continue;
    }
    auto it = notified.find(e->name);
    // Told of 3 and 5, a sync that read 4 passes because of the 5; one that read 6 is reported.
    if (it != notified.end() && it->second >= *e->version) continue;
    verdict->violations.push_back(
        {ViolationKind::kMissedNotification,
         "key " + e->name + ": " + Where(*e) + " read version " + std::to_string(*e->version) +
             " but its watch told " +
             (it == notified.end() ? std::string("nothing") : "only up to version " + std::to_string(it->second))});
  }
}

}  // namespace

// Appends one event per data line of nine fields: client, op, call time, answer time, result,
// name, version, digest, sequencer. The first bad line sets `error` and returns false, while
// events from earlier lines stay in `events`. The tests on each event let the checkers rely on the
// times and versions they read.
bool ParseHistory(std::string_view text, const std::string& file,
                  std::vector<HistoryEvent>* events, std::string* error) {
  int line_no = 0;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    // When the last line has no newline, nl is npos: substr takes the rest, and `text` becomes
    // empty and ends the loop.
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    // Blank and comment lines count too, so the number in a message matches the file.
    ++line_no;
    std::vector<std::string_view> fields;
    size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
      size_t j = i;
      while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
      if (j > i) fields.push_back(line.substr(i, j - i));
      i = j;
    }
    if (fields.empty() || fields[0][0] == '#') continue;
    auto fail = [&](const std::string& why) {
      *error = file + ":" + std::to_string(line_no) + ": " + why;
      return false;
    };
    if (fields.size() != 9) return fail("want 9 fields, got " + std::to_string(fields.size()));
    HistoryEvent e;
    e.file = file;
    e.line = line_no;
    if (!Unescape(fields[0], &e.client) || e.client.empty()) return fail("bad client id");
    bool known = false;
    for (const auto& o : kOpNames) {
      if (fields[1] == o.name) {
        e.op = o.op;
        known = true;
      }
    }
    if (!known) return fail("unknown op '" + std::string(fields[1]) + "'");
    if (!ParseNumber(fields[2], &e.call_ns)) return fail("bad call time");
    if (!ParseNumber(fields[3], &e.answer_ns)) return fail("bad answer time");
    std::string_view result = fields[4];
    if (result == "ok") {
      e.result = HistoryResult::kOk;
    } else if (result == "unknown") {
      e.result = HistoryResult::kUnknown;
    } else if (result.substr(0, 6) == "error:" && result.size() > 6) {
      // A bare "error:" has six characters and is refused. The text after it is kept as written,
      // because the checks compare it with words such as "stale".
      e.result = HistoryResult::kError;
      e.error = std::string(result.substr(6));
    } else {
      return fail("bad result '" + std::string(result) + "'");
    }
    if (!Unescape(fields[5], &e.name)) return fail("bad name");
    if (!ParseNumber(fields[6], &e.version)) return fail("bad version");
    if (!Unescape(fields[7], &e.digest)) return fail("bad digest");
    if (!ParseNumber(fields[8], &e.sequencer)) return fail("bad sequencer");
    if (e.op != HistoryOp::kEstablish && e.op != HistoryOp::kClose && e.name.empty()) {
      return fail("missing key or lock name");
    }
    if (e.call_ns && e.answer_ns && *e.answer_ns < *e.call_ns) {
      return fail("answered before it was sent");
    }
    if ((e.op == HistoryOp::kGrant || e.op == HistoryOp::kWatch || e.op == HistoryOp::kLateGrant) &&
        !e.answer_ns) {
      return fail("a notification needs its delivery time");
    }
    // Grants and watches are notifications without a request, and a final read may come from a
    // dump without times. The other ops must say when they were sent.
    if (e.op != HistoryOp::kGrant && e.op != HistoryOp::kWatch && e.op != HistoryOp::kFinal &&
        !e.call_ns) {
      return fail("missing call time");
    }
    // This holds for refused and unanswered writes as well: they name the version they tried to
    // make, under which KeyChecker files them.
    if ((e.op == HistoryOp::kUpdate || e.op == HistoryOp::kDelete) && !e.version) {
      return fail("a write needs the version it writes");
    }
    if (e.op == HistoryOp::kUpdate && e.digest.empty()) return fail("an update needs a value");
    events->push_back(std::move(e));
  }
  return true;
}

// Writes the fields in the order ParseHistory reads them, with "-" for a missing number, and adds
// no newline.
std::string FormatHistoryEvent(const HistoryEvent& e) {
  std::string result = e.result == HistoryResult::kOk        ? "ok"
                       : e.result == HistoryResult::kUnknown ? "unknown"
                                                             : "error:" + e.error;
  std::ostringstream out;
  out << Escape(e.client) << ' ' << OpToName(e.op) << ' ' << Num(e.call_ns) << ' '
      << Num(e.answer_ns) << ' ' << result << ' ' << Escape(e.name) << ' ' << Num(e.version)
      << ' ' << Escape(e.digest) << ' ' << Num(e.sequencer);
  return out.str();
}

const char* ViolationKindName(ViolationKind kind) {
  switch (kind) {
    case ViolationKind::kTwoValuesForVersion:
      return "two values for one version";
    case ViolationKind::kUnwrittenValue:
      return "value never written";
    case ViolationKind::kStaleRead:
      return "stale read";
    case ViolationKind::kVersionBack:
      return "version went back";
    case ViolationKind::kLostWrite:
      return "lost write";
    case ViolationKind::kTwoHolders:
      return "two lock holders";
    case ViolationKind::kSequencerBack:
      return "sequencer went back";
    case ViolationKind::kStaleRefusalAtExpectedVersion:
      return "stale refusal at the expected version";
    case ViolationKind::kMissedNotification:
      return "missed watch notification";
  }
  return "?";
}

bool HistoryVerdict::Has(ViolationKind kind) const {
  return std::any_of(violations.begin(), violations.end(),
                     [&](const Violation& v) { return v.kind == kind; });
}

// The first pass must finish before a check starts, because has_final, the end of the history and
// each client's last time depend on all events.
HistoryVerdict CheckHistory(const std::vector<HistoryEvent>& events) {
  HistoryVerdict verdict;
  verdict.events = static_cast<int64_t>(events.size());
  std::map<std::string, std::vector<const HistoryEvent*>> keys;
  std::map<std::string, std::vector<const HistoryEvent*>> locks;
  std::map<std::string, std::vector<const HistoryEvent*>> by_client;
  std::map<std::string, int64_t> client_end;
  int64_t end_of_history = 0;
  for (const HistoryEvent& e : events) {
    by_client[e.client].push_back(&e);
    int64_t& last = client_end.try_emplace(e.client, 0).first->second;
    for (const auto& t : {e.call_ns, e.answer_ns}) {
      if (!t) continue;
      last = std::max(last, *t);
      end_of_history = std::max(end_of_history, *t + 1);
    }
    if (IsKeyOp(e.op)) keys[e.name].push_back(&e);
    // Releases and closes are left out here; CheckLock finds them through by_client.
    if (e.op == HistoryOp::kAcquire || e.op == HistoryOp::kGrant || e.op == HistoryOp::kLateGrant) {
      locks[e.name].push_back(&e);
    }
    if (e.op == HistoryOp::kFinal) verdict.has_final = true;
  }
  for (auto& [key, list] : keys) {
    KeyChecker(key, list, end_of_history, &verdict).Run(verdict.has_final);
  }
  for (const auto& [lock, list] : locks) CheckLock(lock, list, by_client, client_end, &verdict);
  for (const auto& [client, list] : by_client) CheckWatchSyncs(list, &verdict);
  verdict.keys = static_cast<int64_t>(keys.size());
  verdict.locks = static_cast<int64_t>(locks.size());
  return verdict;
}

// Joins the files into one history, so their times must be comparable with each other. Returns 0
// when the history holds, 1 when it does not, and 2 when a file cannot be read or parsed, in which
// case nothing is checked.
int CheckHistoryFiles(const std::vector<std::string>& paths, std::ostream* out) {
  std::vector<HistoryEvent> events;
  for (const std::string& path : paths) {
    // A directory opens as a stream of nothing: it must not pass as an
    // empty history.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
      *out << "cannot read " << path << ": " << strerror(errno) << "\n";
      return 2;
    }
    if (!S_ISREG(st.st_mode)) {
      *out << "cannot read " << path << ": not a regular file\n";
      return 2;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // An empty file sets failbit on `text`, not badbit on `in`, so it passes as a file without
    // events. `text` is made anew for each file, so the bit does not carry over.
    if (in.is_open()) text << in.rdbuf();
    if (!in.is_open() || in.bad()) {
      *out << "cannot read " << path << ": " << strerror(errno) << "\n";
      return 2;
    }
    std::string error;
    if (!ParseHistory(text.str(), path, &events, &error)) {
      *out << error << "\n";
      return 2;
    }
  }
  HistoryVerdict verdict = CheckHistory(events);
  for (const Violation& v : verdict.violations) {
    *out << ViolationKindName(v.kind) << ": " << v.message << "\n";
  }
  // Just a notice: a missing final pass adds no violation.
  if (!verdict.has_final) *out << "no final pass: the final-chain check had nothing to read\n";
  *out << (verdict.ok() ? "history holds: " : "history VIOLATED: ") << verdict.events
       << " events, " << verdict.keys << " keys, " << verdict.locks << " locks, "
       << verdict.violations.size() << " violations\n";
  return verdict.ok() ? 0 : 1;
}

// `args` comes without the program name. Help is given only when it is the sole argument; with a
// file beside it, "-h" is an unknown flag and the result is 2.
int HistoryCheckMain(const std::string& program, const std::vector<std::string>& args,
                     std::ostream* out, std::ostream* err) {
  const std::string usage = "usage: " + program + " <history file>...\n";
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    *out << usage;
    return 0;
  }
  if (args.empty()) {
    *err << usage;
    return 2;
  }
  // A file named like a flag is given as "./-x".
  for (const std::string& arg : args) {
    // A lone "-" has size 1 and goes on as a file name.
    if (arg.size() > 1 && arg[0] == '-') {
      *err << "unknown flag " << arg << "\n" << usage;
      return 2;
    }
  }
  return CheckHistoryFiles(args, out);
}

}  // namespace tarvex::zentor::testing
