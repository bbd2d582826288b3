// The code of the EC2 call rows (ec2_calls.yaml) that a row cannot declare.

#include <glog/logging.h>

#include <string>
#include <unordered_set>
#include <utility>

#include "aws/ec2/model/CreateTagsRequest.h"
#include "aws/ec2/model/DescribeInstanceTypesRequest.h"
#include "aws/ec2/model/DescribeInstanceTypesResponse.h"
#include "aws/ec2/model/DescribeReservedInstancesOfferingsRequest.h"
#include "aws/ec2/model/DescribeReservedInstancesOfferingsResponse.h"
#include "aws/ec2/model/DescribeSecurityGroupsResponse.h"
#include "aws/ec2/model/DescribeSnapshotsRequest.h"
#include "aws/ec2/model/DescribeSnapshotsResponse.h"
#include "aws/ec2/model/ModifySnapshotAttributeRequest.h"
#include "pellix/base/error.h"
#include "pellix/base/error.pb.h"
#include "pellix/cloud/connectors/aws/ops/add_ebs_snapshot_permissions_op.h"
#include "pellix/cloud/connectors/aws/ops/aws_tag_filter.h"
#include "pellix/cloud/connectors/aws/ops/describe_instance_types_op.h"
#include "pellix/cloud/connectors/aws/ops/fetch_ebs_snapshots_op.h"
#include "pellix/cloud/connectors/aws/ops/fetch_instance_types_op.h"
#include "pellix/cloud/connectors/aws/ops/get_security_group_info_op.h"
#include "pellix/cloud/connectors/aws/ops/set_resources_tags_op.h"
#include "pellix/cloud/connectors/aws/util.h"

