#include "pellix/cloud/connectors/aws/flags.h"

#include <gflags/gflags.h>

DEFINE_string(aws_ebs_volume_types, "gp2,gp3,io1,io2,sc1,st1,standard",
              "Comma-separated list of supported AWS EBS volume types.");
DEFINE_string(aws_ebs_provisioned_iops_volume_types, "gp3,io1,io2",
              "Comma-separated list of supported AWS EBS volume types that support IOPS "
              "provisioning.");
DEFINE_string(aws_ebs_provisioned_throughput_volume_types, "gp3",
              "Comma-separated list of supported AWS EBS volume types that support Throughput "
              "provisioning.");
