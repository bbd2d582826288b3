// The common steps of associating a transit-gateway attachment with a route
// table and of removing that association: one call that changes it, then polls
// of the route table's associations with the attachment until the change shows.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_TGW_ROUTE_TABLE_ASSOCIATION_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_TGW_ROUTE_TABLE_ASSOCIATION_OP_H_

#include <cstdint>
#include <memory>
#include <string>

#include "aws/ec2/model/TransitGatewayAssociation.h"
#include "pellix/cloud/connectors/aws/aws_connector_records_network.h"
#include "pellix/cloud/connectors/aws/ops/ec2_network_op.h"

namespace tarvex::pellix::cloud::aws {

class TgwRouteTableAssociationOp : public Ec2NetworkOp {
 public:
  // What one of the two operations calls, logs and waits for.
  struct Kind {
    const char* method;      // the changing call
    const char* error_text;  // its error text
    const char* done_text;   // logged and traced once the change shows
    const char* what;        // the awaited change, ahead of the attachment id
    // True: wait until the last association listed is associated (none listed
    // ends the operation at once). False: wait until none is listed.
    bool associating;
    // The polls' bound and the milliseconds between them (see Polled).
    const int32_t* bound_flag;
    const int32_t* interval_flag;
  };

  ~TgwRouteTableAssociationOp() override;

 protected:
  TgwRouteTableAssociationOp(const records::AWSBaseParams& base, const std::string& region_name,
                             std::string route_table_id, std::string attachment_id,
                             std::shared_ptr<records::TransitGatewayAssociation> result,
                             const Kind& kind);

  void StartImpl() override;
  // Issues the changing call through Change<>.
  virtual void ChangeAssociation() = 0;

  // Sends 'req', with the route table and the attachment set where given, by
  // 'send(req, handler)'; on success records the association AWS answers with
  // and starts polling.
  template <typename Outcome, typename Request, typename Send>
  void Change(Request req, Send send) {
    CallSpec call_spec;
    call_spec.method = kind_.method;
    call_spec.error_text = kind_.error_text;
    call_spec.finish_on_success = false;
    call_.Begin(call_spec);
    auto handler = call_.Handle<Outcome>(
        call_spec, [this] { ChangeAssociation(); },
        [this](const Outcome& outcome) {
          poll_count_ = 0;
          Record(outcome.GetResult().GetAssociation());
          GetTransitGatewayRouteTableAssociations();
        });
    if (!route_table_id_.empty()) req.SetTransitGatewayRouteTableId(route_table_id_.c_str());
    if (!attachment_id_.empty()) req.SetTransitGatewayAttachmentId(attachment_id_.c_str());
    send(req, handler);
  }

 private:
  void Record(const Aws::EC2::Model::TransitGatewayAssociation& association);
  // One poll of the route table's associations with the attachment.
  void GetTransitGatewayRouteTableAssociations();

  const std::string route_table_id_;
  const std::string attachment_id_;
  const std::shared_ptr<records::TransitGatewayAssociation> result_;
  const Kind kind_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_TGW_ROUTE_TABLE_ASSOCIATION_OP_H_
