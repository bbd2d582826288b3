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

}  // namespace
}  // namespace pellix::go::cloud
