/*
 * Runs load reads and writes against ZooKeeper through one session handle. The constructor opens
 * the session and waits for its connected event; afterwards reads go through an optional sync and
 * a get, and writes through a create or a versioned set. Return codes are mapped to the same
 * answer type as the other target's, with unknown as the default when the result is open. Deletes
 * and locks are refused without contacting the server.
 */
#include "zentor/testing/load/zk_target.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace tarvex::zentor::testing {

// Passed to the session watcher as its context, so it has to outlive the handle. Once up is set it
// stays set, even if the session drops later.
struct ZkTarget::Connect {
  std::mutex mu;
  std::condition_variable cv;
  bool up = false;

  static void OnEvent(zhandle_t*, int type, int state, const char*, void* ctx) {
    if (type != ZOO_SESSION_EVENT || state != ZOO_CONNECTED_STATE) return;
    auto* c = static_cast<Connect*>(ctx);
    std::lock_guard<std::mutex> l(c->mu);
    c->up = true;
    c->cv.notify_all();
  }
};

namespace {

// The one sync call's completion handed to the waiting caller.
struct SyncWait {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  int rc = 0;
};

void OnSync(int rc, const char*, const void* data) {
  auto* w = static_cast<SyncWait*>(const_cast<void*>(data));
  std::lock_guard<std::mutex> l(w->mu);
  w->done = true;
  w->rc = rc;
  w->cv.notify_all();
}

// ZooKeeper answers that leave a write open (connection loss, time-out)
// stay unknown; a version conflict or an existing node is a refusal.
KeyAnswer WriteAnswer(int rc) {
  KeyAnswer a;
  if (rc == ZOK) {
    a.outcome = LoadOutcome::kOk;
  } else if (rc == ZBADVERSION || rc == ZNODEEXISTS || rc == ZNONODE) {
    a.outcome = LoadOutcome::kRefused;
    a.error = "stale";
  }
  return a;
}

}  // namespace

ZkTarget::ZkTarget(const std::string& hosts, int64_t timeout_ms)
    : connect_(std::make_unique<Connect>()) {
  zoo_set_debug_level(ZOO_LOG_LEVEL_WARN);
  zh_ = zookeeper_init(hosts.c_str(), &Connect::OnEvent, static_cast<int>(timeout_ms), nullptr,
                       connect_.get(), 0);
  if (zh_ == nullptr) return;
  std::unique_lock<std::mutex> l(connect_->mu);
  Connect* c = connect_.get();
  // The connected event may come before this wait starts; the predicate then sees up at once. On a
  // time-out the handle stays open and connected_ is false.
  connected_ = c->cv.wait_for(l, std::chrono::milliseconds(timeout_ms), [c] { return c->up; });
}

ZkTarget::~ZkTarget() {
  // Closing here, in the destructor body, comes before connect_ is destroyed, so the watcher's
  // context is valid until the handle is gone.
  if (zh_ != nullptr) zookeeper_close(zh_);
}

std::string ZkTarget::Path(const std::string& key) {
  std::string p = "/" + key;
  // Starts at 1 to keep the leading slash: "t/k" becomes "/t_k". The znodes are then all direct
  // children of the root and need no parents created, but keys that differ only in '/' against '_'
  // share a znode.
  for (size_t i = 1; i < p.size(); ++i) {
    if (p[i] == '/') p[i] = '_';
  }
  return p;
}

KeyAnswer ZkTarget::Lookup(const std::string& key, int64_t timeout_ms) {
  const std::string path = Path(key);
  KeyAnswer a;
  if (sync_reads_) {
    SyncWait w;
    // A failed call queues no completion, so w can be left at once.
    if (zoo_async(zh_, path.c_str(), &OnSync, &w) != ZOK) return a;
    std::unique_lock<std::mutex> l(w.mu);
    if (!w.cv.wait_for(l, std::chrono::milliseconds(timeout_ms), [&] { return w.done; })) {
      // The completion still refers to w: wait for it (the session
      // time-out ends it).
      w.cv.wait(l, [&] { return w.done; });
      return a;
    }
    if (w.rc != ZOK) return a;
  }
  std::vector<char> buf(4096);
  // zoo_get cuts the data to the buffer, while stat holds the full length. A 5000-byte value is
  // cut at 4096, the buffer grows to 5000 and the read is repeated, and again if the value grew
  // meanwhile.
  for (;;) {
    int len = static_cast<int>(buf.size());
    Stat stat;
    int rc = zoo_get(zh_, path.c_str(), 0, buf.data(), &len, &stat);
    if (rc == ZNONODE) {
      a.outcome = LoadOutcome::kOk;
      return a;
    }
    if (rc != ZOK) return a;
    if (stat.dataLength > static_cast<int32_t>(buf.size())) {
      buf.resize(stat.dataLength);
      continue;
    }
    a.outcome = LoadOutcome::kOk;
    // ZooKeeper gives a length of -1 for a znode with null data, which is kept apart from an empty
    // value of length 0.
    a.has_value = len >= 0;
    if (len > 0) a.value.assign(buf.data(), len);
    a.version = stat.version;
    return a;
  }
}

KeyAnswer ZkTarget::Update(const std::string& key, const std::string& value,
                           int64_t expected_version, int64_t) {
  const std::string path = Path(key);
  // A negative version means the key must not exist yet. It must not reach zoo_set, where -1
  // matches any version and would overwrite unconditionally. A create leaves version 0, so the
  // next update expects 0 and leaves 1.
  if (expected_version < 0) {
    return WriteAnswer(zoo_create(zh_, path.c_str(), value.data(), static_cast<int>(value.size()),
                                  &ZOO_OPEN_ACL_UNSAFE, ZOO_PERSISTENT, nullptr, 0));
  }
  return WriteAnswer(zoo_set(zh_, path.c_str(), value.data(), static_cast<int>(value.size()),
                             static_cast<int>(expected_version)));
}

KeyAnswer ZkTarget::Delete(const std::string&, int64_t, int64_t) {
  KeyAnswer a;
  // Refused rather than left unknown, since nothing was sent and the key can't have changed.
  a.outcome = LoadOutcome::kRefused;
  a.error = "unsupported";
  return a;
}

LockAnswer ZkTarget::Acquire(const std::string&, int64_t) {
  LockAnswer a;
  a.outcome = LoadOutcome::kRefused;
  a.error = "unsupported";
  return a;
}

}  // namespace tarvex::zentor::testing
