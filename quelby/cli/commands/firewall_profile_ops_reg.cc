// The firewall-profile entity: profiles of the nodes' firewall and their
// activations.
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"
#include "quelby/cli/commands/firewall_profile.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;
using R = context::RuleType;

// Shared by create, where the parameter is called name, and activate, where it is profile-name.
constexpr char kNameHelp[] = "Name of the firewall profile.";
constexpr char kNamesHelp[] = "Comma separated list of names for the firewall profile.";

// These rows name no record field, so FirewallAddProfile fetches each value by its string name;
// renaming a row means changing the handler too. If directions is given, it needs as many items as
// ports.
constexpr ParamRow kCreateParams[] = {
    {"name", T::KString, kRequired, "", kNameHelp},
    {"ports", T::KStringSlice, kRequired, "", "Comma separated list of service ports."},
    {"directions", T::KStringSlice, 0, "",
     "Comma separated list of traffic directions. Direction can be \"INPUT\", \"OUTPUT\", or \"FORWARD\". \"INPUT\" "
     "is the default direction."},
    {"force", T::KBool, 0, "false", "Set to true to unlock the ports restriction."},
};
// No row is required by itself, because a revert needs none of the others. The handler restricts
// action to the two lower-case words.
constexpr ParamRow kActivateParams[] = {
    {"profile-name", T::KString, 0, "", kNameHelp},
    {"interface-groups", T::KStringSlice, 0, "", "Comma separated list of network interface groups."},
    {"ipset-entries", T::KStringSlice, 0, "", "Comma separated list of subnets/ips for the firewall Ipsets."},
    {"desc", T::KString, 0, "", "Description of the firewall rule sets."},
    {"action", T::KString, 0, "", "To define the action of the rule set. It can be either \"allow\" or \"deny\"."},
    {"revert-to-default", T::KBool, 0, "", "To revert all firewall rules to default settings."},
};
// Either parameter alone satisfies the rule, and so do both together; in that case the handler
// reverts and ignores the action.
constexpr RuleRow kActivateRules[] = {
    {R::KAtLeastOne, "revert-to-default,action", ""},
};
// Delete reads names while deactivate reads profile-names; the two tables stay separate because
// each handler asks for its own spelling.
constexpr ParamRow kDeleteParams[] = {
    {"names", T::KStringSlice, kRequired, "", kNamesHelp},
};
constexpr ParamRow kDeactivateParams[] = {
    {"profile-names", T::KStringSlice, kRequired, "", kNamesHelp},
};

// Each row ties a verb and its alias to a handler, a parameter table and a rule table. Handler and
// parameter table have to be changed together, since the handler looks values up by name. Only
// activate has a rule; the list verbs take no parameters. Both list verbs make the same service
// call and differ in what they show of the answer.
constexpr OpRow kOps[] = {
    {"", "list", "ls", false, "To list the groups of firewall profiles.", FirewallListProfiles, {}, {}},
    {"", "list-active", "ls-active", false,
     "To list all the active firewall profiles. Each attachment activates a profile on specific network interfaces "
     "and ipsets.",
     FirewallListActiveProfiles, {}, {}},
    {"", "create", "add", false,
     "To create a collection of service ports with the protocol of each port for firewall.", FirewallAddProfile,
     kCreateParams, {}},
    {"", "activate", "", false, "To activates a profile on a list of interfaces with a list of ipsets.",
     FirewallActivateProfile, kActivateParams, kActivateRules},
    {"", "delete", "rm", false, "To remove a list of profiles for firewall.", FirewallRemoveProfiles, kDeleteParams,
     {}},
    {"", "deactivate", "", false,
     "To deactivate a list of active firewall profiles, Each one will stop a profile on a list of interfaces with a "
     "list of ipsets.",
     FirewallDeactivateProfile, kDeactivateParams, {}},
};

constexpr EntityTable kFirewallProfile = {"firewall-profile", "", "To run any Firewall profile related operations.",
                                          false, kOps};

}  // namespace

// The tables above have internal linkage, so this function is how the rest of the program reaches
// the entity.
context::Entity RegisterFirewallProfileCommands() { return BuildEntity(kFirewallProfile); }

}  // namespace quelby::cli::commands
