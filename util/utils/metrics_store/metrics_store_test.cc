#include "util/utils/metrics_store/metrics_store.h"

#include <gtest/gtest.h>

namespace util::utils::metrics_store {
namespace {

TEST(MetricsStoreTest, DefaultRegistryHoldsCollectors) {
  MetricsStore& s = GlobalMetricsStore();
  ASSERT_NE(s.Get("default"), nullptr);
  EXPECT_EQ(s.Get("default"), s.Default());
  EXPECT_EQ(s.Default()->Collectors(), (std::vector<std::string>{"process", "runtime"}));
  EXPECT_TRUE(s.Default()->Register("process"));
  EXPECT_EQ(s.Get("other"), nullptr);
}

}  // namespace
}  // namespace util::utils::metrics_store
