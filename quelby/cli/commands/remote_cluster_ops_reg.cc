#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"
#include "quelby/cli/commands/remote_cluster.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;
using R = context::RuleType;

// The registration of create and update; all but remote-ips (deduplicated
// by the handler) fill the RegisterRemoteCluster.
#define REGISTRATION_PARAMS(REQUIRED)                                                                             \
  {"remote-ips", T::KStringSlice, REQUIRED, "", "Ip addresses to connect to nodes of remote Cluster"},            \
      Fills("CommonRemoteClusterParameters.UserName",                                                             \
            {"user-name", T::KString, REQUIRED, "", "Username of the user to connect to the remote Cluster."}),    \
      Fills("Password",                                                                                           \
            {"password", T::KString, REQUIRED | kSecure, "",                                                      \
             "Password of the user to connect to the remote Cluster."}),                                          \
      Fills("CommonRemoteClusterParameters.AllEndpointsReachable",                                                \
            {"all-endpoints-reachable", T::KBool, 0, "",                                                          \
             "Whether any endpoint on the remote Cluster is reachable from this cluster."}),                      \
      Fills("CommonRemoteClusterParameters.NetworkInterface",                                                     \
            {"interface-name", T::KString, 0, "",                                                                 \
             "Name of the network interface. It can be bond interface, vlan interface or interface group."}),     \
      Fills("CommonRemoteClusterParameters.BandwidthLimit.RateLimitBytesPerSec",                                  \
            {"bandwidth-limit", T::KInt64, 0, "",                                                                 \
             "Bandwidth limit in bytes/second from the local Cluster to the remote Cluster."}),                   \
      Fills("CommonRemoteClusterParameters.CompressionEnabled",                                                   \
            {"compression-enabled", T::KBool, 0, "", "Flag to enable or disable the compression."}),              \
      Fills("CommonRemoteClusterParameters.EncryptionKey",                                                        \
            {"encryption-key", T::KString, kSecure, "",                                                           \
             "Key for encryption. Enter the same key in the local and remote cluster to set up encryption for "   \
             "replication traffic."}),

constexpr char kClusterIdHelp[] = "ID of the remote Cluster.";

constexpr ParamRow kCreateParams[] = {REGISTRATION_PARAMS(kRequired)};
constexpr ParamRow kUpdateParams[] = {
    {"cluster-id", T::KInt64, kRequired, "", kClusterIdHelp},
    REGISTRATION_PARAMS(0)};
#undef REGISTRATION_PARAMS
constexpr RuleRow kUpdateRules[] = {
    {R::KAtLeastOne,
     "remote-ips,user-name,password,all-endpoints-reachable,interface-name,bandwidth-limit,compression-enabled,"
     "encryption-key",
     ""},
};
constexpr ParamRow kListParams[] = {
    Fills("ClusterIds", {"ids", T::KInt64Slice, 0, "", "Comma separated list of IDs."}),
    Fills("ClusterNames", {"names", T::KStringSlice, 0, "", "Comma separated list of remote Cluster names."}),
};
constexpr ParamRow kDeleteParams[] = {
    {"cluster-id", T::KInt64, kRequired, "", kClusterIdHelp},
};
constexpr ParamRow kStorageDomainMappingParams[] = {
    {"cluster-id", T::KInt64, kRequired, "", kClusterIdHelp},
    {"local-storage-domain-id", T::KInt64, 0, "", "ID of the Local Storage Domain."},
    {"local-storage-domain-name", T::KString, 0, "", "Name of the Local Storage Domain."},
    {"remote-storage-domain-id", T::KInt64, 0, "", "ID of the Remote Storage Domain."},
    {"remote-storage-domain-name", T::KString, 0, "", "Name of the Remote Storage Domain."},
};
constexpr RuleRow kStorageDomainMappingRules[] = {
    {R::KExactlyOne, "local-storage-domain-id,local-storage-domain-name", ""},
    {R::KExactlyOne, "remote-storage-domain-id,remote-storage-domain-name", ""},
};
constexpr ParamRow kViewBoxMappingParams[] = {
    {"cluster-id", T::KInt64, kRequired, "", kClusterIdHelp},
    {"local-view-box-id", T::KInt64, 0, "", "ID of the Local Storage Domain."},
    {"local-view-box-name", T::KString, 0, "", "Name of the Local Storage Domain."},
    {"remote-view-box-id", T::KInt64, 0, "", "ID of the Remote Storage Domain."},
    {"remote-view-box-name", T::KString, 0, "", "Name of the Remote Storage Domain."},
};
constexpr RuleRow kViewBoxMappingRules[] = {
    {R::KExactlyOne, "local-view-box-id,local-view-box-name", ""},
    {R::KExactlyOne, "remote-view-box-id,remote-view-box-name", ""},
};
constexpr ParamRow kListRemoteViewBoxesParams[] = {
    {"cluster-id", T::KInt64, kRequired, "", kClusterIdHelp},
    {"ids", T::KInt64Slice, 0, "", "Comma separated list of IDs."},
    {"names", T::KStringSlice, 0, "", "Comma separated names of the Storage Domains."},
    {"include-marked-for-removal", T::KBool, 0, "false", "Include the nodes which have been marked for removal."},
    {"include-internal", T::KBool, kHidden, "false", "To include internal Storage Domains in the list."},
    {"cluster-partition-ids", T::KInt64Slice, 0, "", "Comma separated list of IDs."},
    {"show-stats", T::KBool, 0, "false", "To display the computed statistics."},
};

