#include "pellix/cloud/connectors/aws/ops/associate_address_op.h"

#include <glog/logging.h>

#include <string>
#include <utility>

#include "aws/ec2/model/AssociateAddressRequest.h"
#include "aws/ec2/model/AssociateAddressResponse.h"
#include "aws/ec2/model/DescribeAddressesRequest.h"
#include "aws/ec2/model/DescribeAddressesResponse.h"
#include "pellix/base/error.pb.h"

namespace tarvex::pellix::cloud::aws {

namespace Model = Aws::EC2::Model;
using base::ErrorProto;

namespace {

// No log line or trace of its own: every step is a progress report.
Ec2NetworkOp::CallSpec Step(const char* method, const char* error_text) {
  Ec2NetworkOp::CallSpec call_spec;
  call_spec.method = method;
  call_spec.traced = false;
  call_spec.error_text = error_text;
  call_spec.trace_errors = false;
  call_spec.finish_on_success = false;
  call_spec.retry_report = "Retrying...";
  return call_spec;
}

}  // namespace

AssociateAddressOp::AssociateAddressOp(records::AssociateAddressParams params)
    : Ec2NetworkOp(params.base), params_(std::move(params)) {}

AssociateAddressOp::~AssociateAddressOp() = default;

void AssociateAddressOp::StartImpl() {
  const char* missing = params_.region_name.empty()   ? "AWS region is not provided"
                        : params_.instance_id.empty() ? "Instance id is not provided"
                        : params_.public_ip.empty()   ? "Public IP address is not specified"
                                                      : nullptr;
  if (missing) {
    call_.SetError(ErrorProto::kInvalidRequest, missing);
    Finish();
    return;
  }
  ec2_client_ = GetEC2Client(params_.region_name);
  CHECK(ec2_client_);
  if (params_.force_association) {
    AssociateAddress();
  } else {
    DescribeAddress();
  }
}

void AssociateAddressOp::DescribeAddress() {
  progress_reporter_("Fetching address info of: " + params_.public_ip);
  const CallSpec call_spec = Step("DescribeAddress", "Failed to fetch address info. Error: ");
  using Outcome = Model::DescribeAddressesOutcome;
  auto handler = call_.Handle<Outcome>(call_spec, [this] { DescribeAddress(); }, [this](const Outcome& o) {
    const auto& addresses = o.GetResult().GetAddresses();
    if (addresses.empty()) {
      call_.SetError(ErrorProto::kNonExistent, "Address " + params_.public_ip + " not found");
      Finish();
      return;
    }
    if (!addresses.front().GetAssociationId().empty()) {
      call_.SetError(ErrorProto::kInvalidRequest,
                     "Address " + params_.public_ip +
                         " is already associated with another resource. Either disassociate the "
                         "specified address or use force associate.");
      Finish();
      return;
    }
    AssociateAddress();
  });
  Model::DescribeAddressesRequest req;
  req.AddPublicIps(params_.public_ip.c_str());
  ec2_client_->DescribeAddressesAsync(req, handler, nullptr);
}

void AssociateAddressOp::AssociateAddress() {
  progress_reporter_("Associating address " + params_.public_ip + " to the instance " +
                     params_.instance_id);
  const CallSpec call_spec =
      Step("AssociateAddress", "Failed to associate address with EC2 instance. Error: ");
  using Outcome = Model::AssociateAddressOutcome;
  auto handler = call_.Handle<Outcome>(call_spec, [this] { AssociateAddress(); }, [this](const Outcome&) {
    progress_reporter_("Successfully associated address " + params_.public_ip +
                       " to the instance " + params_.instance_id);
    Finish();
  });
  Model::AssociateAddressRequest req;
  req.SetInstanceId(params_.instance_id.c_str());
  req.SetPublicIp(params_.public_ip.c_str());
  ec2_client_->AssociateAddressAsync(req, handler, nullptr);
}

}  // namespace tarvex::pellix::cloud::aws
