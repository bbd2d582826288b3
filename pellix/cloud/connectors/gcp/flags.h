// Settings of the GCP connector: time-outs, polling, and the hosts of the
// Google APIs it calls.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_FLAGS_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_FLAGS_H_

#include <gflags/gflags_declare.h>

#include <string>

DECLARE_int32(pellix_cloud_gcp_cluster_manager_http_connection_timeout_msecs);
DECLARE_int32(pellix_cloud_gcp_resource_status_check_interval_msecs);
DECLARE_int32(pellix_cloud_gcp_maximum_name_length);
DECLARE_int32(pellix_cloud_gcp_curl_max_ed_component_threads);

// Hosts (host or host:port, always HTTPS) of the Google APIs.
DECLARE_string(pellix_cloud_gcp_compute_host);
DECLARE_string(pellix_cloud_gcp_storage_host);
DECLARE_string(pellix_cloud_gcp_cloud_functions_host);
DECLARE_string(pellix_cloud_gcp_serverless_vpc_host);
DECLARE_string(pellix_cloud_gcp_resource_manager_host);
DECLARE_string(pellix_cloud_gcp_token_host);
DECLARE_string(pellix_cloud_gcp_scope_host);
// A PEM file of certificate authorities trusted for the Google APIs in place
// of the system's store; empty for the system's store.
DECLARE_string(pellix_cloud_gcp_trusted_ca_file);

namespace tarvex::pellix::cloud::gcp {

// "https://" + host.
std::string ApiBase(const std::string& host);

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_FLAGS_H_
