// The snmp entity: the cluster's SNMP agent settings and its test trap.
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"
#include "quelby/cli/commands/snmp.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;
using R = context::RuleType;

constexpr ParamRow kSetParams[] = {
    {"operation", T::KString, 0, "", "Enable/disable the SNMP, possible values: enable or disable"},
    Fills("Server", {"nms-server", T::KString, 0, "", "NMS IP or Hostname"}),
    {"user", T::KString, 0, "", "SNMP User(for v3) or Community(for v2) Name"},
    {"user-type", T::KString, 0, "", "SNMP User type, possible values: read or write or trap"},
    Fills("SystemInfo.Location", {"sys-location", T::KString, 0, "", "System Location"}),
    Fills("SystemInfo.Contact", {"sys-contact", T::KString, 0, "", "System Contact"}),
    Fills("SystemInfo.Name", {"sys-name", T::KString, 0, "", "System Name"}),
    Fills("SystemInfo.Description", {"sys-desc", T::KString, 0, "", "System Description"}),
    Fills("SystemInfo.ObjectId", {"sys-objid", T::KString, 0, "", "System Object Id"}),
    {"sys-engine-id-type", T::KInt32, 0, "1",
     "SNMP engineIDType specifies the engineIDshould be built from. Possible values: 0(Random), 1 (IPv4 address, "
     "default), 2 (IPv6 address), 3(MAC address)."},
    {"version", T::KString, 0, "", "SNMP version, possible values: 2 or 3"},
    {"security-level", T::KString, 0, "",
     "SNMP Security Level(for SNMP v3), possible values: noAuthNoPriv or authNoPriv or authPriv"},
    {"auth-protocol", T::KString, 0, "", "SNMP Auth Protocol (for SNMP v3), possible values: MD5 or SHA"},
    {"auth-password", T::KString, kSecure, "", "SNMP Authorization Password"},
    {"priv-protocol", T::KString, 0, "", "SNMP Priv Protocol (for SNMP v3), possible values: AES or DES"},
    {"priv-password", T::KString, kSecure, "", "SNMP Privacy Password (default: authPassword)"},
};
constexpr RuleRow kSetRules[] = {
    {R::KAtLeastOne, "operation,nms-server,user", ""},
};

constexpr OpRow kOps[] = {
    {"", "set-option", "set", false, "To set the SNMP settings on the cluster.", SetSnmpConfig, kSetParams, kSetRules},
    {"", "get-info", "info", false, "To get the SNMP settings on the cluster.", GetSnmpConfig, {}, {}},
    {"", "send-test-trap", "", false, "To send the SNMP test trap to configured SNMP trap receiver.",
     SendSnmpTestTrap, {}, {}},
};

constexpr EntityTable kSnmp = {"snmp", "", "To run any SNMP related operations", false, kOps};

}  // namespace

context::Entity RegisterSnmpConfigCommands() { return BuildEntity(kSnmp); }

}  // namespace quelby::cli::commands
