#include "quelby/cli/commands/entity_table.h"

#include <string_view>

namespace quelby::cli::commands {

namespace {

std::vector<std::string> SplitNames(const char* list) {
  std::vector<std::string> out;
  std::string_view s = list ? list : "";
  while (!s.empty()) {
    size_t comma = s.find(',');
    out.emplace_back(s.substr(0, comma));
    if (comma == std::string_view::npos) break;
    s.remove_prefix(comma + 1);
  }
  return out;
}

}  // namespace

context::Param BuildParam(const ParamRow& row) {
  context::Param p;
  p.Name = row.name;
  p.Type = row.type;
  p.IsRequired = row.flags & kRequired;
  p.Hidden = row.flags & kHidden;
  p.Secure = row.flags & kSecure;
  p.AllowEmptyString = row.flags & kAllowEmpty;
  p.DefaultValue = row.def;
  p.HelpMessage = row.help;
  p.PresenceValue = row.presence;
  p.Field = row.field;
  if (row.flags & kNonNilList) p.FillFlags |= context::kFillNonNilList;
  if (row.flags & kIntoExisting) p.FillFlags |= context::kFillIntoExisting;
  if (row.flags & kGivenOnly) p.FillFlags |= context::kFillGivenOnly;
  if (row.flags & kClears) p.FillFlags |= context::kFillClears;
  if (row.flags & kMergeList) p.FillFlags |= context::kFillMergeList;
  p.ByName = row.byName;
  return p;
}

context::Rule BuildRule(const RuleRow& row) {
  context::Rule r;
  r.Type = row.type;
  if (row.type == context::RuleType::KIfThisThenThat) {
    std::vector<std::string> needed = SplitNames(row.others);
    for (auto& given : SplitNames(row.params)) r.IfThisThenThatParams[std::move(given)] = needed;
    return r;
  }
  r.ParamSet = SplitNames(row.params);
  r.ExclusionSet = SplitNames(row.others);
  return r;
}

context::Operation BuildOperation(const OpRow& row) {
  context::Operation op;
  op.Name = row.name;
  op.ShortName = row.shortName;
  op.HelpMessage = row.help;
  op.Hidden = row.hidden;
  op.Execute = row.execute;
  op.HandsOutSecret = row.handsOutSecret;
  for (const ParamRow& p : row.params) op.Params.emplace(p.name, BuildParam(p));
  op.Rules.reserve(row.rules.size());
  for (const RuleRow& r : row.rules) op.Rules.push_back(BuildRule(r));
  return op;
}

namespace {

const char* KeyOf(const OpRow& row) { return *row.key ? row.key : row.name; }

void BuildOps(const void* t, std::map<std::string, context::Operation>* out) {
  for (const OpRow& row : static_cast<const EntityTable*>(t)->ops) out->emplace(KeyOf(row), BuildOperation(row));
}

void BuildOp(const void* t, const std::string& key, std::map<std::string, context::Operation>* out) {
  for (const OpRow& row : static_cast<const EntityTable*>(t)->ops)
    if (key == KeyOf(row)) {
      out->emplace(key, BuildOperation(row));
      return;
    }
}

void OpNames(const void* t, const context::OperationSource::NameFn& fn) {
  for (const OpRow& row : static_cast<const EntityTable*>(t)->ops) fn(KeyOf(row), row.name, row.shortName);
}

void SecureParams(const void* t, const context::OperationSource::SecureFn& fn) {
  for (const OpRow& row : static_cast<const EntityTable*>(t)->ops)
    for (const ParamRow& p : row.params)
      if (p.flags & kSecure) fn(row.name, row.shortName, p.name);
}

}  // namespace

context::Entity BuildEntity(const EntityTable& table) {
  context::Entity e;
  e.Name = table.name;
  e.ShortName = table.shortName;
  e.HelpMessage = table.help;
  e.Hidden = table.hidden;
  e.Ops = context::OperationMap(context::OperationSource{&table, BuildOps, OpNames, SecureParams, BuildOp});
  return e;
}

}  // namespace quelby::cli::commands
