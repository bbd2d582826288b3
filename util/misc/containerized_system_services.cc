/*
 * Picks the address at which a cluster service is reached. ServiceIP tries its sources in a fixed
 * order: HOST_IP when the node flag is set, loopback when the container flag is not, and otherwise
 * a DNS name that it looks up a bounded number of times. Resolver and Sleeper hold replaceable
 * hooks consulted at each lookup and pause; while they are empty, DnsResolver and a one-second
 * sleep are used. Nothing locks the hooks, so set them before other threads call ServiceIP.
 */
#include "util/misc/containerized_system_services.h"

#include <unistd.h>

#include <cstdlib>

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <google/protobuf/descriptor.h>

#include "configs/cluster_config.pb.h"

#include "util/net/dns_resolver.h"

DEFINE_bool(is_running_as_system_service_container, false,
            "If Set to true, it denotes current process is running as an app.");
DEFINE_bool(should_use_node_ip, false,
            "If Set to true, current process uses node ip instead of ServiceIP.");

namespace tarvex::util::misc {

namespace {

// Counts the lookups after the first one, so a host gets at most 1 + 122 = 123 lookups before the
// process aborts.
constexpr int kMaxFurtherLookups = 122;

// The service's name in tarvex.configs.ClusterConfigProto.Bulletin.ServiceName.
std::string ServiceName(int32_t service) {
  const google::protobuf::EnumValueDescriptor* v =
      tarvex::configs::ClusterConfigProto_Bulletin_ServiceName_descriptor()->FindValueByNumber(service);
  CHECK(v) << "Unknown service " << service;
  return v->name();
}

std::function<std::shared_ptr<net::Ip6Address>(const std::string&)>& Resolver() {
  // Allocated once and not freed, so the hook stays usable while other statics are being
  // destroyed.
  static auto* fn = new std::function<std::shared_ptr<net::Ip6Address>(const std::string&)>();
  return *fn;
}
std::function<void()>& Sleeper() {
  static auto* fn = new std::function<void()>();
  return *fn;
}

}  // namespace

bool IsRunningAsSystemServiceContainer() { return FLAGS_is_running_as_system_service_container; }

bool ShouldUseNodeIp() { return FLAGS_should_use_node_ip; }

std::shared_ptr<net::Ip6Address> ServiceIP(int32_t service) {
  // Tested first, so the node address wins even when the container flag is set as well.
  if (ShouldUseNodeIp()) {
    const char* host_ip = std::getenv("HOST_IP");
    CHECK(host_ip) << "HOST_IP is not set";
    return std::make_shared<net::Ip6Address>(std::string(host_ip));
  }
  if (!IsRunningAsSystemServiceContainer()) {
    return std::make_shared<net::Ip6Address>(std::string("::1"));
  }
  const std::string name = ServiceName(service);
  // Service 15, whose name is zentor, gives "zentor.tarvex-zentor".
  const std::string host = name + ".tarvex-" + name;
  auto resolve = [&host] {
    return Resolver() ? Resolver()(host) : net::DnsResolver::MaybeResolve(host, false);
  };
  auto pause = [] {
    if (Sleeper()) {
      Sleeper()();
    } else {
      sleep(1);
    }
  };
  std::shared_ptr<net::Ip6Address> svc_ip_addr = resolve();
  for (int further = 0; !svc_ip_addr; ) {
    CHECK(further < kMaxFurtherLookups) << "svc_ip_addr " << "Unable to resolve " << host;
    svc_ip_addr = resolve();
    ++further;
    // The 122nd further lookup is followed by no pause, since the loop then either ends or fails
    // the CHECK; that makes at most 121 pauses.
    if (further < kMaxFurtherLookups) pause();
  }
  LOG(INFO) << "Service " << service << " resolved to " << svc_ip_addr->IpAddrStr(false);
  return svc_ip_addr;
}

namespace internal {
void SetServiceResolver(std::function<std::shared_ptr<net::Ip6Address>(const std::string&)> fn) {
  Resolver() = std::move(fn);
}
void SetRetrySleeper(std::function<void()> fn) { Sleeper() = std::move(fn); }
}  // namespace internal

}  // namespace tarvex::util::misc
