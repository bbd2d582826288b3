// The curl retry delays and the process-wide request limit of the AWS
// operations, read by the retry helper. Defined in aws_connector_base_op.cc.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_CURL_THROTTLE_FLAGS_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_CURL_THROTTLE_FLAGS_H_

#include <gflags/gflags_declare.h>

DECLARE_int64(pellix_aws_connector_min_curl_delay_ms);
DECLARE_int64(pellix_aws_connector_max_curl_delay_ms);
DECLARE_int32(pellix_aws_connector_max_aws_requests_limit);

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_CURL_THROTTLE_FLAGS_H_
