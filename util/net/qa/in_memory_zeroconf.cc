/*
 * Keeps published services in one map guarded by a spin lock and answers lookups from it, so
 * zeroconf user code can run without a daemon. Publish and Revoke edit the map under a key that
 * joins service name and instance id. Both lookups first draw a simulated failure, then scan the
 * entries and split each key back into its two parts.
 */
#include "util/net/qa/in_memory_zeroconf.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

DEFINE_int32(in_memory_zeroconf_resolve_fail_percentage, 0,
             "This must be a number between 0 and 100. If specified, in-memory zeroconf client "
             "will probabilistically fail calls to resolve so that various fallback paths in user "
             "code can be exercised.");

namespace tarvex::net::qa {

// Draws come from a seed chosen at construction, so tests should not count on a particular
// sequence of simulated failures.
InMemoryZeroconfClient::InMemoryZeroconfClient() : random_(ACMRandom::HostnamePidTimeSeed()) {}

InMemoryZeroconfClient* InMemoryZeroconfClient::GetInstance() {
  static InMemoryZeroconfClient instance;
  return &instance;
}

void InMemoryZeroconfClient::Publish(const std::string& service_name, int64_t instance_id,
                                     uint16_t port, const TxtRecords& txt_records) {
  thread::ScopedSpinLocker l(&lock_);
  CHECK_GE(instance_id, 0);
  VLOG(1) << "Publishing service_name " << service_name << " instance_id " << instance_id
          << " port " << port << " txt_records :";
  for (const auto& [k, v] : txt_records) VLOG(1) << k << " : " << v;
  const std::string key = ConstructAvahiServiceName(service_name, instance_id);
  // The check runs before the insertion, so changing a live publication's port or records takes a
  // Revoke first.
  CHECK(publish_data_.find(key) == publish_data_.end()) << key << " is already being published.";
  publish_data_[key] = {port, txt_records};
}

bool InMemoryZeroconfClient::Revoke(const std::string& service_name, int64_t instance_id) {
  thread::ScopedSpinLocker l(&lock_);
  VLOG(3) << "Revoking service_name " << service_name << ", instance_id " << instance_id;
  const std::string key = ConstructAvahiServiceName(service_name, instance_id);
  if (publish_data_.erase(key) == 1) return true;
  LOG(INFO) << key << " not found or already revoked.";
  return false;
}

// Call with lock_ held, since it also guards random_. With the flag at 25, a draw of 25 fails the
// call and a draw of 26 does not.
bool InMemoryZeroconfClient::SimulatedFailure() {
  return random_.Uniform(1, 100) <= FLAGS_in_memory_zeroconf_resolve_fail_percentage;
}

// skip_link_local has no effect here because the one address handed out is 127.0.0.1. Results
// follow the map's unspecified order.
ZeroconfClientInterface::ResolveAllResult InMemoryZeroconfClient::ResolveAll(
    const std::string& service_name, bool skip_link_local) {
  thread::ScopedSpinLocker l(&lock_);
  ResolveAllResult result;
  if (SimulatedFailure()) return result;
  for (const auto& [key, value] : publish_data_) {
    const auto [name, id] = ParseServiceName(key);
    if (name != service_name) continue;
    result.emplace_back(id, -1, std::make_shared<const TcpEndpoint>(Ip6Address("127.0.0.1"), value.first),
                        value.second);
  }
  return result;
}

ZeroconfClientInterface::ResolveResult InMemoryZeroconfClient::Resolve(
    const std::string& service_name, int64_t instance_id, bool skip_link_local) {
  thread::ScopedSpinLocker l(&lock_);
  ResolveResult result;
  if (SimulatedFailure()) return result;
  for (const auto& [key, value] : publish_data_) {
    const auto [name, id] = ParseServiceName(key);
    if (name != service_name || id != instance_id) continue;
    result.emplace_back(-1, std::make_shared<const TcpEndpoint>(Ip6Address("127.0.0.1"), value.first),
                        value.second);
  }
  return result;
}

}  // namespace tarvex::net::qa
