#include <gtest/gtest.h>

#include "pellix/gorsk_agent/data/bundle.rec.h"
#include "util/record/json.h"

namespace pellix::gorsk_agent::data {
namespace {

TEST(SupportBundleRecordsTest, ParamsWriteOnlyWhatIsSetWithTheEmbeddedMembersLast) {
  GenerateSupportBundleParams p;
  p.NodeIps = {"10.0.0.1"};
  p.CollectorParams.CriticalLogsOnly = true;
  EXPECT_EQ(record::ToJsonString(p), R"({"nodeIps":["10.0.0.1"],"criticalLogsOnly":true})");
  p.BundleType = SupportBundleType::kRealTimeBundle;
  p.ExecuteOnSingleNode = false;
  EXPECT_EQ(record::ToJsonString(p),
            R"({"nodeIps":["10.0.0.1"],"executeOnSingleNode":false,"bundleType":1,"criticalLogsOnly":true})");
  EXPECT_EQ(record::ToJsonString(GenerateSupportBundleParams{}), "{}");
}

TEST(SupportBundleRecordsTest, EnumerationsReadFromANameOrANumber) {
  struct Case {
    const char* json;
    bool ok;
    int bundle;
  };
  const Case cases[] = {
      {R"({"bundleType":"kSupportBundle"})", true, 2},
      {R"({"bundleType":0})", true, 0},
      {R"({"bundleType":"kNoSuchBundle"})", false, -1},
  };
  for (const Case& c : cases) {
    GenerateSupportBundleParams p;
    std::string err;
    EXPECT_EQ(record::FromJson(c.json, &p, &err), c.ok) << c.json << " " << err;
    if (c.ok) {
      ASSERT_TRUE(p.BundleType.has_value());
      EXPECT_EQ(static_cast<int>(*p.BundleType), c.bundle);
    }
  }
}

TEST(SupportBundleRecordsTest, ResultsDecodeWithUnsetFieldsLeftUnset) {
  record::Slice<GenerateSupportBundleResult> results;
  ASSERT_TRUE(record::FromJson(R"([{"nodeIp":"10.0.0.2","allCollectorsFailed":false},{"error":"boom"}])", &results));
  ASSERT_EQ(results.size(), 2u);
  EXPECT_FALSE(results[0].ErrorString.has_value());
  EXPECT_EQ(results[0].NodeIp, "10.0.0.2");
  EXPECT_EQ(results[0].AllCollectorsFailed, false);
  EXPECT_EQ(results[1].ErrorString, "boom");
  EXPECT_FALSE(results[1].NodeIp.has_value());
}

}  // namespace
}  // namespace pellix::gorsk_agent::data
