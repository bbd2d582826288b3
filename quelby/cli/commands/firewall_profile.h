// Handlers of the firewall-profile and firewall-ipset entities.
#pragma once

#include "quelby/cli/context/context.h"

namespace quelby::cli::commands {

void FirewallListProfiles(context::ExecutionContext* ec);
void FirewallListActiveProfiles(context::ExecutionContext* ec);
// Pairs ports with directions by position; without directions, each port gets INPUT.
void FirewallAddProfile(context::ExecutionContext* ec);
// Needs an entry that already has attachments, even when reverting to the defaults.
void FirewallActivateProfile(context::ExecutionContext* ec);
void FirewallRemoveProfiles(context::ExecutionContext* ec);
void FirewallDeactivateProfile(context::ExecutionContext* ec);
void FirewallListIpsets(context::ExecutionContext* ec);

}  // namespace quelby::cli::commands
