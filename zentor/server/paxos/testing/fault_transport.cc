/*
 * Draws a fate for a request from the seed, the link and the request's number, then carries it out
 * around an inner transport. FaultSchedule holds the settings, cut nodes, link counters and totals
 * under one mutex, and transports made by one Creator share it, so a setting changed mid-run takes
 * effect at the next request. SendRequest asks Decide once, then either answers through the runner
 * without touching the inner transport or forwards the frame, at once or later.
 */
#include "zentor/server/paxos/testing/fault_transport.h"

#include <glog/logging.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <sstream>

#include "open_util/net/transport_endpoint.h"
#include "open_util/thread/event_driver.h"

namespace tarvex::zentor::server_paxos::testing {

namespace {

uint64_t SplitMix64(uint64_t* state) {
  uint64_t z = (*state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

uint64_t Fnv1a(const std::string& s) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ULL;
  return h;
}

// A uniform double in [0, 1).
double Uniform(uint64_t* state) { return static_cast<double>(SplitMix64(state) >> 11) * 0x1.0p-53; }

}  // namespace

std::string LinkFaults::Encode() const {
  std::ostringstream out;
  // Seventeen significant digits bring any finite double back unchanged; the stream's default of
  // six would turn 1/3 into 0.333333.
  out.precision(17);
  out << drop_request << ',' << drop_response << ',' << duplicate << ',' << delay << ',' << max_delay_msecs << ','
      << (cut ? 1 : 0);
  return out.str();
}

bool LinkFaults::Decode(const std::string& text, LinkFaults* out) {
  std::istringstream in(text);
  LinkFaults f;
  char c[5] = {};
  int cut = 0;
  in >> f.drop_request >> c[0] >> f.drop_response >> c[1] >> f.duplicate >> c[2] >> f.delay >> c[3] >>
      f.max_delay_msecs >> c[4] >> cut;
  // Reading cut must run into the end of the text: in "0,0,0,0,0,0,0" it stops at the sixth comma,
  // eof stays unset and the text is refused.
  if (in.fail() || !in.eof() || std::string(c, 5) != ",,,,," || (cut != 0 && cut != 1)) return false;
  for (double p : {f.drop_request, f.drop_response, f.duplicate, f.delay}) {
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    if (!(p >= 0 && p <= 1)) return false;
  }
  if (f.max_delay_msecs < 0) return false;
  f.cut = cut == 1;
  *out = f;
  return true;
}

uint64_t FaultSchedule::SeedFromEnvOrClock() {
  // Base 0 takes decimal, 0x and leading-zero octal forms, so 0x10 gives 16 and 010 gives 8. A
  // variable set to nothing counts as unset.
  if (const char* env = std::getenv(kSeedEnv); env && *env) return std::strtoull(env, nullptr, 0);
  return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

void FaultSchedule::SetDefault(const LinkFaults& faults) {
  std::lock_guard<std::mutex> l(mu_);
  default_faults_ = faults;
}

void FaultSchedule::SetLink(const std::string& from, const std::string& to, const LinkFaults& faults) {
  std::lock_guard<std::mutex> l(mu_);
  links_[{from, to}] = faults;
}

void FaultSchedule::CutNode(const std::string& node, bool cut) {
  std::lock_guard<std::mutex> l(mu_);
  cut_nodes_[node] = cut;
}

void FaultSchedule::set_drop_wait_msecs(int msecs) {
  std::lock_guard<std::mutex> l(mu_);
  drop_wait_msecs_ = std::max(0, msecs);
}

int FaultSchedule::drop_wait_msecs() const {
  std::lock_guard<std::mutex> l(mu_);
  return drop_wait_msecs_;
}

FaultSchedule::Counts FaultSchedule::counts() const {
  std::lock_guard<std::mutex> l(mu_);
  return counts_;
}

// Numbering, drawing and counting happen under one lock, so concurrent calls on a link get
// distinct numbers. The factor 31 on the first name's hash makes n1 to n2 draw differently from n2
// to n1.
FaultDecision FaultSchedule::Decide(const std::string& from, const std::string& to) {
  std::lock_guard<std::mutex> l(mu_);
  const auto link = std::make_pair(from, to);
  const uint64_t n = sequence_[link]++;
  auto it = links_.find(link);
  const LinkFaults& faults = it == links_.end() ? default_faults_ : it->second;
  const auto is_cut = [this](const std::string& node) {
    auto c = cut_nodes_.find(node);
    return c != cut_nodes_.end() && c->second;
  };
  // Each draw depends on the seed, the link and the request's number only.
  uint64_t state = seed_ ^ (Fnv1a(from) * 31 + Fnv1a(to)) ^ (n * 0xd6e8feb86659fd93ULL);
  FaultDecision d;
  // All five values are drawn before any is used, so their places in the stream are fixed: raising
  // drop_request does not change which of the still delivered requests are duplicated or delayed.
  const double drop = Uniform(&state);
  const double drop_response = Uniform(&state);
  const double duplicate = Uniform(&state);
  const double delay = Uniform(&state);
  const uint64_t delay_draw = SplitMix64(&state);
  // Draws lie below 1, so with the strict comparison a probability of 0 never hits and 1 always
  // does.
  d.drop_request = faults.cut || is_cut(from) || is_cut(to) || drop < faults.drop_request;
  // A dropped request keeps the other fields at their defaults, so the other rates and counts
  // cover delivered requests only.
  if (!d.drop_request) {
    d.drop_response = drop_response < faults.drop_response;
    d.duplicate = duplicate < faults.duplicate;
    if (faults.max_delay_msecs > 0 && delay < faults.delay) {
      // With a maximum of 30 the remainder is 0 to 29 and the delay 1 to 30; the test above also
      // keeps the divisor from being zero.
      d.delay_msecs = 1 + static_cast<int>(delay_draw % static_cast<uint64_t>(faults.max_delay_msecs));
    }
  }
  ++counts_.requests;
  counts_.dropped_requests += d.drop_request;
  counts_.dropped_responses += d.drop_response;
  counts_.duplicated += d.duplicate;
  counts_.delayed += d.delay_msecs > 0;
  return d;
}

FaultTransport::FaultTransport(Ptr inner, std::shared_ptr<FaultSchedule> schedule,
                               std::shared_ptr<thread::ClosureRunner> runner, std::string from,
                               std::string to)
    : inner_(std::move(inner)),
      schedule_(std::move(schedule)),
      runner_(std::move(runner)),
      from_(std::move(from)),
      to_(std::move(to)) {
  CHECK(inner_);
  CHECK(schedule_);
  CHECK(runner_);
}

void FaultTransport::SendRequest(ZeroCopyBuffer::Ptr frame, int timeout_msecs,
                                 bool retry_on_connection_termination, net::ProtoRpcClient::DoneCb done,
                                 net::ProtoRpcClient::TraceCb trace, const std::string& service_name,
                                 const std::string& method_name) {
  const FaultDecision d = schedule_->Decide(from_, to_);
  if (d.drop_request) {
    int wait = schedule_->drop_wait_msecs();
    // A wait of 20 with a time-out of 5 becomes 5; a time-out of 0 or less sets no cap.
    if (timeout_msecs > 0) wait = std::min(wait, timeout_msecs);
    runner_->Add(
        [done = std::move(done)] {
          done(net::ProtoRpcStatus::kTimeout, "request dropped by the fault layer", nullptr, nullptr);
        },
        wait);
    return;
  }
  if (d.drop_response) {
    // The request still goes through; the inner transport's outcome, whatever it is, becomes
    // kTimeout when it arrives.
    done = [done = std::move(done)](net::ProtoRpcStatus::Type, const std::string&,
                                    std::shared_ptr<const net::TcpConnectionHandle>, ZeroCopyBuffer::Ptr) {
      done(net::ProtoRpcStatus::kTimeout, "answer dropped by the fault layer", nullptr, nullptr);
    };
  }
  // Sends one copy of the frame; with a duplicate, the first answer wins.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  auto shared_done = std::make_shared<net::ProtoRpcClient::DoneCb>(std::move(done));
  // Captures the inner transport rather than this, so a delayed send can outlive the
  // FaultTransport that queued it.
  auto deliver = [inner = inner_, timeout_msecs, retry_on_connection_termination, trace, service_name,
                  method_name, answered, shared_done](ZeroCopyBuffer::Ptr copy) {
    inner->SendRequest(
        std::move(copy), timeout_msecs, retry_on_connection_termination,
        [answered, shared_done](net::ProtoRpcStatus::Type status, const std::string& error,
                                std::shared_ptr<const net::TcpConnectionHandle> conn, ZeroCopyBuffer::Ptr response) {
          // exchange returns the old value, so one caller alone passes even when two answers come
          // on different threads. The first counts even if it is an error.
          if (answered->exchange(true)) return;
          (*shared_done)(status, error, std::move(conn), std::move(response));
        },
        trace, service_name, method_name);
  };
  ZeroCopyBuffer::Ptr second = d.duplicate ? frame->MakeClone() : nullptr;
  auto send = [deliver, frame = std::move(frame), second] {
    deliver(frame);
    if (second) deliver(second);
  };
  if (d.delay_msecs > 0) {
    runner_->Add(std::move(send), d.delay_msecs);
  } else {
    send();
  }
}

net::ProtoRpcClientRepository::TransportCreator FaultTransport::Creator(
    std::shared_ptr<FaultSchedule> schedule, std::string from,
    net::ProtoRpcClientRepository::TransportCreator inner) {
  if (!inner) inner = &net::ProtoRpcClientRepository::SunRpcTransportCreator;
  return [schedule = std::move(schedule), from = std::move(from), inner = std::move(inner)](
             std::shared_ptr<thread::EventDriver> ed, const net::TcpEndpoint& local,
             const net::TcpEndpoint& server) -> net::ProtoRpcClient::Transport::Ptr {
    auto real = inner(ed, local, server);
    // The numbers live in the schedule, so a new transport to the same server carries on the
    // link's count.
    return std::make_shared<FaultTransport>(std::move(real), schedule, ed, from, server.ToString());
  };
}

}  // namespace tarvex::zentor::server_paxos::testing
