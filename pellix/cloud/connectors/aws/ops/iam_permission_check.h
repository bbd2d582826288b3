// The verdict of the IAM permission check over the policy documents collected
// for a user or a role, and the role name of an IAM role ARN.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_IAM_PERMISSION_CHECK_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_IAM_PERMISSION_CHECK_H_

#include <functional>
#include <string>
#include <vector>

#include "pellix/base/error.pb.h"

namespace tarvex::pellix::cloud::aws {

enum class IamIdentityKind { kUser, kRole };

struct IamPermissionVerdict {
  base::ErrorProto::Type type = base::ErrorProto::kNoError;
  // The line logged at error level for a failed check, empty on success.
  std::string error_log;
};

// Judges whether 'policy_documents' allow every action listed in the
// "permissions" array of the JSON file 'required_actions_path'. A user with
// administrator access, or documents allowing "*", pass without the file being
// read. On success 'progress_reporter' receives one text. A document that is
// not JSON fails the check; one with malformed statements is logged and the
// rest of it still counts.
IamPermissionVerdict CheckIamPermissions(
    IamIdentityKind kind, const std::vector<std::string>& policy_documents,
    bool has_administrator_access, const std::string& required_actions_path,
    const std::function<void(const std::string&)>& progress_reporter);

// The role name of an IAM role ARN (arn:aws:iam::123456789012:role/path/Name
// gives path/Name); empty when the ARN has fewer than six ':' fields.
std::string IamRoleNameFromArn(const std::string& arn);

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_IAM_PERMISSION_CHECK_H_
