// Where the master is (GetMaster) and where a Paxos view member is
// (ResolveNode), from the fixed-address setting, the zeroconf records, the
// address manager and the registered peers.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <glog/logging.h>
#include <google/protobuf/stubs/callback.h>

#include "open_util/base/random.h"
#include "open_util/base/string_util.h"
#include "open_util/net/ip6_address.h"
#include "open_util/net/protorpc.h"
#include "open_util/net/transport_endpoint.h"
#include "util/net/zeroconf_interface.h"
#include "zentor/base/error.pb.h"
#include "zentor/server/address_manager/address_manager.h"
#include "zentor/server/controller.h"
#include "zentor/server/db/db.h"
#include "zentor/server/db/db_utils.h"

namespace tarvex::zentor::server {
namespace {

using ResolveRecord = std::tuple<int64_t, int32_t, net::TcpEndpoint::PtrConst,
                                 net::ZeroconfClientInterface::TxtRecords>;

// Namespace record whose registered constituents GetActiveZentorPeersList reads as the peer list.
constexpr const char kPeersNamespace[] = "zentor_server";

// An address as clients read it: a mapped IPv4 address in its IPv4 form.
std::string AddressText(const net::Ip6Address& address) {
  const std::string& text = address.ToString();
  constexpr const char kMapped[] = "::ffff:";
  if (address.IsV4MappedAddress() && text.rfind(kMapped, 0) == 0) return text.substr(sizeof(kMapped) - 1);
  return text;
}

// The address a record names: its "ipaddr" TXT value, else what zeroconf
// resolved. False for an "ipaddr" that does not parse.
bool GetIpAddressFromAvahiResolveResult(const ResolveRecord& record, net::Ip6Address* address) {
  const auto& txt = std::get<3>(record);
  auto it = txt.find("ipaddr");
  if (it != txt.end()) {
    // Parsed into a local first, so the caller's address stays untouched when the text is bad.
    // There is no fallback to the endpoint in that case.
    net::Ip6Address parsed;
    if (!parsed.Reset(it->second)) {
      LOG(ERROR) << "Cannot parse the ip address from txt record: " << it->second;
      return false;
    }
    *address = parsed;
    return true;
  }
  const auto& endpoint = std::get<2>(record);
  if (!endpoint) return false;
  *address = endpoint->ip();
  // The guard spares building the text of all TXT records when verbose logging is off.
  if (VLOG_IS_ON(1)) {
    std::string txts;
    for (const auto& [key, value] : txt) txts += key + ":" + value + ", ";
    VLOG(1) << "Did not find a txt record with ip address. Falling back to "
            << "using ip address from avahi api: " << AddressText(*address)
            << " Txt Records: " << txts;
  }
  return true;
}

// The record's TXT value as a decimal int64.
bool TxtInt(const ResolveRecord& record, const char* key, int64_t* value, bool* present) {
  // Returns true only when the whole text is a number in range; on false, value is left alone. The
  // present flag tells a missing key from a malformed one, so callers can log the right message
  // and read the raw text with at() without it throwing.
  const auto& txt = std::get<3>(record);
  auto it = txt.find(key);
  *present = it != txt.end();
  if (!*present) return false;
  char* end = nullptr;
  // strtoll sets errno on overflow but never clears it, so a stale error from an earlier call
  // would reject a good number.
  errno = 0;
  const long long v = strtoll(it->second.c_str(), &end, 10);
  // The end check refuses trailing text: "12x" stops at the x and fails. Empty text needs its own
  // test, because there strtoll stops right at the terminator and returns 0.
  if (it->second.empty() || errno != 0 || *end != '\0') return false;
  *value = v;
  return true;
}

// GetMaster answers this way both when no source knows a master and when the one found is older
// than what the client already knows.
void SetRetry(net::ProtoRpc* protorpc) {
  auto* response = protorpc->mutable_response();
  response->SetAppError(ErrorProto::kRetry);
  response->SetErrorDetail("No records returned from Avahi.");
  response->set_result_with_app_error(false);
}

}  // namespace

void Controller::GetMaster(google::protobuf::RpcController* rpc, const stub::GetMasterArg* arg,
                           stub::GetMasterResult* result, google::protobuf::Closure* done) {
  // `done` runs when this returns, on every path.
  struct RunOnReturn {
    // Being declared before the other locals, the guard is destroyed last, so the result is
    // complete and the records are gone by the time the closure runs. Nothing may touch the rpc or
    // the result after that.
    google::protobuf::Closure* done;
    ~RunOnReturn() {
      if (done) done->Run();
    }
  } run_on_return{done};
  auto* protorpc = dynamic_cast<net::ProtoRpc*>(rpc);
  CHECK(protorpc) << "protorpc ";
  LogRpc("GetMaster", protorpc);
  if (FailInsecureRpc(protorpc, nullptr)) return;

  // A fixed address wins over every lookup. The largest int64 as incarnation id means that no
  // other incarnation compares as newer, and the client's previous id is not consulted.
  if (!FLAGS_zentor_master_ip.empty()) {
    result->set_ip_address(FLAGS_zentor_master_ip);
    result->set_port(node_config_proto_ ? node_config_proto_->zentor_port() : 0);
    result->set_incarnation_id(std::numeric_limits<int64_t>::max());
    VLOG(1) << "GetMaster: Master endpoint: " << result->ip_address() << ":" << result->port();
    return;
  }

  // Stays empty when zeroconf is switched off or has no client; the loop then does nothing and the
  // address manager is asked. The chosen pointer refers into this container, so it must stay
  // unchanged until the result is filled.
  net::ZeroconfClientInterface::ResolveAllResult records;
  if (!FLAGS_zentor_skip_avahi_resolution_for_master_resolution && zeroconf_client_) {
    records = zeroconf_client_->ResolveAll(master_avahi_service_name_, /*skip_link_local=*/true);
  }
  // The newest master record of this cluster; the first among equals. A
  // record with a missing or foreign cluster id, or without a usable node
  // id or address, is never the answer.
  const ResolveRecord* chosen = nullptr;
  int64_t discovered = -1;
  int64_t chosen_node_id = -1;
  net::Ip6Address chosen_address;
  for (const ResolveRecord& record : records) {
    int64_t cluster_id = -1;
    bool present = false;
    if (!TxtInt(record, "clusterid", &cluster_id, &present)) {
      if (!present) {
        LOG(ERROR) << "Cannot find a txt record for cluster id in zeroconf "
                   << "result. This is unexpected.";
      } else {
        LOG(ERROR) << "Cannot parse cluster id from txt record: " << std::get<3>(record).at("clusterid");
      }
      continue;
    }
    if (cluster_id != cluster_id_) continue;
    // With incarnations 5, 9, 9, 7 the first 9 is kept. Starting from -1, a record with a negative
    // incarnation is never taken.
    if (std::get<0>(record) <= discovered) continue;
    int64_t node_id = -1;
    // Rejected records leave discovered as it was, so a newer record with a bad node id does not
    // hide an older usable one.
    if (!TxtInt(record, "nodeid", &node_id, &present) || node_id < 0) {
      if (!present) {
        LOG(ERROR) << "Cannot find the txt record with master node id.";
      } else {
        LOG(ERROR) << "Cannot parse the node id from " << std::get<3>(record).at("nodeid");
      }
      continue;
    }
    net::Ip6Address address;
    // Link-local is tested again here because the address may come from the TXT value rather than
    // from the resolved endpoint.
    if (!GetIpAddressFromAvahiResolveResult(record, &address) || address.IsLinkLocalAddress()) {
      continue;
    }
    chosen = &record;
    discovered = std::get<0>(record);
    chosen_node_id = node_id;
    chosen_address = address;
  }

  if (chosen == nullptr) {
    // On success the address manager has filled the result itself; it is given the client's
    // previous incarnation id.
    if (address_manager_ && address_manager_->GetMaster(arg->previous_incarnation_id(), result)) {
      VLOG(1) << "GetMaster: Master endpoint: " << result->ip_address() << ":" << result->port();
      return;
    }
    SetRetry(protorpc);
    return;
  }
  // A client that knows incarnation 12 is told to retry when only 9 is found, rather than being
  // sent back to an older master. An equal id is answered normally.
  if (discovered < arg->previous_incarnation_id()) {
    const auto& connection = protorpc->connection();
    const auto remote = connection ? connection->remote_endpoint() : nullptr;
    LOG(INFO) << "Client with endpoint " << (remote ? remote->ToString() : std::string()) << " already "
              << "knows about master incarnation id " << arg->previous_incarnation_id()
              << " but server discovered only a " << "master with incarnation id " << discovered;
    SetRetry(protorpc);
    return;
  }
  result->set_ip_address(AddressText(chosen_address));
  // The endpoint can be null even for a chosen record, since its address may have come from the
  // TXT value alone.
  result->set_port(std::get<2>(*chosen) ? std::get<2>(*chosen)->port() : 0);
  result->set_incarnation_id(discovered);
  VLOG(1) << "GetMaster: Master endpoint: " << result->ip_address() << ":" << result->port()
          << " Node Id: " << chosen_node_id;
}

// Asks zeroconf, then the address manager, then, on the master only, the registered peers. A null
// endpoint means unresolved. The callback runs inside this call except for the peer lookup, which
// is queued, so callers must cope with both.
void Controller::ResolveNode(int64_t node_id,
                             std::function<void(std::shared_ptr<const net::TcpEndpoint>)> done) {
  if (FLAGS_zentor_force_use_view_record_for_resolve_percentage != 0) {
    ACMRandom random(ACMRandom::HostnamePidTimeSeed());
    if (random.Uniform(99) < FLAGS_zentor_force_use_view_record_for_resolve_percentage) {
      LOG(INFO) << "Returning error for resolve rpc when requesting to " << "resolve node " << node_id;
      done(nullptr);
      return;
    }
  }
  if (zeroconf_client_) {
    for (const ResolveRecord& record :
         zeroconf_client_->ResolveAll(view_node_avahi_service_name_, /*skip_link_local=*/true)) {
      // For view node records the first field is the node id, where GetMaster reads it as the
      // incarnation. The endpoint is required because the port comes from it.
      if (std::get<0>(record) != node_id || !std::get<2>(record)) continue;
      net::Ip6Address address;
      if (!GetIpAddressFromAvahiResolveResult(record, &address)) continue;
      done(std::make_shared<net::TcpEndpoint>(address, std::get<2>(record)->port()));
      return;
    }
  }
  if (address_manager_) {
    if (auto endpoint = address_manager_->ResolveNode(node_id)) {
      done(std::move(endpoint));
      return;
    }
  }
  if (!IsMaster()) {
    done(nullptr);
    return;
  }
  // The callback moves into the step, so it must not be used in this function from here on.
  std::function<void()> step = [this, node_id, done = std::move(done)] {
    const std::shared_ptr<std::vector<PeerInfoProto>> peers = GetActiveZentorPeersList();
    for (const PeerInfoProto& peer : *peers) {
      if (peer.node_id() != node_id) continue;
      net::Ip6Address address;
      // A bad address ends the search, and the callback gets null.
      if (!address.Reset(peer.ip_addr_str())) break;
      done(std::make_shared<net::TcpEndpoint>(address, static_cast<uint16_t>(peer.port())));
      return;
    }
    done(nullptr);
  };
  // Wrap alters the step in place, so it has to come before the step is moved into the queue.
  muter_.Wrap(&step);
  encapsulated_component_->Add(std::move(step));
}

// Returns a fresh list that is never null; it is empty without a database or a namespace record.
std::shared_ptr<std::vector<PeerInfoProto>> Controller::GetActiveZentorPeersList() {
  auto peers = std::make_shared<std::vector<PeerInfoProto>>();
  if (!db_) return peers;
  std::shared_ptr<const DbValue> ns_db_value =
      db_->Lookup(DbUtils::GetDbKeyForNamespaceRecord(kPeersNamespace));
  if (!ns_db_value) return peers;
  // A record of another kind under this key aborts the process, unlike bad data from a single
  // peer, which is only skipped.
  CHECK(ns_db_value->has_name_space_record());
  for (const auto& constituent : ns_db_value->name_space_record().registered_constituents()) {
    if (!constituent.has_data()) {
      LOG(ERROR) << "Zentor server with node id " << constituent.constituent_id()
                 << " did not attach any data during " << " registration with master for paxos info.";
      continue;
    }
    PeerInfoProto peer_info;
    // A peer's registration is its input: one that does not decode is left
    // out, not fatal.
    if (!peer_info.ParseFromString(constituent.data())) {
      LOG(ERROR) << "Zentor server with node id " << constituent.constituent_id()
                 << " registered peer info that does not parse; left out.";
      continue;
    }
    peers->push_back(std::move(peer_info));
  }
  return peers;
}

}  // namespace tarvex::zentor::server
