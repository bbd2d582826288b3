/*
 * Converts tags between the operations' records and the SDK, builds filters and runs a bounded
 * wait. An operation hands each poll's outcome to Polled, which finishes, puts the next poll on
 * the runner or ends with a timeout. Only the constructor that takes a region makes the client;
 * with the other, ec2_client_ stays empty until the operation sets it. Nothing here resets
 * poll_count_, so waits that follow each other in one operation share its count.
 */
#include "pellix/cloud/connectors/aws/ops/ec2_network_op.h"

#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "pellix/base/error.pb.h"

namespace tarvex::pellix::cloud::aws {

namespace Model = Aws::EC2::Model;

Ec2NetworkOp::Ec2NetworkOp(const records::AWSBaseParams& base, const std::string& region_name)
    : AwsConnectorBaseOp(base.base_op_context, base.connector_context, base.progress_reporter) {
  ec2_client_ = GetEC2Client(region_name);
}

Ec2NetworkOp::Ec2NetworkOp(const records::AWSBaseParams& base)
    : AwsConnectorBaseOp(base.base_op_context, base.connector_context, base.progress_reporter) {}

Ec2NetworkOp::~Ec2NetworkOp() = default;

Aws::Vector<Model::TagSpecification> Ec2NetworkOp::ToSdkTagSpecifications(
    const std::vector<records::TagSpecification>& specs, Model::ResourceType type) {
  Aws::Vector<Model::TagSpecification> out;
  for (const auto& call_spec : specs) {
    Model::TagSpecification sdk;
    for (const auto& tag : call_spec.tags) {
      Model::Tag t;
      t.SetKey(tag.key.c_str());
      t.SetValue(tag.value.c_str());
      sdk.AddTags(std::move(t));
    }
    sdk.SetResourceType(type);
    out.push_back(std::move(sdk));
  }
  return out;
}

records::TagSpecification Ec2NetworkOp::FromSdkTags(const Aws::Vector<Model::Tag>& tags,
                                                    const char* resource_type) {
  records::TagSpecification call_spec;
  call_spec.resource_type = resource_type;
  for (const auto& tag : tags) call_spec.tags.push_back({tag.GetKey(), tag.GetValue()});
  return call_spec;
}

std::vector<records::Tag> Ec2NetworkOp::FromSdkTagList(const Aws::Vector<Model::Tag>& tags) {
  std::vector<records::Tag> out;
  for (const auto& tag : tags) out.push_back({tag.GetKey(), tag.GetValue()});
  return out;
}

Model::Filter Ec2NetworkOp::MakeFilter(const std::string& name, const std::string& value) {
  Model::Filter filter;
  filter.SetName(name.c_str());
  filter.AddValues(value.c_str());
  return filter;
}

void Ec2NetworkOp::Polled(bool done, const int32_t* bound_flag, const int32_t* interval_flag,
                          const std::function<void()>& poll, const std::string& what) {
  if (done) {
    FinishOp();
    return;
  }
  ++poll_count_;
  // The count goes up before the test. With a bound of 3, the first three answers that are not
  // final each schedule another poll and the fourth times out.
  if (poll_count_ <= *bound_flag) {
    runner_->Add(Wrap(poll), *interval_flag);
    return;
  }
  // The caller's record keeps the id; the wait itself has failed.
  call_.SetError(base::ErrorProto::kTimeout, "Timed out waiting for " + what);
  LOG(ERROR) << call_.error_detail();
  // The error is set before the finish, so the operation ends with kTimeout and not as a success.
  FinishOp();
}

}  // namespace tarvex::pellix::cloud::aws
