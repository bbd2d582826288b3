/*
 * Makes sure that an IAM role exists which the VM import service can assume, and that its inline
 * policy grants the needed S3, EC2 and KMS actions. The work is a chain of asynchronous IAM calls,
 * each started from the callback of the one before: find the role, create it if absent, read the
 * policy, write a merged one, then look the role up for a while so that the change can spread.
 * Failed steps before that last wait go through StepFailed, which records the error and hands the
 * same step to call_ for a retry. A policy that already grants everything is left alone, and the
 * op ends without the wait.
 */
#include "pellix/cloud/connectors/aws/ops/create_vmimport_role_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "aws/core/utils/StringUtils.h"
#include "aws/iam/IAMClient.h"
#include "aws/iam/model/CreateRoleRequest.h"
#include "aws/iam/model/CreateRoleResult.h"
#include "aws/iam/model/GetRolePolicyRequest.h"
#include "aws/iam/model/GetRolePolicyResult.h"
#include "aws/iam/model/GetRoleRequest.h"
#include "aws/iam/model/GetRoleResult.h"
#include "aws/iam/model/PutRolePolicyRequest.h"
#include "open_util/base/string_util.h"
#include "open_util/json/json_reader.h"
#include "pellix/base/error.h"
#include "pellix/base/error.pb.h"
#include "pellix/cloud/connectors/aws/util.h"
#include "util/base/json_util.h"

// With the flag on, the op ends as soon as the role is found and does not even read the policy. A
// role that has to be created still gets its policy.
DEFINE_bool(aws_connector_skip_creating_policy_if_role_exists, false,
            "If true, we will not attempt to create or update the policy if the role exists. "
            "This flag should only be set to true for debuggability purposes in order for manual "
            "edits to the policy to not get overridden");
DEFINE_int32(aws_connector_max_wait_search_role_retries, 5,
             "Number of times we will wait and search for role. The purpose of this is to wait "
             "for some time, so that create role gets reflected for the next set of APIs. Note "
             "that we will always do these retries, even if there are no errors, so this value "
             "should not be kept arbitrarily high. ");

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;
namespace Model = Aws::IAM::Model;

