/*
 * Runs a seeded mix of lookups, compare-and-set writes, deletes and lock holds against a target
 * and writes each outcome as a line of history for a later check. Run works through the mix one
 * call at a time, keeping the last version it saw of each key to use as the next write's
 * expectation. Watch notifications and late grants come in through callbacks, so the history
 * stream, the counters and the notified versions are guarded by one mutex. After the mix, Run
 * waits for the watches to catch up and then makes the optional final reads.
 */
#include "zentor/testing/load/load_driver.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace tarvex::zentor::testing {

// The callbacks set here capture this driver, so the target must outlive it and the destructor
// takes them back. The generator is seeded from the member because the parameter has been moved
// from.
LoadDriver::LoadDriver(LoadOptions options, LoadTarget* target, std::ostream* history)
    : options_(std::move(options)),
      target_(target),
      history_(history),
      clock_(&LoadDriver::MonotonicNs),
      sleep_([](int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }),
      rng_state_(options_.seed) {
  target_->set_late_grant_cb([this](const std::string& lock, int64_t sequencer,
                                    int64_t requested_ns, int64_t delivered_ns) {
    // The request was withdrawn before this grant came, and the target
    // released it at once.
    HistoryEvent e = Event(HistoryOp::kLateGrant, lock);
    e.call_ns = requested_ns;
    e.answer_ns = delivered_ns;
    e.sequencer = sequencer;
    Write(e);
  });
  target_->set_watch_cb([this](const std::string& key, bool has_value, const std::string& value,
                               int64_t version, int64_t delivered_ns) {
    {
      // The lock ends with this block because Write takes the same non-recursive mutex. Keeping
      // the maximum means a notification that arrives out of order cannot lower the version.
      std::lock_guard<std::mutex> l(mu_);
      auto [it, fresh] = notified_.try_emplace(key, version);
      if (!fresh) it->second = std::max(it->second, version);
    }
    HistoryEvent e = Event(HistoryOp::kWatch, key);
    e.answer_ns = delivered_ns;
    // History versions are one above the store's, so a never-written key (-1) is recorded as 0 and
    // the first write (0) as 1.
    e.version = version + 1;
    if (has_value) e.digest = Digest(value);
    Write(e);
  });
}

LoadDriver::~LoadDriver() {
  target_->set_late_grant_cb(nullptr);
  target_->set_watch_cb(nullptr);
}

