/*
 * Describes the qos-profile commands as constant tables that BuildEntity turns into an entity. No
 * row names a record field, so the handlers read each value by its parameter name; a name changed
 * here has to change in the handler's Get call too. There are no rules between parameters, and
 * checks of ranges and directions are left to the handlers.
 */
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"
#include "quelby/cli/commands/qos_profile.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;

// Required, so that a command without it cannot be taken for a request to disable; disabling means
// giving false.
constexpr ParamRow kFeatureParams[] = {
    {"enable", T::KBool, kRequired, "", "To enable/disable Qos feature."},
};
// Direction and priority have no default here because the handler looks at whether they were
// given: it then uses OUTPUT and 0 itself.
constexpr ParamRow kCreateParams[] = {
    {"name", T::KString, kRequired, "", "Name of the QoS profile."},
    {"ports", T::KStringSlice, 0, "", "Comma separated list of service ports."},
    {"direction", T::KString, 0, "", "Data Traffic direction that can be only \"OUTPUT\""},
    {"priority", T::KUint32, 0, "",
     "Decides the order in which rule is applied. Lower the number higher the priority."},
    {"force", T::KBool, 0, "false", "Set to true to unlock the ports restriction."},
};
// The type keeps negative marks out, but 0 and 64 pass this table and are refused by the handler.
constexpr ParamRow kActivateParams[] = {
    {"profile-name", T::KString, kRequired, "", "Name of the QoS profile."},
    {"ipset-entries", T::KStringSlice, 0, "", "Comma separated list of subnets/ips for the firewall Ipsets."},
    {"desc", T::KString, 0, "", "Description of the QoS rule sets."},
    {"mark-dscp", T::KUint32, kRequired, "", "To mark dscp value in the outgoing packet."},
};
constexpr ParamRow kDeleteParams[] = {
    {"names", T::KStringSlice, kRequired, "", "Comma separated list of names for the QoS profile."},
};
// Called profile-names here but names in the delete table; each handler asks for its own spelling.
constexpr ParamRow kDeactivateParams[] = {
    {"profile-names", T::KStringSlice, kRequired, "", "Comma separated list of names for the QoS profile."},
};

// The list operations and revert-to-default take no parameters, hence the two empty lists at the
// end of their rows.
constexpr OpRow kQosProfileOps[] = {
    {"", "list", "ls", false, "To list the groups of qos profiles.", QosListProfiles, {}, {}},
    {"", "list-active", "ls-active", false,
     "To list all the active QoS profiles. Each attachment activates a profile on specific ipsets.",
     QosListActiveProfiles, {}, {}},
    {"", "feature", "", false, "To enable/disable Qos feature.", QosEnableProfiles, kFeatureParams, {}},
    {"", "create", "add", false, "To create a collection of service ports with the protocol of each port for QoS.",
     QosAddProfile, kCreateParams, {}},
    {"", "activate", "", false, "To activates a profile on a list of interfaces with a list of ipsets.",
     QosActivateProfile, kActivateParams, {}},
    {"", "delete", "rm", false, "To remove a list of profiles for QoS.", QosRemoveProfiles, kDeleteParams, {}},
    {"", "deactivate", "", false,
     "To deactivate a list of active QoS profiles, Each one will stop a profile on matching packets.",
     QosDeactivateProfile, kDeactivateParams, {}},
    {"", "revert-to-default", "", false, "To revert all QoS profile to factory default configuration",
     QosRevertProfile, {}, {}},
};

constexpr EntityTable kQosProfileEntity = {"qos-profile", "", "To run any Qos profile related operations.", false,
                                           kQosProfileOps};

}  // namespace

context::Entity RegisterQosProfileCommands() { return BuildEntity(kQosProfileEntity); }

}  // namespace quelby::cli::commands
