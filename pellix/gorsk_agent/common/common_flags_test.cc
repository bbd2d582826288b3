#include "pellix/gorsk_agent/common/common_flags.h"

#include <gtest/gtest.h>

#include "pellix/gorsk_agent/utils/utils_flags.h"
#include "util/goflag/flag_table.h"

namespace pellix::gorsk_agent::common {
namespace {

TEST(AgentFlagsTest, BundleDirectoriesAndDurations) {
  RegisterCommonFlags();
  RegisterCommonFlags();
  EXPECT_EQ(goflag::MustVar<std::string>("lanthor_agent_nightly_bundle_directory_name"), "kNightlyBundle");
  EXPECT_EQ(goflag::MustVar<std::string>("lanthor_agent_real_time_bundle_directory_name"), "kRealTimeBundle");
  EXPECT_EQ(goflag::MustVar<std::string>("lanthor_agent_support_bundle_directory_name"), "kSupportBundle");
  auto& interval = goflag::MustVar<std::chrono::nanoseconds>("lanthor_agent_nightly_bundle_collection_interval");
  EXPECT_EQ(interval, std::chrono::seconds(90000));
  ASSERT_TRUE(goflag::CommandLine().Set("lanthor_agent_nightly_bundle_collection_interval", "90m"));
  EXPECT_EQ(interval, std::chrono::minutes(90));
  EXPECT_EQ(goflag::MustVar<std::string>("lanthor_required_stats_json"),
            "/home/tarvex/software/sprall/bin/lanthor_agent_required_stats.json");
  EXPECT_EQ(goflag::MustVar<int64_t>("lanthor_data_classification_max_result_size"), 512 << 20);
  pellix::gorsk_agent::utils::InitAgentUtils();
  EXPECT_EQ(pellix::gorsk_agent::utils::firmwareHelperExecPath(),
            "/home/tarvex/software/sprall/bin/firmware_helper_exec");
}

}  // namespace
}  // namespace pellix::gorsk_agent::common