namespace tarvex::pellix::cloud::aws {

namespace Model = Aws::EC2::Model;

// The selectors as trace attributes: at most three ids, then ",...".
void FetchEBSSnapshotsOp::TraceSelectors() {
  // Leaves before the id list is built, so an untraced run does not pay for it.
  if (!mem_tracer_) return;
  std::string ids;
  for (size_t i = 0; i < params_.snapshot_ids.size() && i < 3; ++i) {
    ids += (i ? "," : "") + params_.snapshot_ids[i];
  }
  // Five ids a to e give "a,b,c,..."; exactly three give "a,b,c" with no ending, since nothing was
  // left out.
  if (params_.snapshot_ids.size() > 3) ids += ",...";
  mem_tracer_->SetAttr("snapshot_id", ids);
  mem_tracer_->SetAttr("volume_id", params_.volume_id);
  mem_tracer_->SetAttr("tag", params_.snapshot_tag);
}

// One selector is enough. With none, the error is set here and false is returned; AddConditions
// would add nothing in that case, and the request would ask for every snapshot the account can
// see.
bool FetchEBSSnapshotsOp::HasCondition() {
  if (!params_.snapshot_ids.empty() || !params_.volume_id.empty() ||
      !params_.snapshot_tag.empty()) {
    return true;
  }
  SetError(base::ErrorProto::kInvalidRequest,
           "Must specify a valid snapshot id or volume id or tag");
  return false;
}

// The selectors given are combined, as EC2 returns only snapshots that meet all of them: an id
// together with a volume id yields nothing if the snapshot came from another volume.
void FetchEBSSnapshotsOp::AddConditions(Model::DescribeSnapshotsRequest& req) {
  if (!params_.snapshot_ids.empty()) {
    req.SetSnapshotIds(Aws::Vector<Aws::String>(params_.snapshot_ids.begin(),
                                                params_.snapshot_ids.end()));
  }
  if (!params_.volume_id.empty()) req.AddFilters(MakeFilter("volume-id", params_.volume_id));
  if (!params_.snapshot_tag.empty()) {
    req.AddFilters(MakeFilter("tag:" + GetUniqueTagKey(), params_.snapshot_tag));
  }
}

// Appends without clearing, so the snapshots of several responses add up in the same vector. The
// result must be allocated beforehand.
void FetchEBSSnapshotsOp::KeepSnapshots(const Model::DescribeSnapshotsResponse& r) {
  for (const auto& snapshot : r.GetSnapshots()) {
    params_.result->snapshot_vec.push_back(*ExtractEBSSnapshotDetails(snapshot));
  }
}

// The request body is logged (and traced) when verbose.
void AddEBSSnapshotPermissionsOp::AddVolumePermission(Model::ModifySnapshotAttributeRequest& req) {
  req.SetAttribute(Model::SnapshotAttributeName::createVolumePermission);
  req.SetOperationType(Model::OperationType::add);
  // Comes after the two setters, so the logged body includes the attribute and the operation.
  if (VerboseOn()) VerboseLine(req.SerializePayload());
}

// Reported before every attempt.
void SetResourcesTagsOp::AddTags(Model::CreateTagsRequest& req) {
  // A new set on each call, so keys noted during one attempt do not affect the filtering of the
  // next.
  std::unordered_set<std::string> keys;
  for (const records::Tag& tag : FilterAwsTags(params_.tags, &keys)) {
    req.AddTags(ToSdkTag<Model::Tag>(tag));
  }
  progress_reporter_("Setting tags...");
}

// Asks for a single type, which is why KeepBootModes needs to read only the first entry of the
// answer.
void DescribeInstanceTypesOp::AddInstanceType(Model::DescribeInstanceTypesRequest& req) {
  req.AddInstanceTypes(Model::InstanceTypeMapper::GetInstanceTypeForName(params_.instance_type));
}

// A type AWS does not list gets an empty description.
void DescribeInstanceTypesOp::KeepBootModes(const Model::DescribeInstanceTypesResponse& r) {
  auto info = std::make_shared<records::InstanceTypeInfo>();
  const auto& types = r.GetInstanceTypes();
  // front() on an empty vector is undefined behaviour, so the check has to come first.
  if (!types.empty()) {
    for (const auto mode : types.front().GetSupportedBootModes()) {
      info->add_supported_boot_modes_vec(Model::BootModeTypeMapper::GetNameForBootModeType(mode));
    }
  }
  // The result is a shared holder of a pointer. Filling the existing holder lets a caller who kept
  // a copy see the new description; one is created only if none was given.
  if (!params_.result) params_.result = std::make_shared<std::shared_ptr<records::InstanceTypeInfo>>();
  *params_.result = std::move(info);
}

// Narrows the offerings to Linux/UNIX with default tenancy, leaving out those resold by other
// customers. The underscore in default_ is there because default is a C++ keyword.
void FetchInstanceTypesOp::AskLinuxOfferings(Model::DescribeReservedInstancesOfferingsRequest& req) {
  req.SetIncludeMarketplace(false);
  req.SetProductDescription(Model::RIProductDescription::Linux_UNIX);
  req.SetInstanceTenancy(Model::Tenancy::default_);
}

// Only the type's name is kept. One type can come in several offerings, for example with different
// terms, so the same name may be inserted more than once.
void FetchInstanceTypesOp::KeepInstanceTypes(
    const Model::DescribeReservedInstancesOfferingsResponse& r) {
  for (const auto& offering : r.GetReservedInstancesOfferings()) {
    params_.result->insert(Model::InstanceTypeMapper::GetNameForInstanceType(offering.GetInstanceType()));
  }
}

// The group must be among those listed; else kNonExistent.
void GetSecurityGroupInfoOp::FindGroup(const Model::DescribeSecurityGroupsResponse& r) {
  for (const auto& group : r.GetSecurityGroups()) {
    if (group.GetGroupId() == params_.security_group_id) {
      LOG(INFO) << "Found Security Group: " << params_.security_group_id;
      // Each path through the method calls Finish exactly once; the return below keeps a match
      // from running on into the not-found error.
      Finish();
      return;
    }
  }
  // Set before Finish, so the operation ends with this error, and before the log line, which reads
  // the detail back from call_.
  call_.SetError(base::ErrorProto::kNonExistent,
                 "Invalid security group id: " + params_.security_group_id);
  LOG(ERROR) << call_.error_detail();
  Finish();
}

// The call failed, so nothing is known of the group: the log says so, with
// the service's error. The detail is AWS's message.
void GetSecurityGroupInfoOp::LogInvalidGroup() {
  // Writes the log line only: it neither changes the error nor calls Finish, so the failure
  // recorded in call_ stays as it was.
  LOG(ERROR) << "Failed to look up the security group " << params_.security_group_id
             << ": DescribeSecurityGroups failed. Error: " << base::Error::ToString(call_.error())
             << ", message: " << call_.error_detail();
}

}  // namespace tarvex::pellix::cloud::aws
