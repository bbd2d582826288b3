// Flags shared by the AWS connector's operations.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_FLAGS_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_FLAGS_H_

#include <gflags/gflags_declare.h>

DECLARE_string(aws_ebs_volume_types);
DECLARE_string(aws_ebs_provisioned_iops_volume_types);
DECLARE_string(aws_ebs_provisioned_throughput_volume_types);

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_FLAGS_H_
