// The executors of the cluster entity, one file per area.
#pragma once

#include "quelby/cli/context/context.h"

namespace quelby::cli::commands {

// cluster_create.cc: Cluster creation, node expansion and destroy.
void CreateCluster(context::ExecutionContext* ec);
void AddNodesToCluster(context::ExecutionContext* ec);
void AddCloudNodesToCluster(context::ExecutionContext* ec);
void DestroyCluster(context::ExecutionContext* ec);

// cluster_virtual_robo.cc: Virtual-robo cluster creation.
void CreateVirtualRoboCluster(context::ExecutionContext* ec);

// cluster_info.cc: Cluster information and update.
void GetClusterInfo(context::ExecutionContext* ec);
void UpdateCluster(context::ExecutionContext* ec);

// cluster_services.cc: Cluster service start, stop, restart and reboot.
void ClusterStartServices(context::ExecutionContext* ec);
void ClusterStopServices(context::ExecutionContext* ec);
void ClusterReboot(context::ExecutionContext* ec);
void ClusterRestartServices(context::ExecutionContext* ec);

// cluster_upgrade.cc: Cluster upgrade, packages and upgrade checks.
void ClusterUpgrade(context::ExecutionContext* ec);
void GetClusterUpgradeStatus(context::ExecutionContext* ec);
void ListPackagesOnCluster(context::ExecutionContext* ec);
void DeletePackagesFromCluster(context::ExecutionContext* ec);
void ClusterRunUpgradeCheck(context::ExecutionContext* ec);
void ClusterUpgradeCheckShowResults(context::ExecutionContext* ec);
void ClusterUpgradeCheckListTests(context::ExecutionContext* ec);

// cluster_network.cc: Cluster subnets, DNS, domain names, NTP and proxies.
void GetClusterSubnets(context::ExecutionContext* ec);
void UpdateClusterSubnet(context::ExecutionContext* ec);
void GetClusterDNSServerIP(context::ExecutionContext* ec);
void UpdateClusterDNSServerIP(context::ExecutionContext* ec);
void GetClusterDomainNames(context::ExecutionContext* ec);
void UpdateClusterDomainNames(context::ExecutionContext* ec);
void SyncClusterNTPServers(context::ExecutionContext* ec);
void GetClusterNTPServers(context::ExecutionContext* ec);
void UpdateClusterNTPServers(context::ExecutionContext* ec);
void GetClusterProxyServers(context::ExecutionContext* ec);
void RemoveClusterProxyServer(context::ExecutionContext* ec);
void UpdateClusterProxyServer(context::ExecutionContext* ec);

// cluster_hosts.cc: The cluster hosts file.
void UploadClusterHostsFile(context::ExecutionContext* ec);
void GetClusterHostsFile(context::ExecutionContext* ec);
void ClearClusterHostsFile(context::ExecutionContext* ec);
void AddClusterHostEntry(context::ExecutionContext* ec);
void DeleteClusterHostEntry(context::ExecutionContext* ec);

// cluster_whitelist.cc: Client-subnet whitelist.
void GetClusterClientSubnetWhitelist(context::ExecutionContext* ec);
void AddClusterClientSubnetToWhitelist(context::ExecutionContext* ec);
void RemoveClusterClientSubnetFromWhitelist(context::ExecutionContext* ec);

// cluster_io_tier.cc: IO-preference tiers.
void GetClusterIOPrefTier(context::ExecutionContext* ec);
void UpdateClusterIOPrefTier(context::ExecutionContext* ec);

// cluster_bandwidth.cc: Background-IO throttling schedule and override windows.
void GetClusterHollinBandwidthLimit(context::ExecutionContext* ec);
void UpdateClusterHollinBandwidthLimit(context::ExecutionContext* ec);
void AddClusterHollinBandwidthOverride(context::ExecutionContext* ec);
void DeleteClusterHollinBandwidthOverride(context::ExecutionContext* ec);

// cluster_flags.cc: Feature flags and service flags.
void ClusterListFeatureFlags(context::ExecutionContext* ec);
void ClusterListGflagsForService(context::ExecutionContext* ec);
void ClusterListPlatformGflags(context::ExecutionContext* ec);
void ClusterUpdateFeatureFlags(context::ExecutionContext* ec);
void ClusterUpdateGflagForService(context::ExecutionContext* ec);

// cluster_certs.cc: Web-server certificate, source certificates and SSH keys.
void GetSSLCertificateFromCluster(context::ExecutionContext* ec);
void UpdateSSLCertificateOfCluster(context::ExecutionContext* ec);
void DeleteSSLCertificateFromCluster(context::ExecutionContext* ec);
void CreateSourceGlobalCertificate(context::ExecutionContext* ec);
void ListSourceGlobalCertificates(context::ExecutionContext* ec);
void AddSshKey(context::ExecutionContext* ec);
void RemoveSshKey(context::ExecutionContext* ec);
void ListSshKeys(context::ExecutionContext* ec);
void RotateClusterSshKeys(context::ExecutionContext* ec);

// cluster_hardware.cc: FRU, IPMI credential and encryption.
void UpdateIpmiCredential(context::ExecutionContext* ec);
void LocateFru(context::ExecutionContext* ec);
void ListLocateFru(context::ExecutionContext* ec);
void ListFru(context::ExecutionContext* ec);
void QueryReplacementProcedure(context::ExecutionContext* ec);
void ClusterToggleProtorpcEncryption(context::ExecutionContext* ec);
void UpdateHardwareEncryption(context::ExecutionContext* ec);

// cluster_packages.cc: Package repositories, base OS and package updates.
void GetYumReposList(context::ExecutionContext* ec);
void YumRepoRemove(context::ExecutionContext* ec);
void YumRepoAdd(context::ExecutionContext* ec);
void YumRepoEnable(context::ExecutionContext* ec);
void YumRepoSetOption(context::ExecutionContext* ec);
void CustomBaseOSEnable(context::ExecutionContext* ec);
void CustomBaseOSDisable(context::ExecutionContext* ec);
void CustomBaseOSStatus(context::ExecutionContext* ec);
void CustomerManagedBaseOSEnable(context::ExecutionContext* ec);
void CustomerManagedBaseOSDisable(context::ExecutionContext* ec);
void CustomerManagedBaseOSStatus(context::ExecutionContext* ec);
void CustomPackageAdd(context::ExecutionContext* ec);
void CustomPackageRemove(context::ExecutionContext* ec);
void GetCustomPackageList(context::ExecutionContext* ec);
void GetPackageUpdateList(context::ExecutionContext* ec);
void PackageUpdateAdd(context::ExecutionContext* ec);
void PackageUpdateRemove(context::ExecutionContext* ec);
void MarkBaseOSUpgrade(context::ExecutionContext* ec);

// cluster_snapshots.cc: Cluster snapshots and snapfs traffic routing.
void CreateSnapshot(context::ExecutionContext* ec);
void RestoreSnapshot(context::ExecutionContext* ec);
void CreateSnapshotStatus(context::ExecutionContext* ec);
void RestoreSnapshotStatus(context::ExecutionContext* ec);
void RouteSnapFsTrafficThroughBroker(context::ExecutionContext* ec);

// cluster_monitoring.cc: Export paths, polling, active monitoring, registration and listings.
void GetClusterNFSExportPaths(context::ExecutionContext* ec);
void UpdateClusterPlimbServer(context::ExecutionContext* ec);
void UpdateClusterGorskConfig(context::ExecutionContext* ec);
void ClusterListMasterNodes(context::ExecutionContext* ec);
void ClusterListNetworkInterfaces(context::ExecutionContext* ec);
void ClusterUpdateNetworkInterfaces(context::ExecutionContext* ec);
void RegisterClusterByToken(context::ExecutionContext* ec);

// cluster_shell_access.cc: Secure-shell and split-key host access switches.
void ClusterSecureShellEnable(context::ExecutionContext* ec);
void ClusterSplitKeyHostAccessEnable(context::ExecutionContext* ec);

// Reports that the operation cannot run in this build (exit code 1).
void NotBuiltYet(context::ExecutionContext* ec);

}  // namespace quelby::cli::commands
