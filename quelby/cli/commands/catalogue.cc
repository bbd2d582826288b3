// The catalogue of the output templates: for each, its kind, the entities
// and operations that print with it, its text and the record it prints.
#include "pellix/breakfix/models/models.rec.h"
#include "pellix/restservices/models/models.rec.h"
#include "pellix/server/common/cluster.rec.h"
#include "pellix/server/common/hosts.rec.h"
#include "pellix/server/common/network.rec.h"
#include "pellix/server/common/nfs_shares.rec.h"
#include "pellix/server/common/packages.rec.h"
#include "pellix/server/common/security.rec.h"
#include "pellix/server/common/snapshots.rec.h"
#include "pellix/server/common/status.rec.h"
#include "pellix/server/common/upgrade_checks.rec.h"
#include "quelby/cli/commands/records/baseos_patch.rec.h"
#include "quelby/cli/commands/records/disk.rec.h"
#include "quelby/cli/commands/records/patch.rec.h"
#include "quelby/cli/commands/records/baseos_patch.rec.h"
#include "quelby/cli/commands/records/disk.rec.h"
#include "quelby/cli/commands/records/text_struct.rec.h"
#include "pellix/server/common/disks.rec.h"
#include "quelby/server/data/disks.rec.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/restApi/v2/models/models.rec.h"
#include "quelby/server/data/cluster_settings.rec.h"
#include "quelby/server/data/public/certificates.rec.h"
#include "quelby/server/data/public/cluster.rec.h"
#include "quelby/server/data/public/database_sources.rec.h"
#include "quelby/server/data/public/directory.rec.h"
#include "quelby/server/data/public/kms.rec.h"
#include "quelby/server/data/public/network.rec.h"
#include "quelby/server/data/public/quotas.rec.h"
#include "quelby/server/data/public/remote_clusters.rec.h"
#include "quelby/server/data/public/service_flags.rec.h"
#include "quelby/server/data/public/storage_domains.rec.h"
#include "quelby/server/data/public/users.rec.h"
#include "quelby/server/data/public/file_services.rec.h"
#include "quelby/server/data/public/views.rec.h"
#include "quelby/server/data/public/vaults.rec.h"
#include "quelby/server/data/snmp.rec.h"
#include "quelby/server/data/support_access.rec.h"

