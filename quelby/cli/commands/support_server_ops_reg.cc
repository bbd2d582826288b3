// The support-server entity: the support server, its channel, its
// authorized users and the host shell access of support staff.
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"
#include "quelby/cli/commands/support_server.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;
using R = context::RuleType;

constexpr char kVersionHelp[] =
    "Version of Tarvex RT server. If set to 1(default), then the config will be applied to server version 1. If set "
    "to 2, then the config will be applied to server version 2.";
constexpr char kUserNameHelp[] = "Username of the User.";

// The version parameter, shared by the operations on one half of the record.
constexpr ParamRow kVersionParams[] = {
    {"version", T::KInt32, 0, "", kVersionHelp},
};
constexpr ParamRow kUpdateOwnParams[] = {
    {"hostname", T::KString, 0, "", "Hostname for the Tarvex support server."},
    {"username", T::KString, 0, "", "Username for the support channel."},
    {"private-key-file-loc", T::KFilePath, 0, "",
     "Absolute file path of the private key (SSH) for the support channel."},
    {"server-config-params", T::KFilePath, 0, "", "Server config params in a JSON file."},
    {"port", T::KInt64, 0, "", "Modify the port number for support channel."},
    {"session-recording", T::KBool, 0, "", "Enable/Disable the support channel session recording."},
};
constexpr auto kUpdateParams = JoinRows(kUpdateOwnParams, kVersionParams);
constexpr RuleRow kUpdateRules[] = {
    {R::KAtLeastOne, "hostname,username,private-key-file-loc,server-config-params,port,session-recording", ""},
};
constexpr ParamRow kChannelParams[] = {
    {"enable", T::KBool, kRequired, "", "Enable/Disable the support channel."},
    {"duration-in-hours", T::KInt32, 0, "0",
     "Duration in hours from current time till when the support channel will be enabled."},
    {"force-rt-enable", T::KBool, kHidden, "false",
     "Force enables RT support channel along with Teleport support channel"},
};
constexpr ParamRow kAddUserOwnParams[] = {
    {"user-name", T::KString, kRequired, "", kUserNameHelp},
    {"ssh-key-file-path", T::KString, kRequired, "",
     "Absolute file path for the public SSH keys that allows access to the Cluster."},
};
constexpr auto kAddUserParams = JoinRows(kAddUserOwnParams, kVersionParams);
constexpr ParamRow kRemoveUserOwnParams[] = {
    {"user-name", T::KString, 0, "", kUserNameHelp},
    {"clear-all", T::KBool, 0, "", "To clear all authorized users of support server."},
};
constexpr auto kRemoveUserParams = JoinRows(kRemoveUserOwnParams, kVersionParams);
constexpr RuleRow kRemoveUserRules[] = {
    {R::KExactlyOne, "user-name,clear-all", ""},
};
constexpr ParamRow kTokenParams[] = {
    {"validity-in-hours", T::KInt32, kHidden, "1",
     "To extend host access token validity  this can be used in hours. Default is 1 hour and max is 12 hours"},
    {"force", T::KBool, kHidden, "false",
     "To force access token generation inorder to get access code from tarvex for gaining host shell access"},
};
constexpr ParamRow kHostAccessParams[] = {
    {"tsh-enable", T::KBool, 0, "", "Enable/Disable node tsh(teleport) access."},
    {"ssh-enable", T::KBool, kHidden, "", "Enable/Disable ssh (special port) access."},
    {"access-code", T::KString, kSecure, "0", "Node Acces code supplied by support team"},
};

constexpr OpRow kOps[] = {
    {"", "list", "ls", false, "List details of the Tarvex support server.", ListSupportServer, kVersionParams, {}},
    {"", "update", "edit", false, "Update the details of the Tarvex support server.", UpdateSupportServer,
     kUpdateParams, kUpdateRules},
    {"", "support-channel", "rt", false, "To enable/disable the support channel.", UpdateReverseTunnel,
     kChannelParams, {}},
    {"", "add-authorized-user", "", false, "To add an authorized user to login to cluster via support server.",
     AddAuthorizedUser, kAddUserParams, {}},
    {"", "remove-authorized-user", "", false,
     "To remove an authorized user to login to cluster via support server.", RemoveAuthorizedUser, kRemoveUserParams,
     kRemoveUserRules},
    {"", "host-access-token", "", false,
     "To generate access token inorder to get access code from tarvex for gaining host shell access",
     UpdateSupportToken, kTokenParams, {}, kHandsOutSecret},
    {"", "ls-host-access", "", false, "List details of the Tarvex node access", ListNodeAccess, {}, {},
     kHandsOutSecret},
    {"", "host-access", "", false, "To enable/disable host shell access.", UpdateNodeAccess, kHostAccessParams, {},
     kHandsOutSecret},
};

constexpr EntityTable kSupportServer = {"support-server", "support",
                                        "To run Support server and Support channel related operations.", false, kOps};

}  // namespace

context::Entity RegisterSupportServerCommands() { return BuildEntity(kSupportServer); }

}  // namespace quelby::cli::commands
