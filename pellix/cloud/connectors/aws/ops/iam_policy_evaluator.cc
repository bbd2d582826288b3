#include "pellix/cloud/connectors/aws/ops/iam_policy_evaluator.h"

#include <exception>
#include <memory>

#include <json/json.h>

#include "open_util/base/string_util.h"
#include "open_util/json/json_reader.h"

namespace tarvex::pellix::cloud::aws {

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool MatchesIamActionPattern(std::string_view pattern, std::string_view action) {
  // Greedy glob match with backtracking to the last "*".
  size_t p = 0, a = 0;
  size_t star = std::string_view::npos, star_a = 0;
  while (a < action.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_a = a;
    } else if (p < pattern.size() && (pattern[p] == '?' || Lower(pattern[p]) == Lower(action[a]))) {
      ++p;
      ++a;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      a = ++star_a;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

IamPolicyEvaluator::AddResult IamPolicyEvaluator::AddPolicyDocument(const std::string& text) {
  Json::Value root;
  if (!ParseJson(text, &root)) return AddResult::kParseError;
  if (!root.isObject()) return AddResult::kMalformed;

  const Json::Value& statement = root["Statement"];
  std::vector<const Json::Value*> statements;
  if (statement.isArray()) {
    for (const Json::Value& s : statement) statements.push_back(&s);
  } else if (statement.isObject()) {
    statements.push_back(&statement);
  } else if (!statement.isNull()) {
    return AddResult::kMalformed;
  }

  bool malformed = false;
  auto add = [&](const Json::Value& a) {
    if (!a.isString()) {
      malformed = true;
      return;
    }
    std::string pattern = ToLower(a.asString());
    if (!pattern.empty() && pattern.find_first_not_of('*') == std::string::npos) {
      allows_everything_ = true;
    }
    patterns_.push_back(std::move(pattern));
  };
  for (const Json::Value* s : statements) {
    if (!s->isObject()) {
      malformed = true;
      continue;
    }
    const Json::Value& effect = (*s)["Effect"];
    if (effect.isString() && effect.asString() == "Deny") {
      AddDeny(*s, &malformed);
      continue;
    }
    if (!effect.isString() || effect.asString() != "Allow") continue;
    const Json::Value& action = (*s)["Action"];
    if (action.isArray()) {
      for (const Json::Value& a : action) add(a);
    } else if (!action.isNull()) {
      add(action);
    }
  }
  return malformed ? AddResult::kMalformed : AddResult::kOk;
}

void IamPolicyEvaluator::AddDeny(const Json::Value& s, bool* malformed) {
  Deny deny;
  deny.not_action = s.isMember("NotAction");
  const Json::Value& action = s[deny.not_action ? "NotAction" : "Action"];
  auto add = [&](const Json::Value& a) {
    if (a.isString()) {
      deny.patterns.push_back(ToLower(a.asString()));
    } else {
      *malformed = true;
    }
  };
  if (action.isArray()) {
    for (const Json::Value& a : action) add(a);
  } else if (!action.isNull()) {
    add(action);
  }
  // Every resource: "*" alone (or no resource named at all).
  const Json::Value& resource = s["Resource"];
  bool every_resource = resource.isNull() || (resource.isString() && resource.asString() == "*");
  if (resource.isArray()) {
    every_resource = true;
    for (const Json::Value& r : resource) {
      every_resource = every_resource && r.isString() && r.asString() == "*";
    }
  }
  const Json::Value& condition = s["Condition"];
  const bool no_condition = condition.isNull() || (condition.isObject() && condition.empty());
  deny.unconditional = every_resource && no_condition && !s.isMember("NotResource");
  denies_.push_back(std::move(deny));
}

IamPolicyEvaluator::Decision IamPolicyEvaluator::Decide(std::string_view action,
                                                        bool allowed_anyway) const {
  bool undecided = false;
  for (const Deny& deny : denies_) {
    bool matched = false;
    for (const std::string& pattern : deny.patterns) {
      matched = matched || MatchesIamActionPattern(pattern, action);
    }
    if (matched == deny.not_action) continue;
    if (deny.unconditional) return Decision::kDenied;
    undecided = true;
  }
  if (!allowed_anyway && !IsAllowed(action)) return Decision::kNotAllowed;
  return undecided ? Decision::kUndecided : Decision::kAllowed;
}

bool IamPolicyEvaluator::IsAllowed(std::string_view action) const {
  if (allows_everything_) return true;
  for (const std::string& pattern : patterns_) {
    if (MatchesIamActionPattern(pattern, action)) return true;
  }
  return false;
}

std::optional<std::string> IamPolicyEvaluator::FirstNotAllowed(
    const std::vector<std::string>& actions) const {
  for (const std::string& action : actions) {
    if (Decide(action) != Decision::kAllowed) return ToLower(action);
  }
  return std::nullopt;
}

}  // namespace tarvex::pellix::cloud::aws
