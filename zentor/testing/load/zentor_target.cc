/*
 * Turns the coordination client's callback calls into blocking calls with a deadline, for use by a
 * load driver. Lookups and writes share a one-shot waiter with the client's callback, sleep until
 * it is filled or time runs out, and map the result to an answer whose default outcome is unknown.
 * Lock requests add a small state object that settles whether a grant arrived in time or late.
 * Watch events and late grants skip the waiter and go to the shared callbacks object. Request and
 * watch ids are kept under one mutex for the later release and cancel calls.
 */
#include "zentor/testing/load/zentor_target.h"

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <optional>

#include "open_util/base/zero_copy_buffer.h"
#include "zentor/testing/load/load_driver.h"

namespace tarvex::zentor::testing {
namespace {

// One answer handed from the client's thread to the waiting driver.
template <class T>
class Waiter {
 public:
  // The first value wins; a second Set only wakes the waiter again and leaves the stored answer as
  // it was.
  void Set(T value) {
    std::lock_guard<std::mutex> l(mu_);
    if (!value_) value_ = std::move(value);
    cv_.notify_all();
  }
  // Returns a copy and leaves the value in place, so a second Wait still finds it. Empty means the
  // time ran out; with a timeout of 0 this is a plain poll.
  std::optional<T> Wait(int64_t timeout_ms) {
    std::unique_lock<std::mutex> l(mu_);
    // The predicate covers a Set that ran before this wait began, as well as spurious wake-ups.
    cv_.wait_for(l, std::chrono::milliseconds(timeout_ms), [&] { return value_.has_value(); });
    return value_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<T> value_;
};

using client::ClientInterface;

// A null buffer and an empty one both become "", so callers that must tell them apart test the
// pointer themselves.
std::string BufferText(const ClientInterface::Buffer& b) { return b ? b->ToString() : ""; }

}  // namespace

ZentorTarget::ZentorTarget(ClientInterface::Ptr client, int64_t constituent_id)
    : client_(std::move(client)), constituent_id_(constituent_id) {}

std::string ZentorTarget::ErrorName(ErrorProto::Type type) {
  std::string name = ErrorProto::Type_Name(type);
  // Drops the enum's leading k before lowering the case, so kNonExistent becomes "nonexistent". A
  // number the enum doesn't know has an empty name and ends up as, say, "error99".
  if (name.size() > 1 && name[0] == 'k') name = name.substr(1);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name.empty() ? "error" + std::to_string(static_cast<int>(type)) : name;
}

bool ZentorTarget::WriteRefused(ErrorProto::Type type) {
  return type == ErrorProto::kStale || type == ErrorProto::kUnauthorized ||
         type == ErrorProto::kNonExistent;
}

KeyAnswer ZentorTarget::Lookup(const std::string& key, int64_t timeout_ms) {
  struct Answer {
    ErrorProto::Type type;
    ClientInterface::Buffer value;
    int64_t version;
  };
  // Owned jointly with the callback, which may run after this call has returned on a time-out.
  auto waiter = std::make_shared<Waiter<Answer>>();
  client_->LookupKey(key, [waiter](ErrorProto::Type type, ClientInterface::Buffer value,
                                   int64_t version) {
    waiter->Set({type, std::move(value), version});
  });
  KeyAnswer a;
  std::optional<Answer> got = waiter->Wait(timeout_ms);
  if (!got) return a;
  // kNonExistent is the answer for a deleted or never-written key, with its
  // version (-1 when never written).
  if (got->type != ErrorProto::kNoError && got->type != ErrorProto::kNonExistent) {
    a.outcome = LoadOutcome::kRefused;
    a.error = ErrorName(got->type);
    return a;
  }
  a.outcome = LoadOutcome::kOk;
  a.version = got->version;
  // An empty but non-null value counts as present; a deleted key does not, though its version is
  // still passed on.
  a.has_value = got->type == ErrorProto::kNoError && got->value != nullptr;
  a.value = BufferText(got->value);
  return a;
}

KeyAnswer ZentorTarget::WriteAnswer(std::optional<ErrorProto::Type> answer) {
  KeyAnswer a;
  if (!answer) return a;
  if (*answer == ErrorProto::kNoError) {
    a.outcome = LoadOutcome::kOk;
  } else if (WriteRefused(*answer)) {
    // An error outside the refused set keeps the default outcome, unknown, and its name is not
    // recorded.
    a.outcome = LoadOutcome::kRefused;
    a.error = ErrorName(*answer);
  }
  return a;
}

KeyAnswer ZentorTarget::Update(const std::string& key, const std::string& value,
                               int64_t expected_version, int64_t timeout_ms) {
  auto waiter = std::make_shared<Waiter<ErrorProto::Type>>();
  client_->UpdateKey(key, ZeroCopyBuffer::FromString(value), expected_version,
                     [waiter](ErrorProto::Type type) { waiter->Set(type); });
  return WriteAnswer(waiter->Wait(timeout_ms));
}

KeyAnswer ZentorTarget::Delete(const std::string& key, int64_t expected_version,
                               int64_t timeout_ms) {
  auto waiter = std::make_shared<Waiter<ErrorProto::Type>>();
  client_->DeleteKey(key, expected_version,
                     [waiter](ErrorProto::Type type) { waiter->Set(type); });
  return WriteAnswer(waiter->Wait(timeout_ms));
}

LockAnswer ZentorTarget::Acquire(const std::string& lock, int64_t timeout_ms) {
  struct Grant {
    int64_t sequencer;
    int64_t delivered_ns;
  };
  // The grant callback decides, under this state's lock, whether the driver
  // still waits for it or it came late.
  struct State {
    std::mutex mu;
    bool abandoned = false;
    Waiter<Grant> waiter;
  };
  auto state = std::make_shared<State>();
  // The callback holds the client weakly, so a pending request does not keep the client alive
  // through its own callback.
  std::weak_ptr<ClientInterface> weak_client = client_;
  std::shared_ptr<Callbacks> callbacks = callbacks_;
  // Taken before the request goes out, so the span reported for a late grant covers the whole
  // request.
  const int64_t requested_ns = LoadDriver::MonotonicNs();
  int64_t request_id = client_->AcquireLock(
      constituent_id_, /*is_exclusive=*/true, lock, /*force=*/false,
      [state, callbacks, lock, weak_client, requested_ns](int64_t id, int64_t sequencer) {
        int64_t now = LoadDriver::MonotonicNs();
        std::lock_guard<std::mutex> l(state->mu);
        // Set runs while state->mu is held, so a grant can't slip in between the driver's last
        // poll and its setting of abandoned.
        if (!state->abandoned) {
          state->waiter.Set({sequencer, now});
          return;
        }
        {
          // The late grant is reported before it is released, and with both times, as the lock was
          // held for a while although the driver had given up.
          std::lock_guard<std::mutex> cl(callbacks->mu);
          if (callbacks->late_grant) callbacks->late_grant(lock, sequencer, requested_ns, now);
        }
        if (auto c = weak_client.lock()) c->ReleaseLock(id);
      },
      [](int64_t) {}, nullptr, /*persistent=*/false, ClientInterface::LockPriorityParam());
  LockAnswer a;
  std::optional<Grant> got = state->waiter.Wait(timeout_ms);
  if (!got) {
    // A grant may land between the time-out and this lock. Polling once more under state->mu
    // settles it: either the grant is here and the call succeeds, or abandoned is set and the
    // callback takes the late path.
    std::lock_guard<std::mutex> l(state->mu);
    got = state->waiter.Wait(0);
    if (!got) {
      state->abandoned = true;
      client_->ReleaseLock(request_id);
      return a;
    }
  }
  a.outcome = LoadOutcome::kOk;
  a.sequencer = got->sequencer;
  // The time at which the callback ran, not the time at which this thread woke up.
  a.granted_ns = got->delivered_ns;
  std::lock_guard<std::mutex> l(mu_);
  held_[lock] = request_id;
  return a;
}

void ZentorTarget::Release(const std::string& lock) {
  int64_t id = -1;
  {
    std::lock_guard<std::mutex> l(mu_);
    auto it = held_.find(lock);
    // A lock with no recorded grant, such as one whose Acquire timed out, is ignored.
    if (it == held_.end()) return;
    id = it->second;
    held_.erase(it);
  }
  // Called after the block above has dropped mu_, so the client is not entered with it held.
  client_->ReleaseLock(id);
}

bool ZentorTarget::Watch(const std::string& key) {
  std::shared_ptr<Callbacks> callbacks = callbacks_;
  // The callback captures the shared callbacks and the key but not this target, so an event that
  // arrives late touches no member of it.
  const int64_t id = client_->WatchKey(key, -1, [callbacks, key](ClientInterface::Buffer value,
                                                                 int64_t version) {
    // Read before taking the mutex, so waiting for another callback does not add to the delivery
    // time.
    const int64_t now = LoadDriver::MonotonicNs();
    std::lock_guard<std::mutex> l(callbacks->mu);
    if (callbacks->watch) callbacks->watch(key, value != nullptr, BufferText(value), version, now);
  });
  std::lock_guard<std::mutex> l(mu_);
  watch_ids_.push_back(id);
  return true;
}

ZentorTarget::~ZentorTarget() {
  std::lock_guard<std::mutex> l(mu_);
  for (int64_t id : watch_ids_) client_->CancelWatchKey(id);
}

}  // namespace tarvex::zentor::testing