namespace {

// Names the version of the IAM policy language and is not a date to keep current. It goes into the
// trust document and the permissions alike, and a permissions document with another version is
// rewritten.
constexpr char kPolicyVersion[] = "2012-10-17";
constexpr char kVmImportService[] = "vmie.amazonaws.com";

// The entries must stay in lower case, because Grants lowers the actions of the policy before it
// compares. An entry with a capital would never match, and its statement would be added again on
// each run. The set is allocated once and never freed, so no destructor runs at exit.
const std::set<std::string>& RequiredS3() {
  static const auto* s =
      new std::set<std::string>{"s3:getbucketlocation", "s3:getobject", "s3:listbucket"};
  return *s;
}
// The star in "ec2:describe*" is matched as plain text, not as a pattern. A policy with "ec2:*" is
// therefore not recognized, and gets the whole statement added.
const std::set<std::string>& RequiredEC2() {
  static const auto* s = new std::set<std::string>{
      "ec2:modifysnapshotattribute", "ec2:copysnapshot", "ec2:importsnapshot",
      "ec2:registerimage", "ec2:describe*"};
  return *s;
}
const std::set<std::string>& RequiredKMS() {
  static const auto* s =
      new std::set<std::string>{"kms:creategrant", "kms:decrypt",        "kms:describekey",
                                "kms:encrypt",     "kms:generatedatakey*", "kms:reencrypt*"};
  return *s;
}

std::string Lower(std::string s) {
  // Passing a negative char to std::tolower is undefined, hence the unsigned char.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Whether 'statement' allows every action of 'required' (an array of
// actions, compared in lower case) on a resource that 'resource_ok' accepts.
bool Grants(const Json::Value& statement, const std::set<std::string>& required,
            const std::function<bool(const Json::Value&)>& resource_ok) {
  // Looking up a member by name needs a JSON object, so anything else is turned down first.
  if (!statement.isObject()) return false;
  if (!statement.isMember("Effect") || !statement["Effect"].isString() ||
      statement["Effect"].asString() != "Allow") {
    return false;
  }
  // A missing Action reads as null here, and a lone string is no array either. Such a statement
  // counts as granting nothing, and the caller adds a statement of its own beside it.
  const Json::Value& actions = statement["Action"];
  if (!actions.isArray()) return false;
  std::set<std::string> have;
  for (const Json::Value& a : actions) have.insert(Lower(a.asString()));
  // One statement has to hold all the actions. Rights spread over two statements do not count,
  // even if together they would be enough.
  for (const std::string& r : required) {
    if (!have.count(r)) return false;
  }
  return statement.isMember("Resource") && resource_ok(statement["Resource"]);
}

// Accepts only the plain string; an array with "*" as its element is turned down.
bool IsStar(const Json::Value& v) { return !v.isArray() && v.asString() == "*"; }

// Action is written as an array even for a single entry, because Grants accepts no other form. The
// set keeps the actions sorted, so the same input gives the same text each time.
Json::Value Statement(const std::set<std::string>& actions, const Json::Value& resource) {
  Json::Value s(Json::objectValue);
  s["Effect"] = "Allow";
  s["Action"] = Json::Value(Json::arrayValue);
  for (const std::string& a : actions) s["Action"].append(a);
  s["Resource"] = resource;
  return s;
}

}  // namespace

// The base class is built from params.base before params is moved into the member. The policy is
// named after the bucket, so a role shared by two buckets holds two policies, and an update for
// one leaves the other as it is.
CreateVMImportRoleOp::CreateVMImportRoleOp(records::CreateVMImportRoleParams params)
    : StorageOp(params.base), params_(std::move(params)) {
  policy_name_ = params_.bucket_name.empty()
                     ? "tarvex-policy-for-tarvex-default"
                     : StringPrintf("tarvex-policy-for-%s", params_.bucket_name.c_str());
}

CreateVMImportRoleOp::~CreateVMImportRoleOp() {
  // Callbacks of calls still under way hold a plain pointer to this op. They are muted and waited
  // for here, while the members they use still exist.
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

// Returns false, with out untouched, when the existing policy needs no change. Otherwise out gets
// the complete new document: the old statements stay, and a statement is added for each group of
// actions that none of them grants.
bool CreateVMImportRoleOp::GetUpdatedVMImportPolicy(const std::string& existing,
                                                    const std::string& bucket_arn,
                                                    std::string* out) {
  Json::Value doc;
  // Without a bucket there is nothing in S3 to grant, so that group counts as present from the
  // start.
  bool s3_missing = !bucket_arn.empty();
  bool ec2_missing = true;
  bool kms_missing = true;
  const std::string objects_arn = bucket_arn + "/*";
  auto s3_resource_ok = [&](const Json::Value& r) {
    if (!r.isArray()) return r.asString() == "*";
    bool bucket = false;
    bool objects = false;
    for (const Json::Value& e : r) {
      bucket |= e.asString() == bucket_arn;
      objects |= e.asString() == objects_arn;
    }
    return bucket && objects;
  };
  // JSON accessors throw on a value of the wrong kind, for instance when an action is an object.
  // Groups found before that stay found, and the others are added below.
  try {
    if (!existing.empty()) {
      if (!ParseJson(existing, &doc)) {
        LOG(WARNING) << "Failed to parse the policy: " << existing;
      }
    }
    // This lookup inserts a null Statement if the document has none. The null check further down
    // keeps it out of the new array.
    if (doc.isObject() && doc["Statement"].isArray()) {
      for (const Json::Value& statement : doc["Statement"]) {
        // Each flag only goes from true to false, so the three groups may be granted by three
        // different statements.
        if (kms_missing && Grants(statement, RequiredKMS(), IsStar)) kms_missing = false;
        if (ec2_missing && Grants(statement, RequiredEC2(), IsStar)) ec2_missing = false;
        if (s3_missing && Grants(statement, RequiredS3(), s3_resource_ok)) s3_missing = false;
      }
    }
  } catch (const std::exception&) {
    LOG(WARNING) << "Failed to process the existing policy";
  }
  // Checked apart from the grants: a missing or different version leads to a rewrite even if all
  // the actions are there.
  const bool version_ok = doc.isObject() && doc.isMember("Version") && doc["Version"].isString() &&
                          doc["Version"].asString() == kPolicyVersion;
  if (version_ok && !s3_missing && !ec2_missing && !kms_missing) return false;
  // An absent policy, or text that gave no JSON object, is replaced by a new document.
  if (!doc.isObject()) doc = Json::Value(Json::objectValue);
  doc["Version"] = kPolicyVersion;
  if (!doc["Statement"].isArray()) {
    // A single statement object is kept as the first of the array.
    Json::Value old = doc["Statement"];
    doc["Statement"] = Json::Value(Json::arrayValue);
    if (!old.isNull()) doc["Statement"].append(old);
  }
  // The statements added here have the very form that Grants looks for: Allow, an array of
  // actions, and both ARNs or "*". The next run recognizes them and writes nothing.
  if (s3_missing) {
    VLOG(2) << "Adding S3 permissions.";
    Json::Value resource(Json::arrayValue);
    resource.append(bucket_arn);
    resource.append(objects_arn);
    doc["Statement"].append(Statement(RequiredS3(), resource));
  }
  if (ec2_missing) {
    VLOG(2) << "Adding EC2 permissions.";
    doc["Statement"].append(Statement(RequiredEC2(), "*"));
  }
  if (kms_missing) {
    VLOG(2) << "Adding KMS permissions.";
    doc["Statement"].append(Statement(RequiredKMS(), "*"));
  }
  *out = JsonUtil::ToCompactString(doc);
  return true;
}

void CreateVMImportRoleOp::StartImpl() {
  Trace("StartImpl");
  // Used here for the region and the log text only; the IAM client is created separately below.
  Aws::Client::ClientConfiguration config = CreateAwsClientConfig(std::string());
  if (!params_.bucket_name.empty()) {
    // The ARN must carry the partition the bucket lives in, or it names no existing bucket and
    // never matches the policy. GovCloud is told by the subscription and China by the region:
    // bucket b1 in cn-north-1 becomes arn:aws-cn:s3:::b1.
    const char* partition = "aws";
    if (connector_context_->subscription_type() == kAWSGovCloud) {
      partition = "aws-us-gov";
    } else if (config.region == "cn-north-1" || config.region == "cn-northwest-1") {
      partition = "aws-cn";
    }
    bucket_arn_ = StringPrintf("arn:%s:s3:::%s", partition, params_.bucket_name.c_str());
  }
  iam_client_ = CreateIAMClient();
  CHECK(iam_client_) << "Failed to create the IAM client.";
  // Has to be settled before the search, since every later request names the role by this field. A
  // name given by the caller is kept.
  if (params_.role_name.empty()) params_.role_name = ConstructVMImportRoleName(params_.bucket_name);
  const std::string text =
      StringPrintf("AWS client region: %s, endpoint: %s, vmimport_role: %s, bucket: %s",
                   config.region.c_str(), config.endpointOverride.c_str(),
                   params_.role_name.c_str(), bucket_arn_.c_str());
  LOG(INFO) << text;
  Trace(text);
  SearchVMImportRole();
}

template <typename ErrorT>
void CreateVMImportRoleOp::StepFailed(const Aws::Client::AWSError<ErrorT>& error,
                                      const char* prefix, const char* retry_text,
                                      std::function<void()> step) {
  const int32_t type = ConvertAWSErrorToPellixError(error);
  std::string detail = std::string(prefix) + "Import role: " + params_.role_name;
  if (!params_.bucket_name.empty()) detail += ", Bucket: " + params_.bucket_name;
  detail += ", region: " + params_.region_name + " error: " + std::to_string(type) +
            ", msg: " + error.GetMessage();
  // The error is recorded before the retry decision, so that it is already in place if call_
  // finishes the op and does not run the step again.
  SetError(type, std::move(detail));
  call_.RetryOrFinish(retry_text, std::move(step), false);
}

void CreateVMImportRoleOp::SearchVMImportRole() {
  TracePrintf(true, "SearchVMImportRole, role: %s", params_.role_name.c_str());
  Model::GetRoleRequest req;
  req.SetRoleName(params_.role_name);
  using Outcome = Model::GetRoleOutcome;
  iam_client_->GetRoleAsync(req, OnRunner<Outcome>([this](const Outcome& outcome) {
    if (outcome.IsSuccess()) {
      // Each step starts with its full number of retries, whatever the step before it used up.
      call_.ResetRetries();
      if (FLAGS_aws_connector_skip_creating_policy_if_role_exists) {
        Finish();
        return;
      }
      GetVMImportRolePolicy();
      return;
    }
    // A missing role is an expected answer and leads to its creation. Any other error is retried.
    if (ConvertAWSErrorToPellixError(outcome.GetError()) == ErrorProto::kNonExistent) {
      call_.ResetRetries();
      CreateVMImportRole();
      return;
    }
    StepFailed(outcome.GetError(), "Unable to get vmimport role. ",
               "Retrying SearchVMImportRole...", [this] { SearchVMImportRole(); });
  }));
}

void CreateVMImportRoleOp::CreateVMImportRole() {
  TracePrintf(true, "CreateVMImportRole, role: %s", params_.role_name.c_str());
  progress_reporter_(StringPrintf("Creating vmimport role: %s", params_.role_name.c_str()));
  // The trust document says who may assume the role: the VM import service alone, and only when it
  // passes the external id "vmimport". What the role may do is set separately, by the inline
  // policy.
  Json::Value trust(Json::objectValue);
  trust["Version"] = kPolicyVersion;
  Json::Value statement(Json::objectValue);
  statement["Effect"] = "Allow";
  statement["Principal"]["Service"] = kVmImportService;
  statement["Action"] = "sts:AssumeRole";
  statement["Condition"]["StringEquals"]["sts:ExternalId"] = "vmimport";
  // Statement does not exist yet, and appending to the null value turns it into an array.
  trust["Statement"].append(statement);
  Model::CreateRoleRequest req;
  req.SetRoleName(params_.role_name);
  req.SetAssumeRolePolicyDocument(JsonUtil::ToCompactString(trust));
  using Outcome = Model::CreateRoleOutcome;
  iam_client_->CreateRoleAsync(req, OnRunner<Outcome>([this](const Outcome& outcome) {
    if (outcome.IsSuccess() ||
        ConvertAWSErrorToPellixError(outcome.GetError()) == ErrorProto::kAlreadyExists) {
      call_.ResetRetries();
      GetVMImportRolePolicy();
      return;
    }
    StepFailed(outcome.GetError(), "Unable to create vmimport role. ",
               "Retrying CreateVMImportRole...", [this] { CreateVMImportRole(); });
  }));
}

void CreateVMImportRoleOp::GetVMImportRolePolicy() {
  TracePrintf(true, "GetVMImportRolePolicy, policy: %s", policy_name_.c_str());
  Model::GetRolePolicyRequest req;
  req.SetRoleName(params_.role_name);
  req.SetPolicyName(policy_name_);
  using Outcome = Model::GetRolePolicyOutcome;
  iam_client_->GetRolePolicyAsync(req, OnRunner<Outcome>([this](const Outcome& outcome) {
    if (outcome.IsSuccess()) {
      call_.ResetRetries();
      // IAM returns the document URL-encoded, with "{" as %7B for instance, and it could not be
      // parsed as JSON without this step.
      existing_policy_ = Aws::Utils::StringUtils::URLDecode(outcome.GetResult().GetPolicyDocument());
      MaybeCreateVMImportRolePolicy();
      return;
    }
    if (ConvertAWSErrorToPellixError(outcome.GetError()) == ErrorProto::kNonExistent) {
      call_.ResetRetries();
      // existing_policy_ is still empty here, so the next step builds a complete document.
      MaybeCreateVMImportRolePolicy();
      return;
    }
    StepFailed(outcome.GetError(), "Failed to get vmimport role's policy. ",
               "Retrying GetVMImportRolePolicy...", [this] { GetVMImportRolePolicy(); });
  }));
}

void CreateVMImportRoleOp::MaybeCreateVMImportRolePolicy() {
  Trace("MaybeCreateVMImportRolePolicy");
  std::string document;
  // A retry of this step comes back here and builds the document again from the policy read
  // earlier, without another read.
  if (!GetUpdatedVMImportPolicy(existing_policy_, bucket_arn_, &document)) {
    LOG(INFO) << "Updating vmimport policy for role is not needed";
    Trace("Updating vmimport policy for role is not needed");
    Finish();
    return;
  }
  const std::string text = StringPrintf("Adding policy: %s to the 'vmimport' role: %s",
                                        policy_name_.c_str(), params_.role_name.c_str());
  LOG(INFO) << text;
  Trace(text);
  Model::PutRolePolicyRequest req;
  req.SetRoleName(params_.role_name);
  req.SetPolicyName(policy_name_);
  // PutRolePolicy replaces the whole policy of that name. Statements already there survive only
  // because the document was merged with them.
  req.SetPolicyDocument(document);
  using Outcome = Model::PutRolePolicyOutcome;
  iam_client_->PutRolePolicyAsync(req, OnRunner<Outcome>([this](const Outcome& outcome) {
    if (outcome.IsSuccess()) {
      call_.ResetRetries();
      WaitAndSearchRole();
      return;
    }
    StepFailed(outcome.GetError(), "Failed to create vmimport policy. ",
               "Retrying MaybeCreateVMImportRolePolicy...",
               [this] { MaybeCreateVMImportRolePolicy(); });
  }));
}

// Calls itself through a timer until the attempts are used up, and does not stop at the first
// success: the time spent is what lets a new role or policy reach the other services.
void CreateVMImportRoleOp::WaitAndSearchRole() {
  TracePrintf(true, "WaitAndSearchRole, role: %s", params_.role_name.c_str());
  Model::GetRoleRequest req;
  req.SetRoleName(params_.role_name);
  using Outcome = Model::GetRoleOutcome;
  iam_client_->GetRoleAsync(req, OnRunner<Outcome>([this](const Outcome& outcome) {
    ++num_search_role_attempts_;
    int32_t type = ErrorProto::kNoError;
    std::string detail;
    if (!outcome.IsSuccess()) {
      type = ConvertAWSErrorToPellixError(outcome.GetError());
      detail = StringPrintf("Error in getting vmimport role. AWS Error: %d, Error: %s msg: %s",
                            static_cast<int>(outcome.GetError().GetErrorType()),
                            base::Error::ToString(type).c_str(),
                            outcome.GetError().GetMessage().c_str());
      LOG(ERROR) << detail;
      Trace(detail);
    }
    // With the default of 5, answers one to five each lead to another wait and the sixth ends the
    // op, which makes six lookups and five waits. Only the outcome of the last lookup is reported;
    // errors of earlier ones are just logged and traced.
    if (num_search_role_attempts_ > FLAGS_aws_connector_max_wait_search_role_retries) {
      call_.SetError(type, detail);
      Finish();
      return;
    }
    After(GetRetryDelayMsecs(num_search_role_attempts_), [this] { WaitAndSearchRole(); });
  }));
}

}  // namespace tarvex::pellix::cloud::aws
