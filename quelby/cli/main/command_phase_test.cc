#include "quelby/cli/main/command_phase.h"

#include <gtest/gtest.h>

#include "quelby/cli/commands/commands.h"

namespace quelby::cli::main {
namespace {

// What a one-shot command's words find in its tables is what they find in
// the full tables of the shell, for every entity and operation word.
TEST(DispatchTables, OneShotEntriesMatchTheFullTables) {
  const context::EntityMap entities = commands::RegisterAllCommands();
  const DispatchTables full = BuildDispatchTables(entities, nullptr);
  ASSERT_FALSE(full.entity_aliases.empty());
  ASSERT_FALSE(full.op_aliases.empty());
  ASSERT_FALSE(full.secure.empty());

  auto only = [](const std::map<std::string, std::string>& m, const std::string& w) {
    std::map<std::string, std::string> out;
    if (auto it = m.find(w); it != m.end()) out.insert(*it);
    return out;
  };
  int pairs = 0, with_secure = 0;
  auto check = [&](const std::vector<std::string>& words) {
    SCOPED_TRACE(testing::PrintToString(words));
    const DispatchTables t = BuildDispatchTables(entities, &words);
    EXPECT_EQ(t.entity_aliases, only(full.entity_aliases, words[0]));
    if (words.size() < 2) {
      EXPECT_TRUE(t.op_aliases.empty());
      EXPECT_TRUE(t.secure.empty());
      return;
    }
    EXPECT_EQ(t.op_aliases, only(full.op_aliases, words[1]));
    std::set<std::string> want;
    const std::string prefix = words[0] + " " + words[1] + " ";
    for (const std::string& s : full.secure)
      if (s.compare(0, prefix.size(), prefix) == 0) want.insert(s);
    EXPECT_EQ(t.secure, want);
    ++pairs;
    with_secure += !want.empty();
  };

  // Every entity word (names and short names) with the operation words of
  // its own operations, a word of another entity's and an unknown one.
  const std::string some_other_op = full.op_aliases.begin()->first;
  for (const auto& [word, key] : full.entity_aliases) {
    check({word});
    std::set<std::string> op_words = {some_other_op, "no-such-operation"};
    entities.at(key).Ops.VisitNames([&](const char*, const char* name, const char* shortName) {
      op_words.insert(name);
      if (*shortName) op_words.insert(shortName);
    });
    for (const std::string& w1 : op_words) check({word, w1, "x=1"});
  }
  check({"no-such-entity", some_other_op});
  EXPECT_GT(pairs, static_cast<int>(full.op_aliases.size()));
  EXPECT_GT(with_secure, 0);
  const std::vector<std::string> none;
  const DispatchTables empty = BuildDispatchTables(entities, &none);
  EXPECT_TRUE(empty.entity_aliases.empty() && empty.op_aliases.empty() && empty.secure.empty());
}

}  // namespace
}  // namespace quelby::cli::main
