#include "pellix/go/cloud/creator_startup.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace pellix::go::cloud
