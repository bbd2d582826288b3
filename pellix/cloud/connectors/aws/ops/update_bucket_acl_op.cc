/*
 * Reads a bucket's ACL, adds full control for the configured accounts that lack it, and writes the
 * result back. StartImpl checks the parameters and sends the read; its callback sorts the grants
 * into lists by permission and hands them to UpdateBucketAcl only if an account was missing. The
 * write replaces the whole ACL, which is why the existing grants are collected and sent along.
 * Errors are recorded in call_, and each path ends in one Finish.
 */
#include "pellix/cloud/connectors/aws/ops/update_bucket_acl_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <algorithm>
#include <set>
#include <utility>

#include "aws/s3/S3Client.h"
#include "aws/s3/model/GetBucketAclRequest.h"
#include "aws/s3/model/GetBucketAclResult.h"
#include "aws/s3/model/PutBucketAclRequest.h"
#include "open_util/base/string_util.h"
#include "pellix/base/error.h"
#include "pellix/base/error.pb.h"

// Ids are compared as whole strings with the grantee ids of the bucket. Taking an id out of the
// list does not revoke a grant already made, since the op only adds.
DEFINE_string(aws_connector_export_acl_grantees,
              "c4d8eabf8db69dbe46bfe0e517100c554f01200b104d59cd408e777ba442a322,"
              "af913ca13efe7a94b88392711f6cfc8aa07c9d1454d4f190a624b126733a5602,"
              "834bafd86b15b6ca71074df0fd1f93d234b9d5e848a2cb31f880c149003ce36f",
              "Comma separated list of canonical ids corresponding to the VM export service "
              "located in different regions.");

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;
namespace Model = Aws::S3::Model;

namespace {

// The names serve as keys of the grant map, and UpdateBucketAcl compares against the same
// spellings, so both must change together. An empty name makes the caller pass over the grant.
const char* PermissionName(Model::Permission p) {
  switch (p) {
    case Model::Permission::FULL_CONTROL: return "FULL_CONTROL";
    case Model::Permission::WRITE: return "WRITE";
    case Model::Permission::WRITE_ACP: return "WRITE_ACP";
    case Model::Permission::READ: return "READ";
    case Model::Permission::READ_ACP: return "READ_ACP";
    default: return "";
  }
}

// The grant item naming the grantee, as the grant headers take it.
std::string GrantItem(const Model::Grantee& grantee) {
  // The first identifier present wins. The "id=" form must match the one StartImpl builds for
  // added accounts, as items are compared as text.
  if (!grantee.GetID().empty()) return "id=" + grantee.GetID();
  if (!grantee.GetURI().empty()) return "uri=" + grantee.GetURI();
  if (!grantee.GetEmailAddress().empty()) return "emailAddress=" + grantee.GetEmailAddress();
  return "";
}

// Puts a comma before each item but the first: "id=a" and "uri=b" give "id=a,uri=b". No items give
// an empty string.
std::string Join(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : ",") + item;
  return out;
}

}  // namespace

// The base class is initialised before the members, so params.base is read before params is moved
// from.
UpdateBucketAclOp::UpdateBucketAclOp(records::UpdateBucketAclParams params)
    : StorageOp(params.base), params_(std::move(params)) {}

