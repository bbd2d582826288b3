#include "pellix/cloud/connectors/aws/ops/create_network_security_group_op.h"

#include <glog/logging.h>

#include <string>
#include <utility>

#include "aws/ec2/model/AuthorizeSecurityGroupIngressRequest.h"
#include "aws/ec2/model/AuthorizeSecurityGroupIngressResponse.h"
#include "aws/ec2/model/CreateSecurityGroupRequest.h"
#include "aws/ec2/model/CreateSecurityGroupResponse.h"
#include "aws/ec2/model/DescribeSecurityGroupsRequest.h"
#include "aws/ec2/model/DescribeSecurityGroupsResponse.h"
#include "pellix/base/error.pb.h"

namespace tarvex::pellix::cloud::aws {

namespace Model = Aws::EC2::Model;
using base::ErrorProto;

namespace {

// Every step is traced; none logs a success text or traces its failure.
Ec2NetworkOp::CallSpec Step(const char* method, const char* error_text) {
  Ec2NetworkOp::CallSpec call_spec;
  call_spec.method = method;
  call_spec.error_text = error_text;
  call_spec.finish_on_success = false;
  call_spec.trace_errors = false;
  return call_spec;
}

}  // namespace

CreateNetworkSecurityGroupOp::CreateNetworkSecurityGroupOp(
    records::CreateNetworkSecurityGroupParams params)
    : Ec2NetworkOp(params.base, params.region_name), params_(std::move(params)) {}

CreateNetworkSecurityGroupOp::~CreateNetworkSecurityGroupOp() = default;

void CreateNetworkSecurityGroupOp::StartImpl() { CreateSecurityGroup(); }

void CreateNetworkSecurityGroupOp::CreateSecurityGroup() {
  CallSpec call_spec = Step("CreateSecurityGroup", "Error in creating security group. Error: ");
  call_spec.reset_retries_on_success = true;
  call_.Begin(call_spec);
  using Outcome = Model::CreateSecurityGroupOutcome;
  auto handler = call_.Handle<Outcome>(
      call_spec, [this] { CreateSecurityGroup(); },
      [this](const Outcome& outcome) {
        *params_.result = outcome.GetResult().GetGroupId();
        MaybeAddNextIngressRule();
      },
      [this](int32_t type) {
        if (type != ErrorProto::kAlreadyExists) return false;
        // Adopted with the rules it has; the ones asked for are added.
        call_.ResetRetries();
        FetchSecurityGroup();
        return true;
      });
  Model::CreateSecurityGroupRequest req;
  req.SetGroupName(params_.group_name.c_str());
  req.SetDescription(params_.description.c_str());
  req.SetVpcId(params_.vpc_id.c_str());
  ec2_client_->CreateSecurityGroupAsync(req, handler, nullptr);
}

void CreateNetworkSecurityGroupOp::FetchSecurityGroup() {
  CallSpec call_spec = Step("FetchSecurityGroup", "Error in fetching security group. Error: ");
  call_spec.reset_retries_on_success = true;
  call_.Begin(call_spec);
  const std::string what =
      "Fetching details of security group: " + params_.group_name + " in VPC: " + params_.vpc_id;
  LOG(INFO) << what;
  if (mem_tracer()) mem_tracer()->Print(0, what);
  using Outcome = Model::DescribeSecurityGroupsOutcome;
  auto handler = call_.Handle<Outcome>(call_spec, [this] { FetchSecurityGroup(); }, [this](const Outcome& o) {
    const auto& groups = o.GetResult().GetSecurityGroups();
    if (groups.empty()) {
      // Said to exist, yet not found by its name: nothing to add rules to.
      call_.SetError(ErrorProto::kNonExistent, "Security group " + params_.group_name +
                                                   " not found in VPC " + params_.vpc_id);
      LOG(ERROR) << call_.error_detail();
      FinishOp();
      return;
    }
    *params_.result = groups.front().GetGroupId();
    MaybeAddNextIngressRule();
  });
  Model::DescribeSecurityGroupsRequest req;
  req.AddFilters(MakeFilter("vpc-id", params_.vpc_id));
  req.AddFilters(MakeFilter("group-name", params_.group_name));
  ec2_client_->DescribeSecurityGroupsAsync(req, handler, nullptr);
}

void CreateNetworkSecurityGroupOp::MaybeAddNextIngressRule() {
  if (next_rule_index_ >= params_.ingress_rules.size()) {
    FinishOp();
    return;
  }
  const CallSpec call_spec =
      Step("MaybeAddNextIngressRule", "Error in adding rule to the security group. Error: ");
  call_.Begin(call_spec);
  auto next = [this] {
    ++next_rule_index_;
    MaybeAddNextIngressRule();
  };
  using Outcome = Model::AuthorizeSecurityGroupIngressOutcome;
  auto handler = call_.Handle<Outcome>(
      call_spec, [this] { MaybeAddNextIngressRule(); }, [next](const Outcome&) { next(); },
      [next](int32_t type) {
        if (type != ErrorProto::kAlreadyExists) return false;
        next();  // the rule is there already
        return true;
      });
  const records::IngressRule& rule = params_.ingress_rules[next_rule_index_];
  Model::IpRange range;
  range.SetCidrIp(rule.cidr_ip.c_str());
  Model::IpPermission permission;
  permission.SetIpProtocol(rule.ip_protocol.c_str());
  permission.SetFromPort(rule.from_port);
  permission.SetToPort(rule.to_port);
  permission.AddIpRanges(range);
  Model::AuthorizeSecurityGroupIngressRequest req;
  req.SetGroupId(params_.result->c_str());
  req.AddIpPermissions(permission);
  ec2_client_->AuthorizeSecurityGroupIngressAsync(req, handler, nullptr);
}

}  // namespace tarvex::pellix::cloud::aws
