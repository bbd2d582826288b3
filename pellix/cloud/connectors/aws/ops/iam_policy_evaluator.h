// Which IAM actions a set of policy documents allows.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_IAM_POLICY_EVALUATOR_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_IAM_POLICY_EVALUATOR_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <json/value.h>

namespace tarvex::pellix::cloud::aws {

// Whether the IAM action pattern 'pattern' ("*" any run of characters, "?"
// one character) covers 'action'. Case is ignored, as IAM ignores it.
bool MatchesIamActionPattern(std::string_view pattern, std::string_view action);

// Collects the action patterns of every statement with "Effect": "Allow" in
// the documents added, and every "Deny" statement. "Statement" may be one
// object or an array, "Action" one string or an array of strings. An Allow
// with "NotAction" grants nothing. A Deny ("Action" or "NotAction") without
// conditions on every resource takes its actions away; one with a
// "Condition", specific resources or "NotResource" leaves them undecided.
class IamPolicyEvaluator {
 public:
  enum class Decision {
    kAllowed,
    kNotAllowed,  // no Allow covers it
    kDenied,      // an unconditional Deny covers it
    kUndecided,   // allowed, but a conditional or resource-specific Deny covers it
  };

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

  // Whether any Deny statement was collected.
  bool HasDenyStatements() const { return !denies_.empty(); }

  // The verdict for one action; 'allowed_anyway' counts it as allowed by an
  // Allow (an administrator).
  Decision Decide(std::string_view action, bool allowed_anyway = false) const;

  // The first of 'actions' that is not plainly allowed (no Allow covers it,
  // or a Deny does), lower-cased.
  std::optional<std::string> FirstNotAllowed(const std::vector<std::string>& actions) const;

 private:
  struct Deny {
    std::vector<std::string> patterns;
    bool not_action = false;  // covers every action that no pattern matches
    bool unconditional = false;
  };
  void AddDeny(const Json::Value& statement, bool* malformed);

  std::vector<std::string> patterns_;
  std::vector<Deny> denies_;
  bool allows_everything_ = false;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_IAM_POLICY_EVALUATOR_H_
