/*
 * Decides whether a set of IAM policy documents grants the actions listed in a JSON file, and
 * words the refusal if not. CheckIamPermissions feeds the documents to an evaluator, tries a short
 * way out for unrestricted access, and otherwise reads the file and decides action by action up to
 * the first one not granted. Failures are logged and returned as a verdict. IamRoleNameFromArn
 * stands apart and only cuts strings.
 */
#include "pellix/cloud/connectors/aws/ops/iam_permission_check.h"

#include <optional>

#include <glog/logging.h>
#include <json/value.h>

#include "pellix/cloud/connectors/aws/ops/iam_policy_evaluator.h"
#include "open_util/base/string_util.h"
#include "util/base/json_util.h"

namespace tarvex::pellix::cloud::aws {

namespace {

constexpr char kPermissionsMatch[] =
    "IAM permissions match the permissions needed to create a cluster.";

IamPermissionVerdict Fail(std::string line) {
  LOG(ERROR) << line;
  return {base::ErrorProto::kInvalidRequest, std::move(line)};
}

IamPermissionVerdict Pass(const std::function<void(const std::string&)>& progress_reporter) {
  if (progress_reporter) progress_reporter(kPermissionsMatch);
  return {};
}

}  // namespace

IamPermissionVerdict CheckIamPermissions(
    IamIdentityKind kind, const std::vector<std::string>& policy_documents,
    bool has_administrator_access, const std::string& required_actions_path,
    const std::function<void(const std::string&)>& progress_reporter) {
  // The flag counts for users alone; a role is judged by its documents even when it is set.
  const bool administrator = kind == IamIdentityKind::kUser && has_administrator_access;
  // Every document is read before any verdict: a Deny in any of them counts.
  IamPolicyEvaluator evaluator;
  for (const std::string& document : policy_documents) {
    switch (evaluator.AddPolicyDocument(document)) {
      case IamPolicyEvaluator::AddResult::kParseError:
        return Fail("Failed to parse the IAM user policy document: " + document);
      // A malformed document is logged and the loop goes on, whereas one that cannot be parsed
      // ends the check.
      case IamPolicyEvaluator::AddResult::kMalformed:
        LOG(ERROR) << "Failed to process the policy document.";
        break;
      case IamPolicyEvaluator::AddResult::kOk:
        break;
    }
  }
  // A single Deny closes this way out, since it may cover a required action. When the way is
  // taken, the actions file is not read at all.
  if ((administrator || evaluator.AllowsEverything()) && !evaluator.HasDenyStatements()) {
    return Pass(progress_reporter);
  }
  // An administrator may go on without allowed actions in the documents, because Decide is given
  // the flag.
  if (!administrator && !evaluator.HasAllowedActions()) {
    return Fail(
        "Parsing the policy document for the IAM user "
        "permissions was unsuccessful.");
  }

  Json::Value root;
  if (!JsonUtil::ReadFile(required_actions_path, &root, /*fatal_on_error=*/false)) {
    return Fail("Unable to read the IAM user permissions template file: " + required_actions_path);
  }
  // isObject comes first because jsoncpp's isMember expects an object. An empty array is valid and
  // requires nothing.
  bool valid = root.isObject() && root.isMember("permissions") && root["permissions"].isArray();
  std::vector<std::string> required;
  if (valid) {
    for (const Json::Value& entry : root["permissions"]) {
      if (!entry.isString()) {
        valid = false;
        break;
      }
      required.push_back(entry.asString());
    }
  }
  if (!valid) {
    return Fail(
        "Invalid type in the JSON file containing the IAM "
        "permissions needed to create a cluster.");
  }

  const char* who = kind == IamIdentityKind::kUser ? "the IAM user" : "the IAM role";
  for (const std::string& action : required) {
    switch (evaluator.Decide(action, administrator)) {
      case IamPolicyEvaluator::Decision::kAllowed:
        break;
      case IamPolicyEvaluator::Decision::kNotAllowed:
      case IamPolicyEvaluator::Decision::kDenied:
        return Fail("Permission: " + ToLower(action) + " is not provided for " + who +
                    " so cluster cannot be created.");
      // An undecided action counts as a refusal, with its own wording.
      case IamPolicyEvaluator::Decision::kUndecided:
        return Fail("Permission: " + ToLower(action) + " cannot be decided for " + who +
                    ": a Deny statement with conditions or specific resources covers it, so "
                    "cluster cannot be created.");
    }
  }
  return Pass(progress_reporter);
}

// For arn:aws:iam::111:role/Deployer the sixth field is role/Deployer and the result Deployer; the
// form role:Deployer has seven fields and gives the last. Fewer than six fields give an empty
// name.
std::string IamRoleNameFromArn(const std::string& arn) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    size_t colon = arn.find(':', start);
    // At the last field colon is npos, and substr cuts the oversized length at the end of the
    // string.
    fields.push_back(arn.substr(start, colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (fields.size() < 6) return "";
  const std::string& resource = fields[5];
  size_t slash = resource.find('/');
  if (slash != std::string::npos) return resource.substr(slash + 1);
  if (fields.size() == 7) return fields[6];
  return resource;
}

}  // namespace tarvex::pellix::cloud::aws
