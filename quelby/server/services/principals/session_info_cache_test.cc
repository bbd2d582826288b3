#include "quelby/server/services/principals/session_info_cache.h"

#include "gtest/gtest.h"
#include "quelby/server/utils/ad_utils.h"
#include "util/goflag/goflag.h"

namespace quelby::server::services::principals {
namespace {

// The cache starts empty and looks users up through the session lookup:
// with the Ostrel switch on, the installed user-group operation answers.
TEST(SessionInfoCacheTest, MadeWithSessionLookup) {
  auto& c = SessionInfoCache();
  EXPECT_TRUE(c.cache.empty());
  ASSERT_TRUE(c.adSearchFunc);
  quelby::server::utils::InitAdUtils();
  std::string err;
  ASSERT_TRUE(goflag::CommandLine().Set("quelby_use_ostrel_api", "true", &err)) << err;
  quelby::server::utils::GetAdUserGroupSidsUsingOstrel() = [](const std::string& sid) {
    return std::pair<std::vector<std::string>, util::errors::Error>{{sid + "-group"}, {}};
  };
  auto [sids, e] = c.adSearchFunc("CORP", "corp.example.com", "node1", "S-1-5-1");
  EXPECT_EQ(sids, std::vector<std::string>{"S-1-5-1-group"});
  quelby::server::utils::GetAdUserGroupSidsUsingOstrel() = nullptr;
}

}  // namespace
}  // namespace quelby::server::services::principals
