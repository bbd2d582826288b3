// The load target over the coordination client: one client, one session.
// Every answer is handed on as the client gave it. A write without an answer
// in time is unknown; a refusal (stale, unauthorized, non-existent) is
// refused with its error's name, also when it answers a re-send of a write
// whose first send ran (the client sends a write again after a time-out or a
// master change): the history checker knows that a stale or non-existent
// refusal may be such an echo.
//
// Threads: calls from one driver thread; the client's callbacks complete
// them from its callback runner. A call that timed out leaves its waiter to
// the late callback, which then changes nothing.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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
  // Whether a write answered with this error is refused (the others leave
  // it open).
  static bool WriteRefused(ErrorProto::Type type);
  // A write's answer: none (a time-out) is unknown.
  static KeyAnswer WriteAnswer(std::optional<ErrorProto::Type> answer);

 private:

  client::ClientInterface::Ptr client_;
  int64_t constituent_id_;
  std::mutex mu_;
  std::map<std::string, int64_t> held_;  // lock -> request id
  std::vector<int64_t> watch_ids_;
};

}  // namespace tarvex::zentor::testing