// The SDK callbacks capture a bare this. Muting and waiting in the destructor body happens while
// params_ and s3_client_ still exist.
UpdateBucketAclOp::~UpdateBucketAclOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void UpdateBucketAclOp::StartImpl() {
  Trace("StartImpl");
  if (params_.region_name.empty()) {
    call_.SetError(ErrorProto::kInvalidRequest, "AWS region is not provided");
    Finish();
    return;
  }
  if (params_.bucket_name.empty()) {
    call_.SetError(ErrorProto::kInvalidRequest, "Bucket name is not provided");
    Finish();
    return;
  }
  s3_client_ = GetS3Client(params_.region_name);
  CHECK(s3_client_);
  Model::GetBucketAclRequest req;
  req.SetBucket(params_.bucket_name);
  using Outcome = Model::GetBucketAclOutcome;
  s3_client_->GetBucketAclAsync(
      req,
      OnRunner<Outcome>([this](const Outcome& outcome) {
        if (!outcome.IsSuccess()) {
          call_.SetError(
              ConvertAWSErrorToPellixError(outcome.GetError()),
              StringPrintf("Unable to get ACL of the bucket: %s", params_.bucket_name.c_str()));
          LOG(ERROR) << call_.error_detail() << ", error: " << base::Error::ToString(call_.error());
          Finish();
          return;
        }
        // The grants the bucket has, kept as they are.
        std::map<std::string, std::vector<std::string>> grants;
        // Holds bare ids rather than grant items, so it can be compared directly with the flag's
        // ids and the owner's id. Grantees named by URI or email are not entered.
        std::set<std::string> full_control;
        for (const Model::Grant& grant : outcome.GetResult().GetGrants()) {
          const std::string item = GrantItem(grant.GetGrantee());
          const char* permission = PermissionName(grant.GetPermission());
          if (item.empty() || !*permission) continue;
          auto& list = grants[permission];
          // A grant listed twice is sent once, and the order of first appearance is kept.
          if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
          if (grant.GetPermission() == Model::Permission::FULL_CONTROL &&
              !grant.GetGrantee().GetID().empty()) {
            full_control.insert(grant.GetGrantee().GetID());
          }
        }
        bool missing = false;
        for (const std::string& id :
             Split(FLAGS_aws_connector_export_acl_grantees, ",", true, true)) {
          if (full_control.count(id)) continue;
          missing = true;
          grants["FULL_CONTROL"].push_back("id=" + id);
          // Recording the id at once keeps a repeated flag entry from being added twice: with A
          // granted and "A,B,B" configured, only one B is appended.
          full_control.insert(id);
        }
        // All accounts already have full control, so the op succeeds without a write; running it
        // again on the same bucket changes nothing.
        if (!missing) {
          Finish();
          return;
        }
        // The owner keeps full control, named once.
        const std::string owner = outcome.GetResult().GetOwner().GetID();
        // The write replaces the owner's grant too, so it has to be in the list. The test comes
        // after the flag's ids were added, so an owner who is also a configured account is not
        // repeated.
        if (!owner.empty() && !full_control.count(owner)) {
          grants["FULL_CONTROL"].push_back("id=" + owner);
        }
        UpdateBucketAcl(grants);
      }),
      nullptr);
}

void UpdateBucketAclOp::UpdateBucketAcl(
    const std::map<std::string, std::vector<std::string>>& grants) {
  Trace("UpdateBucketAcl");
  Model::PutBucketAclRequest req;
  req.SetBucket(params_.bucket_name);
  // A permission without grants has no entry here, so its header stays unset.
  for (const auto& [permission, items] : grants) {
    const std::string list = Join(items);
    if (permission == "FULL_CONTROL") req.SetGrantFullControl(list);
    if (permission == "WRITE") req.SetGrantWrite(list);
    if (permission == "WRITE_ACP") req.SetGrantWriteACP(list);
    if (permission == "READ") req.SetGrantRead(list);
    if (permission == "READ_ACP") req.SetGrantReadACP(list);
  }
  auto full = grants.find("FULL_CONTROL");
  VLOG(2) << "Granting full control to the grantees: "
          << (full == grants.end() ? "" : Join(full->second)) << ", bucket: "
          << params_.bucket_name;
  using Outcome = Model::PutBucketAclOutcome;
  s3_client_->PutBucketAclAsync(
      req,
      OnRunner<Outcome>([this](const Outcome& outcome) {
        // A failed write is not retried here; it goes on to the same Finish as a success, with the
        // error left in call_.
        if (!outcome.IsSuccess()) {
          call_.SetError(
              ConvertAWSErrorToPellixError(outcome.GetError()),
              StringPrintf("Failed to update ACL of the bucket: %s", params_.bucket_name.c_str()));
          LOG(ERROR) << call_.error_detail() << ", error: " << base::Error::ToString(call_.error());
        }
        Finish();
      }),
      nullptr);
}

}  // namespace tarvex::pellix::cloud::aws
