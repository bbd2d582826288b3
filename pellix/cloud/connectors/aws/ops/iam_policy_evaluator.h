// Which IAM actions a set of policy documents allows.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_IAM_POLICY_EVALUATOR_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_IAM_POLICY_EVALUATOR_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex::pellix::cloud::aws {

// Whether the IAM action pattern 'pattern' ("*" any run of characters, "?"
// one character) covers 'action'. Case is ignored, as IAM ignores it.
bool MatchesIamActionPattern(std::string_view pattern, std::string_view action);

// Collects the action patterns of every statement with "Effect": "Allow" in
// the documents added. "Statement" may be one object or an array, "Action" one
// string or an array of strings. Deny statements, "NotAction", resources and
// conditions add nothing.
class IamPolicyEvaluator {
 public:
  enum class AddResult {
    kOk,
    // The text is not JSON: nothing added.
    kParseError,
    // JSON, but a statement or action has a value of an unexpected kind; the
    // well-formed statements of the document were still added.
    kMalformed,
  };

  AddResult AddPolicyDocument(const std::string& text);

  // Whether any allowed action pattern was collected.
  bool HasAllowedActions() const { return !patterns_.empty(); }

  // Whether an allowed pattern covers every action ("*").
  bool AllowsEverything() const { return allows_everything_; }

  bool IsAllowed(std::string_view action) const;

  // The first of 'actions' that no allowed pattern covers, lower-cased.
  std::optional<std::string> FirstNotAllowed(const std::vector<std::string>& actions) const;

 private:
  std::vector<std::string> patterns_;
  bool allows_everything_ = false;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_IAM_POLICY_EVALUATOR_H_
