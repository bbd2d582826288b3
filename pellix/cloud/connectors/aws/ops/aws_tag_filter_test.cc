// The tag rules shared by the tagging operations.

#include "pellix/cloud/connectors/aws/ops/aws_tag_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pellix/cloud/connectors/aws/ops/set_s3_bucket_tags_op.h"
#include "pellix/cloud/connectors/aws/ops/testing/moto_op_test.h"

namespace tarvex::pellix::cloud::aws {
namespace {

using Tags = std::vector<records::Tag>;

// Makes n tags with distinct keys, prefix0 to prefix(n-1), all with the value "v".
Tags Numbered(int n, const std::string& prefix = "k") {
  Tags tags;
  for (int i = 0; i < n; ++i) tags.push_back({prefix + std::to_string(i), "v"});
  return tags;
}

std::vector<std::string> Keys(const Tags& tags) {
  std::vector<std::string> keys;
  for (const auto& t : tags) keys.push_back(t.key);
  return keys;
}

// Both texts must match what FilterAwsTags logs, word for word. The 50 is written out here, so a
// change of kMaxAwsTags has to be made here too.
const char kReserved[] = "Tags having key prefix as 'aws:' are reserved for internal use by AWS.";
const char kMaximum[] = "Maximum 50 tags are allowed for any AWS resource.";

// Each case gives the input, the keys that must remain in order, and the exact warnings in order.
TEST(AwsTagFilterTest, Rules) {
  // The two keys differ only after byte 128, so they become the same key once cut.
  const std::string long_key = std::string(128, 'a') + "-first";
  const std::string long_key2 = std::string(128, 'a') + "-second";
  // k0 to k49 are kept; k50 meets the limit and ends the loop, so ten dropped tags give one
  // warning.
  Tags sixty = Numbered(60);
  Tags fifty_and_repeat = Numbered(50);
  // The set is already full when k0 comes again, which must be reported as a duplicate and not as
  // the limit.
  fifty_and_repeat.push_back({"k0", "again"});
  struct Case {
    std::string name;
    Tags in;
    std::vector<std::string> keys;
    std::vector<std::string> warnings;
  } cases[] = {
      {"reserved prefix is exact", {{"aws:x", "1"}, {"aws:", "2"}, {"AWS:y", "3"}, {"Aws:z", "4"}},
       {"AWS:y", "Aws:z"}, {kReserved, kReserved}},
      {"first of a key wins", {{"a", "1"}, {"b", "2"}, {"a", "3"}}, {"a", "b"},
       {"Provided tag with duplicate key: a"}},
      {"keys equal after the cut", {{long_key, "1"}, {long_key2, "2"}},
       {std::string(128, 'a')}, {"Provided tag with duplicate key: " + std::string(128, 'a')}},
      {"sixty distinct", sixty, Keys(Numbered(50)), {kMaximum}},
      {"fifty and a repeat", fifty_and_repeat, Keys(Numbered(50)),
       {"Provided tag with duplicate key: k0"}},
      {"nothing left", {{"aws:only", "1"}}, {}, {kReserved}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture logs;
    // A fresh set for each case, since keys left from an earlier one would count as duplicates and
    // towards the limit.
    std::unordered_set<std::string> keys;
    Tags out = FilterAwsTags(c.in, &keys);
    EXPECT_EQ(c.keys, Keys(out));
    std::vector<std::string> warnings;
    for (const std::string& line : logs.Lines()) {
      // "WARNING: " is 9 characters long; lines of other severities are ignored.
      if (line.rfind("WARNING: ", 0) == 0) warnings.push_back(line.substr(9));
    }
    EXPECT_EQ(c.warnings, warnings);
  }
  // Values are cut to 256 bytes, keys to 128.
  std::unordered_set<std::string> keys;
  Tags out = FilterAwsTags({{std::string(200, 'k'), std::string(300, 'v')}}, &keys);
  ASSERT_EQ(1u, out.size());
  EXPECT_EQ(std::string(128, 'k'), out[0].key);
  EXPECT_EQ(std::string(256, 'v'), out[0].value);
}

TEST(AwsTagFilterTest, BucketMerge) {
  LogCapture logs;
  // A given key the bucket has keeps the bucket's value.
  Tags merged = SetS3BucketTagsOp::MergeTags({{"owner", "ops"}, {"env", "prod"}},
                                             {{"owner", "me"}, {"team", "x"}, {"aws:k", "1"}});
  // The bucket's tags come first in their own order, then the new ones; "aws:k" is dropped as
  // reserved.
  EXPECT_EQ((std::vector<std::string>{"owner", "env", "team"}), Keys(merged));
  EXPECT_EQ("ops", merged[0].value);
  EXPECT_EQ(1, logs.Count("Provided tag with duplicate key: owner"));

  // A full bucket keeps its 50 tags and takes no new one; one limit warning.
  logs.Clear();
  // b0 to b49 use up the limit, so n0 stops the filter and n1 and n2 log nothing.
  merged = SetS3BucketTagsOp::MergeTags(Numbered(50, "b"), Numbered(3, "n"));
  EXPECT_EQ(Keys(Numbered(50, "b")), Keys(merged));
  EXPECT_EQ(1, logs.Count(kMaximum));

  // The bucket's own tags are not cut or refused.
  merged = SetS3BucketTagsOp::MergeTags({{"aws:cloudformation:stack", std::string(300, 'v')}}, {});
  ASSERT_EQ(1u, merged.size());
  EXPECT_EQ(300u, merged[0].value.size());
}

}  // namespace
}  // namespace tarvex::pellix::cloud::aws
