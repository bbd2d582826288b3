#include "pellix/cloud/connectors/aws/ops/modify_instance_security_group_op.h"

#include <glog/logging.h>

#include <algorithm>
#include <utility>

#include "aws/ec2/model/DescribeInstanceAttributeRequest.h"
#include "aws/ec2/model/DescribeInstanceAttributeResponse.h"
#include "aws/ec2/model/ModifyInstanceAttributeRequest.h"
#include "pellix/base/error.pb.h"

namespace tarvex::pellix::cloud::aws {

namespace Model = Aws::EC2::Model;
using base::ErrorProto;

namespace {

Ec2NetworkOp::CallSpec Step(const char* method, const char* error_format) {
  Ec2NetworkOp::CallSpec call_spec;
  call_spec.method = method;
  call_spec.error_text = error_format;
  call_spec.formatted = true;
  call_spec.refresh_op_id = false;
  call_spec.finish_on_success = false;
  return call_spec;
}

}  // namespace

ModifyInstanceSecurityGroupOp::ModifyInstanceSecurityGroupOp(
    records::ModifyInstanceSecurityGroupParams params)
    : Ec2NetworkOp(params.base), params_(std::move(params)) {
  CHECK(!params_.region_name.empty());
  CHECK(!params_.instance_id.empty());
  ec2_client_ = GetEC2Client(params_.region_name);
}

ModifyInstanceSecurityGroupOp::~ModifyInstanceSecurityGroupOp() = default;

void ModifyInstanceSecurityGroupOp::StartImpl() {
  CallSpec call_spec = Step("StartImpl", "Error while fetching attributes for instance. Error: %d msg: %s");
  call_spec.reset_retries_on_success = true;
  call_.Begin(call_spec);
  using Outcome = Model::DescribeInstanceAttributeOutcome;
  auto handler = call_.Handle<Outcome>(call_spec, [this] { StartImpl(); }, [this](const Outcome& outcome) {
    std::vector<std::string> ids;
    for (const auto& g : outcome.GetResult().GetGroups()) ids.push_back(g.GetGroupId());
    auto it = std::find(ids.begin(), ids.end(), params_.security_group_id);
    const bool present = it != ids.end();
    if (present == params_.attach) {
      if (!present) {
        call_.SetError(ErrorProto::kNonExistent,
                       "VM is not assosiated with provided security group.");
      }
      FinishOp();  // the set stays as it is
      return;
    }
    if (params_.attach) {
      ids.push_back(params_.security_group_id);
    } else {
      ids.erase(it);
    }
    security_group_ids_ = std::move(ids);
    SetSecurityGroups();
  });
  Model::DescribeInstanceAttributeRequest req;
  req.SetAttribute(Model::InstanceAttributeName::groupSet);
  req.SetInstanceId(params_.instance_id.c_str());
  ec2_client_->DescribeInstanceAttributeAsync(req, handler, nullptr);
}

void ModifyInstanceSecurityGroupOp::SetSecurityGroups() {
  CallSpec call_spec =
      Step("SetSecurityGroups", "Error while changing security groups for instance. Error: %d msg: %s");
  call_spec.finish_on_success = true;
  call_.Begin(call_spec);
  using Outcome = Model::ModifyInstanceAttributeOutcome;
  auto handler = call_.Handle<Outcome>(call_spec, [this] { SetSecurityGroups(); }, nullptr);
  Model::ModifyInstanceAttributeRequest req;
  req.SetInstanceId(params_.instance_id.c_str());
  for (const auto& id : security_group_ids_) req.AddGroups(id.c_str());
  ec2_client_->ModifyInstanceAttributeAsync(req, handler, nullptr);
}

}  // namespace tarvex::pellix::cloud::aws
