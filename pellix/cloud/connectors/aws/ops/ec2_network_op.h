// What the EC2 network and storage operations share beside the call step
// (whose CallSpec policy says what a call logs, traces and retries): the
// conversions of tags and filters, the EC2 client of the region and the
// bounded polls. Threads and cancel as for AwsConnectorBaseOp.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_EC2_NETWORK_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_EC2_NETWORK_OP_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/Filter.h"
#include "aws/ec2/model/ResourceType.h"
#include "aws/ec2/model/Tag.h"
#include "aws/ec2/model/TagSpecification.h"
#include "pellix/cloud/connectors/aws/aws_connector_records_common.h"
#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"

namespace tarvex::pellix::cloud::aws {

class Ec2NetworkOp : public AwsConnectorBaseOp {
 public:
  using CallSpec = AwsCallStep::CallSpec;

  ~Ec2NetworkOp() override;

  // The request's tag specifications: every record's tags under 'type',
  // whatever the record names.
  static Aws::Vector<Aws::EC2::Model::TagSpecification> ToSdkTagSpecifications(
      const std::vector<records::TagSpecification>& specs, Aws::EC2::Model::ResourceType type);
  // One tag specification of 'resource_type' holding 'tags' in order.
  static records::TagSpecification FromSdkTags(const Aws::Vector<Aws::EC2::Model::Tag>& tags,
                                               const char* resource_type);
  static std::vector<records::Tag> FromSdkTagList(const Aws::Vector<Aws::EC2::Model::Tag>& tags);
  static Aws::EC2::Model::Filter MakeFilter(const std::string& name, const std::string& value);

 protected:
  Ec2NetworkOp(const records::AWSBaseParams& base, const std::string& region_name);
  // The client is left for the operation to take.
  explicit Ec2NetworkOp(const records::AWSBaseParams& base);

  // Finishes at once on the runner, else posts the finish there.
  void FinishOp() { call_.Finish(); }

  // Polls with 'poll' up to *bound_flag more times, *interval_flag
  // milliseconds apart (both read at each poll), while the last answer is
  // not final. Each 'poll' ends by calling Polled with whether the state was
  // the wanted one.
  void Polled(bool done, const int32_t* bound_flag, const int32_t* interval_flag,
              const std::function<void()>& poll, const std::string& what);

  std::shared_ptr<Aws::EC2::EC2Client> ec2_client_;
  int32_t poll_count_ = 0;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_EC2_NETWORK_OP_H_
