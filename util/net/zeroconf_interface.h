// Zeroconf service discovery: advertise instances of a service on the local
// network and find other hosts' instances (DNS-SD type _tarvex._tcp).
#pragma once

#include <gflags/gflags.h>

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "open_util/net/transport_endpoint.h"

// Read by GetInstance (defined in zeroconf_factory.cc).
DECLARE_bool(zeroconf_use_in_memory_impl);

namespace tarvex::net {

class ZeroconfClientInterface {
 public:
  // The longest instance name (service name, "-", instance id).
  static constexpr int kServiceNameLengthLimit = 62;

  using TxtRecords = std::map<std::string, std::string>;
  // (instance id, interface index, endpoint, TXT records).
  using ResolveAllResult =
      std::vector<std::tuple<int64_t, int32_t, TcpEndpoint::PtrConst, TxtRecords>>;
  // (interface index, endpoint, TXT records).
  using ResolveResult = std::vector<std::tuple<int32_t, TcpEndpoint::PtrConst, TxtRecords>>;

  virtual ~ZeroconfClientInterface() = default;

  // Advertises the instance until it is revoked.
  virtual void Publish(const std::string& service_name, int64_t instance_id, uint16_t port,
                       const TxtRecords& txt_records) = 0;
  // False when the pair was not published.
  virtual bool Revoke(const std::string& service_name, int64_t instance_id) = 0;
  // Both resolves answer at once from what is known; they never wait.
  virtual ResolveAllResult ResolveAll(const std::string& service_name, bool skip_link_local) = 0;
  virtual ResolveResult Resolve(const std::string& service_name, int64_t instance_id,
                                bool skip_link_local) = 0;
  // Stop and resume using the daemon; publications are kept.
  virtual void Disconnect() = 0;
  virtual void Reconnect() = 0;

  // The process-wide client: the in-memory one while
  // --zeroconf_use_in_memory_impl is set, else the avahi-backed one. Defined
  // in zeroconf_factory.cc, the one file that includes both.
  static ZeroconfClientInterface* GetInstance();

  // "<service_name>-<instance_id>"; ends the process when longer than 62.
  static std::string ConstructAvahiServiceName(const std::string& service_name,
                                               int64_t instance_id);
  // The inverse: everything before the last "-" and the number after it; ends
  // the process when the last part is not a number.
  static std::pair<std::string, int64_t> ParseServiceName(const std::string& avahi_service_name);
  // The same for names from the network: false instead of ending the process.
  static bool TryParseServiceName(const std::string& avahi_service_name,
                                  std::pair<std::string, int64_t>* parsed);
};

}  // namespace tarvex::net
