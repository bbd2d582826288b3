// VLANs of the tenant network gateway: list, get, create, update (the state
// only) and delete, and the switches of the gateway's components.
#include "quelby/cli/commands/trevan_vlan.h"

#include <optional>
#include <string>
#include <vector>

#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/context/record_fill.h"
#include "quelby/server/data/public/network.rec.h"
#include "util/netutils/netutils.h"
#include "util/record/text.h"

namespace quelby::cli::commands {

namespace {
namespace pub = ::quelby::server::data::public_;
using context::ExecutionContext;
using output::Failed;
using output::Service;

void PrintVlans(ExecutionContext* ec, const record::Slice<pub::TrevanConfig>& vlans) {
  output::Show(ec, "wyv-vlan", vlans, KTrevanVlansTemplate);
}

// Prints the VLAN of a write or read answer; `none` when it carried none.
void PrintAnswer(ExecutionContext* ec, const std::pair<record::Ptr<pub::TrevanConfig>, adapter::MaybeError>& answer,
                 const std::string& none) {
  if (Failed(ec, answer.second)) return;
  if (!answer.first) return output::Success(ec, none);
  PrintVlans(ec, {*answer.first});
}

// The parameters given, copied into the record (its subnet made when it
// has none).
void fillTrevanVlan(ExecutionContext* ec, pub::TrevanConfig* vlan) {
  if (!vlan->Subnet) vlan->Subnet.emplace();
  context::FillRecord(ec, vlan);
}

// The refusal of an update that names more than the state; empty when it may go on.
std::string validateTrevanVlanUpdate(ExecutionContext* ec) {
  bool other = !ec->GetStringSlice("vlan-ips").empty();
  for (const char* name : {"tenant-id", "type", "subnet-ip-cidr", "subnet-mask-ip4", "subnet-gateway", "desc",
                           "vlan-name"})
    other = other || ec->GetStringPtr(name).has_value();
  other = other || ec->GetInt32Ptr("subnet-mask-bits") || ec->GetInt32Ptr("mtu");
  if (!other) return "";
  return record::GoSprintf("Trevan vlan update request should contain %s and %s fields only",
                           {std::string("vlan-interface-group"), std::string("state")});
}

constexpr char kNoGroup[] = "Please specify vlan-interface-group\n";

}  // namespace

void EnableTenantInternalTrevan(ExecutionContext* ec) {
  pub::EnableTenantInternalTrevanRequest req;
  context::FillRecord(ec, &req);
  if (Failed(ec, Service(ec)->EnableTenantInternalTrevan(req))) return;
  output::Success(ec, "Enable Tenant Internal Trevan is successful.\n");
}

void DisableTenantInternalTrevan(ExecutionContext* ec) {
  pub::DisableTenantInternalTrevanRequest req;
  context::FillRecord(ec, &req);
  if (Failed(ec, Service(ec)->DisableTenantInternalTrevan(req))) return;
  output::Success(ec, "Disable Tenant Internal Trevan is successful.\n");
}

void EnableClusterInternalTrevan(ExecutionContext* ec) {
  if (Failed(ec, Service(ec)->EnableClusterInternalTrevan())) return;
  output::Success(ec, "Enable Cluster Internal Trevan is successful.\n");
}

void DisableClusterInternalTrevan(ExecutionContext* ec) {
  if (Failed(ec, Service(ec)->DisableClusterInternalTrevan())) return;
  output::Success(ec, "Disable Cluster Internal Trevan is successful.\n");
}

void GetTrevanVlans(ExecutionContext* ec) {
  auto [vlans, err] = Service(ec)->GetTrevanVlans();
  if (Failed(ec, err)) return;
  PrintVlans(ec, vlans);
}

void GetTrevanVlanByIfaceGroupName(ExecutionContext* ec) {
  const std::optional<std::string> group = ec->GetStringPtr("vlan-interface-group");
  auto answer = Service(ec)->GetTrevanVlanByIfaceGroupName(group);
  if (Failed(ec, answer.second)) return;
  if (!answer.first) return output::Error(ec, "Trevan VLAN " + group.value_or("") + " not found.\n");
  PrintVlans(ec, {*answer.first});
}

void RemoveTrevanVlan(ExecutionContext* ec) {
  const std::optional<std::string> group = ec->GetStringPtr("vlan-interface-group");
  if (!group) return output::Error(ec, kNoGroup);
  pub::TrevanConfig vlan;
  vlan.IfaceGroupName = *group;
  vlan.VlanTag = ::util::netutils::GetIfaceNameAndVlanId(*group).second;
  context::FillRecord(ec, &vlan);
  if (Failed(ec, Service(ec)->RemoveTrevanVlan(vlan))) return;
  output::Success(ec, "Deletion of Trevan VLAN is successful.\n");
}

void CreateTrevanVlan(ExecutionContext* ec) {
  const std::optional<std::string> group = ec->GetStringPtr("vlan-interface-group");
  if (!group || group->empty()) return output::Error(ec, kNoGroup);
  pub::TrevanConfig vlan;
  vlan.IfaceGroupName = *group;
  fillTrevanVlan(ec, &vlan);
  PrintAnswer(ec, Service(ec)->CreateTrevanVlan(vlan), "Addition of Trevan VLAN " + *group + " is successful.\n");
}

void UpdateTrevanVlan(ExecutionContext* ec) {
  const std::string group = ec->GetString("vlan-interface-group");
  auto [vlans, err] = Service(ec)->GetTrevanVlans();
  if (Failed(ec, err)) return;
  const pub::TrevanConfig* found = nullptr;
  for (const pub::TrevanConfig& v : vlans)
    if (v.IfaceGroupName && *v.IfaceGroupName == group) {
      found = &v;
      break;
    }
  if (!found) return output::Error(ec, "VLAN not found. Cannot update.\n");
  if (std::string refusal = validateTrevanVlanUpdate(ec); !refusal.empty()) return output::Error(ec, refusal);
  pub::TrevanConfig vlan = *found;
  fillTrevanVlan(ec, &vlan);
  PrintAnswer(ec, Service(ec)->UpdateTrevanVlan(vlan), "Update of Trevan VLAN " + group + " is successful.\n");
}

}  // namespace quelby::cli::commands
