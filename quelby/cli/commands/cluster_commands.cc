/*
 * Describes the cluster command set as constant tables and implements a few of its handlers.
 * Parameter rows give a name, type, flags, default and help text; rule rows limit how parameters
 * combine; kClusterOps joins both to a handler, and BuildEntity turns the table into the
 * registered entity. When an operation runs, its handler reads parameters from the
 * ExecutionContext, or lets FillRecord copy those wrapped in Fills into a request record, then
 * calls the service and prints the answer or the error. Parameter names are the link between
 * tables, rules and handlers, so they must change together.
 */
#include "pellix/server/common/cluster.rec.h"
#include "pellix/server/common/status.rec.h"
#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/commands/cluster_executors.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"
#include "quelby/cli/commands/node_info.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/context/record_fill.h"
#include "quelby/cli/utils/printer.h"
#include "util/record/text.h"
#include "util/utils/net_util.h"
#include "util/utils/string_util.h"

namespace quelby::cli::commands {

using context::Entity;
using context::ExecutionContext;


namespace {

using T = context::ParamType;
using R = context::RuleType;

// Parameter rows in the order each operation declares them.
constexpr ParamRow kCreateParams[] = {
    Fills("ClusterName", {"name", T::KString, kRequired, "",
                         "Name of the Cluster."}),
    {"node-ids", T::KInt64Slice, 0, "",
     "Comma separated list of Node IDs."},
    {"node-ips", T::KStringSlice, kRequired, "",
     "Comma separated list of Node IP addresses (IPv4 or IPv6)."},
    {"node-ipmi-ips", T::KStringSlice, 0, "",
     "Comma separated list of Node IPMI IP addresses (IPv4 only)."},
    {"use-as-compute-nodes", T::KBoolSlice, 0, "",
     "Comma separated list of true or false values to indicate whether the corresponding node should be used only for compute."},
    {"subnet-gateway", T::KString, 0, "",
     "Subnet gateway for the Cluster."},
    {"subnet-gateways", T::KStringSlice, 0, "",
     "Comma separated list of gateways for subnet groups of the cluster. This is used for multi subnets cluster."},
    {"subnet-mask", T::KString, 0, "",
     "Subnet mask for the Cluster. Should be either in CIDR prefix or in dotted decimal."},
    {"subnet-mask-groups", T::KStringSlice, 0, "",
     "Subnet mask groups of the cluster. Subnet should be either in CIDR prefix or in dotted decimal format. This is used for multiple subnets cluster.Each entry should be specified in the following format: <group name1>/<node IP1>:<node IP2>:.../<subnet mask1>,...For example: zone1/10.1.1.1:10.1.1.2/255.255.255.0,zone2/10.2.1.1/20"},
    {"ipmi-username", T::KString, 0, "",
     "IPMI username for the Cluster."},
    {"ipmi-password", T::KString, kSecure, "",
     "IPMI password for the Cluster."},
    {"ipmi-subnet-gateway", T::KString, 0, "",
     "IPMI Subnet gateway."},
    {"ipmi-subnet-mask", T::KString, 0, "",
     "IPMI Subnet mask should be either in CIDR prefix or in dotted decimal for IPv4."},
    {"dns-server-ips", T::KStringSlice, 0, "",
     "Comma separated list of DNS server IP addresses."},
    {"dns-groups", T::KStringSlice, 0, "",
     "Comma separated list of DNS groups of the cluster. Each entry should be specified in the following format: <group name1>/<node IP1>:<node IP2>:.../<DNS server IP1>:...,<group name2>/<node IP3>/<DNS server IP2>,... For example: dns1/10.1.1.1:10.1.1.2/10.1.0.1|10.1.1.1,dns2/10.2.1.1/10.2.0.1"},
    {"ntp-servers", T::KStringSlice, kRequired, "",
     "Comma separated list of NTP severs IPs/hostnames."},
    {"ntp-auth-key-ids", T::KInt32Slice, kSecure, "",
     "Comma separated list of NTP server auth key IDs corresponding to each NTP server auth key."},
    {"ntp-auth-keys", T::KStringSlice, kSecure, "",
     "Comma separated list of NTP server auth keys corresponding to each NTP server."},
    {"ntp-auth-enable", T::KBool, 0, "",
     "Flag to enable NTP with authentication."},
    {"domain-names", T::KStringSlice, 0, "",
     "Comma separated list of search domain names. First name is also the Cluster domain name which is mandatory."},
    Fills("AppsSubnetIp", {"apps-subnet", T::KString, 0, "",
                          "Configure the subnet IP for apps configuration"}),
    Fills("AppsSubnetMask", {"apps-subnet-mask", T::KString, 0, "",
                            "Configure the subnet Mask for apps configuration"}),
    Fills("EnableSoftwareEncryption", {"enable-software-encryption", T::KBool, 0, "false",
                                      "Enable software encryption at Cluster level.WARNING: This option cannot be disabled later."}),
    Fills("EnableHardwareEncryption", {"enable-hardware-encryption", T::KBool, kHidden, "false",
                                      "Enable hardware encryption at Cluster level.WARNING: This option cannot be disabled later."}),
    Fills("RotationPeriod", {"rotation-period-days", T::KInt32, 0, "90",
                            "Period in days when data encryption key (DEK) is rotated. Default rotation period is 90 days."}),
    Fills("EnableFipsMode", {"enable-fips-mode", T::KBool, kHidden, "false",
                            "Enable FIPS mode paramter. WARNING: This option cannot be disabled later."}),
    {"services-gflags", T::KString, kHidden, "",
     "List of service gflags to set when creating the cluster. They must be specified in the following format: \"<service_name>:<gflag_name>:<gflag_value>;...\" For example: \"ostrel:v:1;ostrel:minloglevel:2;wendle:v:1\""},
    Fills("Hostname", {"hostname", T::KString, kRequired, "",
                      "Hostname for the Virtual IPs of the Cluster Partition."}),
    {"vips", T::KStringSlice, 0, "",
     "Comma separated list of Virtual IP addresses."},
    Fills("IgnoreSwIncompatibility", {"force", T::KBool, kHidden, "false",
                                     "Forces the upgrade, even if the current version is incompatible with the requested target version. Not allowed if cluster is already setup."}),
    Fills("MetadataFaultTolerance", {"metadata-fault-tolerance", T::KInt32, kHidden, "",
                                    "Metadata fault tolerance to use for the cluster."}),
    Fills("IpPreference", {"ip-preference", T::KInt32, 0, "1",
                          "Param to specify IP address preference, 1=IpV4(default) or 2=IpV6."}),
    Fills("EnableClusterDestroy", {"enable-cluster-destroy-api", T::KBool, kHidden, "false",
                                  "Bool to specify if cluster destroy API is allowed on this cluster."}),
    Fills("ClusterDestroyHmacKey", {"cluster-destroy-hmac-key", T::KString, kHidden | kSecure, "",
                                   "Specifies Hmac key in base32 form used to validate cluster destroy api requests. This is used only if cluster destroy is enabled on this cluster."}),
    Fills("AllowApiBasedFetch", {"allow-api-based-fetch", T::KBool, kHidden, "false",
                                "Specifies if API based GET should be enabled for fetching cluster destroy params. This needs to be set to false in all cases except for few scenarios upon recommendations from tarvex support."}),
    Fills("ServiceIdentityTrustDomain", {"trust-domain", T::KString, 0, "",
                                        "Trust domain name of FQDN format."}),
    Fills("ForceAggregate", {"force-aggregate", T::KBool, kHidden, "false",
                            "Specifies if some validations need to be ignored during cluster aggregation workflow."}),
};
// A cluster lies either in one subnet or in several, so exactly one of the two mask forms is
// wanted, and the same goes for the DNS servers. Giving both subnet-mask and subnet-mask-groups is
// refused, as is giving neither. The last rule keeps the HMAC key and API based fetching apart but
// lets both be absent.
constexpr RuleRow kCreateRules[] = {
    {R::KExactlyOne, "subnet-mask,subnet-mask-groups", ""},
    {R::KExactlyOne, "dns-server-ips,dns-groups", ""},
    {R::KAtMostOne, "cluster-destroy-hmac-key,allow-api-based-fetch", ""},
};
// None of these rows has a Fills, so FillRecord would copy nothing from them and a handler has to
// read each by name. auto-update and force default to "true" here, whereas force defaults to
// "false" when a cluster is created. Node IPs are the one required entry.
constexpr ParamRow kAddNodesParams[] = {
    {"node-ids", T::KInt64Slice, 0, "",
     "Comma separated list of Node IDs."},
    {"node-ips", T::KStringSlice, kRequired, "",
     "Comma separated list of Node IP addresses (IPv4 or IPv6)."},
    {"node-ipmi-ips", T::KStringSlice, 0, "",
     "Comma separated list of Node IPMI IP addresses (IPv4 only)."},
    {"use-as-compute-nodes", T::KBoolSlice, 0, "",
     "Comma separated list of true or false values to indicate whether the corresponding node should be used only for compute."},
    {"node-ipmi-subnet-gateways", T::KStringSlice, 0, "",
     "Comma separated list of IPMI Subnetgateways."},
    {"node-ipmi-subnet-masks", T::KStringSlice, 0, "",
     "Comma separated list of IPMI Subnet masks. Mask should be a CIDR prefix or a dotted decimal for IPv4."},
    {"auto-update", T::KBool, kHidden, "true",
     "If set to true, the software version on the Node to be added, will be upgraded to the target Cluster software version."},
    {"vips", T::KStringSlice, 0, "",
     "Comma separated list of Virtual IP addresses."},
    {"chassis-serials", T::KStringSlice, 0, "",
     "Comma separated list of chassis serials."},
    {"rack-ids", T::KInt64Slice, 0, "",
     "Comma separated list of rack Ids."},
    {"in-same-rack", T::KBool, 0, "false",
     "Specify whether the new nodes should belong to a rack."},
    {"force", T::KBool, kHidden, "true",
     "Forces the upgrade, even if the current version is incompatible with the requested target version. Not allowed if cluster is already setup."},
    {"subnet-gateways", T::KStringSlice, 0, "",
     "Comma separated list of gateways for subnet groups of the new nodes. This is used for multi subnets cluster."},
    {"subnet-mask-groups", T::KStringSlice, 0, "",
     "Subnet mask groups of the new nodes. Subnet should be either in CIDR prefix or in dotted decimal format. This is used for multiple subnets cluster.Each entry should be specified in the following format: <group name1>/<node IP1>:<node IP2>.../<subnet mask1>,...For example: zone1/10.1.1.1:10.1.1.2/255.255.255.0,zone2/10.2.1.1/20"},
    {"dns-groups", T::KStringSlice, 0, "",
     "Comma separated list of DNS groups of the new nodes. Each entry should be specified in the following format: <group name1>/<node IP1>:<node IP2>:.../<DNS server IP1>...,<group name2>/<node IP3>/<DNS server IP2>,... For example: dns1/10.1.1.1:10.1.1.2/10.1.0.1:10.1.1.1,dns2/10.2.1.1/10.2.0.1"},
};
// Together the rules form a chain: masks need gateways, gateways need masks, and gateways need the
// IPMI addresses. Gateways and masks without node-ipmi-ips satisfy the first rule and are stopped
// by the second; node-ipmi-ips alone passes both.
constexpr RuleRow kAddNodesRules[] = {
    {R::KMutualInclusion, "node-ipmi-subnet-gateways,node-ipmi-subnet-masks", ""},
    {R::KIfThisThenThat, "node-ipmi-subnet-gateways", "node-ipmi-ips"},
};
// Rows with Fills are copied by FillRecord into the CloudClusterCreateReq of CreateCloudCluster,
// so the names in Fills must be fields of that record. The others (name, cluster-size and the four
// lists) are read there by hand. The field names differ from those of the ordinary create:
// hostname goes to ClusterPartitionHostname here and to Hostname there.
constexpr ParamRow kCloudCreateParams[] = {
    {"name", T::KString, kRequired, "",
     "Name of the Cluster."},
    {"node-ips", T::KStringSlice, kRequired, "",
     "Comma separated list of Node IP addresses (IPv4 or IPv6)."},
    Fills("ClusterGateway", {"subnet-gateway", T::KString, kRequired, "",
                            "Subnet gateway for the Cluster."}),
    Fills("ClusterSubnetCidrLen", {"subnet-mask", T::KString, kRequired, "",
                                  "Subnet mask for the Cluster. Should be either in CIDR prefix or in dotted decimal."}),
    {"dns-server-ips", T::KStringSlice, kRequired, "",
     "Comma separated list of DNS server IP addresses."},
    {"ntp-servers", T::KStringSlice, kRequired, "",
     "Comma separated list of NTP severs IPs/hostnames."},
    Fills("AppsSubnetIp", {"apps-subnet", T::KString, 0, "",
                          "Configure the subnet IP for apps configuration"}),
    Fills("AppsSubnetMask", {"apps-subnet-mask", T::KString, 0, "",
                            "Configure the subnet Mask for apps configuration"}),
    {"domain-names", T::KStringSlice, kRequired, "",
     "Comma separated list of search domain names. First name is also the Cluster domain name which is mandatory."},
    Fills("ClusterPartitionHostname", {"hostname", T::KString, 0, "",
                                      "Hostname for the Virtual IPs of the Cluster Partition."}),
    Fills("EnableSoftwareEncryption", {"enable-software-encryption", T::KBool, 0, "false",
                                      "Enable software encryption at Cluster level.WARNING: This option cannot be disabled later."}),
    Fills("RotationPeriod", {"rotation-period-days", T::KInt32, 0, "90",
                            "Period in days when data encryption key (DEK) is rotated. Default rotation period is 90 days."}),
    Fills("MetadataFaultTolerance", {"metadata-fault-tolerance", T::KInt32, 0, "0",
                                    "Metadata fault tolerance to use for the cluster."}),
    Fills("IpPreference", {"ip-preference", T::KInt32, 0, "1",
                          "Param to specify IP address preference, 1=IpV4(default) or 2=IpV6."}),
    {"cluster-size", T::KString, kRequired, "",
     "Specifies the size of the cloud cluster."},
};
// Addresses are the whole input: unlike add-nodes, the cloud form takes no IPMI, rack, chassis or
// subnet parameters.
constexpr ParamRow kAddCloudNodesParams[] = {
    {"node-ips", T::KStringSlice, kRequired, "",
     "Comma separated list of Node IP addresses (IPv4 or IPv6)."},
};
// Close to the ordinary create but not interchangeable with it. node-ips is a KString here, so a
// handler gets the comma separated text in one piece, where kCreateParams declares a KStringSlice.
// subnet-mask and dns-server-ips are required outright because there are no group forms to choose
// from, which is why this operation has no rules. enable-fips-mode has no Fills here, though it
// has one in kCreateParams.
constexpr ParamRow kVirtualRoboCreateParams[] = {
    Fills("ClusterName", {"name", T::KString, kRequired, "",
                         "Name of the Cluster."}),
    {"node-ids", T::KInt64Slice, 0, "",
     "Comma separated list of Node IDs."},
    {"node-ips", T::KString, kRequired, "",
     "Comma separated list of Node IP addresses (IPv4 or IPv6)."},
    {"subnet-gateway", T::KString, 0, "",
     "Subnet gateway for the Cluster."},
    {"subnet-mask", T::KString, kRequired, "",
     "Subnet mask for the Cluster. Should be either in CIDR prefix or in dotted decimal."},
    Fills("AppsSubnetIp", {"apps-subnet", T::KString, 0, "",
                          "Configure the subnet IP for apps configuration"}),
    Fills("AppsSubnetMask", {"apps-subnet-mask", T::KString, 0, "",
                            "Configure the subnet Mask for apps configuration"}),
    {"dns-server-ips", T::KStringSlice, kRequired, "",
     "Comma separated list of DNS server IP addresses."},
    {"ntp-servers", T::KStringSlice, kRequired, "",
     "Comma separated list of NTP severs IPs/hostnames."},
    {"ntp-auth-key-ids", T::KInt32Slice, kSecure, "",
     "Comma separated list of NTP server auth key IDs corresponding to each NTP server auth key."},
    {"ntp-auth-enable", T::KBool, 0, "",
     "Flag to enable NTP with authentication."},
    {"ntp-auth-keys", T::KStringSlice, kSecure, "",
     "Comma separated list of NTP server auth keys corresponding to each NTP server."},
    {"domain-names", T::KStringSlice, kRequired, "",
     "Comma separated list of search domain names. First name is also the Cluster domain name which is mandatory."},
    Fills("EnableSoftwareEncryption", {"enable-software-encryption", T::KBool, 0, "false",
                                      "Enable software encryption at Cluster level.WARNING: This option cannot be disabled later."}),
    {"enable-fips-mode", T::KBool, kHidden, "false",
     "Enable FIPS mode paramter. WARNING: This option cannot be disabled later."},
    Fills("RotationPeriod", {"rotation-period-days", T::KInt32, 0, "90",
                            "Period in days when data encryption key (DEK) is rotated. Default rotation period is 90 days."}),
    Fills("Hostname", {"hostname", T::KString, kRequired, "",
                      "Hostname for the Virtual IPs of the Cluster Partition."}),
    {"vips", T::KStringSlice, 0, "",
     "Comma separated list of Virtual IP addresses. This is applicable only for Virtual Edition cluster create."},
    Fills("IpPreference", {"ip-preference", T::KInt32, 0, "1",
                          "Param to specify IP address preference, 1=IpV4(default) or 2=IpV6."}),
    Fills("ServiceIdentityTrustDomain", {"trust-domain", T::KString, 0, "",
                                        "Trust domain name of FQDN format."}),
};
// Both the cluster's id and the one-time code are required, so the operation cannot be started by
// its name alone. totp is marked kSecure like the passwords and keys in the other tables. The two
// hidden switches default to "false".
constexpr ParamRow kDestroyParams[] = {
    {"id", T::KInt64, kRequired, "",
     "ID of the cluster to be destroyed."},
    {"force", T::KBool, kHidden, "false",
     "Force delete operation irrespective of current Node state."},
    {"totp", T::KString, kRequired | kSecure, "",
     "Specifies TOTP generated during cluster destroy command."},
    {"enable-data-reuse", T::KBool, kHidden, "false",
     "Specifies if cluster destroy needs to be done with data reuse enabled."},
};
// Neither parameter is required and no rule is attached, so a call without arguments passes the
// table's checks and it is up to the handler what that means. The names to use are those printed
// by the status operation.
constexpr ParamRow kStartServicesParams[] = {
    {"id", T::KInt64, 0, "",
     "ID of the Cluster to start the services."},
    {"service-names", T::KStringSlice, 0, "",
     "Comma separated list of service names. You can get the list of services by running \"cluster status\" command."},
};
// The rows match those for starting services except for the help of id. They are separate arrays
// because the help text differs, so a parameter added to one is not added to the other.
constexpr ParamRow kStopServicesParams[] = {
    {"id", T::KInt64, 0, "",
     "ID of the Cluster to stop the services."},
    {"service-names", T::KStringSlice, 0, "",
     "Comma separated list of service names. You can get the list of services by running \"cluster status\" command."},
};
// cancel turns the same operation into its opposite, and node-ids narrows the reboot to some
// nodes. No rule ties the two together, so the table lets them be given in one call.
constexpr ParamRow kRebootParams[] = {
    {"id", T::KInt64, 0, "",
     "ID of the Cluster to reboot."},
    {"node-ids", T::KInt64Slice, 0, "",
     "Comma separated list of Node IDs. These nodes will be rebooted."},
    {"cancel", T::KBool, 0, "false",
     "Cancel the Cluster reboot."},
};
// Three parameters choose what to do (service-names, all-services and cancel) and the rest adjust
// how it is done. The rules below keep the choices apart, so a new way of choosing services has to
// be added to them as well.
constexpr ParamRow kRestartServicesParams[] = {
    {"id", T::KInt64, 0, "",
     "ID of the Cluster to restart the services."},
    {"service-names", T::KStringSlice, 0, "",
     "Comma separated list of service names. You can get the list of services by running \"cluster status\" command."},
    {"cancel", T::KBool, 0, "false",
     "Cancel restarting services."},
    {"all-services", T::KBool, 0, "false",
     "Apply operation to all cluster services. Default is false."},
    {"quick-restart", T::KBool, 0, "false",
     "Do a quick restart of cluster services. Default is false."},
    {"ignore-dependent-services", T::KBool, 0, "false",
     "Ignore dependent services when restart services"},
    {"node-ids", T::KInt64Slice, 0, "",
     "Comma separated list of Node IDs. Services will be restarted on these nodes."},
};
// The first rule forces one choice: named services, all services, or cancel. It does not count
// quick-restart, so quick-restart with cancel would get through it; the second rule is what
// refuses that pair. quick-restart with service-names satisfies both.
constexpr RuleRow kRestartServicesRules[] = {
    {R::KExactlyOne, "all-services,service-names,cancel", ""},
    {R::KMutualExclusion, "all-services,service-names,quick-restart", "cancel"},
};
// Rows with Fills go straight into the upgrade request. parallel, skip-tests and skip-nodes do
// not, so a handler must read them itself. The two skip lists are plain KString here, while the
// upgrade-check operation declares the same names as slices; an accessor written for one form does
// not suit the other.
constexpr ParamRow kUpgradeParams[] = {
    Fills("ClusterId", {"id", T::KInt64, 0, "",
                       "ID of the Cluster."}),
    Fills("TargetSwVersion", {"target-version", T::KString, 0, "",
                             "Target software version to be used for upgrade."}),
    Fills("Url", {"software-pkg-url", T::KString, 0, "",
                 "URL where Tarvex Software package is available."}),
    Fills("Md5Sum", {"software-pkg-md5", T::KString, 0, "",
                    "MD5 Hash of the software package to be uploaded to the Node."}),
    {"parallel", T::KBool, kHidden, "false",
     "Upgrade all nodes of the cluster in parallel. WARNING: The entire cluster will be DOWN for several minutes."},
    Fills("IgnoreSwIncompatibility", {"force", T::KBool, kHidden, "false",
                                     "Forces the upgrade, even if the current version is incompatible with the requested target version. Not allowed if cluster is already setup."}),
    Fills("Cancel", {"cancel", T::KBool, kHidden, "false",
                    "Cancel cluster upgrade."}),
    Fills("ForceValidateHealthChecks", {"force-validate-health-checks", T::KBool, 0, "false",
                                       "Force running health check tests as part of upgrade"}),
    {"skip-tests", T::KString, 0, "",
     "Comma separated list of test case ids which will not run on all cluster nodes. Use command 'cluster upgrade-list-tests' to get the list of tests."},
    {"skip-nodes", T::KString, 0, "",
     "Comma separated list of node IDs on which upgrade checks will not run"},
};
// An upgrade needs a version, a package URL or a cancel. The checksum is not among them, so
// software-pkg-md5 alone is refused: it describes a package but does not say which one.
constexpr RuleRow kUpgradeRules[] = {
    {R::KAtLeastOne, "target-version,software-pkg-url,cancel", ""},
};
// The repository is named by its ID, not by the name or URL given when it was added. Enabling and
// setting options use the same key.
constexpr ParamRow kPackageRepositoryRemoveParams[] = {
    {"repo-id", T::KString, kRequired, "",
     "Yum repository ID"},
};
// All four values are required, so a repository cannot be added without a URL for its GPG key.
// repo-id is the value that the remove, enable and set-option operations ask for later, while
// repo-name is not used by them.
constexpr ParamRow kPackageRepositoryAddParams[] = {
    {"base-url", T::KString, kRequired, "",
     "Base Url of the Yum repository"},
    {"gpgkey-url", T::KString, kRequired, "",
     "GPG Key Url of Yum repository"},
    {"repo-name", T::KString, kRequired, "",
     "Name of the Yum repository"},
    {"repo-id", T::KString, kRequired, "",
     "Yum repository ID"},
};
// enable is required and has no default, so leaving it out is refused instead of being taken as a
// request to switch the feature off.
constexpr ParamRow kSecureShellParams[] = {
    {"enable", T::KBool, kRequired, "",
     "secure-shell feature enable or disable"},
};
// enable states the wanted setting and must be given. force is optional and declares no default,
// unlike most other force parameters in these tables, which default to "false" or "true".
constexpr ParamRow kSplitKeyHostAccessParams[] = {
    {"enable", T::KBool, kRequired, "",
     "Split Key Host Shell Access enable or disable"},
    {"force", T::KBool, 0, "",
     "Split Key Host Shell force true or false"},
};
// repo-enable is the state to reach, not a request to flip the present one, so giving true twice
// asks for the same result both times.
constexpr ParamRow kRepoEnableParams[] = {
    {"repo-id", T::KString, kRequired, "",
     "Yum repository ID"},
    {"repo-enable", T::KBool, kRequired, "",
     "Target state of isRepoEnabled"},
};
// Option and value are both free text; the table does not check that the option exists or that the
// value suits it. Every part is required, so an option cannot be cleared by leaving value out.
constexpr ParamRow kPackageRepositorySetOptionParams[] = {
    {"option", T::KString, kRequired, "",
     "The option which should be set"},
    {"value", T::KString, kRequired, "",
     "The target value of the option"},
    {"repo-id", T::KString, kRequired, "",
     "Yum repository ID"},
};
// Enabling is the step that needs a package URL. The matching disable and status operations take
// no parameters, as do the three for the customer-managed base OS.
constexpr ParamRow kPackageCustomBaseosEnableParams[] = {
    {"rpm-url", T::KString, kRequired, "",
     "Url of the Linux release rpm "},
};
// One package per call: the name is a KString, not a slice, so a comma separated text would arrive
// as a single name.
constexpr ParamRow kPackageCustomAddParams[] = {
    {"pkg-name", T::KString, kRequired, "",
     "Name of the Package"},
};
// The same single name as for adding. A custom package is removed by the name it was added with;
// there is no switch for removing all of them, unlike in the update list below.
constexpr ParamRow kPackageCustomRemoveParams[] = {
    {"pkg-name", T::KString, kRequired, "",
     "Name of the Package"},
};
// Neither row is required by itself because either will do; the rule that follows makes sure that
// one of them is there.
constexpr ParamRow kPackageUpdateAddParams[] = {
    {"pkg-name", T::KString, 0, "",
     "Name of the Package"},
    {"all", T::KBool, 0, "false",
     "Select all packages"},
};
// At least one, not exactly one: pkg-name together with all also passes, and the handler has to
// settle which of them counts. Giving neither is refused.
constexpr RuleRow kPackageUpdateAddRules[] = {
    {R::KAtLeastOne, "pkg-name,all", ""},
};
// Mirrors the rows for adding, so that a package or the whole list can be taken out the same way
// it was put in.
constexpr ParamRow kPackageUpdateRemoveParams[] = {
    {"pkg-name", T::KString, 0, "",
     "Name of the Package"},
    {"all", T::KBool, 0, "false",
     "Select all packages"},
};
// Stops a removal that names neither a package nor all, which would leave open what should be
// removed.
constexpr RuleRow kPackageUpdateRemoveRules[] = {
    {R::KAtLeastOne, "pkg-name,all", ""},
};
// One operation both sets and clears the base OS upgrade mark: true sets it, false clears it.
constexpr ParamRow kPackageBaseosUpgradeParams[] = {
    {"set-operation", T::KBool, kRequired, "false",
     "To set/clear operation"},
};
// The statistics are an extra that must be asked for; without the switch the operation shows the
// cluster's information alone.
constexpr ParamRow kGetInfoParams[] = {
    {"show-stats", T::KBool, 0, "false",
     "To display the computed statistics."},
};
// The dotted names in Fills lead into nested records: cluster-audit-enabled reaches Enabled in
// ClusterAuditLogConfig inside UpdateClusterParams. Five rows have no Fills and must be read by a
// handler: the three retention periods, authentication-type and fault-tolerance-level.
// tiering-audit-retention-days is a KInt32 while the other two retention periods are KInt64, so
// they need different accessors. No row has a default, so nothing is put into the update that the
// user did not type.
constexpr ParamRow kUpdateParams[] = {
    Fills("UpdateClusterParams.Name", {"new-name", T::KString, 0, "", "New name of the Cluster for update."}),
    Fills("UpdateClusterParams.EncryptionKeyRotationPeriodSecs",
          {"enc-key-rotation-period-secs", T::KInt64, 0, "",
           "Encryption key rotation period in seconds. It should be greater than or equal to 86400 seconds(a day)."}),
    Fills("UpdateClusterParams.LanguageLocale",
          {"locale", T::KString, kHidden, "", "Language and Locale for the cluster e.g. en-us or zh-cn."}),
    Fills("UpdateClusterParams.Timezone",
          {"time-zone", T::KString, 0, "", "Timezone for displaying Time in Reports download."}),
    Fills("UpdateClusterParams.ClusterAuditLogConfig.Enabled", {"cluster-audit-enabled", T::KBool, 0, "",
     "Whether to enable Cluster Audit Logs."}),
    {"cluster-audit-retention-days", T::KInt64, 0, "",
     "Number of days to retain the Cluster Audit Logs."},
    Fills("UpdateClusterParams.ClusterAuditLogConfig.VerboseAudit", {"cluster-audit-verbosity", T::KBool, 0, "",
     "Whether to enable audit verbosity(audit log prev value and new value)."}),
    Fills("UpdateClusterParams.FilerAuditLogConfig.Enabled", {"filer-audit-enabled", T::KBool, 0, "",
     "Whether to enable Filer Audit Logs."}),
    {"filer-audit-retention-days", T::KInt64, 0, "",
     "Number of days to retain the Filer Audit Logs."},
    Fills("UpdateClusterParams.TieringAuditLogConfig.Enabled", {"tiering-audit-enabled", T::KBool, 0, "",
     "Whether to enable Tiering Audit Logs."}),
    {"tiering-audit-retention-days", T::KInt32, 0, "",
     "Number of days to retain the Tiering Audit Logs."},
    Fills("UpdateClusterParams.SmbAdDisabled",
          {"smb-ad-disabled", T::KBool, 0, "", "Disable SMB access for Active Directory Users."}),
    Fills("UpdateClusterParams.TurboMode", {"turbo-mode", T::KBool, 0, "", "To set or clear Turbo mode."}),
    Fills("UpdateClusterParams.MultiTenancyEnabled",
          {"multi-tenancy", T::KBool, 0, "", "To enable or disable Multi-Tenancy."}),
    Fills("UpdateClusterParams.TenantViewboxSharingEnabled",
          {"viewbox-sharing", T::KBool, 0, "", "To enable ViewBox Sharing."}),
    Fills("UpdateClusterParams.NtpSettings.NtpServersInternal",
          {"ntp-servers-internal", T::KBool, 0, "", "Flag to specify if the NTP servers are on internal network."}),
    {"authentication-type", T::KString, 0, "",
     "The authentication type for the cluster. This can be password-only, certificate-only or password-and-certificate"},
    Fills("UpdateClusterParams.MetadataFaultToleranceFactor",
          {"metadata-fault-tolerance", T::KInt32, kHidden, "", "Metadata fault tolerance to use for the cluster."}),
    {"fault-tolerance-level", T::KString, kHidden, "",
     "Specifies the level which 'metadata-fault-tolerance' applies to. 'Node', 'Chassis' and 'Rack' are supported."},
    Fills("UpdateClusterParams.LocalAuthDomainName",
          {"local-auth-domain-name", T::KString, 0, "", "Domain name for SMB local authentication."}),
    Fills("UpdateClusterParams.LocalGroupsEnabled",
          {"enable-local-groups", T::KBool, 0, "", "Enable/Disable creating local groups."}),
    Fills("UpdateClusterParams.PcieSsdTierRebalanceDelaySecs",
          {"pcie-ssd-rebalance-delay-secs", T::KInt32, 0, "",
           "Delay time in seconds for cluster PcieSSD storage tier."}),
    Fills("UpdateClusterParams.SataHddTierAdmissionControl",
          {"sata-hdd-admission-control", T::KInt32, 0, "", "Admission control for cluster SATA HDD storage tier."}),
    Fills("UpdateClusterParams.UseGrevik", {"use-grevik", T::KBool, 0, "", "To enable or disable Grevik."}),
};
// Names all 24 parameters of the table above, since an update without any of them would change
// nothing. A parameter added to kUpdateParams must be added here too; otherwise a call that gives
// just that one is refused.
constexpr RuleRow kUpdateRules[] = {
    {R::KAtLeastOne, "new-name,enc-key-rotation-period-secs,locale,time-zone,cluster-audit-enabled,cluster-audit-retention-days,cluster-audit-verbosity,filer-audit-enabled,filer-audit-retention-days,tiering-audit-enabled,tiering-audit-retention-days,smb-ad-disabled,turbo-mode,multi-tenancy,viewbox-sharing,ntp-servers-internal,authentication-type,metadata-fault-tolerance,fault-tolerance-level,local-auth-domain-name,enable-local-groups,pcie-ssd-rebalance-delay-secs,use-grevik,sata-hdd-admission-control", ""},
};
constexpr ParamRow kUpdateSubnetParams[] = {
    Fills("Id", {"subnet-id", T::KInt32, 0, "",
                "Subnet ID."}),
    Fills("Ip", {"subnet-ip", T::KString, kRequired, "",
                "Subnet IP for the Cluster."}),
    {"subnet-mask-ip4", T::KString, 0, "",
     "Subnet mask for IPv4 type subnet of the Cluster."},
    {"subnet-mask-bits", T::KInt64, 0, "",
     "Subnet mask bits for the Cluster."},
    Fills("Description", {"desc", T::KString, 0, "",
                         "Description."}),
    Fills("Component", {"service-name", T::KString, 0, "",
                       "Name of the service. You can get the list of services by running \"cluster status\" command."}),
};
// Wants one mask form and not both, so the two cannot contradict each other. An IPv6 subnet has no
// dotted mask and therefore uses subnet-mask-bits.
constexpr RuleRow kUpdateSubnetRules[] = {
    {R::KExactlyOne, "subnet-mask-ip4,subnet-mask-bits", ""},
};
// Declared as one KString although it holds a list, so a handler has to split the text itself. The
// parameter is required, and the operation's help gives the empty string a meaning of its own: it
// resets the servers. An omitted value and an empty one are thus different cases.
constexpr ParamRow kUpdateDnsServersParams[] = {
    {"dns-server-ips", T::KString, kRequired, "",
     "Comma separated list of DNS server IP addresses."},
};
// The first name doubles as the cluster's domain name, so the order in which the names are typed
// matters. The list is optional here, whereas creating a cloud cluster requires it.
constexpr ParamRow kUpdateDomainNamesParams[] = {
    {"domain-names", T::KStringSlice, 0, "",
     "Comma separated list of search domain names. First name is also the Cluster domain name which is mandatory."},
};
// Without a path the hosts file of the machine running the command is the one named, through the
// default /etc/hosts. The row is a KString, not a KFilePath like the certificate and SSH key rows,
// so the value is plain text as far as the table is concerned.
constexpr ParamRow kUploadEtcHostsParams[] = {
    {"file-path", T::KString, 0, "/etc/hosts",
     "Path of the hosts file to upload for cluster level /etc/hosts settings."},
};
// Addresses and domain names are both lists and both required. description is a single text for
// the whole call, so hosts that need different descriptions have to be added in separate calls.
constexpr ParamRow kAddEtcHostsParams[] = {
    {"host-ip", T::KStringSlice, kRequired, "",
     "Comma separated list of host IPs."},
    {"host-domain-name", T::KStringSlice, kRequired, "",
     "Comma separated list of host domain names."},
    {"description", T::KString, 0, "",
     "Description for the host."},
};
// Entries can be picked by address or by domain name. Both rows are optional on their own, and the
// rule below makes the choice.
constexpr ParamRow kDeleteEtcHostsParams[] = {
    {"host-ip", T::KStringSlice, 0, "",
     "Comma separated list of host IPs."},
    {"host-domain-name", T::KStringSlice, 0, "",
     "Comma separated list of host domain names."},
};
// Asking for exactly one key avoids the question of whether an entry must match both lists or just
// one of them. It also stops a call with neither; emptying the whole list is the job of
// clear-etc-hosts.
constexpr RuleRow kDeleteEtcHostsRules[] = {
    {R::KExactlyOne, "host-ip,host-domain-name", ""},
};
// The three lists run in parallel: two servers with authentication need two key IDs and two keys,
// in the same order. The table does not compare their lengths. The key IDs carry kSecure just like
// the keys themselves.
constexpr ParamRow kUpdateNtpServersParams[] = {
    {"ntp-servers", T::KStringSlice, kRequired, "",
     "Comma separated list of NTP severs IPs/hostnames."},
    {"ntp-auth-key-ids", T::KInt32Slice, kSecure, "",
     "Comma separated list of NTP server auth key IDs corresponding to each NTP server auth key."},
    {"ntp-auth-keys", T::KStringSlice, kSecure, "",
     "Comma separated list of NTP server auth keys corresponding to each NTP server."},
    {"ntp-auth-enable", T::KBool, 0, "",
     "Flag to enable NTP with authentication."},
};
// A proxy is identified by its name alone, the same name that update-proxy-server takes.
constexpr ParamRow kRemoveProxyServerParams[] = {
    {"name", T::KString, kRequired, "",
     "Name of the proxy server."},
};
// name has no Fills while the rest go into the proxy's record, so a handler must place the name
// itself. The default of schemes is written as the user would type it, "http,https", and stands
// for a list of two entries. address and port are required even when a proxy that is already known
// is edited.
constexpr ParamRow kUpdateProxyServerParams[] = {
    {"name", T::KString, kRequired, "",
     "Name of the proxy server."},
    Fills("Address", {"address", T::KString, kRequired, "",
     "FQDN or IP address of the proxy server."}),
    Fills("Port", {"port", T::KInt32, kRequired, "",
     "Port to use for the proxy server."}),
    Fills("Username", {"username", T::KString, 0, "",
     "Username to use for the proxy server."}),
    Fills("Password", {"password", T::KString, kSecure, "",
     "Password to use for the proxy server."}),
    Fills("Type", {"type", T::KString, kHidden, "",
     "Type of traffic supported by the proxy server. Choose from externaltarget, cloudtiering, lanthor, management, data, or all (default)"}),
    Fills("Schemes", {"schemes", T::KStringSlice, 0, "http,https",
     "Comma separated list of schemes supported by the proxy server. Choose from http, or https."}),
};
// The types are mixed and have to be read accordingly: seq-io-pref-tiers, the two Hollin rows and
// ospryn-io-pref-tiers are single texts, the other tier rows are slices, and the thresholds are a
// slice of KInt32. None has a Fills. The tiers that the thresholds refer to are those listed by
// the get-io-pref-tier operation.
constexpr ParamRow kUpdateIoPrefTierParams[] = {
    {"random-io-pref-tiers", T::KStringSlice, 0, "",
     "Comma separated list of random IO preferential tiers of the Cluster."},
    {"seq-io-pref-tiers", T::KString, 0, "",
     "Starting sequential IO preferential tiers in storage tiers list of the Cluster."},
    {"hollin-io-pref-tiers", T::KString, 0, "",
     "Storage tiers used by Hollin as working directory."},
    {"hollin-wal-io-pref-tiers", T::KString, 0, "",
     "Storage tiers used by Hollin actions WAL as working directory."},
    {"calvex-io-pref-tiers", T::KStringSlice, 0, "",
     "Comma separated list of storage tiers used by Calvex as working directory."},
    {"zorrel-io-pref-tiers", T::KStringSlice, 0, "",
     "Comma separated list of storage tiers used by Zorrel."},
    {"wendle-io-pref-tiers", T::KStringSlice, 0, "",
     "Comma separated list of storage tiers used by Wendle."},
    {"kelvo-io-pref-tiers", T::KStringSlice, 0, "",
     "Comma separated list of storage tiers used by Kelvo as working directory."},
    {"ospryn-io-pref-tiers", T::KString, 0, "",
     "Comma separated list of storage tiers used by Ospryn as working directory."},
    {"rindle-io-pref-tiers", T::KStringSlice, 0, "",
     "Comma separated list of storage tiers used by Rindle as working directory."},
    {"downtier-percent-thresholds", T::KInt32Slice, 0, "",
     "Comma separated downtiering usage percent thresholds for the storage tiers. You can get the list of the storage tiers by running \"cluster ls-io-tier\" command."},
};
// Covers all eleven parameters above, which keeps an update without content from being sent. A
// tier parameter for another service has to be entered here as well as in the table.
constexpr RuleRow kUpdateIoPrefTierRules[] = {
    {R::KAtLeastOne, "random-io-pref-tiers,seq-io-pref-tiers,hollin-io-pref-tiers,hollin-wal-io-pref-tiers,calvex-io-pref-tiers,zorrel-io-pref-tiers,wendle-io-pref-tiers,kelvo-io-pref-tiers,ospryn-io-pref-tiers,rindle-io-pref-tiers,downtier-percent-thresholds", ""},
};
// enable must be stated, but the key may be left out, so polling can be switched without typing a
// key. auth-key combines kHidden and kSecure; the flags are bits joined with |, so a row can carry
// several.
constexpr ParamRow kUpdateUpgradePkgPollingParams[] = {
    {"enable", T::KBool, kRequired, "",
     "Enable/disable polling for software upgrade packages."},
    {"auth-key", T::KString, kHidden | kSecure, "",
     "Auth key used by the cluster when polling for software upgrade packages."},
};
// Has the same shape as the polling table: a required switch and an optional key marked hidden and
// secure. Only the help texts differ, because the keys serve different services.
constexpr ParamRow kUpdateActiveMonitoringParams[] = {
    {"enable", T::KBool, kRequired, "",
     "To enable/disable active monitoring."},
    {"auth-key", T::KString, kHidden | kSecure, "",
     "Authentication key active monitoring should use while communicating with the cloud server."},
};
// The list fills PackageNames directly. It is required, so a deletion always names its packages,
// and there is no switch for deleting all of them.
constexpr ParamRow kDeletePackagesParams[] = {
    Fills("PackageNames", {"package-names", T::KStringSlice, kRequired | kNonNilList, "",
     "Comma separated list of package names to delete."}),
};
// These are the names that the readers in client_subnet.h look up, so a rename here would make
// those readers miss the value. None has a Fills because the mask and permission texts need
// converting first. Two operations share this table, add-subnet-to-whitelist and
// add-to-nfs-whitelist, and a change affects both.
constexpr ParamRow kAddSubnetToWhitelistParams[] = {
    {"subnet-ip", T::KString, kRequired, "",
     "IP of the client subnet."},
    {"subnet-mask-ip4", T::KString, 0, "",
     "Netmask for the IPv4 client subnet."},
    {"subnet-mask-bits", T::KInt32, 0, "",
     "Mask bits for the client subnet."},
    {"subnet-nfs-root-squash", T::KBool, 0, "",
     "Clients from this subnet can mount as root on NFS. This can be Disabled, ReadOnly, ReadWrite."},
    {"subnet-smb-permission", T::KString, 0, "",
     "Clients from this subnet can mount using SMB protocol. This can be kDisabled, kReadOnly, kReadWrite."},
    {"subnet-nfs-permission", T::KString, 0, "",
     "Clients from this subnet can mount using NFS protocol. This can be kDisabled, kReadOnly, kReadWrite."},
    {"subnet-s3-permission", T::KString, 0, "",
     "Clients from this subnet can access using S3 protocol. This can be kDisabled, kReadOnly, kReadWrite."},
};
// client_subnet.h finds a subnet when any of the address and mask parameters is given; this rule
// is stricter and wants one mask form, not both and not neither.
constexpr RuleRow kAddSubnetToWhitelistRules[] = {
    {R::KExactlyOne, "subnet-mask-ip4,subnet-mask-bits", ""},
};
// The address is enough to name the entry, and no mask is asked for. Two subnets that share an
// address but differ in mask cannot be told apart by this input.
constexpr ParamRow kRemoveSubnetFromWhitelistParams[] = {
    {"subnet-ip", T::KString, kRequired, "",
     "IP of the client subnet."},
};
// verbose changes how much is displayed, not which flags are listed.
constexpr ParamRow kLsFeatureFlagsParams[] = {
    {"verbose", T::KBool, 0, "false",
     "If set to true, more information is displayed."},
};
// The same switch as for the feature flags, kept in a table of its own so that either operation
// can gain parameters without the other. The platform gflags have a separate operation that takes
// no parameters.
constexpr ParamRow kListServiceGflagsParams[] = {
    {"verbose", T::KBool, 0, "false",
     "If set to true, more information is displayed."},
};
// Every row has a Fills, so FillRecord can build the whole change from them. reason is required
// even when an override is cleared, so each change comes with an explanation.
constexpr ParamRow kUpdateFeatureFlagParams[] = {
    Fills("Name", {"feature-flag-name", T::KString, kRequired, "", "Name of the feature flag."}),
    Fills("IsApproved", {"is-approved", T::KBool, 0, "false", "New overridden approval state of the feature flag."}),
    Fills("IsUiFeature", {"is-ui-feature", T::KBool, 0, "false", "This is set if it's a UI feature flag."}),
    Fills("Reason",
          {"reason", T::KString, kRequired, "", "Reason for changing approval status for a feature flag."}),
    Fills("Clear", {"clear", T::KBool, 0, "", "Clear any overridden approval state for a given feature flag."}),
};
// A call either sets an approval state or clears the override. Giving is-approved and clear
// together would ask for opposite things and is refused.
constexpr RuleRow kUpdateFeatureFlagRules[] = {
    {R::KExactlyOne, "is-approved,clear", ""},
};
// gflag-name and gflag-value are optional by themselves because clearing needs neither: clear
// alone addresses all gflags of the service, and clear with a name just that one. The service and
// a reason are needed in each case. effective-now asks for the change at runtime.
constexpr ParamRow kUpdateGflagParams[] = {
    {"id", T::KInt64, 0, "",
     "ID of the Cluster."},
    {"service-name", T::KString, kRequired, "",
     "Name of the service. You can get the list of services by running \"cluster status\" command."},
    {"gflag-name", T::KString, 0, "",
     "Name of the gflag of the service."},
    {"gflag-value", T::KString, 0, "",
     "Value of the specified gflag of the service."},
    {"reason", T::KString, kRequired, "",
     "Reason for setting the gflag."},
    {"product-model", T::KString, 0, "",
     "Name of the product model."},
    {"clear", T::KBool, 0, "",
     "To clear gflags for the given service. Note: If no gflags are specified, all gflags for the service will be cleared."},
    {"effective-now", T::KBool, 0, "false",
     "To update the gflag for a given service effective immediately at runtime."},
};
// A name with a value sets a gflag; a name with clear, or clear alone, removes. A name alone fails
// the second rule, as there is nothing to set, and a value alone fails the first, as there is
// nothing to set it on. The third refuses product-model with clear but no name, so a whole service
// cannot be cleared for a single model.
constexpr RuleRow kUpdateGflagRules[] = {
    {R::KAtLeastOne, "gflag-name,clear", ""},
    {R::KExactlyOne, "gflag-value,clear", ""},
    {R::KIfThisThenThat, "product-model", "gflag-name"},
};
// The default is the cached view, so cache has to be given as false to have the interfaces read
// afresh.
constexpr ParamRow kListInterfacesParams[] = {
    {"cache", T::KBool, 0, "true",
     "To show interface cached information or not. Default is to read interface information from cache."},
};
// ids is a slice, while interface-ips is one KString that a handler has to split to match
// addresses to interfaces. family defaults to "1", the IPv4 family, so it needs stating just for
// IPv6.
constexpr ParamRow kUpdateInterfacesParams[] = {
    {"ids", T::KInt64Slice, kRequired, "",
     "Comma separated list of IDs."},
    {"interface-ips", T::KString, 0, "",
     "Comma separated list of interface IP addresses (IPv4 only)."},
    {"subnet-mask-bits", T::KInt32, 0, "",
     "Subnet mask bits for the Cluster."},
    {"subnet-gateway", T::KString, 0, "",
     "Subnet gateway for the Cluster."},
    {"unconfigure", T::KBool, 0, "false",
     "Whether to unconfigure the interfaces."},
    {"family", T::KInt32, 0, "1",
     "Param to specify IP address family, 1=IpV4(default) or 2=IpV6."},
};
// Interfaces are either given settings or unconfigured, not both in one call. ids and family do
// not count as a change, so a call with just those two is refused by the first rule, and
// unconfigure with subnet-gateway is refused by the second.
constexpr RuleRow kUpdateInterfacesRules[] = {
    {R::KAtLeastOne, "interface-ips,subnet-mask-bits,subnet-gateway,unconfigure", ""},
    {R::KMutualExclusion, "unconfigure", "interface-ips,subnet-mask-bits,subnet-gateway"},
};
// Both rows are KFilePath: UpdateSSLCertificateOfCluster reads the contents of the named files and
// sends those, not the paths. Certificate and key are both required because a new certificate
// cannot be used with the old one's key.
constexpr ParamRow kUpdateSslCertificateParams[] = {
    {"ssl-certificate", T::KFilePath, kRequired, "",
     "Absolute file path for the SSL certificate to update the Cluster."},
    {"ssl-cert-private-key", T::KFilePath, kRequired, "",
     "Absolute file path for the private key to be used in conjunction with the SSL certificate for the Cluster."},
};
// The four host rows fill a HostInfo record in CreateSourceGlobalCertificate, while cert-name and
// cert-validity go into the surrounding request by hand. User name and password are optional:
// without both of them the handler reports a local deployment at host-target.
constexpr ParamRow kGenerateSourceCertificateParams[] = {
    {"cert-name", T::KString, kRequired, "",
     "Name of global certificate for the host"},
    {"cert-validity", T::KInt64, kRequired, "",
     "Validity of the source certificate generated"},
    Fills("ServerName", {"host-name", T::KString, kRequired, "", "Hostname where certificate is to be deployed"}),
    Fills("UserName", {"host-uname", T::KString, 0, "", "Username of the host for deployment"}),
    Fills("Password", {"host-passwd", T::KString, kSecure, "", "Password of the host for deployment"}),
    Fills("Target", {"host-target", T::KString, kRequired, "", "Target location on the host for deployment"}),
};
// The row names a file; AddSshKey appends its content to the cluster's key list as one entry.
constexpr ParamRow kAddSshKeysParams[] = {
    {"ssh-key-file-path", T::KFilePath, kRequired, "",
     "Absolute file path for the public SSH keys that allows access to the Cluster."},
};
// Removal also goes by a key file and not by an index or a name, because RemoveSshKey compares the
// file's content with the stored keys. The parameter name is the same as for adding, and both
// handlers rely on it.
constexpr ParamRow kRemoveSshKeysParams[] = {
    {"ssh-key-file-path", T::KFilePath, kRequired, "",
     "Absolute file path for the public SSH keys that allows access to the Cluster."},
};
// User name and password must be given together, so one cannot be changed while the other is left
// as it was. force is for the case where some nodes cannot be reached.
constexpr ParamRow kUpdateIpmiCredentialParams[] = {
    {"ipmi-username", T::KString, kRequired, "",
     "IPMI username for the Cluster."},
    {"ipmi-password", T::KString, kRequired | kSecure, "",
     "IPMI password for the Cluster."},
    {"force", T::KBool, kHidden, "false",
     "Force set the IPMI credentials even if some of the nodes are not reachable."},
};
// Only timezone has a Fills. io-rate is a text that UpdateClusterHollinBandwidthLimit has to turn
// into an enum value, and it reports an unknown rate itself.
constexpr ParamRow kUpdateHollinBwLimitParams[] = {
    {"io-rate", T::KString, 0, "",
     "Background IO rate value set for limiting hollin bandwidth settings"},
    Fills("Timezone", {"timezone", T::KString, 0, "", "Timezone used for bandwidth limit enforcement."}),
};
// One of the two is enough, because the handler starts from the stored schedule and keeps whatever
// the call does not name.
constexpr RuleRow kUpdateHollinBwLimitRules[] = {
    {R::KAtLeastOne, "io-rate,timezone", ""},
};
// These are the values getBwLimitOverrideWindow reads. io-rate is required here, so a stored
// window carries a rate and can be matched later when it is to be deleted. Leaving out week-days
// makes the window count for the whole week.
constexpr ParamRow kAddHollinBwOverrideParams[] = {
    {"io-rate", T::KString, kRequired, "",
     "Background IO rate value set for limiting hollin bandwidth settings"},
    {"week-days", T::KStringSlice, 0, "",
     "Comma separated list of week days in the format su,m,tu,w,th,f,sa."},
    {"start-time", T::KString, 0, "",
     "Bandwidth limit override window start time in hh:mm format."},
    {"end-time", T::KString, 0, "",
     "Bandwidth limit override window end time in hh:mm format."},
    {"all-day", T::KBool, 0, "",
     "Specify whether the bandwidth settings should be applied for the entire day"},
};
// The window is either a pair of times or a full day. start-time alone fails the first rule,
// all-day with times fails the second and no time at all fails the third. all-day given as false
// satisfies the table, but the handler then finds no times and prints its own error.
constexpr RuleRow kAddHollinBwOverrideRules[] = {
    {R::KMutualInclusion, "start-time,end-time", ""},
    {R::KMutualExclusion, "all-day", "start-time,end-time"},
    {R::KAtLeastOne, "start-time,end-time,all-day", ""},
};
// Everything but clear-all repeats the rows for adding, since a window is deleted by describing it
// again with the same rate, days and times. io-rate is optional here because clear-all does
// without it.
constexpr ParamRow kDeleteHollinBwOverrideParams[] = {
    {"io-rate", T::KString, 0, "",
     "Background IO rate value set for limiting hollin bandwidth settings"},
    {"week-days", T::KStringSlice, 0, "",
     "Comma separated list of week days in the format su,m,tu,w,th,f,sa."},
    {"start-time", T::KString, 0, "",
     "Bandwidth limit override window start time in hh:mm format."},
    {"end-time", T::KString, 0, "",
     "Bandwidth limit override window end time in hh:mm format."},
    {"all-day", T::KBool, 0, "",
     "Specify whether the bandwidth settings should be applied for the entire day"},
    {"clear-all", T::KBool, 0, "",
     "If set to true, it will clear all the existing bandwidth limit overrides"},
};
// Two kinds of call pass: clear-all alone, or io-rate with either start-time and end-time or
// all-day. io-rate alone fails the third rule because no time is given, and times alone fail the
// fourth because no rate is. The last rule keeps clear-all from being mixed with a description of
// one window.
constexpr RuleRow kDeleteHollinBwOverrideRules[] = {
    {R::KMutualInclusion, "start-time,end-time", ""},
    {R::KMutualExclusion, "all-day", "start-time,end-time"},
    {R::KAtLeastOne, "start-time,end-time,all-day,clear-all", ""},
    {R::KAtLeastOne, "io-rate,clear-all", ""},
    {R::KMutualExclusion, "clear-all", "io-rate,week-days,start-time,end-time,all-day"},
};
// A part is named by three values together: the node, the part's type and its ID. status-on is
// required as well, since the same operation switches the locating on and off.
constexpr ParamRow kFruLocateParams[] = {
    {"node-id", T::KInt64, kRequired, "",
     "ID of a Node."},
    {"fru-id", T::KString, kRequired, "",
     "Fru Id of Fru to be located/replaced"},
    {"fru-type", T::KString, kRequired, "",
     "Type (disk,fan) of Fru to be located/replaced"},
    {"status-on", T::KBool, kRequired, "",
     "Fru locate status (on/off)"},
};
// Without a node the request is not narrowed, so the parameter works as a filter. The operation
// listing the parts now being located has no such filter.
constexpr ParamRow kFruListParams[] = {
    {"node-id", T::KInt64, 0, "",
     "ID of a Node."},
};
// There are two ways to ask: by a running task, or by a part's type and ID. No row is required, so
// the rules below carry the whole check.
constexpr ParamRow kQueryReplacementProcedureParams[] = {
    {"node-id", T::KInt64, 0, "",
     "ID of a Node."},
    {"fru-id", T::KString, 0, "",
     "Fru Id of Fru to be located/replaced"},
    {"fru-type", T::KString, 0, "",
     "Type (disk,fan) of Fru to be located/replaced"},
    {"task-id", T::KString, 0, "",
     "Task Id of Any Breakfix Task running in cluster"},
};
// The second and third rules mirror each other, so fru-type and fru-id come both or not at all.
// The first keeps them apart from task-id. task-id alone passes, fru-id alone does not. A call
// with none of them passes too, because no rule asks for at least one.
constexpr RuleRow kQueryReplacementProcedureRules[] = {
    {R::KMutualExclusion, "task-id", "fru-type,fru-id"},
    {R::KIfThisThenThat, "fru-type", "fru-id"},
    {R::KIfThisThenThat, "fru-id", "fru-type"},
};
// Both rows fill the registration request directly. The token is marked kSecure as well as
// kRequired. The help gives a fallback for a missing corvath-guid, the node ID, so an absent value
// is a valid case and must stay distinguishable from one that was typed.
constexpr ParamRow kRegisterParams[] = {
    Fills("RegistrationToken", {"token", T::KString, kRequired | kSecure, "",
                                "To specify the token to register the cluster on lanthor."}),
    Fills("CorvathGUID", {"corvath-guid", T::KInt64, 0, "",
                          "To specify the guid to register the corvath with as cluster on lanthor. If not specified, "
                          "node id is used as corvath guid."}),
};
// Despite the word toggle in the operation's name, the value is the state wanted: true turns
// encryption on and false turns it off, whatever the present state is.
constexpr ParamRow kToggleProtrpcEncryptionParams[] = {
    {"enable-encryption", T::KBool, kRequired, "",
     "To enable or disable internode protorpc encryption, if the set to true the commannd shall enable protorpc encryption if set to false it shall disable."},
};
// only-validate makes the call a trial that checks the request without carrying it out, which is
// useful because, by the help text, the encryption cannot be disabled again.
constexpr ParamRow kUpdateHardwareEncryptionParams[] = {
    {"enable-hardware-encryption", T::KBool, kRequired, "",
     "Enable hardware encryption at Cluster level.WARNING: This option cannot be disabled later."},
    {"only-validate", T::KBool, 0, "",
     "Only validate the requested operation is supported without executing it."},
};
// snapshot-version may be left out here but is required for restoring. Its permitted characters
// are stated in the help, not checked by the table.
constexpr ParamRow kCreateSnapshotParams[] = {
    {"cluster-id", T::KInt64, kRequired, "",
     "ID of the Cluster to create snapshot."},
    {"snapshot-version", T::KString, 0, "",
     "Version of the snapshot. Only alphanumeric character and hyphen are allowed in the version string."},
};
// Both the cluster and the version are required, so a restore has to say exactly which snapshot it
// wants. The three remaining rows concern restoring onto a different cluster and belong together
// by the rule below.
constexpr ParamRow kRestoreSnapshotParams[] = {
    {"cluster-id", T::KInt64, kRequired, "",
     "ID of the Cluster to restore snapshot."},
    {"snapshot-version", T::KString, kRequired, "",
     "Version of the snapshot. Only alphanumeric character and hyphen are allowed in the version string."},
    {"restore-to-new-cluster", T::KBool, 0, "",
     "Specifies if restore the snapshot onto a new cluster which has a different cluster ID."},
    {"remote-storage-mgt-ip", T::KString, 0, "",
     "Management IP of the remote storage management server."},
    {"remote-storage-api-token", T::KString, kSecure, "",
     "API token of the remote storage management server."},
};
// A restore to a new cluster needs the management address and the API token of the remote storage,
// and these two have no use without it. So either all three are given or none: an address without
// a token is refused.
constexpr RuleRow kRestoreSnapshotRules[] = {
    {R::KMutualInclusion, "restore-to-new-cluster,remote-storage-mgt-ip,remote-storage-api-token", ""},
};
// The value is the route wanted: true sends the traffic through the broker and false takes it away
// again. It is required, so a bare call does not change the route.
constexpr ParamRow kRouteSnapfsTrafficBrokerParams[] = {
    {"enable", T::KBool, kRequired, "",
     "To enable or disable snapfs traffic through broker. If set to true, enables the snapfs traffic through broker in corvath. If set to false, disables it."},
};
// type decides between the tests before and after an upgrade and has no default. The two skip
// lists are slices here, unlike the rows of the same names for the upgrade operation, so they are
// read with a different accessor.
constexpr ParamRow kUpgradeCheckRunTestsParams[] = {
    {"type", T::KString, kRequired, "",
     "Type of upgrade tests, possible inputs are preupgrade or postupgrade"},
    {"skip-tests", T::KStringSlice, 0, "",
     "Comma separated list of test case ids which will not run on all cluster nodes. Use command 'cluster upgrade-list-tests' to get the list of tests."},
    {"skip-nodes", T::KStringSlice, 0, "",
     "Comma separated list of node IDs on which upgrade checks will not run"},
};
// A run is picked by its instance ID; without one the latest results are shown, which is why the
// row is not required.
constexpr ParamRow kUpgradeCheckShowResultParams[] = {
    {"instance-id", T::KInt64, kHidden, "",
     "Instance id of upgrade check test run, latest results are shown if not specified"},
};
// Takes the same two type words as running the tests. The IDs that this listing shows are what
// skip-tests expects.
constexpr ParamRow kUpgradeCheckListTestsParams[] = {
    {"type", T::KString, kRequired, "",
     "Type of upgrade check tests, possible inputs are preupgrade or postupgrade"},
};

// Each row joins a name and a short alias to help text, a handler, parameter rows and rules; {}
// stands for no parameters or no rules. The handler and its parameter table must fit together,
// because the handler looks values up by name. Some operations are one handler under two names:
// get-subnet-whitelist and get-nfs-whitelist both run GetClusterClientSubnetWhitelist, and the add
// and remove pairs are built the same way. Such pairs share their tables too, so a change reaches
// both names. The parameter and rule arrays have to be declared above this table, which refers to
// them.
constexpr OpRow kClusterOps[] = {
    {"", "create", "add", false,
     "To create a new Cluster. Same number of node IPs, node IPMI IPs, and node IDs are expected. If node IDs are not specified, then node IPs are assumed to be configured on the desired nodes and their IDs will be queried.",
     CreateCluster, kCreateParams, kCreateRules},
    {"", "add-nodes", "join", false,
     "To add free nodes to the Cluster.",
     AddNodesToCluster, kAddNodesParams, kAddNodesRules},
    {"", "cloud-create", "cloud-add", true,
     "To create a new Cloud Cluster.",
     CreateCloudCluster, kCloudCreateParams, {}},
    {"", "add-cloud-nodes", "cloud-join", true,
     "To add nodes to the Cloud Cluster.",
     AddCloudNodesToCluster, kAddCloudNodesParams, {}},
    {"", "virtual-robo-create", "", false,
     "To create a new Virtual ROBO cluster.",
     CreateVirtualRoboCluster, kVirtualRoboCreateParams, {}},
    {"", "destroy", "", true,
     "To destroy the Cluster. WARNING: Please be careful when running this command. You will lose all your data on this Cluster.",
     DestroyCluster, kDestroyParams, {}},
    {"", "start-services", "start", true,
     "To start specific service of the Cluster.",
     ClusterStartServices, kStartServicesParams, {}},
    {"", "stop-services", "stop", true,
     "To stop specific service of the Cluster.",
     ClusterStopServices, kStopServicesParams, {}},
    {"", "reboot", "", true,
     "To start a rolling reboot of the cluster.",
     ClusterReboot, kRebootParams, {}},
    {"", "restart-services", "restart", true,
     "To restart specific service of the Cluster.",
     ClusterRestartServices, kRestartServicesParams, kRestartServicesRules},
    {"", "upgrade", "", false,
     "To upgrade the software version on the Cluster.",
     ClusterUpgrade, kUpgradeParams, kUpgradeRules},
    {"", "package-repository-list", "pkg-repos-list", true,
     "To get a list of custom yum repositories",
     GetYumReposList, {}, {}},
    {"", "package-repository-remove", "pkg-repos-remove", true,
     "To remove the yum repository with the given repo ID",
     YumRepoRemove, kPackageRepositoryRemoveParams, {}},
    {"", "package-repository-add", "pkg-repos-add", true,
     "To add the given Yum repository to the package config",
     YumRepoAdd, kPackageRepositoryAddParams, {}},
    {"", "secure-shell", "", true,
     "secure-shell feature",
     ClusterSecureShellEnable, kSecureShellParams, {}},
    {"", "split-key-host-access", "", true,
     "Split Key Host Shell Access",
     ClusterSplitKeyHostAccessEnable, kSplitKeyHostAccessParams, {}},
    {"package-repository-enable", "repo-enable", "pkg-repos-enable", true,
     "To toggle the enabled state of the given yum repository",
     YumRepoEnable, kRepoEnableParams, {}},
    {"", "package-repository-set-option", "pkg-repos-set-option", true,
     "To set the given option of the yum repo to the given value",
     YumRepoSetOption, kPackageRepositorySetOptionParams, {}},
    {"", "package-custom-baseos-enable", "pkg-custom-baseos-enable", true,
     "To enable the custom-baseos ",
     CustomBaseOSEnable, kPackageCustomBaseosEnableParams, {}},
    {"", "package-custom-baseos-disable", "pkg-custom-baseos-disable", true,
     "To disable the custom-baseos ",
     CustomBaseOSDisable, {}, {}},
    {"", "package-custom-baseos-status", "pkg-custom-baseos-status", true,
     "To get the status of custom-baseos ",
     CustomBaseOSStatus, {}, {}},
    {"", "package-customer-managed-baseos-enable", "pkg-customer-mgd-baseos-enable", true,
     "To enable customer-managed-baseos",
     CustomerManagedBaseOSEnable, {}, {}},
    {"", "package-customer-managed-baseos-disable", "pkg-customer-mgd-baseos-disable", true,
     "To disable customer-managed-baseos",
     CustomerManagedBaseOSDisable, {}, {}},
    {"", "package-customer-managed-baseos-status", "pkg-customer-mgd-baseos-status", true,
     "To fetch status ofcustomer-managed-baseos",
     CustomerManagedBaseOSStatus, {}, {}},
    {"", "package-custom-add", "pkg-custom-add", true,
     "To add a custom package",
     CustomPackageAdd, kPackageCustomAddParams, {}},
    {"", "package-custom-remove", "pkg-custom-remove", true,
     "To remove a custom package",
     CustomPackageRemove, kPackageCustomRemoveParams, {}},
    {"", "package-custom-list", "pkg-custom-list", true,
     "To get a list of custom packages",
     GetCustomPackageList, {}, {}},
    {"", "package-update-list", "pkg-update-list", true,
     "To list all the packages in list",
     GetPackageUpdateList, {}, {}},
    {"", "package-update-add", "pkg-update-add", true,
     "To add a package to update list",
     PackageUpdateAdd, kPackageUpdateAddParams, kPackageUpdateAddRules},
    {"", "package-update-remove", "pkg-update-remove", true,
     "To remove a package from update list",
     PackageUpdateRemove, kPackageUpdateRemoveParams, kPackageUpdateRemoveRules},
    {"", "package-baseos-upgrade", "pkg-baseos-upgrade", true,
     "To set/clear BaseOS upgrade operation.",
     MarkBaseOSUpgrade, kPackageBaseosUpgradeParams, {}},
    {"", "get-info", "info", false,
     "To get information about the Cluster.",
     GetClusterInfo, kGetInfoParams, {}},
    {"", "status", "", false,
     "To get the status of the Cluster.",
     GetClusterStatus, {}, {}},
    {"", "update", "edit", false,
     "To update editable information of the Cluster.",
     UpdateCluster, kUpdateParams, kUpdateRules},
    {"", "get-subnets", "ls-subnets", false,
     "To get services reserved subnets in the cluster.",
     GetClusterSubnets, {}, {}},
    {"", "update-subnet", "edit-subnet", false,
     "To update services reserved subnets in the cluster.",
     UpdateClusterSubnet, kUpdateSubnetParams, kUpdateSubnetRules},
    {"", "get-dns-server", "ls-dns", false,
     "To get the IP addresses of the DNS servers for the Cluster.",
     GetClusterDNSServerIP, {}, {}},
    {"", "update-dns-servers", "edit-dns", false,
     "To update the IP addresses of the DNS Servers for the Cluster. Please use empty string to reset DNS Server IPs.",
     UpdateClusterDNSServerIP, kUpdateDnsServersParams, {}},
    {"", "get-domain-names", "ls-domains", false,
     "To get the domain names of the cluster",
     GetClusterDomainNames, {}, {}},
    {"", "update-domain-names", "edit-domains", false,
     "To update the domain names of the cluster.",
     UpdateClusterDomainNames, kUpdateDomainNamesParams, {}},
    {"", "upload-etc-hosts", "", false,
     "To upload the hosts info to the cluster, the content of the hosts file will be uploaded.",
     UploadClusterHostsFile, kUploadEtcHostsParams, {}},
    {"", "get-etc-hosts", "", false,
     "To get the hosts info of the Cluster.",
     GetClusterHostsFile, {}, {}},
    {"", "clear-etc-hosts", "", false,
     "To clear the hosts file info stored on the Cluster.",
     ClearClusterHostsFile, {}, {}},
    {"", "add-etc-hosts", "", false,
     "To add the info of a host to the Cluster.",
     AddClusterHostEntry, kAddEtcHostsParams, {}},
    {"", "delete-etc-hosts", "", false,
     "To delete the info for one or more hosts of the Cluster.",
     DeleteClusterHostEntry, kDeleteEtcHostsParams, kDeleteEtcHostsRules},
    {"", "sync-ntp", "", false,
     "To sync cluster-wide nodes to NTP server",
     SyncClusterNTPServers, {}, {}},
    {"", "get-ntp-servers", "ls-ntp", false,
     "To get the list of the NTP servers for the Cluster.",
     GetClusterNTPServers, {}, {}},
    {"", "update-ntp-servers", "edit-ntp", false,
     "To edit the list of NTP servers for the Cluster.",
     UpdateClusterNTPServers, kUpdateNtpServersParams, {}},
    {"", "get-proxy-servers", "ls-proxies", false,
     "To get the proxy servers for the Cluster.",
     GetClusterProxyServers, {}, {}},
    {"", "remove-proxy-server", "rm-proxy", false,
     "To remove a proxy server from the Cluster.",
     RemoveClusterProxyServer, kRemoveProxyServerParams, {}},
    {"", "update-proxy-server", "edit-proxy", false,
     "To edit a proxy server of the Cluster. Proxy servers are used for getting upgrade packages and proactive monitoring.",
     UpdateClusterProxyServer, kUpdateProxyServerParams, {}},
    {"", "get-nfs-export-paths", "ls-nfs-export-paths", false,
     "To list NFS export paths accessible in the Cluster.",
     GetClusterNFSExportPaths, {}, {}},
    {"", "get-io-pref-tier", "ls-io-tier", false,
     "To get the preferred IO tier of the Cluster.",
     GetClusterIOPrefTier, {}, {}},
    {"", "update-io-pref-tier", "edit-io-tier", true,
     "To update the I/O preferential tiers of the Cluster.",
     UpdateClusterIOPrefTier, kUpdateIoPrefTierParams, kUpdateIoPrefTierRules},
    {"", "get-upgrade-status", "", false,
     "To get the Cluster software upgrade status.",
     GetClusterUpgradeStatus, {}, {}},
    {"", "list-packages", "ls-pkgs", false,
     "To list the available Tarvex software packages on a Cluster.",
     ListPackagesOnCluster, {}, {}},
    {"", "update-upgrade-pkg-polling", "edit-pkg-poll", true,
     "To enable/disable polling for software upgrade packages. If enabled, you will get a UI notification when a new package is available.",
     UpdateClusterPlimbServer, kUpdateUpgradePkgPollingParams, {}},
    {"", "update-active-monitoring", "edit-active-mon", false,
     "To update active monitoring configuration: whether to enable/disable it and what authentication key to use.",
     UpdateClusterGorskConfig, kUpdateActiveMonitoringParams, {}},
    {"", "delete-packages", "rm-pkgs", true,
     "To delete the specified packages from the Cluster.",
     DeletePackagesFromCluster, kDeletePackagesParams, {}},
    {"", "get-subnet-whitelist", "ls-sn-wl", false,
     "To list client subnets with permissions to access Views.",
     GetClusterClientSubnetWhitelist, {}, {}},
    {"", "get-nfs-whitelist", "ls-nfs-wl", true,
     "To list client subnets with permissions to access Views.",
     GetClusterClientSubnetWhitelist, {}, {}},
    {"", "add-subnet-to-whitelist", "", false,
     "To allow a client subnet access to Views.",
     AddClusterClientSubnetToWhitelist, kAddSubnetToWhitelistParams, kAddSubnetToWhitelistRules},
    {"", "add-to-nfs-whitelist", "", true,
     "To allow a client subnet access to Views.",
     AddClusterClientSubnetToWhitelist, kAddSubnetToWhitelistParams, kAddSubnetToWhitelistRules},
    {"", "remove-subnet-from-whitelist", "", false,
     "To revoke a client subnet's permissions to access Views.",
     RemoveClusterClientSubnetFromWhitelist, kRemoveSubnetFromWhitelistParams, {}},
    {"", "remove-from-nfs-whitelist", "", true,
     "To revoke a client subnet's permissions to access Views.",
     RemoveClusterClientSubnetFromWhitelist, kRemoveSubnetFromWhitelistParams, {}},
    {"", "ls-feature-flags", "", true,
     "To list the current overriden feature flags if any.",
     ClusterListFeatureFlags, kLsFeatureFlagsParams, {}},
    {"", "list-service-gflags", "ls-gflags", true,
     "To list the gflags for the services. For platform default gflags use: cluster ls-platform-gflags.",
     ClusterListGflagsForService, kListServiceGflagsParams, {}},
    {"", "list-platform-gflags", "ls-platform-gflags", true,
     "To list platform gflags for all nodes in the cluster.",
     ClusterListPlatformGflags, {}, {}},
    {"", "update-feature-flag", "", true,
     "To update approval status for a given feature flag.",
     ClusterUpdateFeatureFlags, kUpdateFeatureFlagParams, kUpdateFeatureFlagRules},
    {"", "update-gflag", "", true,
     "To update the custom gflag value for a given service.",
     ClusterUpdateGflagForService, kUpdateGflagParams, kUpdateGflagRules},
    {"", "ls-masters", "", true,
     "To list master nodes of all services.",
     ClusterListMasterNodes, {}, {}},
    {"", "list-interfaces", "ls-ifaces", false,
     "To list the network interfaces.",
     ClusterListNetworkInterfaces, kListInterfacesParams, {}},
    {"", "update-interfaces", "edit-ifaces", false,
     "To update the interfaces of the cluster.",
     ClusterUpdateNetworkInterfaces, kUpdateInterfacesParams, kUpdateInterfacesRules},
    {"", "list-ssl-cert-details", "ls-ssl-cert", false,
     "To get the SSL certificate details of the Cluster.",
     GetSSLCertificateFromCluster, {}, {}},
    {"", "update-ssl-certificate", "edit-ssl-cert", false,
     "To update the SSL certificate to be used by the Cluster. A self-signed SSL certificate is used by default.",
     UpdateSSLCertificateOfCluster, kUpdateSslCertificateParams, {}},
    {"", "delete-ssl-certificate", "rm-ssl-cert", false,
     "To delete the SSL certificate from the Cluster.",
     DeleteSSLCertificateFromCluster, {}, {}},
    {"", "generate-source-certificate", "gen-src-cert", false,
     "To create a new certificate for agent authentication.",
     CreateSourceGlobalCertificate, kGenerateSourceCertificateParams, {}},
    {"", "list-source-certificates", "list-src-cert", false,
     "To list all global certificates deployed from the cluster.",
     ListSourceGlobalCertificates, {}, {}},
    {"", "add-ssh-keys", "", false,
     "To add public SSH key to authorize access to the cluster.",
     AddSshKey, kAddSshKeysParams, {}},
    {"", "remove-ssh-keys", "", false,
     "To remove public SSH key that authorizes access to the cluster.",
     RemoveSshKey, kRemoveSshKeysParams, {}},
    {"", "ls-ssh-keys", "", false,
     "List public SSH Keys.",
     ListSshKeys, {}, {}},
    {"", "update-ipmi-credential", "edit-ipmi-cred", false,
     "To update the IPMI username and password.",
     UpdateIpmiCredential, kUpdateIpmiCredentialParams, {}},
    {"", "get-hollin-bw-limit", "", true,
     "To get hollin throttlingschedule set for the Cluster.",
     GetClusterHollinBandwidthLimit, {}, {}},
    {"", "update-hollin-bw-limit", "", true,
     "To update basic Hollin throttling settings of the Cluster",
     UpdateClusterHollinBandwidthLimit, kUpdateHollinBwLimitParams, kUpdateHollinBwLimitRules},
    {"", "add-hollin-bw-override", "", true,
     "To add a bandwidth limit override window to the existing hollin bandwidth settings",
     AddClusterHollinBandwidthOverride, kAddHollinBwOverrideParams, kAddHollinBwOverrideRules},
    {"", "delete-hollin-bw-override", "", true,
     "To delete a bandwidth limit override window from the existing hollin bandwidth settings",
     DeleteClusterHollinBandwidthOverride, kDeleteHollinBwOverrideParams, kDeleteHollinBwOverrideRules},
    {"", "fru-locate", "", false,
     "To Locate the Fru on Hardware.",
     LocateFru, kFruLocateParams, {}},
    {"", "fru-locate-list", "", false,
     "To list all the Fru's being located currently on the cluster",
     ListLocateFru, {}, {}},
    {"", "fru-list", "fru-ls", false,
     "To list the available FRUs in the cluster.",
     ListFru, kFruListParams, {}},
    {"", "query-replacement-procedure", "qrp", false,
     "To query the fru replacement steps",
     QueryReplacementProcedure, kQueryReplacementProcedureParams, kQueryReplacementProcedureRules},
    {"", "register", "claim", false,
     "To register the cluster on lanthor by token.",
     RegisterClusterByToken, kRegisterParams, {}},
    {"", "toggle-protrpc-encryption", "tpenc", false,
     "To either enable or disable protorpc encryption on the cluster.",
     ClusterToggleProtorpcEncryption, kToggleProtrpcEncryptionParams, {}},
    {"", "update-hardware-encryption", "", true,
     "To update hardware encryption setting of the cluster.",
     UpdateHardwareEncryption, kUpdateHardwareEncryptionParams, {}},
    {"", "create-snapshot", "", true,
     "To create snapshot of a cluster.",
     CreateSnapshot, kCreateSnapshotParams, {}},
    {"", "restore-snapshot", "", true,
     "To restore a cluster from the snapshot.",
     RestoreSnapshot, kRestoreSnapshotParams, kRestoreSnapshotRules},
    {"", "create-snapshot-status", "", true,
     "To get the status of create snapshot operation.",
     CreateSnapshotStatus, {}, {}},
    {"", "restore-snapshot-status", "", true,
     "To get the status of restore snapshot operation.",
     RestoreSnapshotStatus, {}, {}},
    {"", "route-snapfs-traffic-broker", "", false,
     "To route snapfs traffic through broker",
     RouteSnapFsTrafficThroughBroker, kRouteSnapfsTrafficBrokerParams, {}},
    {"", "upgrade-check-run-tests", "", false,
     "To run upgrade check tests",
     ClusterRunUpgradeCheck, kUpgradeCheckRunTestsParams, {}},
    {"", "upgrade-check-show-result", "", false,
     "To show results of upgrade check tests",
     ClusterUpgradeCheckShowResults, kUpgradeCheckShowResultParams, {}},
    {"", "upgrade-check-list-tests", "", false,
     "To list available upgrade check tests",
     ClusterUpgradeCheckListTests, kUpgradeCheckListTestsParams, {}},
    {"", "rotate-ssh-key", "", false,
     "Run the above command to rotate cluster ssh keys on demand, this command will only work when there is no active cluster management operation in progress.",
     RotateClusterSshKeys, {}, {}},
};

// Puts the entity's name and help in front of its operations. Both functions below use this one
// constant, so the description that is registered and the one that is handed out cannot differ.
constexpr EntityTable kClusterTable{"cluster", "", "To run any Cluster related operations.", false, kClusterOps};

}  // namespace

// Gives access to the table itself, not to an entity built from it. The reference stays valid for
// the whole run, because the table is a constant at namespace scope.
const EntityTable& ClusterEntityTable() { return kClusterTable; }

// Builds a new Entity from the table on each call and returns it by value, so the caller owns the
// result.
Entity RegisterClusterCommands() { return BuildEntity(kClusterTable); }

// Checks the addresses, builds the request in two passes and prints the service's answer. Lists
// and the name are set by hand, and FillRecord adds the rows that carry a Fills, such as the
// gateway and the mask. A refused address or a failed call is printed and ends the handler.
void CreateCloudCluster(ExecutionContext* ec) {
  ClientContext* ctx = ec->Ctx;
  std::string name = ec->GetString("name");
  std::string size = ec->GetString("cluster-size");
  std::vector<std::string> ips = ec->GetStringSlice("node-ips");
  // The check yields a message when the addresses are refused and nothing when they pass. It comes
  // first, so a bad list ends the command before a request is built or sent.
  if (auto err = CheckCloudNodeIps(ips)) {
    utils::HandleError(*err, ctx->PrintFormat, ctx->CmdLine);
    return;
  }
  pellix::server::common::CloudClusterCreateReq req;
  req.NodeIps = ToSlice(ips);
  req.ClusterName = name;
  // Repeated entries are removed from the servers and domain names: "a,b,a" is sent with a single
  // a. These rows have no Fills for that reason, as FillRecord would copy the typed list
  // unchanged. The node addresses are sent as they passed the check.
  req.NtpServers = ToSlice(util::utils::RemoveDuplicateStrings(ec->GetStringSlice("ntp-servers")));
  req.DnsServers = ToSlice(util::utils::RemoveDuplicateStrings(ec->GetStringSlice("dns-server-ips")));
  req.DomainNames = ToSlice(util::utils::RemoveDuplicateStrings(ec->GetStringSlice("domain-names")));
  // Copies the parameters whose rows name a field of this request, for example subnet-gateway into
  // ClusterGateway and rotation-period-days into RotationPeriod. A row without a Fills is not
  // touched here, so removing one of the assignments by hand would leave that field unset.
  context::FillRecord(ec, &req);
  req.ClusterSize = size;

  // The call gives a record and an error; the record is used only after the error has been ruled
  // out.
  auto [resp, err] = ctx->QuelbyService->CreateCloudCluster(&req);
  if (err) {
    utils::HandleError(err->Message, ctx->PrintFormat, ctx->CmdLine);
    return;
  }
  // The hint is added to the service's own message, so both appear wherever the template prints
  // that message. %q puts the command in double quotes, giving: Please use "cluster status"
  // command.
  resp->Message += " " + record::GoSprintf(
                             "Please use %q command to get the latest status of the services on each node of the "
                             "cluster.\n",
                             {"cluster status"});
  output::Show(ec, "cluster", *resp, KCreateClusterDetailsTemplate);
}

// Asks the service for the state of the cluster and prints it with the status template. It takes
// no parameters, so the one branch that matters is how an error is reported.
void GetClusterStatus(ExecutionContext* ec) {
  ClientContext* ctx = ec->Ctx;
  auto [resp, err] = ctx->QuelbyService->GetClusterStatus();
  if (err) {
    // The code kClusterError is printed as an ordinary message and not as a failure, so a script
    // watching for errors is not alarmed by it. Other codes go through HandleError. In both cases
    // there is no status to show, and the handler ends.
    if (err->MessageCode == server::utils::ErrorCode::kClusterError)
      utils::HandleSuccessMessage(err->Message, ctx->PrintFormat, ctx->CmdLine);
    else
      utils::HandleError(err->Message, ctx->PrintFormat, ctx->CmdLine);
    return;
  }
  output::Show(ec, "cluster", *resp, KClusterStatusDetailsTemplate);
}

}  // namespace quelby::cli::commands

namespace quelby::cli::commands {

// Has the signature of a handler, so it can stand in an operation row. It makes no service call
// and reads no parameters; it reports an error in the user's chosen output format.
void NotBuiltYet(ExecutionContext* ec) {
  utils::HandleError("This operation is not available in this build.", ec->Ctx->PrintFormat, ec->Ctx->CmdLine);
}

}  // namespace quelby::cli::commands
