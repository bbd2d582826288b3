// The syslog-server entity: remote syslog servers, audit tags and the
// program names whose logs can be forwarded.
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"
#include "quelby/cli/commands/syslog_server.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;
using R = context::RuleType;

constexpr char kIdHelp[] = "The Id of a syslog server.";
constexpr char kAddressHelp[] = "Hostname or IP address of the Syslog Server.";
constexpr char kPortHelp[] = "Port where the Syslog Server listens.";
constexpr char kProtocolHelp[] = "Protocol used by the Syslog Server. Default is tcp.";
constexpr char kEnableHelp[] = "Specifies whether to enable the syslog server.";
constexpr char kCaHelp[] = "Specifies the syslog server ca certificate file path";
constexpr char kNameHelp[] = "Name or Description of the Syslog Server.";
constexpr char kClusterAuditHelp[] = "Deprecated. Send Cluster Audit Logs to the Syslog Server. Default is true.";
constexpr char kFilerAuditHelp[] = "Deprecated. Send Filer Audit Logs to the Syslog Server. Default is true.";
constexpr char kEventsHelp[] =
    "Deprecated. Send Dodarororurion Event Logs to the Syslog Server. Default is false.";
constexpr char kSshHelp[] = "Deprecated. Send ssh login event logs to the syslog server. Default is false.";
constexpr char kFacilitiesHelp[] = "The logs of specified facilites sent to the syslog server.";
constexpr char kProgramsHelp[] = "The logs of specified programes sent to the syslog server.";
constexpr char kPatternsHelp[] = "The message with the patterns will be sent to the syslog server.";
constexpr char kRawPatternsHelp[] = "The raw message with the patterns will be sent to the syslog server.";

constexpr ParamRow kCreateParams[] = {
    Fills("IP", {"address", T::KString, kRequired, "", kAddressHelp}),
    Fills("Port", {"port", T::KInt32, kRequired, "", kPortHelp}),
    Fills("Protocol", {"protocol", T::KString, 0, "tcp", kProtocolHelp}),
    Fills("Enabled", {"enable", T::KBool, 0, "true", kEnableHelp}),
    {"ca-certificate-path", T::KString, 0, "", kCaHelp},
    Fills("Name", {"name", T::KString, 0, "", kNameHelp}),
    {"cluster-audit", T::KBool, 0, "true", kClusterAuditHelp},
    {"filer-audit", T::KBool, 0, "true", kFilerAuditHelp},
    {"dodarororurion-events", T::KBool, 0, "false", kEventsHelp},
    {"ssh-events-log", T::KBool, 0, "false", kSshHelp},
    Fills("FacilityList", {"facilities", T::KStringSlice, kNonNilList, "", kFacilitiesHelp}),
    Fills("ProgramNameList", {"program-names", T::KStringSlice, kNonNilList, "", kProgramsHelp}),
    Fills("MsgPatternList", {"message-patterns", T::KStringSlice, kNonNilList, "", kPatternsHelp}),
    Fills("RawMsgPatternList", {"raw-message-patterns", T::KStringSlice, kNonNilList, "", kRawPatternsHelp}),
};

constexpr ParamRow kUpdateParams[] = {
    Fills("ID", {"id", T::KInt32, kRequired, "", kIdHelp}),
    Fills("IP", {"address", T::KString, 0, "", kAddressHelp}),
    Fills("Port", {"port", T::KInt32, 0, "", kPortHelp}),
    Fills("Protocol", {"protocol", T::KString, 0, "", kProtocolHelp}),
    Fills("Enabled", {"enable", T::KBool, 0, "true", kEnableHelp}),
    {"ca-certificate-path", T::KString, 0, "", kCaHelp},
    Fills("Name", {"name", T::KString, 0, "", kNameHelp}),
    {"cluster-audit", T::KBool, 0, "true", kClusterAuditHelp},
    {"filer-audit", T::KBool, 0, "true", kFilerAuditHelp},
    {"dodarororurion-events", T::KBool, 0, "false", kEventsHelp},
    {"ssh-events-log", T::KBool, 0, "false", kSshHelp},
    Fills("FacilityList", {"facilities", T::KStringSlice, kNonNilList, "", kFacilitiesHelp}),
    Fills("ProgramNameList", {"program-names", T::KStringSlice, kNonNilList, "", kProgramsHelp}),
    Fills("MsgPatternList", {"message-patterns", T::KStringSlice, kNonNilList, "", kPatternsHelp}),
    Fills("RawMsgPatternList", {"raw-message-patterns", T::KStringSlice, kNonNilList, "", kRawPatternsHelp}),
    {"is-append", T::KBool, 0, "false", "Append logging parameters to the syslog server."},
};

constexpr ParamRow kListParams[] = {
    {"id", T::KInt32, 0, "", kIdHelp},
};

constexpr ParamRow kDeleteParams[] = {
    {"id", T::KInt32, 0, "", kIdHelp},
    {"all-syslog-servers", T::KBool, 0, "", "Select all syslog servers in cluster."},
};
constexpr RuleRow kDeleteRules[] = {
    {R::KExactlyOne, "id,all-syslog-servers", ""},
};

constexpr ParamRow kStatusParams[] = {
    {"ids", T::KInt32Slice, 0, "", "List of syslog server Ids."},
};

constexpr ParamRow kTagParams[] = {
    Fills("ClusterAudit", {"cluster-audit-tag-name", T::KString, 0, "", "Paramter to specify cluster-audit tag."}),
    Fills("FilerAudit", {"filer-audit-tag-name", T::KString, 0, "", "Paramter to specify filer-audit tag."}),
    Fills("DodaRororurionEventsAudit",
          {"dodarororurion-events-tag-name", T::KString, 0, "", "Paramter to specify dodarororurion-events tag."}),
    Fills("AlertAudit", {"alert-audit-tag-name", T::KString, 0, "", "Paramter to specify alert audit tag."}),
};

constexpr OpRow kOps[] = {
    {"", "create", "add", false,
     "To add a Syslog Server to the Cluster. Tarvex audit and some common audits will be added by default",
     AddSyslogServer, kCreateParams, {}},
    {"", "list", "ls", false, "To list all the Syslog Servers in the Cluster.", ListSyslogServers, kListParams, {}},
    {"", "update", "edit", false, "To update an existing Syslog Server in the Cluster.", UpdateSyslogServer,
     kUpdateParams, {}},
    {"", "delete", "rm", false, "To remove an existing Syslog Server from the Cluster.", RemoveSyslogServer,
     kDeleteParams, kDeleteRules},
    {"", "status", "", false, "To check the syslog server status in cluster.", CheckSyslogServerStatus,
     kStatusParams, {}},
    {"", "show-audit-tags", "", false, "To show audit tags used in cluster.", GetSyslogAuditTags, {}, {}},
    {"", "update-audit-tags", "", false, "To update audit tags used in cluster.", UpdateSyslogAuditTags, kTagParams,
     {}},
    {"", "ls-supported-program-names", "", false, "To list supported syslog program names in cluster.",
     ListSupportedProgramnames, {}, {}},
};

constexpr EntityTable kSyslogServer = {"syslog-server", "syslog", "To run any Syslog Server related operations.",
                                       false, kOps};

}  // namespace

context::Entity RegisterSyslogServerCommands() { return BuildEntity(kSyslogServer); }

}  // namespace quelby::cli::commands
