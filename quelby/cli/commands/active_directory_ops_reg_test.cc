#include <gtest/gtest.h>

#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/templates.h"

namespace quelby::cli::commands {
namespace {

// Both CA path operations take the shared CA path table, field for field.
TEST(ActiveDirectoryTable, CaPathOperationsTakeTheSharedTable) {
  const context::Entity ad = RegisterActiveDirectoryCommands();
  for (const char* op : {"add-ca-path", "remove-ca-path"}) {
    SCOPED_TRACE(op);
    const auto& params = ad.Ops.at(op).Params;
    ASSERT_EQ(params.size(), caPathParams().size());
    for (const auto& [name, want] : caPathParams()) {
      ASSERT_EQ(params.count(name), 1u) << name;
      const context::Param& got = params.at(name);
      EXPECT_EQ(got.HelpMessage, want.HelpMessage);
      EXPECT_EQ(got.IsRequired, want.IsRequired);
      EXPECT_EQ(got.Type, want.Type);
      EXPECT_EQ(got.DefaultValue, want.DefaultValue);
      EXPECT_EQ(got.Secure, want.Secure);
      EXPECT_EQ(got.Hidden, want.Hidden);
    }
  }
}

}  // namespace
}  // namespace quelby::cli::commands