int64_t LoadDriver::MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Bytes are hashed as unsigned, since a sign-extended char would change the upper bits. The result
// is 16 hex digits, padded with zeros.
std::string LoadDriver::Digest(const std::string& value) {
  // FNV-1a, 64 bits: the same in every process of a run.
  uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : value) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  char buf[17];
  std::snprintf(buf, sizeof(buf), "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

// Takes no lock: it is called just from the thread in Run, and a call from a callback would
// disturb the repeatable sequence.
uint64_t LoadDriver::Next() {
  // splitmix64: the same sequence for a seed on every platform.
  uint64_t z = (rng_state_ += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

HistoryEvent LoadDriver::Event(HistoryOp op, const std::string& name) const {
  HistoryEvent e;
  e.client = options_.client_id;
  e.op = op;
  e.name = name;
  return e;
}

void LoadDriver::Write(const HistoryEvent& e) {
  std::lock_guard<std::mutex> l(mu_);
  *history_ << FormatHistoryEvent(e) << "\n";
}

void LoadDriver::Count(LoadOutcome outcome) {
  std::lock_guard<std::mutex> l(mu_);
  switch (outcome) {
    case LoadOutcome::kOk: ++counts_.ok; break;
    case LoadOutcome::kRefused: ++counts_.refused; break;
    case LoadOutcome::kUnknown: ++counts_.unknown; break;
  }
}

namespace {

void SetResult(LoadOutcome outcome, const std::string& error, int64_t answer_ns,
               HistoryEvent* e) {
  switch (outcome) {
    case LoadOutcome::kOk:
      e->result = HistoryResult::kOk;
      e->answer_ns = answer_ns;
      break;
    case LoadOutcome::kRefused:
      e->result = HistoryResult::kError;
      e->error = error.empty() ? "refused" : error;
      e->answer_ns = answer_ns;
      break;
    // The call may still have taken effect, so it is kept apart from a refusal.
    case LoadOutcome::kUnknown:
      e->result = HistoryResult::kUnknown;
      e->answer_ns = answer_ns;  // when the client stopped waiting
      break;
  }
}

}  // namespace

void LoadDriver::RecordEstablish(int64_t call_ns, int64_t answer_ns, bool ok) {
  HistoryEvent e = Event(HistoryOp::kEstablish, "");
  e.call_ns = call_ns;
  SetResult(ok ? LoadOutcome::kOk : LoadOutcome::kUnknown, "", answer_ns, &e);
  Write(e);
}

void LoadDriver::RecordClose(int64_t call_ns) {
  HistoryEvent e = Event(HistoryOp::kClose, "");
  e.call_ns = call_ns;
  Write(e);
}

void LoadDriver::Flush() {
  std::lock_guard<std::mutex> l(mu_);
  history_->flush();
}

// The client id and a running number make each value of a run distinct as long as client ids
// differ, so a digest points to one write. The third value of client c0 is "c0-3-" filled up with
// x; a longer one is not cut.
std::string LoadDriver::NextValue() {
  std::string v = options_.client_id + "-" + std::to_string(++value_seq_) + "-";
  if (static_cast<int>(v.size()) < options_.value_bytes) v.resize(options_.value_bytes, 'x');
  return v;
}

void LoadDriver::DoLookup(const std::string& key, HistoryOp op) {
  HistoryEvent e = Event(op, key);
  e.call_ns = clock_();
  KeyAnswer a = target_->Lookup(key, options_.op_timeout_ms);
  SetResult(a.outcome, a.error, clock_(), &e);
  Count(a.outcome);
  if (a.outcome == LoadOutcome::kOk) {
    e.version = a.version + 1;
    if (a.has_value) e.digest = Digest(a.value);
    // The known versions need no mutex, as the callbacks do not touch them.
    known_[key] = a.version;
    known_has_value_[key] = a.has_value;
  } else {
    // Forgetting the version makes the next update or delete read the key again first.
    known_.erase(key);
  }
  Write(e);
}

void LoadDriver::DoUpdate(const std::string& key) {
  if (!known_.count(key)) {
    DoLookup(key, HistoryOp::kLookup);
    // The lookup failed and has been recorded, so this turn ends without a write.
    if (!known_.count(key)) return;
  }
  int64_t expected = known_[key];
  std::string value = NextValue();
  HistoryEvent e = Event(HistoryOp::kUpdate, key);
  // Set before the call, so a refused or unanswered write also shows the version it would have
  // made. With 3 expected, the store would go to 4, which the history records as 5.
  e.version = expected + 2;
  e.digest = Digest(value);
  e.call_ns = clock_();
  KeyAnswer a = target_->Update(key, value, expected, options_.op_timeout_ms);
  SetResult(a.outcome, a.error, clock_(), &e);
  Count(a.outcome);
  if (a.outcome == LoadOutcome::kOk) {
    known_[key] = expected + 1;
    known_has_value_[key] = true;
  } else {
    known_.erase(key);
  }
  Write(e);
}

void LoadDriver::DoDelete(const std::string& key) {
  // The order of the tests matters: the value flag may be left over from before a failed call and
  // counts only while the version is known.
  if (!known_.count(key) || !known_has_value_[key]) {
    DoLookup(key, HistoryOp::kLookup);
    if (!known_.count(key) || !known_has_value_[key]) return;
  }
  int64_t expected = known_[key];
  HistoryEvent e = Event(HistoryOp::kDelete, key);
  e.version = expected + 2;
  e.call_ns = clock_();
  KeyAnswer a = target_->Delete(key, expected, options_.op_timeout_ms);
  SetResult(a.outcome, a.error, clock_(), &e);
  Count(a.outcome);
  if (a.outcome == LoadOutcome::kOk) {
    // A delete uses up a version as a write does: after deleting at 4, the next update expects 5.
    known_[key] = expected + 1;
    known_has_value_[key] = false;
  } else {
    known_.erase(key);
  }
  Write(e);
}

void LoadDriver::DoLock(const std::string& lock) {
  HistoryEvent e = Event(HistoryOp::kAcquire, lock);
  e.call_ns = clock_();
  LockAnswer a = target_->Acquire(lock, options_.acquire_timeout_ms);
  const int64_t returned_ns = clock_();
  // A grant is stamped with its own time rather than the return of the call, because the hold
  // begins there.
  SetResult(a.outcome, a.error, a.outcome == LoadOutcome::kOk ? a.granted_ns : returned_ns, &e);
  Count(a.outcome);
  if (a.outcome != LoadOutcome::kOk) {
    Write(e);
    return;
  }
  e.sequencer = a.sequencer;
  Write(e);
  {
    std::lock_guard<std::mutex> l(mu_);
    ++counts_.grants;
  }
  // With a maximum of 5 the hold lasts 0 to 4 ms.
  if (options_.max_hold_ms > 0) sleep_(static_cast<int64_t>(Next() % options_.max_hold_ms));
  HistoryEvent r = Event(HistoryOp::kRelease, lock);
  // Stamped and written before the release goes out, since another client may get the lock at once
  // and the two recorded holds must not overlap.
  r.call_ns = clock_();
  Write(r);
  target_->Release(lock);
}

int64_t LoadDriver::Notified(const std::string& key) {
  std::lock_guard<std::mutex> l(mu_);
  auto it = notified_.find(key);
  return it == notified_.end() ? -1 : it->second;
}

// Reads the key's current version, then polls every 10 ms until a notification has reached it or
// the time is up. The event is written in either case.
void LoadDriver::SyncWatch(const std::string& key) {
  HistoryEvent e = Event(HistoryOp::kWatchSync, key);
  e.call_ns = clock_();
  KeyAnswer a = target_->Lookup(key, options_.op_timeout_ms);
  SetResult(a.outcome, a.error, clock_(), &e);
  Count(a.outcome);
  if (a.outcome == LoadOutcome::kOk) {
    e.version = a.version + 1;
    if (a.has_value) e.digest = Digest(a.value);
    // A never-written key (-1) has nothing to tell.
    const int64_t give_up = clock_() + options_.watch_sync_ms * 1000000;
    while (a.version >= 0 && Notified(key) < a.version && clock_() < give_up) sleep_(10);
  }
  Write(e);
}

LoadCounts LoadDriver::Run() {
  auto key = [this](uint64_t i) { return options_.prefix + "k" + std::to_string(i); };
  auto lock = [this](uint64_t i) { return options_.prefix + "l" + std::to_string(i); };
  for (int i = 0; i < options_.watches && i < options_.keys; ++i) {
    if (target_->Watch(key(i))) watched_.push_back(key(i));
  }

  int64_t end_ns = clock_() + options_.duration_ms * 1000000;
  // A positive ops count decides the length; otherwise the duration does.
  for (int64_t n = 0; options_.ops > 0 ? n < options_.ops : clock_() < end_ns; ++n) {
    // Out of 100 draws, 0 to 39 look up, 40 to 74 update, 75 to 79 delete and the rest lock, or
    // look up when there are no locks. A draw of 77 is a delete.
    uint64_t r = Next() % 100;
    // Drawn on lock turns too, where it goes unused; skipping it there would change the sequence a
    // seed gives. The key count must be positive.
    const uint64_t k = Next() % static_cast<uint64_t>(options_.keys);
    if (r < 40) {
      DoLookup(key(k), HistoryOp::kLookup);
    } else if (r < 75) {
      DoUpdate(key(k));
    } else if (r < 80) {
      DoDelete(key(k));
    } else if (options_.locks > 0) {
      DoLock(lock(Next() % static_cast<uint64_t>(options_.locks)));
    } else {
      DoLookup(key(k), HistoryOp::kLookup);
    }
  }
  for (const std::string& k : watched_) SyncWatch(k);
  if (options_.final_pass) {
    for (int i = 0; i < options_.keys; ++i) DoLookup(key(i), HistoryOp::kFinal);
  }
  // Callbacks may still be writing, so the flush and the copy of the counters need the mutex.
  std::lock_guard<std::mutex> l(mu_);
  history_->flush();
  return counts_;
}

}  // namespace tarvex::zentor::testing
