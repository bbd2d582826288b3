#include "quelby/server/services/principals/principals_flags.h"

#include <gtest/gtest.h>

#include "util/goflag/flag_table.h"

namespace quelby::server::services::principals {
namespace {

TEST(PrincipalsFlagsTest, SplitTablesAndSettings) {
  InitPrincipals();
  InitPrincipals();
  PrincipalsTables& t = Principals();
  EXPECT_EQ(t.privSplitMapv4.size(), 5u);
  EXPECT_EQ(t.privSplitMapv4.at("CLUSTER_VIEW"),
            (std::vector<std::string>{"STORAGE_DOMAIN_VIEW", "CLUSTER_REMOTE_VIEW", "VLAN_VIEW",
                                      "CLUSTER_EXTERNAL_TARGET_VIEW"}));
  EXPECT_EQ(t.privSplitMapv7.at("CLUSTER_MODIFY"), (std::vector<std::string>{"AD_LDAP_MODIFY", "SCHEDULER_MODIFY"}));
  EXPECT_EQ(t.privSplitMapv9.size(), 1u);
  EXPECT_TRUE(t.rolesLock.try_lock());
  t.rolesLock.unlock();
  EXPECT_EQ(goflag::MustVar<uint64_t>("quelby_user_cache_expiration_secs"), 300u);
  ASSERT_TRUE(goflag::CommandLine().Set("quelby_user_cache_expiration_secs", "45"));
  EXPECT_EQ(goflag::MustVar<uint64_t>("quelby_user_cache_expiration_secs"), 45u);
  std::string err;
  EXPECT_FALSE(goflag::CommandLine().Set("quelby_user_cache_expiration_secs", "-1", &err));
}

}  // namespace
}  // namespace quelby::server::services::principals
