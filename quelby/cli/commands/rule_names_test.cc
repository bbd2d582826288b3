// Every rule of every operation names only parameters its operation
// declares: a name no parameter bears can never be given, so the rule
// would hold or fail whatever the user writes, and its message would name
// a parameter that does not exist.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quelby/cli/commands/commands.h"
#include "quelby/cli/context/context.h"

namespace quelby::cli::commands {
namespace {

// Every parameter name the rule refers to.
std::vector<std::string> NamesOf(const context::Rule& rule) {
  std::vector<std::string> names(rule.ParamSet);
  names.insert(names.end(), rule.ExclusionSet.begin(), rule.ExclusionSet.end());
  for (const auto& [given, needed] : rule.IfThisThenThatParams) {
    names.push_back(given);
    names.insert(names.end(), needed.begin(), needed.end());
  }
  std::function<void(const context::ConditionalTree&)> walk = [&](const context::ConditionalTree& t) {
    names.insert(names.end(), t.ParamSet.begin(), t.ParamSet.end());
    for (const auto& child : t.Children)
      if (child) walk(*child);
  };
  if (rule.Tree) walk(*rule.Tree);
  return names;
}

TEST(RuleNamesTest, EveryRuleNamesOnlyItsOperationsParameters) {
  context::EntityMap entities = RegisterAllCommands();
  size_t rules = 0;
  std::string found;
  for (auto& [ename, entity] : entities) {
    for (auto& [okey, op] : entity.Ops) {
      for (size_t i = 0; i < op.Rules.size(); ++i, ++rules) {
        for (const std::string& name : NamesOf(op.Rules[i]))
          if (!op.Params.count(name))
            found += "  " + ename + " " + op.Name + " rule " + std::to_string(i + 1) + ": \"" + name + "\"\n";
      }
    }
  }
  EXPECT_GT(rules, 50u);
  EXPECT_TRUE(found.empty()) << "rules name parameters their operations do not declare:\n" << found;
}

}  // namespace
}  // namespace quelby::cli::commands
