#include "pellix/cloud/connectors/aws/ops/vpn_connection_records.h"

#include <string>

namespace tarvex::pellix::cloud::aws {

namespace Model = Aws::EC2::Model;

int32_t VpnStateCode(Model::VpnState state) {
  switch (state) {
    case Model::VpnState::pending: return records::kVpnStatePending;
    case Model::VpnState::available: return records::kVpnStateAvailable;
    case Model::VpnState::deleting: return records::kVpnStateDeleting;
    case Model::VpnState::deleted: return records::kVpnStateDeleted;
    default: return records::kVpnStateNotSet;
  }
}

namespace {

void CopyText(std::string* to, const std::string& from) {
  if (!from.empty()) *to = from;
}

template <typename Out, typename In>
void CopyValues(std::vector<Out>* out, const Aws::Vector<In>& in) {
  for (const auto& v : in) {
    Out rec;
    rec.value = v.GetValue();
    out->push_back(rec);
  }
}

}  // namespace

records::VpnConnectionOptions VpnOptions(const Model::VpnConnectionOptions& options) {
  records::VpnConnectionOptions out;
  out.enable_acceleration = options.GetEnableAcceleration();
  out.static_routes_only = options.GetStaticRoutesOnly();
  CopyText(&out.local_ipv4_network_cidr, options.GetLocalIpv4NetworkCidr());
  CopyText(&out.remote_ipv4_network_cidr, options.GetRemoteIpv4NetworkCidr());
  CopyText(&out.local_ipv6_network_cidr, options.GetLocalIpv6NetworkCidr());
  CopyText(&out.remote_ipv6_network_cidr, options.GetRemoteIpv6NetworkCidr());
  switch (options.GetTunnelInsideIpVersion()) {
    case Model::TunnelInsideIpVersion::ipv4: out.tunnel_inside_ip_version = records::kTunnelInsideIpv4; break;
    case Model::TunnelInsideIpVersion::NOT_SET: out.tunnel_inside_ip_version = records::kTunnelInsideIpVersionNotSet; break;
    default: out.tunnel_inside_ip_version = records::kTunnelInsideIpv6; break;
  }
  for (const auto& t : options.GetTunnelOptions()) {
    records::TunnelOption tunnel;
    CopyText(&tunnel.outside_ip_address, t.GetOutsideIpAddress());
    CopyText(&tunnel.tunnel_inside_cidr, t.GetTunnelInsideCidr());
    CopyText(&tunnel.tunnel_inside_ipv6_cidr, t.GetTunnelInsideIpv6Cidr());
    CopyText(&tunnel.pre_shared_key, t.GetPreSharedKey());
    CopyText(&tunnel.dpd_timeout_action, t.GetDpdTimeoutAction());
    CopyText(&tunnel.startup_action, t.GetStartupAction());
    tunnel.phase1_lifetime_seconds = t.GetPhase1LifetimeSeconds();
    tunnel.phase2_lifetime_seconds = t.GetPhase2LifetimeSeconds();
    tunnel.rekey_margin_time_seconds = t.GetRekeyMarginTimeSeconds();
    tunnel.rekey_fuzz_percentage = t.GetRekeyFuzzPercentage();
    tunnel.replay_window_size = t.GetReplayWindowSize();
    tunnel.dpd_timeout_seconds = t.GetDpdTimeoutSeconds();
    CopyValues(&tunnel.phase1_encryption_algorithms, t.GetPhase1EncryptionAlgorithms());
    CopyValues(&tunnel.phase2_encryption_algorithms, t.GetPhase2EncryptionAlgorithms());
    CopyValues(&tunnel.phase1_integrity_algorithms, t.GetPhase1IntegrityAlgorithms());
    CopyValues(&tunnel.phase2_integrity_algorithms, t.GetPhase2IntegrityAlgorithms());
    CopyValues(&tunnel.phase1_dh_group_numbers, t.GetPhase1DHGroupNumbers());
    CopyValues(&tunnel.phase2_dh_group_numbers, t.GetPhase2DHGroupNumbers());
    CopyValues(&tunnel.ike_versions, t.GetIkeVersions());
    out.tunnel_options.push_back(tunnel);
  }
  return out;
}

}  // namespace tarvex::pellix::cloud::aws
