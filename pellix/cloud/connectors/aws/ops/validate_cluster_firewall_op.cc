/*
 * Looks up a cluster's security group and then its subnet in the cluster's region, and succeeds
 * when both lookups do. StartImpl starts the group lookup, whose callback either ends the op with
 * the child's error or goes on to GetSubnetInfo, which ends the op whatever its own lookup
 * returns. The lookups run one after the other, so when the group fails the subnet is not asked
 * for.
 */
#include "pellix/cloud/connectors/aws/ops/validate_cluster_firewall_op.h"

#include <glog/logging.h>

#include "pellix/base/error.h"
#include "pellix/cloud/connectors/aws/ops/get_security_group_info_op.h"
#include "pellix/cloud/connectors/aws/ops/get_subnet_info_op.h"

namespace tarvex::pellix::cloud::aws {

ValidateClusterFirewallOp::ValidateClusterFirewallOp(Params params)
    : AwsConnectorBaseOp(params.base.context, params.base.connector_context,
                         params.base.progress_reporter),
      params_(std::move(params)) {
  // Both steps dereference this pointer without testing it again, so a null one stops the process
  // here.
  CHECK(params_.cloud_cluster_info);
}

ValidateClusterFirewallOp::~ValidateClusterFirewallOp() = default;

void ValidateClusterFirewallOp::StartImpl() {
  const CloudClusterInfo& info = *params_.cloud_cluster_info;
  records::GetSecurityGroupInfoParams p;
  p.base = params_.base;
  p.region_name = info.physical_location();
  p.security_group_id = info.provider_cluster_info().aws_cluster_info().security_group_id();
  auto child = std::make_shared<GetSecurityGroupInfoOp>(std::move(p));
  // The callback holds child, which keeps the lookup alive until its error has been read.
  child->Start(Wrap([this, child] {
                 runner_->Add(Wrap([this, child] {
                   if (child->error() != base::ErrorProto::kNoError) {
                     call_.SetError(child->error(), child->error_detail());
                     LOG(ERROR) << "Failed to get the security groups details error: "
                                << base::Error::ToString(child->error());
                     Finish();
                     // Without this return the op would start the subnet lookup after it had
                     // already finished.
                     return;
                   }
                   GetSubnetInfo();
                 }));
               }),
               true);
}

void ValidateClusterFirewallOp::GetSubnetInfo() {
  const CloudClusterInfo& info = *params_.cloud_cluster_info;
  GetSubnetInfoOp::Params p;
  p.base = params_.base;
  p.region = info.physical_location();
  p.subnet_id = info.provider_cluster_info().aws_cluster_info().vpn_subnet_id();
  auto child = std::make_shared<GetSubnetInfoOp>(std::move(p));
  child->Start(Wrap([this, child] {
                 runner_->Add(Wrap([this, child] {
                   if (child->error() != base::ErrorProto::kNoError) {
                     call_.SetError(child->error(), child->error_detail());
                     LOG(ERROR) << "Failed to get subnet details error: "
                                << base::Error::ToString(child->error());
                   } else {
                     LOG(INFO) << "Validation of Security Group and Subnet was successful.";
                   }
                   // Shared by both branches; on success no error has been set on call_ by then.
                   Finish();
                 }));
               }),
               true);
}

}  // namespace tarvex::pellix::cloud::aws
