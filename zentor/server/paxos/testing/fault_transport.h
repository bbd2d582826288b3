// A fault layer for Paxos peer links in tests: a ProtoRpcClient::Transport
// around the real one that drops, delays (and so reorders) and duplicates
// requests, and drops answers, per link on a seeded schedule.
//
// The fate of the n-th request on a link depends only on the seed, the
// link's two names and n, so a run replays with the same seed (printed by
// the tests on failure; TARVEX_PAXOS_FAULT_SEED replays it) although the
// links' calls interleave differently.
//
// Threads: FaultSchedule is safe from any thread. FaultTransport::SendRequest
// may be called from any thread; `done` runs exactly once, from the inner
// transport's thread or from the runner given (delays, dropped requests).
// Delayed and dropped calls hold the inner transport and `done` until their
// closure runs; once the runner is destroyed they are dropped with it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "open_util/net/protorpc_client.h"
#include "open_util/net/protorpc_client_repository.h"
#include "open_util/thread/closure_runner.h"

namespace tarvex::zentor::server_paxos::testing {

// What may happen to one request on a link; probabilities in [0, 1].
struct LinkFaults {
  double drop_request = 0;   // never delivered; answered kTimeout
  double drop_response = 0;  // delivered, its answer lost (kTimeout)
  double duplicate = 0;      // delivered twice; the second answer is ignored
  double delay = 0;          // delivered after 1..max_delay_msecs
  int max_delay_msecs = 0;
  bool cut = false;          // every request dropped

  static LinkFaults Light() { return {0.05, 0.02, 0.05, 0.2, 30, false}; }
  // Mostly reordering: many delayed and duplicated requests, some lost.
  static LinkFaults Reordering() { return {0.08, 0.05, 0.3, 0.6, 60, false}; }

  // "drop_request,drop_response,duplicate,delay,max_delay_msecs,cut", the
  // form a forked node gets on its command line; Decode refuses anything
  // else (false).
  std::string Encode() const;
  static bool Decode(const std::string& text, LinkFaults* out);
};

// The fate of one request.
struct FaultDecision {
  bool drop_request = false;
  bool drop_response = false;
  bool duplicate = false;
  int delay_msecs = 0;
};

class FaultSchedule {
 public:
  // Name of the replay variable.
  static constexpr const char* kSeedEnv = "TARVEX_PAXOS_FAULT_SEED";

  explicit FaultSchedule(uint64_t seed) : seed_(seed) {}

  // The seed from TARVEX_PAXOS_FAULT_SEED when set (replay), else one drawn
  // from the clock.
  static uint64_t SeedFromEnvOrClock();

  uint64_t seed() const { return seed_; }
  // Faults of every link without its own entry.
  void SetDefault(const LinkFaults& faults);
  void SetLink(const std::string& from, const std::string& to, const LinkFaults& faults);
  // Cuts every link to and from a node (true) or restores them.
  void CutNode(const std::string& node, bool cut);
  // A dropped request waits this long (capped by the call's time-out)
  // before its kTimeout, so that a retry does not spin.
  void set_drop_wait_msecs(int msecs);

  // Draws the fate of the next request on the link.
  FaultDecision Decide(const std::string& from, const std::string& to);

  struct Counts {
    int64_t requests = 0;
    int64_t dropped_requests = 0;
    int64_t dropped_responses = 0;
    int64_t duplicated = 0;
    int64_t delayed = 0;
  };
  Counts counts() const;
  int drop_wait_msecs() const;

 private:
  const uint64_t seed_;
  mutable std::mutex mu_;
  LinkFaults default_faults_;
  std::map<std::pair<std::string, std::string>, LinkFaults> links_;
  std::map<std::string, bool> cut_nodes_;
  std::map<std::pair<std::string, std::string>, uint64_t> sequence_;
  Counts counts_;
  int drop_wait_msecs_ = 20;
};

class FaultTransport : public net::ProtoRpcClient::Transport {
 public:
  FaultTransport(Ptr inner, std::shared_ptr<FaultSchedule> schedule,
                 std::shared_ptr<thread::ClosureRunner> runner, std::string from, std::string to);

  bool IsLocalServer() override { return inner_->IsLocalServer(); }
  std::string ServerDescription() const override { return inner_->ServerDescription(); }
  bool IsTransportSecure(const std::string& service_name, const std::string& method_name) const override {
    return inner_->IsTransportSecure(service_name, method_name);
  }
  void SendRequest(ZeroCopyBuffer::Ptr frame, int timeout_msecs, bool retry_on_connection_termination,
                   net::ProtoRpcClient::DoneCb done, net::ProtoRpcClient::TraceCb trace,
                   const std::string& service_name, const std::string& method_name) override;

  // A transport creator for a client repository of node `from`: wraps what
  // `inner` makes; the link's far end is named by the server endpoint's
  // TcpEndpoint::ToString() (name `from` the same way). Delays run on the
  // event driver handed in.
  static net::ProtoRpcClientRepository::TransportCreator Creator(
      std::shared_ptr<FaultSchedule> schedule, std::string from,
      net::ProtoRpcClientRepository::TransportCreator inner);

 private:
  const Ptr inner_;
  const std::shared_ptr<FaultSchedule> schedule_;
  const std::shared_ptr<thread::ClosureRunner> runner_;
  const std::string from_;
  const std::string to_;
};

}  // namespace tarvex::zentor::server_paxos::testing
