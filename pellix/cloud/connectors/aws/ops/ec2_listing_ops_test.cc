// Region, zone, instance-type and key-pair listings against a local AWS;
// pages and answers that moto does not give come from the shim.

#include <gtest/gtest.h>

#include "pellix/cloud/connectors/aws/ops/describe_instance_types_op.h"
#include "pellix/cloud/connectors/aws/ops/ec2_test_fixture.h"
#include "pellix/cloud/connectors/aws/ops/fetch_availability_zones_op.h"
#include "pellix/cloud/connectors/aws/ops/fetch_instance_types_op.h"
#include "pellix/cloud/connectors/aws/ops/fetch_key_pairs_op.h"
#include "pellix/cloud/connectors/aws/ops/fetch_regions_op.h"

namespace tarvex::pellix::cloud::aws {
namespace {

using base::ErrorProto;

// Shorthands that the cases below combine: a throttling rule, an expected run of progress lines
// and a canned page of reserved offerings.
class Ec2ListingOpsTest : public Ec2OpsTest {
 protected:
  // With times at 0 the rule has no limit and every attempt fails until ClearRules; with 1 only
  // the first request fails and the next one gets through. The tests expect this error to end as
  // kRetry when the retries run out.
  bool Throttle(const std::string& action, int times = 0) {
    return FailAction(action, 400, "RequestLimitExceeded", "slow down", times);
  }
  // Repeat("Retrying...", 7) is the progress expected of an operation that retried seven times,
  // one line for each retry.
  static std::vector<std::string> Repeat(const std::string& text, int n) {
    return std::vector<std::string>(n, text);
  }
  // Builds one page of the answer. Types are written as given, duplicates included, so
  // {"m5.large", "c5.xlarge", "m5.large"} gives three items and it is left to the operation to
  // merge them.
  static std::string Offerings(const std::vector<std::string>& types, const std::string& token) {
    std::string items;
    for (const auto& t : types) {
      items += "<item><reservedInstancesOfferingId>o-" + t + "</reservedInstancesOfferingId>"
               "<instanceType>" + t + "</instanceType></item>";
    }
    // An empty token leaves the nextToken element out altogether, which is how a page says that it
    // is the last.
    return "<DescribeReservedInstancesOfferingsResponse><reservedInstancesOfferingsSet>" + items +
           "</reservedInstancesOfferingsSet>" +
           (token.empty() ? "" : "<nextToken>" + token + "</nextToken>") +
           "</DescribeReservedInstancesOfferingsResponse>";
  }
};

// A throttled call is tried again and a denied one is not, so the cases expect two requests and
// one. Progress gets a line for a retry, not for a request: two requests leave a single "Retrying
// StartImpl".
TEST_F(Ec2ListingOpsTest, Regions) {
  struct Case {
    std::string name;
    std::function<void()> rules;
    int32_t type;
    int requests;
    std::vector<std::string> progress;
  } cases[] = {
      {"listed", nullptr, ErrorProto::kNoError, 1, {}},
      {"throttled once", [this] { Throttle("DescribeRegions", 1); }, ErrorProto::kNoError, 2,
       {"Retrying StartImpl"}},
      {"denied", [this] { FailAction("DescribeRegions", 403, "UnauthorizedOperation", "no"); },
       ErrorProto::kPermissionDenied, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Besides dropping the rules of the case before, this starts the request count again, so Count
    // below sees this case only.
    ASSERT_TRUE(server_->ClearRules());
    // The "listed" case has no rules, and calling an empty std::function would throw.
    if (c.rules) c.rules();
    ClearProgress();
    records::FetchRegionsParams p;
    p.base = Base();
    // Names follow what the list already holds.
    p.result = std::make_shared<std::vector<std::string>>(1, "held");
    // The parameters are moved into the operation on the next line, so the test keeps its own
    // pointer to the list.
    auto result = p.result;
    auto r = Run(std::make_shared<FetchRegionsOp>(std::move(p)));
    EXPECT_EQ(c.type, r.first) << r.second;
    EXPECT_EQ(c.requests, Count("DescribeRegions"));
    EXPECT_EQ(c.progress, Progress());
    EXPECT_EQ("held", result->front());
    if (c.type == ErrorProto::kNoError) {
      // The region list is moto's own, so one well-known region is looked for rather than the
      // whole list compared.
      EXPECT_NE(result->end(), std::find(result->begin(), result->end(), "eu-west-1"));
    } else {
      // A failed call adds nothing: only "held" is left. The "no" at the end of the error text is
      // the message given to FailAction.
      EXPECT_EQ(1u, result->size());
      EXPECT_EQ("Error fetching regions. Error: 16 msg: no", r.second);
    }
  }
}

// Runs the operation twice: first against moto, to check the names and the filters sent, then with
// a rule that throttles every attempt.
TEST_F(Ec2ListingOpsTest, AvailabilityZones) {
  records::FetchAvailabilityZonesParams p;
  p.base = Base();
  p.region_name = kRegion;
  // Names already in the list stay first.
  p.result = std::make_shared<std::vector<std::string>>(1, "kept");
  auto result = p.result;
  auto r = Run(std::make_shared<FetchAvailabilityZonesOp>(std::move(p)));
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  // At least one zone must have been added after "kept", or the loop below would pass without
  // checking a name.
  ASSERT_GT(result->size(), 1u);
  EXPECT_EQ("kept", result->front());
  // rfind with position 0 matches only at the start, so the result is 0 just for names that begin
  // with the region, such as us-east-1a. The loop starts at 1 to step over "kept".
  for (size_t i = 1; i < result->size(); ++i) EXPECT_EQ(0u, (*result)[i].rfind(kRegion, 0)) << (*result)[i];
  // Only the region's zones in the available state are asked for.
  const std::string log = server_->RequestLog();
  // The numbers in the parameter names tie each value to its filter: value 1 of filter 1 is the
  // region and value 1 of filter 2 is the state.
  for (const std::string& filter :
       {std::string("Filter.1.Name=region-name"), "Filter.1.Value.1=" + std::string(kRegion),
        std::string("Filter.2.Name=state"), std::string("Filter.2.Value.1=available")}) {
    EXPECT_NE(std::string::npos, log.find(filter)) << filter << "\n" << log;
  }

  // Throttled on every attempt: seven retries, then the error.
  ASSERT_TRUE(server_->ClearRules());
  ASSERT_TRUE(Throttle("DescribeAvailabilityZones"));
  // The progress list belongs to the fixture and outlives a run, so it is emptied before the
  // retries are counted.
  ClearProgress();
  records::FetchAvailabilityZonesParams q;
  q.base = Base();
  q.region_name = kRegion;
  q.result = std::make_shared<std::vector<std::string>>();
  auto untouched = q.result;
  r = Run(std::make_shared<FetchAvailabilityZonesOp>(std::move(q)));
  EXPECT_EQ(ErrorProto::kRetry, r.first);
  EXPECT_EQ("Error fetching availability zones. Error: 1 msg: slow down", r.second);
  // One first attempt and seven retries make eight requests, while progress holds only the seven
  // retries.
  EXPECT_EQ(8, Count("DescribeAvailabilityZones"));
  EXPECT_EQ(Repeat("Retrying DescribeAvailabilityZones", 7), Progress());
  EXPECT_TRUE(untouched->empty());
}

// The record that the caller already holds must survive a refused call and must not show through
// after a successful one. The "kept" mode put in before each run tells the two apart.
TEST_F(Ec2ListingOpsTest, InstanceTypeDescriptions) {
  const std::string both =
      "<DescribeInstanceTypesResponse><instanceTypeSet><item><instanceType>m5.large</instanceType>"
      "<supportedBootModes><item>legacy-bios</item><item>uefi</item></supportedBootModes></item>"
      "</instanceTypeSet></DescribeInstanceTypesResponse>";
  const std::string none =
      "<DescribeInstanceTypesResponse><instanceTypeSet><item><instanceType>m5.large</instanceType>"
      "</item></instanceTypeSet></DescribeInstanceTypesResponse>";
  struct Case {
    std::string name, type, answer;
    int32_t error;
    std::vector<std::string> modes;
    int requests;
  } cases[] = {
      {"no type", "", "", ErrorProto::kInvalidRequest, {"kept"}, 0},
      {"both modes", "m5.large", both, ErrorProto::kNoError, {"legacy-bios", "uefi"}, 1},
      {"no mode", "m5.large", none, ErrorProto::kNoError, {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->ClearRules());
    // The "no type" case sets no rule because no request should be sent; Count checks that with 0.
    if (!c.answer.empty()) { ASSERT_TRUE(AnswerAction("DescribeInstanceTypes", c.answer)); }
    records::DescribeInstanceTypesParams p;
    p.base = Base();
    p.region_name = kRegion;
    p.instance_type = c.type;
    auto kept = std::make_shared<records::InstanceTypeInfo>();
    kept->add_supported_boot_modes_vec("kept");
    // The result is a pointer to a pointer. The test keeps the outer one, so the checks below read
    // whatever record the inner one holds after the run.
    p.result = std::make_shared<std::shared_ptr<records::InstanceTypeInfo>>(kept);
    auto result = p.result;
    auto r = Run(std::make_shared<DescribeInstanceTypesOp>(std::move(p)));
    EXPECT_EQ(c.error, r.first) << r.second;
    if (c.error == ErrorProto::kInvalidRequest) {
      EXPECT_EQ("Instance type should be provided.", r.second);
    }
    // The record is dereferenced next, so a null inner pointer has to end the test here.
    ASSERT_TRUE(*result);
    // In the "no mode" case the expected list is empty, so "kept" must be gone even though the
    // answer names no mode to put in its place.
    EXPECT_EQ(c.modes, std::vector<std::string>((*result)->supported_boot_modes_vec().begin(),
                                                (*result)->supported_boot_modes_vec().end()));
    EXPECT_EQ(c.requests, Count("DescribeInstanceTypes"));
  }
  // moto's own description of a type names at least one boot mode or none;
  // either way the call succeeds.
  ASSERT_TRUE(server_->ClearRules());
  records::DescribeInstanceTypesParams p;
  p.base = Base();
  p.region_name = kRegion;
  p.instance_type = "t3.micro";
  // Here the inner pointer starts out null, so the call is also tried with no earlier record to
  // stand on.
  p.result = std::make_shared<std::shared_ptr<records::InstanceTypeInfo>>();
  auto r = Run(std::make_shared<DescribeInstanceTypesOp>(std::move(p)));
  EXPECT_EQ(ErrorProto::kNoError, r.first) << r.second;
}

// Pages are followed by token and gathered into a set that already holds "held". Unlike the other
// listings in these tests, a throttled request is not tried again here.
TEST_F(Ec2ListingOpsTest, InstanceTypeOfferings) {
  struct Case {
    std::string name;
    std::function<void()> rules;
    int32_t type;
    std::set<std::string> want;
    int requests;
  } cases[] = {
      // Three pages, each type once in the set, sorted.
      {"pages",
       [this] {
         // The rules are used up in the order they were added, one request each, so each request
         // gets the next page. m5.large is offered three times in all and must come out once.
         AnswerAction("DescribeReservedInstancesOfferings",
                      Offerings({"m5.large", "c5.xlarge", "m5.large"}, "p2"), 1);
         AnswerAction("DescribeReservedInstancesOfferings", Offerings({"a1.medium"}, "p3"), 1);
         AnswerAction("DescribeReservedInstancesOfferings", Offerings({"m5.large", "t3.micro"}, ""),
                      1);
       },
       ErrorProto::kNoError, {"a1.medium", "c5.xlarge", "held", "m5.large", "t3.micro"}, 3},
      {"none offered",
       [this] { AnswerAction("DescribeReservedInstancesOfferings", Offerings({}, ""), 1); },
       ErrorProto::kNoError, {"held"}, 1},
      // A failed page ends the listing at once, without a retry; earlier names stay.
      {"second page throttled",
       [this] {
         // The first page carries the token p2, which makes the operation send the second request
         // that is then throttled. That gives two requests, with m5.large from page one still in
         // the set.
         AnswerAction("DescribeReservedInstancesOfferings", Offerings({"m5.large"}, "p2"), 1);
         Throttle("DescribeReservedInstancesOfferings");
       },
       ErrorProto::kRetry, {"held", "m5.large"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->ClearRules());
    c.rules();
    ClearProgress();
    records::FetchInstanceTypesParams p;
    p.base = Base();
    p.region_name = kRegion;
    p.availability_zone = "us-east-1a";
    p.result = std::make_shared<std::set<std::string>>(std::set<std::string>{"held"});
    auto result = p.result;
    auto r = Run(std::make_shared<FetchInstanceTypesOp>(std::move(p)));
    EXPECT_EQ(c.type, r.first) << r.second;
    EXPECT_EQ(c.want, *result);
    EXPECT_EQ(c.requests, Count("DescribeReservedInstancesOfferings"));
    // No case may report a retry, not even the throttled one.
    EXPECT_TRUE(Progress().empty());
  }
  // moto's own offerings for the zone.
  ASSERT_TRUE(server_->ClearRules());
  records::FetchInstanceTypesParams p;
  p.base = Base();
  p.region_name = kRegion;
  p.availability_zone = "us-east-1a";
  p.result = std::make_shared<std::set<std::string>>();
  auto r = Run(std::make_shared<FetchInstanceTypesOp>(std::move(p)));
  // What moto offers is not fixed here, so only the success of the call is checked.
  EXPECT_EQ(ErrorProto::kNoError, r.first) << r.second;

  // An empty zone is refused before any request.
  ASSERT_TRUE(server_->ClearRules());
  // availability_zone is left unset while everything else is filled in, so the refusal can only
  // come from the zone.
  records::FetchInstanceTypesParams no_zone;
  no_zone.base = Base();
  no_zone.region_name = kRegion;
  no_zone.result = std::make_shared<std::set<std::string>>();
  auto refused = Run(std::make_shared<FetchInstanceTypesOp>(std::move(no_zone)));
  EXPECT_EQ(ErrorProto::kInvalidRequest, refused.first);
  EXPECT_EQ("Availability zone should be provided.", refused.second);
  // The count was started again by ClearRules above, so 0 means that this run sent nothing.
  EXPECT_EQ(0, Count("DescribeReservedInstancesOfferings"));
}

// The names come unsorted and one of them, held, is already in the set, so three answered names
// and one held name must end as three entries.
TEST_F(Ec2ListingOpsTest, KeyPairs) {
  const std::string answer =
      "<DescribeKeyPairsResponse><keySet><item><keyName>zeta</keyName></item>"
      "<item><keyName>alpha</keyName></item><item><keyName>held</keyName></item></keySet>"
      "</DescribeKeyPairsResponse>";
  struct Case {
    std::string name;
    std::function<void()> rules;
    int32_t type;
    std::set<std::string> want;
    int requests;
    std::vector<std::string> progress;
  } cases[] = {
      {"moto has none", nullptr, ErrorProto::kNoError, {"held"}, 1, {}},
      {"unsorted", [&] { AnswerAction("DescribeKeyPairs", answer); }, ErrorProto::kNoError,
       {"alpha", "held", "zeta"}, 1, {}},
      {"throttled once",
       [&] {
         // The limited rule has to come first: it spends its one use on the first request, and the
         // second request then falls to the rule with the answer.
         Throttle("DescribeKeyPairs", 1);
         AnswerAction("DescribeKeyPairs", answer);
       },
       ErrorProto::kNoError, {"alpha", "held", "zeta"}, 2, {"Retrying..."}},
      {"throttled always", [this] { Throttle("DescribeKeyPairs"); }, ErrorProto::kRetry, {"held"},
       8, Repeat("Retrying...", 7)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->ClearRules());
    if (c.rules) c.rules();
    ClearProgress();
    records::FetchKeyPairsParams p;
    p.base = Base();
    p.region_name = kRegion;
    p.result = std::make_shared<std::set<std::string>>(std::set<std::string>{"held"});
    auto result = p.result;
    auto r = Run(std::make_shared<FetchKeyPairsOp>(std::move(p)));
    EXPECT_EQ(c.type, r.first) << r.second;
    // Only the case that is throttled to the end returns kRetry, after eight requests; a single
    // throttle is hidden by the retry.
    if (c.type == ErrorProto::kRetry) {
      EXPECT_EQ("Error fetching key pairs. Error: 1 msg: slow down", r.second);
    }
    // When every attempt fails the set must still be just "held".
    EXPECT_EQ(c.want, *result);
    EXPECT_EQ(c.requests, Count("DescribeKeyPairs"));
    EXPECT_EQ(c.progress, Progress());
  }
}

}  // namespace
}  // namespace tarvex::pellix::cloud::aws
