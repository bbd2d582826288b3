// Cluster VLANs: list, create, update and delete, and the DNS delegation
// zones a VLAN carries. Every change is a read-modify-write of the VLAN the
// service listed, so fields this entity does not touch travel back as read.
#include "quelby/cli/commands/vlan.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/context/record_fill.h"
#include "quelby/server/data/public/network.rec.h"
#include "util/netutils/netutils.h"
#include "util/netutils/validation.h"
#include "util/utils/net_util.h"
#include "util/utils/string_util.h"

namespace quelby::cli::commands {

namespace {
namespace pub = ::quelby::server::data::public_;
using context::ExecutionContext;
using output::Failed;
using output::Service;
using Strings = std::vector<std::string>;

// Carries out the VLAN commands against the list the service returns. Updates and zone changes
// find a VLAN by its interface group name, edit a local copy and hand it to one of two finishing
// helpers: createOrUpdateClusterVlan for addresses and settings, updateVlanWithDnsZones for zones.
// Creation uses the first helper too, with a fresh record, after checking the list for a clash.
// Removal skips the list and sends only the identifying fields. Since edits stay in the copy until
// the helper's write, a refusal before it leaves the cluster unchanged.
void PrintVlans(ExecutionContext* ec, const record::Slice<pub::Vlan>& vlans, const Template<pub::Vlan>& templateText) {
  output::Show(ec, "vlan", vlans, templateText);
}

void Fail(ExecutionContext* ec, const std::string& text) { output::Error(ec, text + "\n"); }

// Takes the list by value, so the caller's stays as it was. Addresses are compared as plain
// strings below, which is why removal lists are brought to one spelling first.
Strings Canonical(Strings list) {
  ::util::utils::CanonicalizeIpAddresses(&list);
  return list;
}

// Keeps duplicates; callers pass the result through RemoveDuplicateStrings.
Strings Concat(const Strings& a, const Strings& b) {
  Strings all(a.begin(), a.end());
  all.insert(all.end(), b.begin(), b.end());
  return all;
}

template <class S>
void Assign(S* slice, const Strings& values) {
  slice->assign(values.begin(), values.end());
}

// Returns a copy, so a new list can be computed from a slice and then assigned over that same
// slice.
Strings Of(const record::Slice<std::string>& s) { return Strings(s.begin(), s.end()); }

// What only one of create and update has: create names the VLAN's whole
// address lists and ECMP; update adds and removes addresses (of a pool),
// removes the host name and sets tenant access. Each reads its own.
struct VlanChanges {
  // Replaces the VLAN's list and takes precedence over addIps and removeIps.
  Strings vlanIps;
  Strings appsIps;
  std::optional<bool> ecmpEnabled;
  // Empty means the VLAN's own address list rather than a named pool.
  std::string pool;
  Strings addIps;
  Strings removeIps;  // canonical
  Strings addAppsIps;
  bool removeHostname = false;
  std::optional<bool> allTenantAccess;
};

// The steps create and update share: addresses, subnet, names and flags
// from the parameters, the family check, then the write and its print.
void createOrUpdateClusterVlan(ExecutionContext* ec, pub::Vlan vlan, const VlanChanges& changes, bool creating) {
  // The family parameter decides which gateway and subnet, IPv4 or IPv6, the subnet parameters
  // below write to.
  auto [ipv6, family] = ::util::netutils::ParseIpFamily(ec->GetInt32Ptr("family"));
  // Collects the gateway, the subnet address and the VLAN's own addresses named in this command,
  // for the family check. Pool and apps addresses do not enter it.
  Strings check;
  if (std::optional<std::string> gw = ec->GetStringPtr("subnet-gateway")) {
    (ipv6 ? vlan.GatewayV6 : vlan.Gateway) = *gw;
    check.push_back(*gw);
  }
  // A reference to the field itself, so that emplace creates the subnet inside vlan when it had
  // none.
  record::Ptr<pub::Subnet>& subnetPtr = ipv6 ? vlan.SubnetV6 : vlan.Subnet;
  if (!subnetPtr) subnetPtr.emplace();
  pub::Subnet& subnet = *subnetPtr;
  if (std::optional<std::string> ip = ec->GetStringPtr("subnet-ip")) {
    subnet.Ip = *ip;
    check.push_back(*ip);
  }
  if (std::optional<int32_t> bits = ec->GetInt32Ptr("subnet-mask-bits")) {
    subnet.NetmaskBits = *bits;
    // The two mask forms exclude each other: setting one clears the other. If both parameters are
    // given, the dotted mask is handled second and replaces the bit count.
    subnet.NetmaskIp4.reset();
  }
  if (std::optional<std::string> mask = ec->GetStringPtr("subnet-mask-ip4")) {
    subnet.NetmaskIp4 = *mask;
    subnet.NetmaskBits.reset();
  }
  context::FillRecord(ec, &vlan);
  // Comes after FillRecord so that the empty name is the last value written. It is an explicit
  // empty string, not an unset field.
  if (changes.removeHostname) vlan.Hostname = "";
  // A value already present, listed or filled in, is kept; only an unset one takes the create
  // parameter, or false.
  if (!vlan.EcmpEnabled) vlan.EcmpEnabled = changes.ecmpEnabled.value_or(false);
  vlan.AddToClusterPartition = ec->GetBoolPtr("add-vlan-ips-to-cluster-partition").value_or(true);

  const std::string& pool = changes.pool;
  const Strings& addIps = changes.addIps;
  const Strings& removeIps = changes.removeIps;
  // Only the first non-empty list of this chain is applied: the whole list, then additions, then
  // removals.
  if (!changes.vlanIps.empty()) {
    Assign(&vlan.Ips, ::util::utils::RemoveDuplicateStrings(changes.vlanIps));
    check.insert(check.end(), changes.vlanIps.begin(), changes.vlanIps.end());
  } else if (!addIps.empty() && pool.empty()) {
    check.insert(check.end(), addIps.begin(), addIps.end());
    Assign(&vlan.Ips, ::util::utils::RemoveDuplicateStrings(Concat(Of(vlan.Ips), addIps)));
  } else if (!addIps.empty()) {
    // Must precede the indexing, so that a VLAN listed without a pool map can take its first pool.
    vlan.IpPoolMap.MakeNonNil();
    record::Slice<std::string>& list = vlan.IpPoolMap[pool];
    Assign(&list, ::util::utils::RemoveDuplicateStrings(Concat(addIps, Of(list))));
  } else if (!removeIps.empty()) {
    if (pool.empty()) {
      check.insert(check.end(), removeIps.begin(), removeIps.end());
      Assign(&vlan.Ips, ::util::utils::GetStringSliceDifference(Of(vlan.Ips), removeIps));
    } else if (auto it = vlan.IpPoolMap.find(pool); it != vlan.IpPoolMap.end()) {
      // Uses the iterator from find instead of indexing, so a removal never creates a pool.
      // UpdateClusterVlan has already checked that the pool exists and holds each address.
      Assign(&it->second, ::util::utils::GetStringSliceDifference(Of(it->second), removeIps));
    }
  }
  // Runs after the edits above but before the write, so a mismatch discards only the local copy.
  if (auto err = ::util::netutils::ValidateIpFamily(check, family)) {
    output::Error(ec, err.Message());
    return;
  }
  if (!changes.appsIps.empty()) {
    Assign(&vlan.AppsIps, ::util::utils::RemoveDuplicateStrings(changes.appsIps));
  } else if (!changes.addAppsIps.empty()) {
    Assign(&vlan.AppsIps, ::util::utils::RemoveDuplicateStrings(Concat(Of(vlan.AppsIps), changes.addAppsIps)));
  }
  vlan.AllTenantAccess = changes.allTenantAccess;

  // Create and update both write through this call; the creating flag merely picks the message for
  // when no VLAN comes back.
  auto [written, err] = Service(ec)->UpdateClusterVlan(vlan);
  if (Failed(ec, err)) return;
  if (written) return PrintVlans(ec, {*written}, KClusterVlansTemplate);
  if (creating)
    return output::Success(ec, "Addition of VLAN " + std::to_string(ec->GetInt32("id")) + " is successful.\n");
  output::Success(ec, "Update of VLAN " + std::to_string(vlan.Id.value_or(0)) + " is successful.\n");
}

// The write and print the DNS-zone operations share.
void updateVlanWithDnsZones(ExecutionContext* ec, pub::Vlan vlan) {
  // Drops the bit count from the listed IPv4 subnet, as UpdateClusterVlan does, so that it goes
  // back with the dotted mask alone. SubnetV6 is left as read.
  if (vlan.Subnet) vlan.Subnet->NetmaskBits.reset();
  auto [written, err] = Service(ec)->UpdateClusterVlan(vlan);
  if (Failed(ec, err)) return;
  if (written) return PrintVlans(ec, {*written}, KClusterVlanDnsZoneTemplate);
  output::Success(ec, "Update of the DNS zones of VLAN " + vlan.IfaceGroupName.value_or("") + " is successful.\n");
}

// The first VLAN whose interface group name is `group`.
const pub::Vlan* FindByGroup(const record::Slice<pub::Vlan>& vlans, const std::string& group) {
  // The result points into vlans, so the list must outlive it; callers copy the VLAN before
  // editing. VLANs without a group name are skipped.
  for (const pub::Vlan& v : vlans)
    if (v.IfaceGroupName && *v.IfaceGroupName == group) return &v;
  return nullptr;
}

constexpr char kNotFound[] = "VLAN not found. Cannot update.";

}  // namespace

void GetClusterVlans(ExecutionContext* ec) {
  auto [vlans, err] = Service(ec)->GetClusterVlans();
  if (Failed(ec, err)) return;
  PrintVlans(ec, vlans, KClusterVlansTemplate);
}

void RemoveClusterVlan(ExecutionContext* ec) {
  pub::Vlan vlan;
  // The group wins when both parameters are given. It is sent whole, with the id also parsed from
  // its suffix: br1.20 gives id 20.
  if (std::optional<std::string> group = ec->GetStringPtr("vlan-interface-group")) {
    vlan.IfaceGroupName = *group;
    vlan.Id = ::util::netutils::GetIfaceNameAndVlanId(*group).second;
  } else if (std::optional<std::string> iface = ec->GetStringPtr("interface-name")) {
    // Unlike the group, the interface name is sent without its suffix: eth0.20 becomes name eth0
    // and id 20.
    auto [name, id] = ::util::netutils::GetIfaceNameAndVlanId(*iface);
    vlan.InterfaceName = name;
    vlan.Id = id;
  } else {
    return Fail(ec, "Please specify vlan-interface-group for in-cluster node, or interface-name for free node.");
  }
  if (Failed(ec, Service(ec)->RemoveClusterVlan(vlan))) return;
  output::Success(ec, "Deletion of VLAN is successful.\n");
}

void CreateClusterVlan(ExecutionContext* ec) {
  const int32_t id = ec->GetInt32("id");
  const std::optional<std::string> iface = ec->GetStringPtr("interface-name");
  const std::optional<std::string> group = ec->GetStringPtr("interface-group");
  // The id is appended to the group further down, so a name that already ends in one is refused:
  // br1.20 with id 30 would become br1.20.30.
  if (group && !group->empty() && ::util::netutils::GetIfaceNameAndVlanId(*group).second != 0)
    return Fail(ec, *group + " is an invalid interface group name.");
  auto [vlans, err] = Service(ec)->GetClusterVlans();
  if (Failed(ec, err)) return;
  for (const pub::Vlan& v : vlans) {
    // Only VLANs with the same id can clash. For group br1 and id 20, a listed br1.30 is passed
    // over here, while br1.20 splits into br1 and 20 and is reported as existing.
    if (!v.Id || *v.Id != id) continue;
    if (v.InterfaceName && iface && *v.InterfaceName == *iface)
      return Fail(ec, "VLAN " + *iface + "." + std::to_string(id) + " already exists");
    if (v.IfaceGroupName && group && ::util::netutils::GetIfaceNameAndVlanId(*v.IfaceGroupName).first == *group)
      return Fail(ec, "VLAN " + *v.IfaceGroupName + " already exists");
  }
  pub::Vlan vlan;
  vlan.Id = id;
  vlan.InterfaceName = iface;
  if (group) vlan.IfaceGroupName = *group + "." + std::to_string(id);
  VlanChanges changes;
  changes.vlanIps = ec->GetStringSlice("vlan-ips");
  changes.appsIps = ec->GetStringSlice("apps-ips");
  changes.ecmpEnabled = ec->GetBoolPtr("ecmp-enabled");
  createOrUpdateClusterVlan(ec, std::move(vlan), changes, true);
}

void UpdateClusterVlan(ExecutionContext* ec) {
  const std::string group = ec->GetString("vlan-interface-group");
  auto [vlans, err] = Service(ec)->GetClusterVlans();
  if (Failed(ec, err)) return;
  VlanChanges changes;
  changes.pool = ec->GetString("pool-name");
  const std::string& pool = changes.pool;
  const pub::Vlan* found = FindByGroup(vlans, group);
  if (!found) return Fail(ec, kNotFound);
  // The listed record is const and shared with the list, so the edits go to a copy.
  pub::Vlan vlan = *found;
  changes.removeIps = Canonical(ec->GetStringSlice("remove-ips"));
  const Strings& removeIps = changes.removeIps;
  // Removal from a pool is all or nothing: one address missing from the pool refuses the whole
  // command.
  if (!pool.empty() && !removeIps.empty()) {
    auto it = vlan.IpPoolMap.find(pool);
    if (it == vlan.IpPoolMap.end()) return Fail(ec, "Pool is not configured.");
    const Strings members = Of(it->second);
    for (const std::string& ip : removeIps)
      if (std::find(members.begin(), members.end(), ip) == members.end())
        return Fail(ec, "IP " + ip + " is not configured in the pool.");
  }
  // Without a pool it is enough that one address matches. With A and B configured, removing B and
  // C leaves one and goes on, while removing only C leaves two, the same size, and is refused.
  if (pool.empty() && !removeIps.empty() &&
      ::util::utils::GetStringSliceDifference(Of(vlan.Ips), removeIps).size() == vlan.Ips.size())
    return Fail(ec, "IPs to be removed are not configured");
  // The dotted mask the service returned stays; a mask parameter sets one form again.
  if (vlan.Subnet) vlan.Subnet->NetmaskBits.reset();
  changes.addIps = ec->GetStringSlice("add-ips");
  changes.addAppsIps = ec->GetStringSlice("add-apps-ips");
  changes.removeHostname = ec->GetBool("remove-hostname");
  changes.allTenantAccess = ec->GetBoolPtr("all-tenant-access");
  createOrUpdateClusterVlan(ec, std::move(vlan), changes, false);
}

void UpdateClusterVlanDnsZone(ExecutionContext* ec) {
  const std::string group = ec->GetString("vlan-interface-group");
  const std::string zoneName = ec->GetString("dns-zone-name");
  const Strings vips = Canonical(ec->GetStringSlice("dns-zone-vips"));
  auto [vlans, err] = Service(ec)->GetClusterVlans();
  if (Failed(ec, err)) return;
  bool matched = false;
  // Does not use FindByGroup, because the search goes on to further VLANs of the same group until
  // one holds the zone.
  for (const pub::Vlan& v : vlans) {
    if (!v.IfaceGroupName || *v.IfaceGroupName != group) continue;
    matched = true;
    pub::Vlan vlan = v;
    for (pub::DnsDelegationZone& zone : vlan.DnsDelegationZones) {
      if (!zone.DnsZoneName || *zone.DnsZoneName != zoneName) continue;
      // These addresses are replaced as a whole, whereas the resolved ones below are edited by
      // additions and removals.
      Assign(&zone.DnsZoneVips, vips);
      const Strings add = Canonical(ec->GetStringSlice("add-resolved-vips"));
      if (!add.empty())
        Assign(&zone.DnsZoneResolvedVips, ::util::utils::RemoveDuplicateStrings(Concat(Of(zone.DnsZoneResolvedVips), add)));
      // Removal follows addition, so an address named in both lists ends up removed.
      const Strings remove = Canonical(ec->GetStringSlice("remove-resolved-vips"));
      if (!remove.empty())
        Assign(&zone.DnsZoneResolvedVips, ::util::utils::GetStringSliceDifference(Of(zone.DnsZoneResolvedVips), remove));
      // Ends at the first matching zone, so one command writes one VLAN.
      return updateVlanWithDnsZones(ec, std::move(vlan));
    }
  }
  // matched separates a group that exists without the zone from a group that was not found at all.
  Fail(ec, matched ? "DNS zone not found. Cannot update." : kNotFound);
}

void RemoveClusterVlanDnsZones(ExecutionContext* ec) {
  const std::string group = ec->GetString("vlan-interface-group");
  const Strings names = ec->GetStringSlice("dns-zone-names");
  const std::set<std::string> drop(names.begin(), names.end());
  auto [vlans, err] = Service(ec)->GetClusterVlans();
  if (Failed(ec, err)) return;
  const pub::Vlan* found = FindByGroup(vlans, group);
  if (!found) return Fail(ec, kNotFound);
  pub::Vlan vlan = *found;
  record::Slice<pub::DnsDelegationZone> kept;
  for (const pub::DnsDelegationZone& zone : vlan.DnsDelegationZones)
    if (zone.DnsZoneName && !drop.count(*zone.DnsZoneName)) kept.push_back(zone);
  // An unchanged size means that no name matched. Unknown names beside a known one are ignored:
  // with zones x and y, dropping y and z keeps x and writes. The original list must still be in
  // place for this comparison.
  if (kept.size() == vlan.DnsDelegationZones.size()) return Fail(ec, "DNS zone names not found. Cannot update.");
  vlan.DnsDelegationZones = std::move(kept);
  updateVlanWithDnsZones(ec, std::move(vlan));
}

void AddClusterVlanDnsZone(ExecutionContext* ec) {
  const std::string group = ec->GetString("vlan-interface-group");
  auto [vlans, err] = Service(ec)->GetClusterVlans();
  if (Failed(ec, err)) return;
  const pub::Vlan* found = FindByGroup(vlans, group);
  if (!found) return Fail(ec, kNotFound);
  pub::Vlan vlan = *found;
  pub::DnsDelegationZone zone;
  zone.DnsZoneName = ec->GetString("dns-zone-name");
  // Only the zone's own addresses are set here; its resolved addresses start out unset and can be
  // added through UpdateClusterVlanDnsZone.
  Assign(&zone.DnsZoneVips, Canonical(ec->GetStringSlice("dns-zone-vips")));
  vlan.DnsDelegationZones.push_back(std::move(zone));
  updateVlanWithDnsZones(ec, std::move(vlan));
}

}  // namespace quelby::cli::commands
