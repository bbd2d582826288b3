// The load target over the coordination client: one client, one session.
// Update and delete answers the store leaves open (time-outs, lost
// connections, a master change in the middle) count as unknown; only a
// refusal the service gives for a call it did not run (stale, unauthorized,
// non-existent) counts as refused. The client sends a write again after a
// lost connection, and a restarted server no longer knows the first send,
// which may have run: a stale or non-existent answer is therefore checked
// with one read (the write's own version with its value: it ran; the
// version absent after a delete, or a newer version: unknown).
//
// Threads: calls from one driver thread; the client's callbacks complete
// them from its callback runner. A call that timed out leaves its waiter to
// the late callback, which then changes nothing.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zentor/client/client_interface.h"
#include "zentor/testing/load/load_target.h"

namespace tarvex::zentor::testing {

class ZentorTarget : public LoadTarget {
 public:
  ZentorTarget(client::ClientInterface::Ptr client, int64_t constituent_id);
  // Cancels the target's watches.
  ~ZentorTarget() override;

  KeyAnswer Lookup(const std::string& key, int64_t timeout_ms) override;
  KeyAnswer Update(const std::string& key, const std::string& value, int64_t expected_version,
                   int64_t timeout_ms) override;
  KeyAnswer Delete(const std::string& key, int64_t expected_version, int64_t timeout_ms) override;
  LockAnswer Acquire(const std::string& lock, int64_t timeout_ms) override;
  void Release(const std::string& lock) override;
  bool Watch(const std::string& key) override;

  // "stale" for kStale: the history's error names.
  static std::string ErrorName(ErrorProto::Type type);
  // Whether a write answered with this error is known not to have run.
  static bool WriteRefused(ErrorProto::Type type);

 private:
  KeyAnswer WriteAnswer(bool answered, ErrorProto::Type type);
  // A refused write's answer after the read that tells whether it ran.
  // `value` is the update's value; null for a delete.
  KeyAnswer SettleRefusal(const std::string& key, int64_t expected_version, const std::string* value,
                          KeyAnswer answer, int64_t timeout_ms);

  client::ClientInterface::Ptr client_;
  int64_t constituent_id_;
  std::mutex mu_;
  std::map<std::string, int64_t> held_;  // lock -> request id
  std::vector<int64_t> watch_ids_;
};

}  // namespace tarvex::zentor::testing