#define WINDOW_PARAMS                                                                                            \
  {"cluster-id", T::KInt64, kRequired, "", kClusterIdHelp},                                                      \
      Fills("BytesPerSecond",                                                                                    \
            {"bandwidth-limit", T::KInt64, kRequired, "",                                                        \
             "Bandwidth limit in bytes/second from the local Cluster to the remote Cluster."}),                  \
      {"week-days", T::KStringSlice, 0, "",                                                                      \
       "Comma separated list of week days in the format su,m,tu,w,th,f,sa."},                                    \
      {"start-time", T::KString, kRequired, "", "Bandwidth limit override window start time in hh:mm format."},  \
      {"end-time", T::KString, kRequired, "", "Bandwidth limit override window end time in hh:mm format."},

// The time zone is declared but not read: a window carries none.
constexpr ParamRow kAddWindowParams[] = {
    WINDOW_PARAMS{"timezone", T::KString, 0, "", "Timezone used for bandwidth limit enforcement."}};
constexpr ParamRow kDeleteWindowParams[] = {WINDOW_PARAMS};
#undef WINDOW_PARAMS

constexpr OpRow kRemoteClusterOps[] = {
    {"", "create", "add", false, "To register a remote Cluster.", CreateRemoteCluster, kCreateParams, {}},
    {"", "list", "ls", false, "To list the registration information for remote Clusters.", ListRemoteClusters,
     kListParams, {}},
    {"", "update", "edit", false, "To update registration of remote Cluster.", UpdateRemoteCluster, kUpdateParams,
     kUpdateRules},
    {"", "delete", "rm", false, "To delete the registration of a remote Cluster.", DeleteRemoteCluster,
     kDeleteParams, {}},
    {"", "add-view-box-mapping", "", true,
     "To add local Storage Domain to  remote Storage Domain mapping. Only one to one mapping is allowed  between "
     "local View Boxes and remote Storage Domains.",
     AddViewBoxRemoteCluster, kViewBoxMappingParams, kViewBoxMappingRules},
    {"", "add-storage-domain-mapping", "", false,
     "To add local Storage Domain to remote Storage Domain mapping. Only one to one mapping is allowed between "
     "local Storage Domains and remote Storage Domains.",
     AddViewBoxRemoteCluster, kStorageDomainMappingParams, kStorageDomainMappingRules},
    {"", "delete-view-box-mapping", "", true, "To delete the local Storage Domain to remote Storage Domain mapping.",
     DeleteViewBoxRemoteCluster, kViewBoxMappingParams, kViewBoxMappingRules},
    {"", "delete-storage-domain-mapping", "", false,
     "To delete the local Storage Domain to remote Storage Domain mapping.", DeleteViewBoxRemoteCluster,
     kStorageDomainMappingParams, kStorageDomainMappingRules},
    {"", "list-remote-view-boxes", "", true, "To list the Storage Domains of the remote Cluster.",
     ListRemoteViewBoxes, kListRemoteViewBoxesParams, {}},
    {"", "list-remote-storage-domains", "", false, "To list the Storage Domains of the remote Cluster.",
     ListRemoteViewBoxes, kListRemoteViewBoxesParams, {}},
    {"", "add-bandwidth-limit-override-window", "add-blow", false, "To add a bandwidth limit override window.",
     AddBandwidthLimitOverrideWindow, kAddWindowParams, {}},
    {"", "delete-bandwidth-limit-override-window", "delete-blow", false,
     "To delete a bandwidth limit override window.", DeleteBandwidthLimitOverrideWindow, kDeleteWindowParams, {}},
};

constexpr EntityTable kRemoteClusterEntity = {"remote-cluster", "rc",
                                              "To run any remote Cluster registration related operations.", false,
                                              kRemoteClusterOps};

}  // namespace

context::Entity RegisterRemoteClusterCommands() { return BuildEntity(kRemoteClusterEntity); }

}  // namespace quelby::cli::commands
