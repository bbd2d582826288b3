// Handlers of the vlan entity.
#pragma once

#include "quelby/cli/context/context.h"

namespace quelby::cli::commands {

// The op table of vlan_ops_reg.cc holds these as handlers, so they share one signature: the
// context comes in, nothing is returned, and results leave through ec.
void GetClusterVlans(context::ExecutionContext* ec);
void RemoveClusterVlan(context::ExecutionContext* ec);
void CreateClusterVlan(context::ExecutionContext* ec);
void UpdateClusterVlan(context::ExecutionContext* ec);
void UpdateClusterVlanDnsZone(context::ExecutionContext* ec);
void RemoveClusterVlanDnsZones(context::ExecutionContext* ec);
void AddClusterVlanDnsZone(context::ExecutionContext* ec);

}  // namespace quelby::cli::commands
