/*
 * Hands out port numbers from buckets that this process has claimed. Both public calls go to one
 * InternalState, whose Reset picks a bucket at random and claims it with a listening socket kept
 * in a map. NextPort then walks the rest of that bucket, probes each port with a bind, and calls
 * Reset for a further bucket once the current one is spent.
 */
#include "open_util/qa/test_port_allocator.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/random.h"

DEFINE_int32(test_port_allocator_min, 30001,
             "Minimum port that can be allocated by the TestPortAllocator.");
DEFINE_int32(test_port_allocator_max, 32500,
             "Maximum port that can be allocated by the TestPortAllocator.");
DEFINE_int32(test_port_allocator_bucket_size, 50,
             "Number of ports in a port allocation bucket. Only one instance of TestAllocator can "
             "allocate ports from a given bucket.");

namespace tarvex::qa {

std::map<uint16_t, uint16_t> TestPortAllocator::server_grpc_port_map_;

namespace {

class InternalState {
 public:
  InternalState() { Reset(false); }

  // Claims one more bucket and makes it current; with release_all, gives
  // up the held ones first.
  void Reset(bool release_all);
  uint16_t NextPort();
  static bool BindToPort(int sockfd, uint16_t port);

 private:
  // Claim port to its open listening socket, one entry per held bucket; closing a socket gives up
  // its bucket.
  std::unordered_map<uint16_t, int> listen_port_to_sock_map_;
  uint16_t next_port_ = 0;
  // Ports of the current bucket not yet tried, starting at next_port_.
  int32_t remaining_ports_in_bucket_ = 0;
};

bool InternalState::BindToPort(int sockfd, uint16_t port) {
  int reuse = 1;
  PCHECK(setsockopt(sockfd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse)) == 0);
  struct sockaddr_in6 addr;
  memset(&addr, 0, sizeof(addr));
  addr.sin6_family = AF_INET6;
  addr.sin6_port = htons(port);
  addr.sin6_flowinfo = 0;
  addr.sin6_addr = in6addr_any;
  addr.sin6_scope_id = 0;
  return bind(sockfd, reinterpret_cast<struct sockaddr*>(&addr), sizeof(addr)) == 0;
}

void InternalState::Reset(bool release_all) {
  if (release_all) {
    LOG(INFO) << "Releasing all port buckets";
    for (const auto& entry : listen_port_to_sock_map_) {
      PCHECK(TEMP_FAILURE_RETRY(close(entry.second) == 0));
    }
    listen_port_to_sock_map_.clear();
  }
  LOG(INFO) << "Resetting port bucket.";
  const int32_t bucket_size = FLAGS_test_port_allocator_bucket_size;
  remaining_ports_in_bucket_ = bucket_size;
  // With the defaults (32500 - 30001 + 1) / 50 = 50 buckets. Ports left over at the end of the
  // range belong to no bucket.
  const int32_t num_buckets =
      (FLAGS_test_port_allocator_max - FLAGS_test_port_allocator_min + 1) / bucket_size;
  CHECK_GE(num_buckets, 1);
  std::unordered_set<uint16_t> busy_ports;
  int retry_count = 0;
  const int max_retries = 20;
  for (;;) {
    // The two sets never overlap, so their sum reaching the bucket count means that every bucket
    // is held or busy. Without this check the loop would redraw known buckets forever.
    CHECK_LT(listen_port_to_sock_map_.size() + busy_ports.size(), num_buckets * 1ULL)
        << "All ports exhausted.";
    ACMRandom rng(ACMRandom::HostnamePidTimeSeed());
    const int32_t r = rng.Next();
    // With the defaults a remainder of 3 gives 3 * 50 + 30001 = 30151.
    const uint16_t claim_port = static_cast<uint16_t>(
        (r % num_buckets) * bucket_size + FLAGS_test_port_allocator_min);
    next_port_ = claim_port;
    if (listen_port_to_sock_map_.count(claim_port) || busy_ports.count(claim_port)) continue;
    const int listen_sock = socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    PCHECK(listen_sock >= 0);
    // The bind alone is no claim: with SO_REUSEADDR, Linux lets two sockets bind one port as long
    // as neither listens.
    if (BindToPort(listen_sock, claim_port) && listen(listen_sock, 1) == 0) {
      LOG(INFO) << "Bound to port " << claim_port;
      listen_port_to_sock_map_[claim_port] = listen_sock;
      // The claim port itself is never handed out, so a bucket of 50 yields at most 49 ports.
      --remaining_ports_in_bucket_;
      next_port_ = static_cast<uint16_t>(claim_port + 1);
      return;
    }
    LOG(INFO) << "Failed to bind to port " << claim_port;
    busy_ports.insert(claim_port);
    PCHECK(TEMP_FAILURE_RETRY(close(listen_sock) == 0));
    ++retry_count;
    // The 20th failed claim within one call ends the process, even if untried buckets remain.
    CHECK_LT(retry_count, max_retries);
  }
}

uint16_t InternalState::NextPort() {
  for (;;) {
    if (remaining_ports_in_bucket_ == 0) Reset(false);
    CHECK_GT(remaining_ports_in_bucket_, 0);
    const uint16_t port = next_port_;
    // Counted before the probe, so a busy port is passed over and not tried again while this
    // bucket lasts.
    --remaining_ports_in_bucket_;
    ++next_port_;
    const int sockfd = socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    PCHECK(sockfd >= 0);
    const bool bound = BindToPort(sockfd, port);
    PCHECK(TEMP_FAILURE_RETRY(close(sockfd) == 0));
    if (bound) return port;
    LOG(INFO) << "Port " << port << " unavailable. Trying the next one.";
  }
}

InternalState* GetInternalState() {
  // Made once, never destroyed: the claim sockets live until exit.
  static InternalState* const state = new InternalState();
  return state;
}

}  // namespace

uint16_t TestPortAllocator::NextPort() { return GetInternalState()->NextPort(); }

// As the first call in a process this claims a bucket in the constructor, gives it up and claims
// again.
void TestPortAllocator::Reset() { GetInternalState()->Reset(true); }

}  // namespace tarvex::qa
