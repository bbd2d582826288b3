// IPMI users, LAN settings, logs, inventory, controller reset and node power
// of the nodes' baseboard controllers, through the node agent.
#include "quelby/cli/commands/ipmi.h"

#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/commands/text_struct.h"

namespace quelby::cli::commands {

namespace agent = ::pellix::server::common;
namespace pub = ::quelby::server::data::public_;
using context::ExecutionContext;

namespace {

void PrintText(ExecutionContext* ec, std::string text) {
  output::Show(ec, "ipmi", TextOf(std::move(text)), KIpmiTextTemplate);
}

// The answer rendered as text, or its failure.
template <class T>
void Rendered(ExecutionContext* ec, std::pair<record::Ptr<T>, server::utils::MaybeError> result) {
  if (output::Failed(ec, result.second)) return;
  PrintText(ec, jsonToOutputText(output::ValueOf(result.first)));
}

// The agent's text and a line end, or the failure.
void AgentText(ExecutionContext* ec, std::pair<record::Ptr<agent::IpmiTextResp>, server::utils::MaybeError> result) {
  if (output::Failed(ec, result.second)) return;
  PrintText(ec, output::ValueOf(result.first).Text + "\n");
}

template <class T>
void MessageOf(ExecutionContext* ec, std::pair<record::Ptr<T>, server::utils::MaybeError> result) {
  if (output::Failed(ec, result.second)) return;
  output::Success(ec, output::ValueOf(result.first).Message);
}

void TextMessage(ExecutionContext* ec, std::pair<record::Ptr<agent::IpmiTextResp>, server::utils::MaybeError> result) {
  if (output::Failed(ec, result.second)) return;
  output::Success(ec, output::ValueOf(result.first).Text);
}

agent::IpmiReqParams NodeSelection(const ExecutionContext* ec, bool verbose = false) {
  agent::IpmiReqParams p;
  if (auto id = ec->GetInt64Ptr("node-id")) p.NodeId = std::to_string(*id);
  p.NodeIp = ec->GetString("node-ip");
  p.Verbose = verbose;
  return p;
}

std::string At(const std::vector<std::string>& l, size_t i) { return i < l.size() ? l[i] : ""; }

}  // namespace

void ListIpmiUsers(ExecutionContext* ec) { Rendered(ec, output::Service(ec)->ListIpmiUsers(NodeSelection(ec))); }

void UpdateIpmiUser(ExecutionContext* ec) {
  agent::UpdateIpmiUserReq req;
  req.IpmiReqParams = record::MakePtr(NodeSelection(ec));
  util::ipmiutils::IpmiUserInfo user;
  user.Name = ec->GetString("ipmi-username");
  user.Password = ec->GetString("ipmi-password");
  req.IpmiUserInfo = record::MakePtr(std::move(user));
  MessageOf(ec, output::Service(ec)->UpdateIpmiUser(req));
}

void ClusterListIpmiUsers(ExecutionContext* ec) { Rendered(ec, output::Service(ec)->ClusterListIpmiUsers()); }

void ClusterUpdateIpmiUsers(ExecutionContext* ec) {
  agent::ClusterUpdateIpmiUsersReq req;
  req.ClusterIpmiUser = ec->GetString("ipmi-username");
  req.ClusterIpmiPassword = ec->GetString("ipmi-password");
  const std::vector<std::string> ips = ec->GetStringSlice("node-ips");
  if (!ips.empty()) {
    const std::vector<std::string> users = ec->GetStringSlice("node-ipmi-usernames");
    const std::vector<std::string> passwords = ec->GetStringSlice("node-ipmi-passwords");
    if (users.size() != ips.size()) {
      output::Error(ec, "Number of node ip addresses should be the same as the number of node ipmi usernames.");
      return;
    }
    if (passwords.size() != ips.size()) {
      output::Error(ec, "Number of node ip addresses should be the same as the number of node ipmi passwords.");
      return;
    }
    for (size_t i = 0; i < ips.size(); ++i) {
      agent::NodeIpmiUser u;
      u.NodeIp = ips[i];
      u.IpmiUser = users[i];
      u.IpmiPassword = passwords[i];
      req.NodesIpmiUser.push_back(std::move(u));
    }
  }
  MessageOf(ec, output::Service(ec)->ClusterUpdateIpmiUsers(req));
}

void GetIpmiLanInfo(ExecutionContext* ec) { Rendered(ec, output::Service(ec)->GetIpmiLanInfo(NodeSelection(ec))); }

void UpdateIpmiLanInfo(ExecutionContext* ec) {
  // The one node's controller address comes from node-ipmi-ips.
  const std::vector<std::string> bmc = ec->GetStringSlice("node-ipmi-ips");
  if (bmc.size() > 1) {
    output::Error(ec, "Only one node IPMI IP address can be given to update the LAN info of one node.");
    return;
  }
  agent::UpdateIpmiLanInfoReq req;
  req.IpmiReqParams = record::MakePtr(NodeSelection(ec));
  util::ipmiutils::IpmiLanInfo lan;
  lan.Ip = At(bmc, 0);
  lan.DefaultGatewayIp = ec->GetString("ipmi-subnet-gateway");
  lan.SubnetMask = ec->GetString("ipmi-subnet-mask");
  req.IpmiLanInfo = record::MakePtr(std::move(lan));
  MessageOf(ec, output::Service(ec)->UpdateIpmiLanInfo(req));
}

void ClusterGetIpmiLanInfo(ExecutionContext* ec) { Rendered(ec, output::Service(ec)->ClusterGetIpmiLanInfo()); }

void ClusterUpdateIpmiLanInfo(ExecutionContext* ec) {
  agent::ClusterUpdateIpmiLanInfoReq req;
  req.ClusterIpmiSubnetMask = ec->GetString("ipmi-subnet-mask");
  req.ClusterIpmiGateway = ec->GetString("ipmi-subnet-gateway");
  const std::vector<std::string> ips = ec->GetStringSlice("node-ips");
  if (!ips.empty()) {
    const std::vector<std::string> bmcs = ec->GetStringSlice("node-ipmi-ips");
    if (bmcs.size() != ips.size()) {
      output::Error(ec, "Number of node ip addresses should be the same as the number of node ipmi ip addresses.");
      return;
    }
    const std::vector<std::string> gateways = ec->GetStringSlice("node-ipmi-subnet-gateways");
    const std::vector<std::string> masks = ec->GetStringSlice("node-ipmi-subnet-masks");
    // Per-node gateways and masks only with one gateway per node; a
    // position without a mask keeps it empty.
    const bool perNode = gateways.size() == ips.size();
    for (size_t i = 0; i < ips.size(); ++i) {
      agent::NodeIpmiInfo n;
      n.NodeIp = ips[i];
      n.NodeIpmiIp = bmcs[i];
      if (perNode) {
        n.NodeIpmiGateway = gateways[i];
        n.NodeIpmiSubnetMask = At(masks, i);
      }
      req.NodesIpmiInfo.push_back(std::move(n));
    }
  }
  MessageOf(ec, output::Service(ec)->ClusterUpdateIpmiLanInfo(req));
}

void GetIpmiSel(ExecutionContext* ec) {
  AgentText(ec, output::Service(ec)->GetIpmiSel(NodeSelection(ec, ec->GetBool("verbose"))));
}

void GetIpmiSelInfo(ExecutionContext* ec) { AgentText(ec, output::Service(ec)->GetIpmiSelInfo(NodeSelection(ec))); }

void GetIpmiSdrInfo(ExecutionContext* ec) { AgentText(ec, output::Service(ec)->GetIpmiSdrInfo(NodeSelection(ec))); }

void GetIpmiFruInfo(ExecutionContext* ec) { Rendered(ec, output::Service(ec)->GetIpmiFruInfo(NodeSelection(ec))); }

void ResetIpmiBmc(ExecutionContext* ec) {
  agent::ResetIpmiBmcReq req;
  req.IpmiReqParams = record::MakePtr(NodeSelection(ec));
  TextMessage(ec, output::Service(ec)->ResetIpmiBmc(req));
}

void SetIpmiNodePower(ExecutionContext* ec) {
  agent::SetIpmiNodePowerReq req;
  req.IpmiReqParams = record::MakePtr(NodeSelection(ec));
  req.Operation = ec->GetString("operation");
  TextMessage(ec, output::Service(ec)->SetIpmiNodePower(req));
}

void ShowSystemLedInfo(ExecutionContext* ec) {
  pub::ShowSystemLedInfoParameters params;
  params.NodeIp = ec->GetString("node-ip");
  auto [result, err] = output::Service(ec)->ShowSystemLedInfo(params);
  if (output::Failed(ec, err)) return;
  output::Success(ec, output::ValueOf(result).LedInfo);
}

}  // namespace quelby::cli::commands
