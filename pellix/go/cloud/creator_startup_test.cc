#include "pellix/go/cloud/creator_startup.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/flag_help/flag_help.h"

namespace pellix::go::cloud {
namespace {

TEST(CreatorStartupTest, HelpListsEveryFlagOfTheLinkedModules) {
  InitCreatorLinkedModules();
  InitCreatorLinkedModules();
  EXPECT_GE(tarvex::testing::ExpectHelpListsEveryTableFlag("tarvex_cloud_cluster_creator"), 40u);
}

TEST(CreatorStartupTest, DataModelLimitFlagRejectsAWord) {
  auto [code, err] = tarvex::testing::RunForStderr(tarvex::testing::ProgramPath("tarvex_cloud_cluster_creator"),
                                                   {"--quelby_max_local_users=word"});
  EXPECT_EQ(code, 2);
  EXPECT_NE(err.find("quelby_max_local_users"), std::string::npos) << err;
}

TEST(CreatorStartupTest, SwaggerDebugFlagIsAccepted) {
  auto [code, err] = tarvex::testing::RunForStderr(tarvex::testing::ProgramPath("tarvex_cloud_cluster_creator"),
                                                   {"-swagger_debug=false"});
  EXPECT_NE(code, 2) << err;
  EXPECT_EQ(err.find("flag provided but not defined"), std::string::npos) << err;
  auto [help_code, help] = tarvex::testing::RunForStderr(
      tarvex::testing::ProgramPath("tarvex_cloud_cluster_creator"), {"-help"});
  EXPECT_NE(help.find("-swagger_debug"), std::string::npos) << help;
  EXPECT_NE(help.find("This is for dumping Request and Response via SwaggerConnector"), std::string::npos);
}

// Whether a -help listing has a line for the flag (`  -name` then its type
// or the end of the line).
bool ListsFlag(const std::string& help, const std::string& name) {
  const std::string head = "  -" + name;
  for (size_t at = help.find(head); at != std::string::npos; at = help.find(head, at + 1)) {
    const size_t end = at + head.size();
    if (end == help.size() || help[end] == ' ' || help[end] == '\n') return true;
  }
  return false;
}

// Rows of the shared module table marked for one program only: the other
// program neither runs them nor lists their flags.
TEST(CreatorStartupTest, EachProgramRunsOnlyItsOwnRows) {
  struct Case {
    const char* program;
    const char* own_flag;
    const char* other_flag;
  } cases[] = {
      {"tarvex_cloud_cluster_creator", "swagger_debug", "hardware_description_file"},
      {"quelby_cli", "hardware_description_file", "swagger_debug"},
  };
  for (const Case& c : cases) {
    auto [code, help] = tarvex::testing::RunForStderr(tarvex::testing::ProgramPath(c.program), {"-help"});
    EXPECT_TRUE(ListsFlag(help, c.own_flag)) << c.program << "\n" << help;
    EXPECT_FALSE(ListsFlag(help, c.other_flag)) << c.program << "\n" << help;
  }
}

}  // namespace
}  // namespace pellix::go::cloud