namespace quelby::cli::commands {

namespace {
namespace agent = ::pellix::server::common;
namespace data = ::quelby::server::data;
namespace fru = ::pellix::breakfix::models;
namespace pub = ::quelby::server::data::public_;
namespace restservices = ::pellix::restservices::models;
namespace v2 = ::quelby::restApi::v2::models;
constexpr TemplateKind kFixed = TemplateKind::kFixed;
constexpr TemplateKind kComposite = TemplateKind::kComposite;
constexpr TemplateKind kFragment = TemplateKind::kFragment;
}  // namespace

const std::vector<TemplateEntry>& TemplateCatalogue() {
  static const std::vector<TemplateEntry> catalogue = {
    {"KActiveDirectoryDetailsTemplate", kComposite, {{"active-directory", {"create", "enable-trusted-domains-discovery", "list", "set-ignored-trusted-domains", "set-ldap-provider", "set-preferred-domain-controllers", "update-machine-accounts"}}}, &KActiveDirectoryDetailsTemplate, &record::TypeOf<pub::ActiveDirectoryEntry>},
    {"KCaPathsDetailsTemplate", kFixed, {{"active-directory", {"add-ca-path", "list-ca-paths"}}}, &KCaPathsDetailsTemplate, &record::TypeOf<pub::CaPathsParams>},
    {"KKerberosSettingTemplate", kFixed, {{"active-directory", {"list-kerberos-closest-dc-locator-plugin", "set-kerberos-closest-dc-locator-plugin"}}}, &KKerberosSettingTemplate, &record::TypeOf<pub::KerberosPluginResponse>},
    {"KListCentrifyZoneDetailsTemplate", kComposite, {{"active-directory", {"list-centrify-zones"}}}, &KListCentrifyZoneDetailsTemplate, &record::TypeOf<pub::ListCentrifyZone>},
    {"KV2IdMappingParams", kComposite, {{"active-directory", {"enable-allowed-trusted-domains", "set-allowed-trusted-domains", "set-id-mapping-info"}}}, &KV2IdMappingParams, &record::TypeOf<v2::IDMappingParams>},
    {"KAirgapConfigTemplate", kFixed, {{"airgap-config", {"add-exception", "list", "remove-exception", "update"}}}, &KAirgapConfigTemplate, &record::TypeOf<v2::AirgapConfig>},
    {"KAlertTemplate", kFixed, {{"alert", {"list"}}}, &KAlertTemplate},
    {"KGetAppsSettingsTemplate", kFixed, {{"apps", {"get-apps-settings", "update-apps-settings"}}}, &KGetAppsSettingsTemplate, &record::TypeOf<pub::AppsConfig>},
    {"KListAuditLogsTemplate", kFixed, {{"audit-logs", {"list"}}}, &KListAuditLogsTemplate, &record::TypeOf<v2::AuditLog>},
    {"KBaseosPatchListTemplate", kFixed, {{"baseos-patch", {"get-list"}}}, &KBaseosPatchListTemplate, &record::TypeOf<PatchListResponse>},
    {"KBaseosPatchLogTemplate", kFixed, {{"baseos-patch", {"get-logs"}}}, &KBaseosPatchLogTemplate, &record::TypeOf<v2::BaseosPatchLog>},
    {"KChassisTemplate", kFixed, {{"chassis", {"list", "update"}}}, &KChassisTemplate, &record::TypeOf<v2::Chassis>},
    {"KListCipherTemplate", kFixed, {{"cipher", {"list", "list-object-store-ciphers"}}}, &KListCipherTemplate, &record::TypeOf<v2::CiphersResp>},
    {"KModifyCipherTemplate", kFixed, {{"cipher", {"update", "update-object-store-ciphers"}}}, &KModifyCipherTemplate, &record::TypeOf<v2::CiphersResp>},
    {"KCreateClientcsrTemplate", kFixed, {{"clientcsr", {"create"}}}, &KCreateClientcsrTemplate, &record::TypeOf<v2::CreateClientcsrResponseBody>},
    {"KImportClientcsrTemplate", kFixed, {{"clientcsr", {"import"}}}, &KImportClientcsrTemplate, &record::TypeOf<v2::ImportCertificateByClientcsrResponseBody>},
    {"KAddNodesToClusterDetailsTemplate", kFixed, {{"cluster", {"add-cloud-nodes"}}}, &KAddNodesToClusterDetailsTemplate},
    {"KHollinBandwidthLimitTemplate", kFixed, {{"cluster", {"add-hollin-bw-override", "delete-hollin-bw-override", "get-hollin-bw-limit", "update-hollin-bw-limit"}}}, &KHollinBandwidthLimitTemplate},
    {"KClientSubnetWhitelistDetailsTemplate", kFixed, {{"cluster", {"add-subnet-to-whitelist", "add-to-nfs-whitelist", "get-nfs-whitelist", "get-subnet-whitelist", "remove-from-nfs-whitelist", "remove-subnet-from-whitelist"}}}, &KClientSubnetWhitelistDetailsTemplate},
    {"KClusterCertificateListTemplate", kFixed, {{"cluster", {"list-source-certificates"}}}, &KClusterCertificateListTemplate, &record::TypeOf<pub::ListCertResponse>},
    {"KClusterDNSServerTemplate", kFixed, {{"cluster", {"get-dns-server", "update-dns-servers"}}}, &KClusterDNSServerTemplate, &record::TypeOf<pub::Cluster>},
    {"KClusterDeletePackagesTemplate", kFixed, {{"cluster", {"delete-packages"}}}, &KClusterDeletePackagesTemplate, &record::TypeOf<agent::ClusterDeletePackagesResp>},
    {"KClusterDetailsTemplate", kFixed, {{"cluster", {"get-info", "update"}}}, &KClusterDetailsTemplate},
    {"KClusterGorskConfigEnableAgentTemplate", kFixed, {{"cluster", {"update-active-monitoring"}}}, &KClusterGorskConfigEnableAgentTemplate, &record::TypeOf<pub::Cluster>},
    {"KClusterPlimbServerEnabledTemplate", kFixed, {{"cluster", {"update-upgrade-pkg-polling"}}}, &KClusterPlimbServerEnabledTemplate, &record::TypeOf<pub::Cluster>},
    {"KClusterListFruTemplate", kFixed, {{"cluster", {"fru-list"}}}, &KClusterListFruTemplate, &record::TypeOf<fru::ListFruResponseSchema>},
    {"KClusterListLocateFruTemplate", kFixed, {{"cluster", {"fru-locate-list"}}}, &KClusterListLocateFruTemplate, &record::TypeOf<agent::ListLocateFruResp>},
    {"KClusterListMastersTemplate", kFixed, {{"cluster", {"ls-masters"}}}, &KClusterListMastersTemplate, &record::TypeOf<data::ClusterListMasterResp>},
    {"KClusterListPackagesTemplate", kFixed, {{"cluster", {"list-packages"}}}, &KClusterListPackagesTemplate, &record::TypeOf<agent::ClusterListPackagesResp>},
    {"KClusterProxyServersTemplate", kFixed, {{"cluster", {"get-proxy-servers", "update-proxy-server"}}}, &KClusterProxyServersTemplate, &record::TypeOf<data::ProxyServer>},
    {"KClusterQueryReplacementProcedureTemplate", kFixed, {{"cluster", {"query-replacement-procedure"}}}, &KClusterQueryReplacementProcedureTemplate, &record::TypeOf<fru::QueryReplacementProcedureResponseSchema>},
    {"KClusterSshKeysTemplate", kFixed, {{"cluster", {"add-ssh-keys", "ls-ssh-keys", "remove-ssh-keys"}}}, &KClusterSshKeysTemplate, &record::TypeOf<pub::Cluster>},
    {"KClusterStatusDetailsTemplate", kFixed, {{"cluster", {"status"}}}, &KClusterStatusDetailsTemplate, &record::TypeOf<agent::ClusterStatusResp>},
    {"KClusterUpgradeCheckListTestsTemplate", kFixed, {{"cluster", {"upgrade-check-list-tests"}}}, &KClusterUpgradeCheckListTestsTemplate, &record::TypeOf<agent::ClusterUpgradeChecksListResp>},
    {"KClusterUpgradeCheckRunStatusTemplate", kFixed, {{"cluster", {"upgrade-check-run-tests"}}}, &KClusterUpgradeCheckRunStatusTemplate, &record::TypeOf<agent::ClusterUpgradeChecksResp>},
    {"KClusterUpgradeCheckShowResultsTemplate", kFixed, {{"cluster", {"upgrade-check-show-result"}}}, &KClusterUpgradeCheckShowResultsTemplate, &record::TypeOf<agent::ClusterUpgradeChecksResultsResp>},
    {"KClusterUpgradeStatusTemplate", kFixed, {{"cluster", {"get-upgrade-status"}}}, &KClusterUpgradeStatusTemplate, &record::TypeOf<data::ClusterUpgradeStatus>},
    {"KCreateClusterDetailsTemplate", kFixed, {{"cluster", {"add-nodes", "cloud-create", "create", "virtual-robo-create"}}}, &KCreateClusterDetailsTemplate, &record::TypeOf<agent::CloudClusterCreateResp>},
    {"KCreateSnapshotMessageTemplate", kFixed, {{"cluster", {"create-snapshot"}}}, &KCreateSnapshotMessageTemplate, &record::TypeOf<agent::ClusterCreateSnapshotResp>},
    {"KCreateSnapshotStatusMessageTemplate", kFixed, {{"cluster", {"create-snapshot-status"}}}, &KCreateSnapshotStatusMessageTemplate, &record::TypeOf<agent::CreateSnapshotStatusResp>},
    {"KCustomBaseOSMessageTemplate", kFixed, {{"cluster", {"package-custom-baseos-disable", "package-custom-baseos-enable"}}}, &KCustomBaseOSMessageTemplate, &record::TypeOf<agent::CustomBaseOSEnableResp>},
    {"KCustomBaseOSStatusTemplate", kFixed, {{"cluster", {"package-custom-baseos-status"}}}, &KCustomBaseOSStatusTemplate, &record::TypeOf<agent::CustomBaseOSStatusResp>},
    {"KCustomPackageMessageTemplate", kFixed, {{"cluster", {"package-custom-add", "package-custom-remove"}}}, &KCustomPackageMessageTemplate, &record::TypeOf<agent::CustomPackageResp>},
    {"KCustomerManagedBaseOSTemplate", kFixed, {{"cluster", {"package-customer-managed-baseos-disable", "package-customer-managed-baseos-enable", "package-customer-managed-baseos-status"}}}, &KCustomerManagedBaseOSTemplate, &record::TypeOf<agent::CustomerManagedBaseOSResp>},
    {"KDeleteClusterDetailsTemplate", kFixed, {{"cluster", {"destroy"}}}, &KDeleteClusterDetailsTemplate},
    {"KDomainNamesTemplate", kFixed, {{"cluster", {"get-domain-names", "update-domain-names"}}}, &KDomainNamesTemplate, &record::TypeOf<pub::Cluster>},
    {"KGetCustomPackageListTemplate", kFixed, {{"cluster", {"package-custom-list"}}}, &KGetCustomPackageListTemplate, &record::TypeOf<agent::ListPackageResp>},
    {"KGetHostsTemplate", kFixed, {{"cluster", {"get-etc-hosts"}}}, &KGetHostsTemplate},
    {"KGetPackageUpdateListTemplate", kFixed, {{"cluster", {"package-update-list"}}}, &KGetPackageUpdateListTemplate, &record::TypeOf<agent::UpdatePackageListResp>},
    {"KGetYumReposListTemplate", kFixed, {{"cluster", {"package-repository-list"}}}, &KGetYumReposListTemplate},
    {"KIOPrefTierTemplate", kFixed, {{"cluster", {"get-io-pref-tier", "update-io-pref-tier"}}}, &KIOPrefTierTemplate},
    {"KListFeatureflagsResponseTemplate", kFixed, {{"cluster", {"ls-feature-flags", "update-feature-flag"}}}, &KListFeatureflagsResponseTemplate, &record::TypeOf<pub::FeatureFlag>},
    {"KListGflagsResponseTemplate", kFixed, {{"cluster", {"list-service-gflags", "update-gflag"}}}, &KListGflagsResponseTemplate, &record::TypeOf<pub::ServiceGflags>},
    {"KListPlatfromGflagsResponseTemplate", kFixed, {{"cluster", {"list-platform-gflags"}}}, &KListPlatfromGflagsResponseTemplate},
    {"KMarkBaseOSUpgradeTemplate", kFixed, {{"cluster", {"package-baseos-upgrade"}}}, &KMarkBaseOSUpgradeTemplate, &record::TypeOf<v2::MarkBaseosUpgradeInfo>},
    {"KNFSExportPathsTemplate", kFixed, {{"cluster", {"get-nfs-export-paths"}}}, &KNFSExportPathsTemplate, &record::TypeOf<data::NFSExportPaths>},
    {"KNtpServersTemplate", kFixed, {{"cluster", {"get-ntp-servers", "update-ntp-servers"}}}, &KNtpServersTemplate, &record::TypeOf<data::NtpServers>},
    {"KPackageUpdateMessageTemplate", kFixed, {{"cluster", {"package-update-add", "package-update-remove"}}}, &KPackageUpdateMessageTemplate, &record::TypeOf<agent::UpdatePackageResp>},
    {"KRestoreSnapshotMessageTemplate", kFixed, {{"cluster", {"restore-snapshot"}}}, &KRestoreSnapshotMessageTemplate, &record::TypeOf<agent::ClusterRestoreSnapshotResp>},
    {"KRestoreSnapshotStatusMessageTemplate", kFixed, {{"cluster", {"restore-snapshot-status"}}}, &KRestoreSnapshotStatusMessageTemplate, &record::TypeOf<agent::RestoreSnapshotStatusResp>},
    {"KSSLCertTemplate", kFixed, {{"cluster", {"list-ssl-cert-details", "update-ssl-certificate"}}}, &KSSLCertTemplate, &record::TypeOf<pub::SslCertificateConfig>},
    {"KSubnetDetailsTemplate", kFixed, {{"cluster", {"get-subnets", "update-subnet"}}}, &KSubnetDetailsTemplate, &record::TypeOf<pub::Subnet>},
    {"KUpdateHardwareEncryptionMessageTemplate", kFixed, {{"cluster", {"update-hardware-encryption"}}}, &KUpdateHardwareEncryptionMessageTemplate, &record::TypeOf<agent::ClusterUpdateHardwareEncryptionResp>},
    {"KYumRepoMessageTemplate", kFixed, {{"cluster", {"package-repository-add", "package-repository-enable", "package-repository-remove", "package-repository-set-option"}}}, &KYumRepoMessageTemplate, &record::TypeOf<agent::YumRepoAddResp>},
    {"KCreateCsrTemplate", kFixed, {{"csr", {"create"}}}, &KCreateCsrTemplate, &record::TypeOf<v2::CreateCsrResponseBody>},
    {"KListCsrTemplate", kFixed, {{"csr", {"list"}}}, &KListCsrTemplate, &record::TypeOf<v2::CommonCsrResponseParams>},
    {"KDatabaseDetailsTemplate", kFixed, {{"custom-reporting", {"database"}}}, &KDatabaseDetailsTemplate, &record::TypeOf<pub::PostgresNodeInfo>},
    {"KDiskAssimilateTemplate", kFixed, {{"disk", {"assimilate"}}}, &KDiskAssimilateTemplate, &record::TypeOf<agent::DiskAssimilateResp>},
    {"KDiskDeleteResponseTemplate", kFixed, {{"disk", {"remove"}}}, &KDiskDeleteResponseTemplate, &record::TypeOf<data::DiskDeleteResult>},
    {"KDiskDetailsTemplate", kFixed, {{"disk", {"list", "update", "update-zorrel-reservation"}}}, &KDiskDetailsTemplate, &record::TypeOf<data::DiskInternal>},
    {"KDiskDetailsWithReservationTemplate", kComposite, {{"disk", {"list"}}}, &KDiskDetailsWithReservationTemplate, &record::TypeOf<DiskDetailsWithReservations>},
    {"KDiskDiscoverTemplate", kFixed, {{"disk", {"discover-free-disks"}}}, &KDiskDiscoverTemplate, &record::TypeOf<agent::DiskDiscoverResp>},
    {"KDiskExtendTemplate", kFixed, {{"disk", {"extend"}}}, &KDiskExtendTemplate, &record::TypeOf<agent::DiskExtendResp>},
    {"KDiskForgetTemplate", kFixed, {{"disk", {"forget"}}}, &KDiskForgetTemplate, &record::TypeOf<agent::DiskForgetResp>},
    {"KDiskInventoryTemplate", kFixed, {{"disk", {"inventory"}}}, &KDiskInventoryTemplate, &record::TypeOf<agent::NodeDiskInventoryResp>},
    {"KDiskMarkOfflineTemplate", kFixed, {{"disk", {"mark-offline"}}}, &KDiskMarkOfflineTemplate, &record::TypeOf<agent::DiskMarkOfflineResp>},
    {"KListIpsetsTemplate", kFixed, {{"firewall-ipset", {"list"}}}, &KListIpsetsTemplate, &record::TypeOf<agent::FirewallListResp>},
    {"KListAttachmentsTemplate", kFixed, {{"firewall-profile", {"list-active"}}}, &KListAttachmentsTemplate, &record::TypeOf<agent::FirewallListResp>},
    {"KListProfilesTemplate", kFixed, {{"firewall-profile", {"list"}}}, &KListProfilesTemplate, &record::TypeOf<agent::FirewallListResp>},
    {"KGroupDetailsTemplate", kComposite, {{"group", {"add-smb-principal", "create", "list", "remove-smb-principal", "update"}}}, &KGroupDetailsTemplate, &record::TypeOf<pub::Group>},
    {"KListNetworkInterfacesResponseTemplate", kFixed, {{"interface", {"list"}}}, &KListNetworkInterfacesResponseTemplate},
    {"KInterfaceGroupsTemplate", kFixed, {{"interface-group", {"list"}}}, &KInterfaceGroupsTemplate},
    {"KIpmiTextTemplate", kFixed, {{"ipmi", {"cluster-get-lan-info", "cluster-list-users", "get-fru-info", "get-lan-info", "get-sdr-info", "get-sel", "get-sel-info", "list-users"}}}, &KIpmiTextTemplate, &record::TypeOf<textStruct>},
    {"KKmsDetailsTemplate", kFixed, {{"kms", {"create-aws", "create-azure", "create-kmip", "list", "update-aws", "update-kmip"}}}, &KKmsDetailsTemplate, &record::TypeOf<pub::KmsConfigurationResponse>},
    {"KLdapProviderDetailsTemplate", kFixed, {{"ldap", {"create", "list", "update"}}}, &KLdapProviderDetailsTemplate, &record::TypeOf<pub::LdapProviderResponse>},
    {"KMfaConfigTemplate", kFixed, {{"mfa-config", {"list", "update"}}}, &KMfaConfigTemplate, &record::TypeOf<v2::MfaConfigInfo>},
    {"KNetworkingResetStateTemplate", kFixed, {{"network-reset", {"status"}}}, &KNetworkingResetStateTemplate},
    {"KNfsShareConfigureTemplate", kFixed, {{"nfs-share", {"configure"}}}, &KNfsShareConfigureTemplate, &record::TypeOf<agent::NfsShareConfigureResp>},
    {"KNfsShareListTemplate", kFixed, {{"nfs-share", {"list"}}}, &KNfsShareListTemplate, &record::TypeOf<agent::NfsShareListResp>},
    {"KNfsShareMigrateTemplate", kFixed, {{"nfs-share", {"migrate"}}}, &KNfsShareMigrateTemplate, &record::TypeOf<agent::NfsShareMigrateResp>},
    {"KNfsShareMountTemplate", kFixed, {{"nfs-share", {"mount"}}}, &KNfsShareMountTemplate, &record::TypeOf<agent::NfsShareMountResp>},
    {"KNfsShareSnapshotCreateTemplate", kFixed, {{"nfs-share", {"create-snapshot"}}}, &KNfsShareSnapshotCreateTemplate, &record::TypeOf<agent::NfsShareSnapshotCreateResp>},
    {"KNfsShareUpdateDataVipTemplate", kFixed, {{"nfs-share", {"update-data-vips"}}}, &KNfsShareUpdateDataVipTemplate, &record::TypeOf<agent::NfsShareUpdateDataVipResp>},
    {"KRemoteStorageTemplate", kComposite, {{"nfs-share", {"list-remote-storages", "register-remote-storage", "update-remote-storage"}}}, &KRemoteStorageTemplate, &record::TypeOf<v2::RemoteStorageInfo>},
    {"KDiscoverFreeNodesTemplate", kFixed, {{"node", {"discover-free-nodes"}}}, &KDiscoverFreeNodesTemplate, &record::TypeOf<pub::ListFreeNodesResponse>},
    {"KNodeDeletePackagesTemplate", kFixed, {{"node", {"delete-packages"}}}, &KNodeDeletePackagesTemplate, &record::TypeOf<agent::NodeDeletePackagesResp>},
    {"KNodeDeleteResponseTemplate", kFixed, {{"node", {"delete"}}}, &KNodeDeleteResponseTemplate, &record::TypeOf<pub::NodeDeleteResult>},
    {"KNodeDetailsTemplate", kFixed, {{"node", {"list", "update"}}}, &KNodeDetailsTemplate, &record::TypeOf<pub::Node>},
    {"KNodeInfoDetailsTemplate", kFixed, {{"node", {"full-info"}}}, &KNodeInfoDetailsTemplate, &record::TypeOf<agent::NodeInfoResp>},
    {"KNodeListPackagesTemplate", kFixed, {{"node", {"list-packages"}}}, &KNodeListPackagesTemplate, &record::TypeOf<agent::NodeListPackagesResp>},
    {"KNodeStatusDetailsTemplate", kFixed, {{"node", {"status"}}}, &KNodeStatusDetailsTemplate, &record::TypeOf<agent::NodeStatusResp>},
    {"KNodeCreateCsrTemplate", kFixed, {{"node-csr", {"create"}}}, &KNodeCreateCsrTemplate, &record::TypeOf<agent::NodeCreateCsrResp>},
    {"KNodeGroupsTemplate", kFixed, {{"node-group", {"list"}}}, &KNodeGroupsTemplate},
    {"KAppliedPatchesTemplate", kComposite, {{"patch", {"list"}}}, &KAppliedPatchesTemplate, &record::TypeOf<AppliedPatchesResult>},
    {"KAvailablePatchesTemplate", kComposite, {{"patch", {"list"}}}, &KAvailablePatchesTemplate, &record::TypeOf<AvailablePatchesResult>},
    {"KPatchDetailsTemplate", kFixed, {{"patch", {"import"}}}, &KPatchDetailsTemplate, &record::TypeOf<PatchDetailsResult>},
    {"KPatchLevelsTemplate", kFixed, {{"patch", {"apply", "revert"}}}, &KPatchLevelsTemplate, &record::TypeOf<PatchLevelsResult>},
    {"KPatchOperationStatusTemplate", kFixed, {{"patch", {"status"}}}, &KPatchOperationStatusTemplate, &record::TypeOf<v2::PatchOperationStatus>},
    {"KPatchesHistoryTemplate", kFixed, {{"patch", {"history"}}}, &KPatchesHistoryTemplate, &record::TypeOf<PatchHistoryResult>},
    {"KPrivilegeDetailsTemplate", kFixed, {{"privilege", {"list"}}}, &KPrivilegeDetailsTemplate, &record::TypeOf<pub::PrivilegeInfo>},
    {"KQoSPrincipalDetailsTemplate", kFixed, {{"qos-principals", {"create", "list", "update"}}}, &KQoSPrincipalDetailsTemplate},
    {"KListQosAttachmentsTemplate", kFixed, {{"qos-profile", {"list-active"}}}, &KListQosAttachmentsTemplate, &record::TypeOf<agent::QosListResp>},
    {"KListQosProfilesTemplate", kFixed, {{"qos-profile", {"list"}}}, &KListQosProfilesTemplate, &record::TypeOf<agent::QosListResp>},
    {"KRackTemplate", kFixed, {{"rack", {"create", "list", "update"}}}, &KRackTemplate, &record::TypeOf<v2::Rack>},
    {"KRemoteClusterDetailsTemplate", kFixed, {{"remote-cluster", {"add-bandwidth-limit-override-window", "add-storage-domain-mapping", "add-view-box-mapping", "create", "delete-bandwidth-limit-override-window", "delete-storage-domain-mapping", "delete-view-box-mapping", "list", "update"}}}, &KRemoteClusterDetailsTemplate, &record::TypeOf<pub::RemoteCluster>},
    {"KViewBoxDetailsTemplate", kFixed, {{"remote-cluster", {"list-remote-storage-domains", "list-remote-view-boxes"}}, {"storage-domain", {"list", "update", "update-hidden"}}}, &KViewBoxDetailsTemplate, &record::TypeOf<pub::ViewBox>},
    {"KRoleDetailsTemplate", kFixed, {{"role", {"create", "list", "update"}}}, &KRoleDetailsTemplate, &record::TypeOf<pub::Role>},
    {"KRoutesTemplate", kFixed, {{"route", {"list"}}}, &KRoutesTemplate},
    {"KLinuxCommandResponseTemplate", kFixed, {{"routing", {"show-bgp-neighbors", "show-bgp-nexthop", "show-bgp-statistics", "show-bgp-summary"}}}, &KLinuxCommandResponseTemplate},
    {"KSecurityConfigTemplate", kComposite, {{"security-config", {"list", "update"}}}, &KSecurityConfigTemplate, &record::TypeOf<v2::SecurityConfig>},
    {"KServiceIdentityReqStatusTemplate", kFixed, {{"service-identity", {"add-disabled-ports", "rm-disable-ports"}}}, &KServiceIdentityReqStatusTemplate, &record::TypeOf<agent::ServiceIdentityDisabledPortsResp>},
    {"KServiceIdentityStatusTemplate", kFixed, {{"service-identity", {"status"}}}, &KServiceIdentityStatusTemplate, &record::TypeOf<agent::ServiceIdentityStatusResp>},
    {"KSnmpConfigTemplate", kComposite, {{"snmp", {"get-info", "set-option"}}}, &KSnmpConfigTemplate, &record::TypeOf<data::SnmpConfig>},
    {"KClientSubnetWhitelistViewBoxDetailsTemplate", kFixed, {{"storage-domain", {"add-subnet-to-whitelist", "get-subnet-whitelist", "remove-subnet-from-whitelist"}}}, &KClientSubnetWhitelistViewBoxDetailsTemplate, &record::TypeOf<data::ClientSubnetWhitelist>},
    {"KStorageDomainDetailsTemplate", kFixed, {{"storage-domain", {"create"}}}, &KStorageDomainDetailsTemplate, &record::TypeOf<v2::StorageDomain>},
    {"KNodeAccessTemplate", kFixed, {{"support-server", {"host-access", "ls-host-access"}}}, &KNodeAccessTemplate, &record::TypeOf<data::NodeAccess>},
    {"KNodeAccessTokenTemplate", kFixed, {{"support-server", {"host-access-token"}}}, &KNodeAccessTokenTemplate, &record::TypeOf<data::NodeAccess>},
    {"KSupportServerTemplate", kFixed, {{"support-server", {"add-authorized-user", "list", "remove-authorized-user", "support-channel", "update"}}}, &KSupportServerTemplate, &record::TypeOf<data::SupportServer>},
    {"KSupportServerV2Template", kFixed, {{"support-server", {"add-authorized-user", "list", "remove-authorized-user", "support-channel", "update"}}}, &KSupportServerV2Template, &record::TypeOf<data::SupportServer>},
    {"KSysctlConfTemplate", kFixed, {{"sysctl", {"list", "update"}}}, &KSysctlConfTemplate, &record::TypeOf<restservices::SysctlSetting>},
    {"KSyslogAuditTagsTemplate", kFixed, {{"syslog-server", {"show-audit-tags", "update-audit-tags"}}}, &KSyslogAuditTagsTemplate},
    {"KSyslogProgramNamesTemplate", kFixed, {{"syslog-server", {"ls-supported-program-names"}}}, &KSyslogProgramNamesTemplate},
    {"KSyslogServerStatusTemplate", kFixed, {{"syslog-server", {"status"}}}, &KSyslogServerStatusTemplate},
    {"KSyslogServerTemplate", kFixed, {{"syslog-server", {"create", "list", "update"}}}, &KSyslogServerTemplate},
    {"KSystemAppStatusTemplate", kFixed, {{"system-app", {"status"}}}, &KSystemAppStatusTemplate, &record::TypeOf<agent::SystemAppServiceStatus>},
    {"KTrustedCaTemplate", kFixed, {{"trusted-cas", {"list", "register", "validate"}}}, &KTrustedCaTemplate, &record::TypeOf<v2::TrustedCa>},
    {"KBashAccessTextTemplate", kFixed, {{"user", {"linux-bash-access"}}}, &KBashAccessTextTemplate},
    {"KSudoAccessTextTemplate", kFixed, {{"user", {"linux-sudo-access"}}}, &KSudoAccessTextTemplate},
    {"KSupportMfaConfigTemplate", kFixed, {{"user", {"get-linux-user-mfa"}}}, &KSupportMfaConfigTemplate, &record::TypeOf<v2::SupportMfaConfigInfo>},
    {"KSupportMfaUpdateConfigTemplate", kComposite, {{"user", {"update-linux-user-mfa"}}}, &KSupportMfaUpdateConfigTemplate, &record::TypeOf<v2::UpdateMFAResult>},
    {"KUserDetailsTemplate", kFixed, {{"user", {"create", "list", "update"}}}, &KUserDetailsTemplate, &record::TypeOf<pub::User>},
    {"KUserQuotaAndUsageTemplate", kComposite, {{"user-quotas", {"create", "update"}}}, &KUserQuotaAndUsageTemplate, &record::TypeOf<pub::UserQuotaAndUsage>},
    {"KViewUserQuotaSettingsTemplate", kComposite, {{"user-quotas", {"update"}}}, &KViewUserQuotaSettingsTemplate, &record::TypeOf<pub::UserQuotaSettings>},
    {"KViewUserQuotasTemplate", kComposite, {{"user-quotas", {"list"}}}, &KViewUserQuotasTemplate, &record::TypeOf<pub::ViewUserQuotas>},
    {"KVaultDetailsTemplate", kComposite, {{"vault", {"create", "list", "update"}}}, &KVaultDetailsTemplate, &record::TypeOf<pub::Vault>},
    {"KFileLockStatusTemplate", kFixed, {{"view", {"get-file-lock-status", "lock-file"}}}, &KFileLockStatusTemplate, &record::TypeOf<pub::FileLockStatus>},
    {"KNfsConnectionsDetailsTemplate", kFixed, {{"view", {"list-nfs-connections"}}}, &KNfsConnectionsDetailsTemplate},
    {"KNlmLocksDetailsTemplate", kFixed, {{"view", {"list-nlm-locks"}}}, &KNlmLocksDetailsTemplate, &record::TypeOf<pub::ListNlmLocksResponse>},
    {"KNlmLocksTemplate", kFixed, {{"view", {"list-nlm-locks"}}}, &KNlmLocksTemplate, &record::TypeOf<pub::ListNlmLocksResponse>},
    {"KSmbConnectionsDetailsTemplate", kFixed, {{"view", {"list-smb-connections"}}}, &KSmbConnectionsDetailsTemplate, &record::TypeOf<pub::SmbConnection>},
    {"KSmbFileOpensDetailsTemplate", kFixed, {{"view", {"list-smb-file-opens"}}}, &KSmbFileOpensDetailsTemplate, &record::TypeOf<pub::SmbActiveFileOpensResponse>},
    {"KSubnetWhitelistDetailsTemplate", kFixed, {{"view", {"add-subnet-to-whitelist", "get-subnet-whitelist", "remove-subnet-from-whitelist"}}}, &KSubnetWhitelistDetailsTemplate, &record::TypeOf<v2::View>},
    {"KViewAliasTemplate", kFixed, {{"view", {"activate-saved-aliases"}}}, &KViewAliasTemplate, &record::TypeOf<pub::ActivateViewAliasesResult>},
    {"KViewDetailsTemplate", kComposite, {{"view", {"allow-mount-on-windows", "clone", "create", "list", "overwrite", "rename", "update"}}}, &KViewDetailsTemplate, &record::TypeOf<v2::View>},
    {"KViewFailoverTemplate", kComposite, {{"view", {"failover", "list-failover"}}}, &KViewFailoverTemplate, &record::TypeOf<v2::Failover>},
    {"KClusterVlanDnsZoneTemplate", kFixed, {{"vlan", {"add-dns-zone", "remove-dns-zones", "update-dns-zone"}}}, &KClusterVlanDnsZoneTemplate},
    {"KClusterVlansTemplate", kFixed, {{"vlan", {"create", "list", "update"}}}, &KClusterVlansTemplate},
    {"KTrevanVlansTemplate", kFixed, {{"wyv-vlan", {"create", "get", "list", "update"}}}, &KTrevanVlansTemplate},
    {"KAWSC2SVaultDetailsTemplate", kFragment, {}, &KAWSC2SVaultDetailsTemplate},
    {"KAccountLockoutDetails", kFragment, {}, &KAccountLockoutDetails},
    {"KAmazonVaultDetailsTemplate", kFragment, {}, &KAmazonVaultDetailsTemplate},
    {"KAntivirusConfigTemplate", kFragment, {}, &KAntivirusConfigTemplate, &record::TypeOf<v2::View>},
    {"KAzureVaultDetailsTemplate", kFragment, {}, &KAzureVaultDetailsTemplate},
    {"KCentrifyZoneDetailsTemplate", kFragment, {}, &KCentrifyZoneDetailsTemplate, &record::TypeOf<pub::CentrifyZone>},
    {"KCertificateBasedAuthDetails", kFragment, {}, &KCertificateBasedAuthDetails},
    {"KCustomAttributesDetailsTemplate", kFragment, {}, &KCustomAttributesDetailsTemplate, &record::TypeOf<pub::CustomUnixIdAttributes>},
    {"KDataClassificationDetails", kFragment, {}, &KDataClassificationDetails},
    {"KDefaultUserQuotaPolicyTemplate", kFragment, {}, &KDefaultUserQuotaPolicyTemplate},
    {"KFailoverReplicationTemplate", kFragment, {}, &KFailoverReplicationTemplate, &record::TypeOf<v2::Failover>},
    {"KFileLockConfigTemplate", kFragment, {}, &KFileLockConfigTemplate, &record::TypeOf<v2::View>},
    {"KFixedIssuesTemplate", kFragment, {}, &KFixedIssuesTemplate},
    {"KFixedMappingDetailsTemplate", kFragment, {}, &KFixedMappingDetailsTemplate, &record::TypeOf<pub::FixedUnixIdMapping>},
    {"KFlashbladeParamsTemplate", kFragment, {}, &KFlashbladeParamsTemplate},
    {"KGoogleVaultDetailsTemplate", kFragment, {}, &KGoogleVaultDetailsTemplate},
    {"KNASVaultDetailsTemplate", kFragment, {}, &KNASVaultDetailsTemplate},
    {"KOracleVaultDetailsTemplate", kFragment, {}, &KOracleVaultDetailsTemplate},
    {"KPasswordLifetimeDetails", kFragment, {}, &KPasswordLifetimeDetails},
    {"KPasswordReuseDetails", kFragment, {}, &KPasswordReuseDetails},
    {"KPasswordStrengthDetails", kFragment, {}, &KPasswordStrengthDetails},
    {"KPinConfigTemplate", kFragment, {}, &KPinConfigTemplate, &record::TypeOf<v2::View>},
    {"KPreferredDomainControllerDetails", kFragment, {}, &KPreferredDomainControllerDetails, &record::TypeOf<pub::PreferredDomainController>},
    {"KQStarVaultDetailsTemplate", kFragment, {}, &KQStarVaultDetailsTemplate},
    {"KQuotaAndUsageInViewTemplate", kComposite, {}, &KQuotaAndUsageInViewTemplate, &record::TypeOf<pub::QuotaAndUsageInView>},
    {"KQuotaPolicyTemplate", kFragment, {}, &KQuotaPolicyTemplate},
    {"KS3CompVaultDetailsTemplate", kFragment, {}, &KS3CompVaultDetailsTemplate},
    {"KSessionConfigurationDetails", kFragment, {}, &KSessionConfigurationDetails},
    {"KSessionTimeoutDetails", kFragment, {}, &KSessionTimeoutDetails},
    {"KShellTimeoutDetails", kFragment, {}, &KShellTimeoutDetails},
    {"KSmbPrincipalDetails", kFragment, {}, &KSmbPrincipalDetails, &record::TypeOf<pub::SmbPrincipal>},
    {"KSummaryForUserTemplate", kFragment, {}, &KSummaryForUserTemplate},
    {"KSummaryForViewTemplate", kComposite, {}, &KSummaryForViewTemplate, &record::TypeOf<pub::UserQuotaSummaryForView>},
    {"KUserIdMappingDetails", kComposite, {}, &KUserIdMappingDetails, &record::TypeOf<pub::UserIdMapping>},
    {"KUserIdTemplate", kFragment, {}, &KUserIdTemplate},
    {"KV2FallbackMappingParams", kFragment, {}, &KV2FallbackMappingParams, &record::TypeOf<v2::FallbackUserIDMappingParams>},
    {"KV2UserIdMappingParams", kComposite, {}, &KV2UserIdMappingParams, &record::TypeOf<v2::UserIDMappingParams>},
    {"KLinuxCommandListResponseTemplate", kFragment, {}, &KLinuxCommandListResponseTemplate},
  };
  return catalogue;
}

const TemplateEntry* FindTemplate(std::string_view name) {
  for (const TemplateEntry& e : TemplateCatalogue())
    if (e.name == name) return &e;
  return nullptr;
}

}  // namespace quelby::cli::commands
