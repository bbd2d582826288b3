// The cluster firewall entry's edit operations of the firewall-profile
// commands, the node firewall's built-in vocabulary (ipsets of the built-in
// profiles, the known ipsets and their families), the TLS sidecar's direct
// rules and the firewall settings.
#ifndef UTIL_NETUTILS_FIREWALL_H_
#define UTIL_NETUTILS_FIREWALL_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "configs/cluster_config.pb.h"
#include "util/errors/error.h"
#include "util/netutils/firewall_entry.rec.h"
#include "util/netutils/firewall_ports.h"
#include "util/utils/firewall_profiles.h"
#include "util/utils/http_util.h"

namespace util::netutils {

using FlannelBackend = ::tarvex::configs::ClusterConfigProto::RindleConfig::FlannelConfig::Backend;

// Further inputs of the node firewall (no JSON form).
struct FirewallSettings {
  bool RindleAllowAppAccess = false;
  bool RindleAllowPodExternalTraffic = false;
  bool RindleAllowAppsUnrestrictedViewAccess = false;
  bool RindleTambleEnabled = false;
  FlannelBackend RindleFlannelBackend = ::tarvex::configs::ClusterConfigProto::RindleConfig::FlannelConfig::UNKNOWN;
  bool ReplicationPortsOpen = false;
  bool NodeSshAccessOpen = false;
  bool NodeTshAccessOpen = false;
  int32_t SnmpAgentPort = 0;
  int32_t SnmpTrapPort = 0;
  util::utils::ServiceIdentity ServiceIdentity;
};

// One direct firewall rule: where it goes (attributes) and its iptables
// arguments (the element's text).
struct FirewallXmlEntry {
  std::string Priority;
  std::string Table;
  std::string Ipv;
  std::string Chain;
  std::string Args;

  // Two rules are the same rule when their keys are equal.
  std::string Key() const;
  // Trims the attributes; drops every "'" from Args and trims it.
  void Sanitize();
  // The first "--dport" argument's port (a range's start); 0 when none.
  uint32_t GetDport() const;
};

// The XML form: <rule priority=".." table=".." ipv=".." chain="..">args</rule>
// elements inside one <direct> element.
std::string MarshalDirectRules(const std::vector<FirewallXmlEntry>& rules);
// Reads every <rule> element under the document's root (or the root itself
// when it is a rule).
util::errors::Result<std::vector<FirewallXmlEntry>> ParseDirectRules(std::string_view xml);

// Built-in profile to its ipsets, IPv4 set first.
const std::map<std::string, std::vector<std::string>>& KDefaultProfileToIpsetMap();
// Built-in profiles whose traffic is denied by default.
const std::set<std::string>& KDenyByDefaultProfiles();
// The ipset names the node firewall knows, in the order of their services
// (IPv4 set before IPv6 set).
const std::vector<std::string>& KDefaultIpsetNames();
const std::set<std::string>& KDefaultIpsetMap();
// Ipset name to family: 2 for "...ip6set", 1 for "...ipset", else 0.
std::map<std::string, int>& IpsetNameToType();
void InitIpsetType();

// Ipset maps and tenant VLAN subnets kept for the node agent.
std::map<std::string, std::vector<std::string>>& DefaultIpsetMap();
std::map<std::string, std::vector<std::string>>& CustomizedIpsetMap();
std::map<std::string, std::vector<std::string>>& TenantVlanToSubnetsMap();
std::vector<std::string>& ExceptionProfiles();
FirewallSettings& AdditionalFirewallSettings();

inline constexpr const char* KIpsetScratchpadAddPrefix = "/home/tarvex/data/pellix/tmp/ipset/scratchpad_add_";
inline constexpr const char* KIpsetScratchpadRmPrefix = "/home/tarvex/data/pellix/tmp/ipset/scratchpad_rm_";
// Address ranges in ipset entries: start-end, and the Open vSwitch start..end.
inline constexpr const char* stdAddressRangeRx = R"(^(?P<start>\S+)-(?P<end>\S+)$)";
inline constexpr const char* ovsAddressRangeRx = R"(^(?P<start>\S+)\.\.(?P<end>\S+)$)";

// The TLS sidecar's port lists ("a:b" is an inclusive range) and its direct
// rules, each rule once for ipv4 and once for ipv6.
const std::vector<std::string>& TLSSidecarIncludePorts();
const std::vector<std::string>& TLSSidecarExcludePorts();
const std::vector<FirewallXmlEntry>& TLSSidecarInboundRules();
const std::vector<FirewallXmlEntry>& TLSSidecarOutboundRules();

// The edit operations; on error each returns the list it was given.
util::errors::Result<record::Slice<FirewallProfile>> AddFirewallProfileInFirewallEntry(
    FirewallProfile& profile, record::Slice<FirewallProfile> profiles, bool unlockPorts);
util::errors::Result<record::Slice<FirewallProfile>> RemoveFirewallProfilesInFirewallEntry(
    const std::vector<std::string>& names, const FirewallEntry& entry);
util::errors::Result<record::Slice<FirewallAttachment>> ActivateFirewallProfileInFirewallEntry(
    const FirewallAttachment& attachment, const FirewallEntry& entry);
util::errors::Result<record::Slice<FirewallAttachment>> StopFirewallProfilesInFirewallEntry(
    const std::vector<std::string>& names, record::Slice<FirewallAttachment> attachments);
util::errors::Result<record::Slice<FirewallAttachment>> RemoveAttachmentsByNames(
    const std::vector<std::string>& names, record::Slice<FirewallAttachment> attachments);

// Fills the record from the request's JSON body.
util::errors::Error UnmarshalHttp(AirgapConfig& config, const util::utils::HttpRequest& request);

// Registers the firewall settings (tenant VLAN, traffic redirect and
// logging, ICMP rate limits, TLS sidecar).
void RegisterFirewallEntryFlags();

}  // namespace util::netutils

#endif  // UTIL_NETUTILS_FIREWALL_H_
