#include "pellix/cloud/connectors/azure/flags.h"

#include <gflags/gflags.h>

DEFINE_int32(pellix_cloud_azure_cluster_manager_http_connection_timeout_msecs, 600000,
             "Time out for http requests in milliseconds.");
DEFINE_int32(pellix_cloud_azure_access_token_http_connection_timeout_msecs, 60000,
             "Time out for access token's http requests in milliseconds.");
DEFINE_bool(tarvex_azure_gov_cloud, false, "If true, deploys Tarvex cloud edition in the Gov Cloud.");

DEFINE_string(pellix_azure_public_resource_manager_host, "management.azure.com",
              "Resource Manager host of the public Azure cloud.");
DEFINE_string(pellix_azure_gov_resource_manager_host, "management.usgovcloudapi.net",
              "Resource Manager host of the Azure US Government cloud.");
DEFINE_string(pellix_azure_stack_resource_manager_host_rule, "management.{region}.{domain}",
              "Resource Manager host of an Azure Stack hub; {region} and {domain} stand for its "
              "region and hub domain name.");
DEFINE_string(pellix_azure_public_login_host, "login.microsoftonline.com",
              "Active Directory authority host of the public Azure cloud.");
DEFINE_string(pellix_azure_gov_login_host, "login.microsoftonline.us",
              "Active Directory authority host of the Azure US Government cloud.");
DEFINE_string(pellix_azure_stack_adfs_host_rule, "adfs.{region}.{domain}",
              "ADFS host of an Azure Stack hub; {region} and {domain} stand for its region and "
              "hub domain name.");
DEFINE_string(pellix_azure_public_storage_suffix, "core.windows.net",
              "Storage service domain suffix of the public Azure cloud.");
DEFINE_string(pellix_azure_gov_storage_suffix, "core.usgovcloudapi.net",
              "Storage service domain suffix of the Azure US Government cloud.");
DEFINE_string(pellix_azure_trusted_ca_file, "",
              "PEM file of certificate authorities trusted for Azure endpoints in place of the "
              "system's store; empty for the system's store.");
DEFINE_string(pellix_azure_blob_endpoint, "",
              "Host (host:port) of a Blob service addressed path-style, the storage account being the "
              "first path segment; empty addresses <account>.blob.<storage suffix>.");
