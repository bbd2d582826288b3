// The firewall-ipset entity: the IP sets of the cluster's firewall.
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"
#include "quelby/cli/commands/firewall_profile.h"

namespace quelby::cli::commands {

namespace {

constexpr OpRow kOps[] = {
    {"", "list", "ls", false, "To list the IP sets for firewall.", FirewallListIpsets, {}, {}},
};

constexpr EntityTable kFirewallIpset = {"firewall-ipset", "", "To run any Firewall ipset related operations.", false,
                                        kOps};

}  // namespace

context::Entity RegisterFirewallIpsetCommands() { return BuildEntity(kFirewallIpset); }

}  // namespace quelby::cli::commands
