// Settings of the Azure connector: time-outs and the hosts of each cloud.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_FLAGS_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_FLAGS_H_

#include <gflags/gflags_declare.h>

DECLARE_int32(pellix_cloud_azure_cluster_manager_http_connection_timeout_msecs);
DECLARE_int32(pellix_cloud_azure_access_token_http_connection_timeout_msecs);
DECLARE_bool(tarvex_azure_gov_cloud);

// Hosts (host or host:port) of the Resource Manager and the sign-in
// authorities. The Azure Stack rules replace "{region}" and "{domain}" by
// the stamp's region and hub domain name.
DECLARE_string(pellix_azure_public_resource_manager_host);
DECLARE_string(pellix_azure_gov_resource_manager_host);
DECLARE_string(pellix_azure_stack_resource_manager_host_rule);
DECLARE_string(pellix_azure_public_login_host);
DECLARE_string(pellix_azure_gov_login_host);
DECLARE_string(pellix_azure_stack_adfs_host_rule);
DECLARE_string(pellix_azure_public_storage_suffix);
DECLARE_string(pellix_azure_gov_storage_suffix);
// A PEM file of certificate authorities trusted for Azure endpoints, used in
// place of the system's store when set (an Azure Stack hub with its own CA).
DECLARE_string(pellix_azure_trusted_ca_file);
// Host (host:port) of a Blob service addressed path-style, the account the
// first path segment (a local emulator); empty: <account>.blob.<suffix>.
DECLARE_string(pellix_azure_blob_endpoint);
// Resource path of the private DNS zone that keeps the private endpoints'
// A records; empty: none. Defined beside the create op, which owns it.
DECLARE_string(private_dns_zone_id);

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_FLAGS_H_
