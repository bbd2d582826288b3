// Helpers the cluster and node commands share to turn their parameters into
// the node-agent request parts: the node list, subnet and DNS groups, the
// NTP authentication keys, the chassis-to-rack map and the node address
// check of the cloud commands.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pellix/server/common/cluster.rec.h"
#include "quelby/cli/context/context.h"
#include "quelby/server/utils/errors.h"
#include "util/record/record.h"

namespace quelby::cli::commands {

using server::utils::CommandError;

// A value or the error that stopped it.
template <class T>
struct Built {
  T value{};
  std::optional<CommandError> err;
};

// The node lists an operation declares beside node-ips and node-ids; the
// others are not read and count as empty.
struct NodeLists {
  bool ipmiIps = false;      // node-ipmi-ips
  bool computeNodes = false;  // use-as-compute-nodes
  bool ipmiSubnets = false;  // node-ipmi-subnet-gateways, node-ipmi-subnet-masks
};

// One NodeInfo per entry of node-ips, the other node lists taken by
// position; a count mismatch is an error (code kServerError).
Built<record::Slice<pellix::server::common::NodeInfo>> constructNodeInfo(const context::ExecutionContext* ec,
                                                                         NodeLists lists);

// The node list (constructNodeInfo) and the IPMI and subnet fields of a
// bring-up request, from the parameters of the same names (absent ones
// empty); the node list's error, or none.
template <class Req>
std::optional<CommandError> SetBringupNodesAndSubnets(const context::ExecutionContext* ec, NodeLists lists,
                                                      Req* req) {
  auto nodes = constructNodeInfo(ec, lists);
  if (nodes.err) return nodes.err;
  req->Nodes = std::move(nodes.value);
  req->IpmiGateway = ec->GetString("ipmi-subnet-gateway");
  req->IpmiSubnetCidrLen = ec->GetString("ipmi-subnet-mask");
  req->IpmiUsername = ec->GetString("ipmi-username");
  req->IpmiPassword = ec->GetString("ipmi-password");
  req->ClusterGateway = ec->GetString("subnet-gateway");
  req->ClusterSubnetCidrLen = ec->GetString("subnet-mask");
  return std::nullopt;
}

// The groups of subnet-mask-groups with their gateways from
// subnet-gateways. On a bad group the error comes with the groups built so
// far.
Built<record::Slice<pellix::server::common::NodeGroup>> constructSubnetGroupsInfo(
    const context::ExecutionContext* ec);

// The groups of dns-groups.
Built<record::Slice<pellix::server::common::NodeGroup>> constructDnsGroupsInfo(const context::ExecutionContext* ec);

// The map of chassis-serials to rack-ids (in-same-rack: every serial to the
// one rack).
Built<record::Map<int64_t>> constructChassisSerialToRackIdMap(const context::ExecutionContext* ec);
Built<record::Map<int64_t>> GenerateChassisSerialToRackIdMap(const std::vector<std::string>& serials,
                                                             const std::vector<int64_t>& rackIds, bool inSameRack);

// One NTP key entry per server position; an error when the three lists
// differ in length. Repeated servers keep their entries.
using NtpAuthKeyList =
    record::Slice<util::proto::MessagePtr<tarvex::configs::ClusterConfigProto_NTPAuthKeyInfo>>;
Built<NtpAuthKeyList> PairNtpAuthKeys(const std::vector<std::string>& servers, const std::vector<int32_t>& keyIds,
                                      const std::vector<std::string>& keys);
extern const char* const kNtpMissingKeyMessage;

// The NTP authentication of a bring-up request from ntp-auth-enable,
// ntp-servers, ntp-auth-key-ids and ntp-auth-keys: the keys are paired only
// when authentication is on and keys are given. The refusal, or none.
std::optional<CommandError> SetNtpAuthentication(const context::ExecutionContext* ec,
                                                 pellix::server::common::ClusterBringupReq* req);

// The node address check of the cloud commands: the refusal text, or none.
std::optional<std::string> CheckCloudNodeIps(const std::vector<std::string>& ips);

// Go's default form of a text list: [a b].
std::string ListForm(const std::vector<std::string>& l);

// A non-nil list of the texts.
record::Slice<std::string> ToSlice(const std::vector<std::string>& v);
// The texts as a list that is nil when empty (sent as null).
record::Slice<std::string> SliceOrNil(const std::vector<std::string>& v);

// The text list with repeated entries removed (first kept), non-nil.
record::Slice<std::string> Deduplicated(const std::vector<std::string>& v);

// Whether the parameter was written on the command line.
bool Given(const context::ExecutionContext* ec, const std::string& name);

// The hint appended to the answer of a cluster creation.
std::string CreateStatusHint();
// The success text after nodes joined the cluster.
std::string AddNodesStatusHint();

}  // namespace quelby::cli::commands
