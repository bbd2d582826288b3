#include "util/message_catalog/message_catalog.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

namespace tarvex::util {
namespace {

TEST(MessageCatalogTest, TablesAndGuids) {
  const auto& templates = message_guid_to_message_string_map;
  const auto& shorts = message_guid_to_short_message_string_map;
  EXPECT_EQ(templates.size(), 382u);
  EXPECT_EQ(shorts.size(), 403u);
  for (const auto& [guid, text] : templates) {
    EXPECT_TRUE(shorts.count(guid)) << guid;
    EXPECT_FALSE(text.empty()) << guid;
  }
  // Each group numbers its messages from 1 without gaps, but for 1-4's
  // unused 224 to 226; each second number belongs to one first number.
  const std::regex guid_re("([1-9][0-9]*)-([1-9][0-9]*)-([1-9][0-9]*)");
  const std::regex short_re("[A-Z][A-Za-z0-9]*");
  std::map<std::string, std::set<int>> groups;
  std::map<std::string, std::string> first_of_second;
  for (const auto& [guid, short_message] : shorts) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(guid, m, guid_re)) << guid;
    EXPECT_TRUE(std::regex_match(short_message, short_re)) << guid;
    groups[m[1].str() + "-" + m[2].str()].insert(std::stoi(m[3].str()));
    auto [it, fresh] = first_of_second.emplace(m[2].str(), m[1].str());
    EXPECT_EQ(it->second, m[1].str()) << guid;
  }
  // Placeholders are "$(name)"; 139 templates have none, 163 names occur.
  const std::regex placeholder_re("\\$\\(([A-Za-z0-9_]*)\\)");
  std::set<std::string> names;
  int without = 0;
  for (const auto& [guid, text] : templates) {
    auto it = std::sregex_iterator(text.begin(), text.end(), placeholder_re);
    if (it == std::sregex_iterator()) ++without;
    for (; it != std::sregex_iterator(); ++it) {
      EXPECT_FALSE((*it)[1].str().empty()) << guid;
      names.insert((*it)[1].str());
    }
  }
  EXPECT_EQ(without, 139);
  EXPECT_EQ(names.size(), 163u);
  EXPECT_EQ(groups.size(), 19u);
  for (const auto& [group, numbers] : groups) {
    std::set<int> expected;
    const int last = group == "1-4" ? 223 : static_cast<int>(numbers.size());
    for (int i = 1; i <= last; ++i) expected.insert(i);
    if (group == "1-4") expected.insert(227);
    EXPECT_EQ(numbers, expected) << group;
  }
}

TEST(MessageCatalogTest, KnownEntries) {
  const auto& templates = message_guid_to_message_string_map;
  const auto& shorts = message_guid_to_short_message_string_map;
  EXPECT_EQ(templates.at("1-1-2"),
            "Discovered a break in the logchain for $(database_name) on host $(hostname)");
  EXPECT_EQ(templates.at("1-6-2"),
            "The database files for $(instance_name)\\$(database_name) are not in an expected "
            "state. $(corrective_actions)");
  EXPECT_NE(templates.at("1-5-13").find("${vserver}"), std::string::npos);
  EXPECT_EQ(templates.at("1-15-22"), "$(context)$(user) $(error)");
  EXPECT_EQ(shorts.at("1-7-1"), "PowershellError");
  EXPECT_EQ(shorts.at("1-8-1"), "PowershellError");
  EXPECT_NE(templates.at("1-7-1"), templates.at("1-8-1"));
  EXPECT_EQ(shorts.at("1-4-227"), "HostInfoPopulationFailed");
  EXPECT_EQ(shorts.at("1-12-1"), "NoValidEntries");
  for (const char* no_template : {"1-1-16", "1-12-1", "1-4-212", "1-15-37", "1-9-26"}) {
    EXPECT_FALSE(templates.count(no_template)) << no_template;
    EXPECT_TRUE(shorts.count(no_template)) << no_template;
  }
  EXPECT_FALSE(shorts.count("1-4-224"));
}

TEST(MessageCatalogTest, TemplatesWrittenHereTakeTheirArguments) {
  struct Row {
    const char* guid;
    std::map<std::string, std::string> args;
    const char* text;
  } rows[] = {
      // The same placeholder twice.
      {"1-9-16",
       {{"local_host", "h1"}, {"network_path", "\\\\srv\\s"}, {"retry", "true"}, {"err_string", "1327"}},
       "[1-9-16] WNetAddConnection2() from 'h1' to \\\\srv\\s failed. Retryable: true. The user "
       "account is restricted from logging on from 'h1'. Error: 1327"},
      // An argument not given leaves nothing behind.
      {"1-4-98",
       {{"datastore_name", "ds1"}, {"esx_host", "esx-7"}},
       "[1-4-98] Failed to unmount datastore ds1 from host esx-7. Error: "},
      // Touching placeholders at the start.
      {"1-15-2",
       {{"context", "[c] "}, {"user", "[u] "}},
       "[1-15-2] [c] [u] The mailbox is not provisioned."},
      // Mixed-case names.
      {"1-2-2",
       {{"DBName", "Mailbox DB 01"}, {"ServerName", "ex1"}},
       "[1-2-2] Discovered a break in the log chain of Exchange database Mailbox DB 01 on server "
       "ex1. A full backup will be taken."},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(GetFormattedErrorStringFromCatalog(r.guid, r.args), r.text) << r.guid;
  }
}

}  // namespace
}  // namespace tarvex::util
