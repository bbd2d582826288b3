#include "quelby/cli/commands/entity_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quelby::cli::commands {
namespace {

using context::ParamType;

void Nothing(context::ExecutionContext*) {}

constexpr ParamRow kCreateParams[] = {
    {"name", ParamType::KString, kRequired, "", "The name."},
    {"password", ParamType::KString, kSecure, "", "The password."},
};
constexpr ParamRow kLoginParams[] = {
    {"token", ParamType::KString, kSecure | kHidden, "", "The token."},
};
constexpr OpRow kOps[] = {
    {"", "create", "cr", false, "Creates.", Nothing, kCreateParams, {}},
    {"", "list", "", false, "Lists.", Nothing, {}, {}},
    {"login-key", "login", "li", true, "Logs in.", Nothing, kLoginParams, {}},
};
constexpr EntityTable kTable{"thing", "th", "Things.", false, kOps};

TEST(EntityTable, OperationsAreBuiltWhenLookedAt) {
  context::Entity e = BuildEntity(kTable);
  EXPECT_EQ(e.Name, "thing");
  EXPECT_FALSE(e.Ops.built());

  // Names and secure parameters come from the rows; nothing is built.
  std::set<std::string> names, secure;
  e.Ops.VisitNames([&](const char* key, const char* name, const char* shortName) {
    names.insert(std::string(key) + "=" + name + "/" + shortName);
  });
  e.Ops.VisitSecureParams([&](const char* op, const char* shortOp, const char* param) {
    secure.insert(std::string(op) + "/" + shortOp + " " + param);
  });
  EXPECT_EQ(names, (std::set<std::string>{"create=create/cr", "list=list/", "login-key=login/li"}));
  EXPECT_EQ(secure, (std::set<std::string>{"create/cr password", "login/li token"}));
  EXPECT_FALSE(e.Ops.built());

  // A lookup builds its operation; a missing key finds nothing.
  auto it = e.Ops.find("login-key");
  ASSERT_NE(it, e.Ops.end());
  const context::Operation* login = &it->second;
  EXPECT_EQ(login->Name, "login");
  EXPECT_TRUE(login->Params.at("token").Secure);
  EXPECT_EQ(e.Ops.find("nope"), e.Ops.end());
  EXPECT_EQ(e.Ops.count("list"), 1u);

  // Building the rest keeps what was built in place.
  EXPECT_EQ(e.Ops.size(), 3u);
  EXPECT_TRUE(e.Ops.built());
  EXPECT_EQ(&e.Ops.at("login-key"), login);
  std::set<std::string> keys;
  for (const auto& [k, op] : e.Ops) keys.insert(k);
  EXPECT_EQ(keys, (std::set<std::string>{"create", "list", "login-key"}));

  // Built or not, the visits agree.
  std::set<std::string> again;
  e.Ops.VisitSecureParams([&](const char* op, const char* shortOp, const char* param) {
    again.insert(std::string(op) + "/" + shortOp + " " + param);
  });
  EXPECT_EQ(again, secure);
}

TEST(EntityTable, CopiesOfAnUnbuiltEntityBuildTheirOwn) {
  context::Entity a = BuildEntity(kTable);
  context::Entity b = a;
  EXPECT_EQ(b.Ops.size(), 3u);
  EXPECT_FALSE(a.Ops.built());
  EXPECT_EQ(a.Ops.at("create").Params.size(), 2u);
}

}  // namespace
}  // namespace quelby::cli::commands
