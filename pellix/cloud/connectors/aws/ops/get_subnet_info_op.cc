/*
 * Sends one asynchronous DescribeSubnets request for a single subnet id and turns the CIDR block
 * of the answer into dotted strings. StartImpl issues the request and copies the fields of the
 * matching subnet; HandleCidrBlock then parses the block and finishes the operation on each of its
 * paths. A failed request goes through the retry call, while a missing subnet or an unreadable
 * block ends the operation at once with an error.
 */
#include "pellix/cloud/connectors/aws/ops/get_subnet_info_op.h"

#include <arpa/inet.h>
#include <glog/logging.h>

#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/DescribeSubnetsRequest.h"
#include "aws/ec2/model/DescribeSubnetsResponse.h"
#include "open_util/base/string_util.h"

namespace tarvex::pellix::cloud::aws {

namespace {

std::string Dotted(uint32_t host_order) {
  in_addr a{htonl(host_order)};
  char buf[INET_ADDRSTRLEN];
  return inet_ntop(AF_INET, &a, buf, sizeof(buf)) ? buf : "";
}

}  // namespace

GetSubnetInfoOp::GetSubnetInfoOp(Params params)
    : AwsConnectorBaseOp(params.base.context, params.base.connector_context,
                         params.base.progress_reporter),
      params_(std::move(params)) {}

GetSubnetInfoOp::~GetSubnetInfoOp() = default;

void GetSubnetInfoOp::StartImpl() {
  TracePrintf(false, "StartImpl");
  ec2_client_ = GetEC2Client(params_.region);
  CHECK(ec2_client_);
  Aws::EC2::Model::DescribeSubnetsRequest request;
  request.AddSubnetIds(params_.subnet_id);
  using Outcome = Aws::EC2::Model::DescribeSubnetsOutcome;
  ec2_client_->DescribeSubnetsAsync(request, OnRunner<Outcome>([this](const Outcome& outcome) {
    if (!outcome.IsSuccess()) {
      call_.SetError(ConvertAWSErrorToPellixError(outcome.GetError()),
                     StringPrintf("Failed to describe the subnet %s: %s", params_.subnet_id.c_str(),
                                  outcome.GetError().GetMessage().c_str()));
      LOG(ERROR) << call_.error_detail();
      // A retry enters StartImpl again, which gets the client and builds the request afresh.
      call_.RetryOrFinish("Retrying...", [this] { StartImpl(); }, false);
      return;
    }
    call_.ResetRetries();
    for (const auto& subnet : outcome.GetResult().GetSubnets()) {
      VLOG(2) << "Received subnet: " << subnet.GetCidrBlock()
              << ", subnet id: " << subnet.GetSubnetId() << ", vpc id: " << subnet.GetVpcId();
      if (subnet.GetSubnetId() == params_.subnet_id) {
        cidr_block_ = subnet.GetCidrBlock();
        vpc_id_ = subnet.GetVpcId();
        availability_zone_ = subnet.GetAvailabilityZone();
        break;
      }
    }
    // An answer without the wanted id leaves cidr_block_ untouched, so after a first run it is
    // still empty and HandleCidrBlock reports kNonExistent.
    HandleCidrBlock();
  }));
}

void GetSubnetInfoOp::HandleCidrBlock() {
  if (cidr_block_.empty()) {
    LOG(ERROR) << "Subnet info is not found. Subnet id: " << params_.subnet_id;
    call_.set_error(base::ErrorProto::kNonExistent);
    Finish();
    return;
  }
  const std::vector<std::string> parts = Split(cidr_block_, "/");
  in_addr addr{};
  // The size is tested first because parts[0] is read next; inet_pton with AF_INET takes only a
  // dotted IPv4 address.
  if (parts.size() != 2 || inet_pton(AF_INET, parts[0].c_str(), &addr) != 1) {
    LOG(ERROR) << "Invalid subnet CIDR returned. " << "CIDR: " << cidr_block_
               << ", subnet id: " << params_.subnet_id;
    call_.set_error(base::ErrorProto::kCloudInternalError);
    Finish();
    return;
  }
  subnet_ip_ = parts[0];
  subnet_gateway_ = Dotted(ntohl(addr.s_addr) + 1);
  uint32_t bits = 0;
  if (!ToInteger(parts[1].c_str(), &bits) || bits > 32) {
    LOG(ERROR) << "Invalid subnet mask bits returned. CIDR block: " << cidr_block_
               << ", subnet id: " << params_.subnet_id;
    call_.set_error(base::ErrorProto::kCloudInternalError);
    Finish();
    return;
  }
  subnet_mask_ = Dotted(bits == 0 ? 0 : ~(0xffffffffu >> bits));
  VLOG(2) << "Subnet id: " << params_.subnet_id << ", subnet ip: " << subnet_ip_
          << ", subnet mask: " << subnet_mask_ << ", subnet gateway: " << subnet_gateway_;
  Finish();
}

}  // namespace tarvex::pellix::cloud::aws
