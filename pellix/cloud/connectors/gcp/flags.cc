/*
 * Gives the connector's gflags their storage and default values, and turns a configured host into
 * the base URL of an API. Code that includes the header reads them as FLAGS_ variables at the
 * moment of use. The constructor of GcpConnectorContext, for one, reads the thread count and the
 * CA file once, so a later change reaches only contexts made after it.
 */
#include "pellix/cloud/connectors/gcp/flags.h"

#include <gflags/gflags.h>

// 600000 ms is 10 minutes.
DEFINE_int32(pellix_cloud_gcp_cluster_manager_http_connection_timeout_msecs, 600000,
             "Time out for http requests in milliseconds.");
DEFINE_int32(pellix_cloud_gcp_resource_status_check_interval_msecs, 5000,
             "Interval in milliseconds with which to check the status of the resource.");
DEFINE_int32(pellix_cloud_gcp_maximum_name_length, 63,
             "Maximum length of the disk/snapshot names allowed by GCP.");
DEFINE_int32(pellix_cloud_gcp_curl_max_ed_component_threads, 16,
             "Maximum number of component threads");

DEFINE_string(pellix_cloud_gcp_compute_host, "compute.googleapis.com",
              "Host of the Compute Engine API.");
DEFINE_string(pellix_cloud_gcp_storage_host, "storage.googleapis.com",
              "Host of the Cloud Storage API.");
DEFINE_string(pellix_cloud_gcp_cloud_functions_host, "cloudfunctions.googleapis.com",
              "Host of the Cloud Functions API.");
DEFINE_string(pellix_cloud_gcp_serverless_vpc_host, "vpcaccess.googleapis.com",
              "Host of the Serverless VPC Access API.");
DEFINE_string(pellix_cloud_gcp_resource_manager_host, "cloudresourcemanager.googleapis.com",
              "Host of the Resource Manager API.");
DEFINE_string(pellix_cloud_gcp_token_host, "accounts.google.com",
              "Host of the OAuth 2.0 token endpoint; also the audience of sign-in assertions.");
DEFINE_string(pellix_cloud_gcp_scope_host, "www.googleapis.com",
              "Host of the OAuth 2.0 scope URLs asked for at sign-in.");
DEFINE_string(pellix_cloud_gcp_trusted_ca_file, "",
              "PEM file of certificate authorities trusted for the Google APIs in place of the "
              "system's store; empty for the system's store.");

namespace tarvex::pellix::cloud::gcp {

std::string ApiBase(const std::string& host) { return "https://" + host; }

}  // namespace tarvex::pellix::cloud::gcp
