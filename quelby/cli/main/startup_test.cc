// quelby_cli's flag help against the linked modules' flag tables: every flag
// of every table registered at start-up is listed with its type, default and
// help text exactly as the table gives them.

#include <gtest/gtest.h>

#include "pellix/server/service/service.h"
#include "quelby/cli/main/startup.h"
#include "testing/flag_help/flag_help.h"
#include "util/goflag/flag_table.h"

namespace quelby::cli::main {
namespace {

TEST(StartupTest, QuelbyCliHelpListsEveryFlagOfTheLinkedModules) {
  InitLinkedModules();
  EXPECT_GE(tarvex::testing::ExpectHelpListsEveryTableFlag("quelby_cli"), 130u);
}

TEST(StartupTest, StartUpBuildsTheCatalogueWithEveryService) {
  InitLinkedModules();
  InitLinkedModules();
  const auto& c = pellix::server::service::Services();
  EXPECT_TRUE(c.KSupportAllServices);
  EXPECT_GE(c.KAllServices.size(), 42u);
  EXPECT_EQ(c.KVMTypeServices.size(), 1u);
  const char* path = std::getenv("PATH");
  ASSERT_NE(path, nullptr);
  std::string p(path);
  EXPECT_EQ(p.substr(p.size() - std::string(":/home/tarvex/software/sprall/bin").size()),
            ":/home/tarvex/software/sprall/bin");
}

TEST(StartupTest, DataModelLimitFlagsParseAsIntegers) {
  const std::string cli = tarvex::testing::ProgramPath("quelby_cli");
  auto [ok_code, ok_err] = tarvex::testing::RunForStderr(cli, {"-quelby_max_local_users=5", "-h"});
  EXPECT_EQ(ok_err.find("invalid value"), std::string::npos) << ok_err;
  auto [code, err] = tarvex::testing::RunForStderr(cli, {"-quelby_max_local_users=word"});
  EXPECT_EQ(code, 2);
  EXPECT_NE(err.find("invalid value \"word\" for flag -quelby_max_local_users"), std::string::npos) << err;
}

}  // namespace
}  // namespace quelby::cli::main
