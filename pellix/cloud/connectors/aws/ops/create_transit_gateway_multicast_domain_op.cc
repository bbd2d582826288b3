#include "pellix/cloud/connectors/aws/ops/create_transit_gateway_multicast_domain_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <utility>

#include "aws/ec2/model/CreateTransitGatewayMulticastDomainRequest.h"
#include "aws/ec2/model/CreateTransitGatewayMulticastDomainRequestOptions.h"
#include "aws/ec2/model/CreateTransitGatewayMulticastDomainResponse.h"
#include "aws/ec2/model/DescribeTransitGatewayMulticastDomainsRequest.h"
#include "aws/ec2/model/DescribeTransitGatewayMulticastDomainsResponse.h"
#include "pellix/cloud/connectors/aws/ops/transit_gateway_records.h"

DEFINE_int32(pellix_aws_connector_create_tgw_multicast_domain_delay_msecs, 2000,
             "Wait time between each retries while creating transit gateway's "
             "multicast domain.");
DEFINE_int32(pellix_aws_connector_create_tgw_multicast_num_retries, 40,
             "Number of retries for creating transit gateway's multicast domain.");

namespace tarvex::pellix::cloud::aws {

namespace Model = Aws::EC2::Model;

CreateTransitGatewayMulticastDomainOp::CreateTransitGatewayMulticastDomainOp(
    records::CreateTransitGatewayMulticastDomainParams params)
    : Ec2NetworkOp(params.base, params.region_name), params_(std::move(params)) {}

CreateTransitGatewayMulticastDomainOp::~CreateTransitGatewayMulticastDomainOp() = default;

void CreateTransitGatewayMulticastDomainOp::StartImpl() { CreateTransitGatewayMulticastDomain(); }

void CreateTransitGatewayMulticastDomainOp::CreateTransitGatewayMulticastDomain() {
  CallSpec call_spec;
  call_spec.method = "CreateTransitGatewayMulticastDomain";
  call_spec.error_text = "Error in creating tgw multicast domain. Error: ";
  call_spec.finish_on_success = false;
  call_.Begin(call_spec);
  using Outcome = Model::CreateTransitGatewayMulticastDomainOutcome;
  auto handler = call_.Handle<Outcome>(
      call_spec, [this] { CreateTransitGatewayMulticastDomain(); },
      [this](const Outcome& outcome) {
        poll_count_ = 0;
        transit_gateway_multicast_domain_id_ = outcome.GetResult()
                                                   .GetTransitGatewayMulticastDomain()
                                                   .GetTransitGatewayMulticastDomainId();
        // From here on the caller's record holds the id, whatever follows.
        *params_.result = records::TransitGatewayMulticastDomain();
        params_.result->transit_gateway_multicast_domain_id = transit_gateway_multicast_domain_id_;
        DescribeTransitGatewayMulticastDomains();
      });
  Model::CreateTransitGatewayMulticastDomainRequest req;
  if (!params_.transit_gateway_id.empty())
    req.SetTransitGatewayId(params_.transit_gateway_id.c_str());
  Model::CreateTransitGatewayMulticastDomainRequestOptions options;
  options.SetIgmpv2Support(ToSdkOption<Model::Igmpv2SupportValue>(params_.options.igmpv2_support));
  options.SetStaticSourcesSupport(
      ToSdkOption<Model::StaticSourcesSupportValue>(params_.options.static_sources_support));
  options.SetAutoAcceptSharedAssociations(ToSdkOption<Model::AutoAcceptSharedAssociationsValue>(
      params_.options.auto_accept_shared_associations));
  req.SetOptions(options);
  req.SetTagSpecifications(ToSdkTagSpecifications(
      params_.tag_specifications, Model::ResourceType::transit_gateway_multicast_domain));
  ec2_client_->CreateTransitGatewayMulticastDomainAsync(req, handler, nullptr);
}

void CreateTransitGatewayMulticastDomainOp::DescribeTransitGatewayMulticastDomains() {
  CallSpec call_spec;
  call_spec.method = "DescribeTransitGatewayMulticastDomains";
  call_spec.traced = false;
  call_spec.error_text = "Error fetching transit gateway multicast domains. Error: %d msg: %s";
  call_spec.formatted = true;
  call_spec.finish_on_success = false;
  using Outcome = Model::DescribeTransitGatewayMulticastDomainsOutcome;
  auto handler = call_.Handle<Outcome>(
      call_spec, [this] { DescribeTransitGatewayMulticastDomains(); },
      [this](const Outcome& outcome) {
        const auto& listed = outcome.GetResult().GetTransitGatewayMulticastDomains();
        if (listed.empty()) {
          FinishOp();
          return;
        }
        // The last one listed decides.
        const bool available =
            listed.back().GetState() == Model::TransitGatewayMulticastDomainState::available;
        if (available) {
          LOG(INFO) << "Successfully created tgw multicast domains.";
          if (mem_tracer()) mem_tracer()->Print(0, "Successfully created tgw multicast domains.");
        }
        Polled(
            available, &FLAGS_pellix_aws_connector_create_tgw_multicast_domain_delay_msecs,
            &FLAGS_pellix_aws_connector_create_tgw_multicast_num_retries,
            [this] { DescribeTransitGatewayMulticastDomains(); },
            "transit gateway multicast domain " + transit_gateway_multicast_domain_id_ +
                " to become available");
      });
  Model::DescribeTransitGatewayMulticastDomainsRequest req;
  req.AddFilters(
      MakeFilter("transit-gateway-multicast-domain-id", transit_gateway_multicast_domain_id_));
  ec2_client_->DescribeTransitGatewayMulticastDomainsAsync(req, handler, nullptr);
}

}  // namespace tarvex::pellix::cloud::aws
