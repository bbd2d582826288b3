/*
 * Creates the attachment, then polls its state until AWS lists it as available. StartImpl sends
 * the create request; its success handler stores the new attachment id in the op and in the
 * caller's record, then issues the first describe call. The describe handler passes what it saw to
 * Polled together with a closure that issues the next describe. Both requests report through
 * call_, so each method sets up its CallSpec and handler before it sends anything.
 */
#include "pellix/cloud/connectors/aws/ops/create_transit_gateway_vpc_attachment_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <utility>

#include "aws/ec2/model/CreateTransitGatewayVpcAttachmentRequest.h"
#include "aws/ec2/model/CreateTransitGatewayVpcAttachmentRequestOptions.h"
#include "aws/ec2/model/CreateTransitGatewayVpcAttachmentResponse.h"
#include "aws/ec2/model/DescribeTransitGatewayAttachmentsRequest.h"
#include "aws/ec2/model/DescribeTransitGatewayAttachmentsResponse.h"
#include "pellix/cloud/connectors/aws/ops/transit_gateway_records.h"

DEFINE_int32(pellix_aws_connector_create_tgw_vpc_attachment_delay_msecs, 2000,
             "Wait time between each retries while creating transit gateway "
             "vpc attachment.");
DEFINE_int32(pellix_aws_connector_create_tgw_vpc_attachment_num_retries, 40,
             "Number of retries for creating transit gateway vpc attachment.");

namespace tarvex::pellix::cloud::aws {

namespace Model = Aws::EC2::Model;

// The base class is initialized before the members, so params.base and params.region_name are read
// before the move empties params.
CreateTransitGatewayVpcAttachmentOp::CreateTransitGatewayVpcAttachmentOp(
    records::CreateTransitGatewayVpcAttachmentParams params)
    : Ec2NetworkOp(params.base, params.region_name), params_(std::move(params)) {}

CreateTransitGatewayVpcAttachmentOp::~CreateTransitGatewayVpcAttachmentOp() = default;

void CreateTransitGatewayVpcAttachmentOp::StartImpl() { CreateTransitGatewayVpcAttachment(); }

void CreateTransitGatewayVpcAttachmentOp::CreateTransitGatewayVpcAttachment() {
  CallSpec call_spec;
  call_spec.method = "CreateTransitGatewayVpcAttachment";
  call_spec.error_text = "Error in creating tgw vpc attachment. Error: ";
  // A successful create call yields just an id. The success handler still has to start the
  // polling, so the op must not end here.
  call_spec.finish_on_success = false;
  call_.Begin(call_spec);
  using Outcome = Model::CreateTransitGatewayVpcAttachmentOutcome;
  // The first closure re-enters this method, so a repeated attempt builds its request anew from
  // params_.
  auto handler = call_.Handle<Outcome>(
      call_spec, [this] { CreateTransitGatewayVpcAttachment(); },
      [this](const Outcome& outcome) {
        // The count starts from zero for this attachment and must be cleared before the first
        // describe call.
        poll_count_ = 0;
        // Kept in a member because each poll builds its filter from it.
        transit_gateway_attachment_id_ =
            outcome.GetResult().GetTransitGatewayVpcAttachment().GetTransitGatewayAttachmentId();
        // From here on the caller's record holds the id, whatever follows.
        *params_.result = records::TransitGatewayVpcAttachment();
        // Has to follow the assignment above, which replaces the whole record and would wipe an id
        // set earlier.
        params_.result->transit_gateway_attachment_id = transit_gateway_attachment_id_;
        DescribeTransitGatewayAttachments();
      });
  Model::CreateTransitGatewayVpcAttachmentRequest req;
  // An empty id is left unset, so the request does not carry an empty string.
  if (!params_.transit_gateway_id.empty())
    req.SetTransitGatewayId(params_.transit_gateway_id.c_str());
  if (!params_.vpc_id.empty()) req.SetVpcId(params_.vpc_id.c_str());
  // Copied element by element through the iterators, since the SDK's vector and string types can
  // differ from the std ones in their allocator.
  req.SetSubnetIds(Aws::Vector<Aws::String>(params_.subnet_ids.begin(), params_.subnet_ids.end()));
  Model::CreateTransitGatewayVpcAttachmentRequestOptions options;
  options.SetDnsSupport(ToSdkOption<Model::DnsSupportValue>(params_.options.dns_support));
  options.SetIpv6Support(ToSdkOption<Model::Ipv6SupportValue>(params_.options.ipv6_support));
  options.SetApplianceModeSupport(
      ToSdkOption<Model::ApplianceModeSupportValue>(params_.options.appliance_mode_support));
  req.SetOptions(options);
  req.SetTagSpecifications(ToSdkTagSpecifications(params_.tag_specifications,
                                                  Model::ResourceType::transit_gateway_attachment));
  ec2_client_->CreateTransitGatewayVpcAttachmentAsync(req, handler, nullptr);
}

void CreateTransitGatewayVpcAttachmentOp::DescribeTransitGatewayAttachments() {
  CallSpec call_spec;
  call_spec.method = "DescribeTransitGatewayAttachments";
  call_spec.traced = false;
  // This text has placeholders for the code and the message, unlike the plain prefix of the create
  // call, hence the formatted setting below.
  call_spec.error_text = "Error fetching tgw attachments.Error: %d msg: %s";
  call_spec.formatted = true;
  call_spec.finish_on_success = false;
  using Outcome = Model::DescribeTransitGatewayAttachmentsOutcome;
  auto handler = call_.Handle<Outcome>(
      call_spec, [this] { DescribeTransitGatewayAttachments(); },
      [this](const Outcome& outcome) {
        const auto& listed = outcome.GetResult().GetTransitGatewayAttachments();
        if (listed.empty()) {
          FinishOp();
          return;
        }
        // The last one listed decides.
        const bool available =
            listed.back().GetState() == Model::TransitGatewayAttachmentState::available;
        if (available) {
          LOG(INFO) << "Succesfully created tgw vpc attachment.";
          if (mem_tracer()) mem_tracer()->Print(0, "Succesfully created tgw vpc attachment.");
        }
        // Called whether or not the attachment is ready: the first argument carries the answer,
        // and the closure issues the next describe call if another poll is due.
        Polled(
            available, &FLAGS_pellix_aws_connector_create_tgw_vpc_attachment_delay_msecs,
            &FLAGS_pellix_aws_connector_create_tgw_vpc_attachment_num_retries,
            [this] { DescribeTransitGatewayAttachments(); },
            "transit gateway attachment " + transit_gateway_attachment_id_ +
                " to become available");
      });
  Model::DescribeTransitGatewayAttachmentsRequest req;
  // The filter limits the answer to this one attachment, whatever else the region holds.
  req.AddFilters(MakeFilter("transit-gateway-attachment-id", transit_gateway_attachment_id_));
  ec2_client_->DescribeTransitGatewayAttachmentsAsync(req, handler, nullptr);
}

}  // namespace tarvex::pellix::cloud::aws
