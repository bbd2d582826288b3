// The instance listing against a local AWS: filters, paging, volumes, the
// instances it leaves out, and failures.

#include "pellix/cloud/connectors/aws/ops/fetch_instances_op.h"

#include <gtest/gtest.h>

#include "pellix/cloud/connectors/aws/ops/ec2_test_fixture.h"

namespace tarvex::pellix::cloud::aws {
namespace {

using base::ErrorProto;

class FetchInstancesOpTest : public Ec2OpsTest {
 protected:
  std::shared_ptr<FetchInstancesOp> Op(std::function<void(records::FetchInstancesParams*)> edit) {
    records::FetchInstancesParams p;
    p.base = Base();
    p.region_name = kRegion;
    p.result = std::make_shared<records::FetchInstancesResult>();
    edit(&p);
    return std::make_shared<FetchInstancesOp>(std::move(p));
  }
  static std::shared_ptr<records::TagSpecification> Tags(
      std::vector<records::TagSpecification::TagInfo> tags) {
    auto tag_spec = std::make_shared<records::TagSpecification>();
    tag_spec->tags = std::move(tags);
    return tag_spec;
  }
  static std::vector<std::string> Names(const records::FetchInstancesResult& r) {
    std::vector<std::string> names;
    for (const auto& i : r.instance_vec) names.push_back(i.instance_name);
    return names;
  }
  static bool HasTag(const records::Instance& i, const std::string& key) {
    for (const auto& tag_spec : i.tag_specifications) {
      for (const auto& t : tag_spec.tags) {
        if (t.key == key) return true;
      }
    }
    return false;
  }
};

TEST_F(FetchInstancesOpTest, FiltersAndPages) {
  const std::string a = Launch("a", 100);
  const std::string b = Launch("b");
  const std::string c = Launch("c");
  const std::string d = Launch("d");
  Tag(a, "group", "listing");
  Tag(b, "group", "listing");
  Tag(c, "group", "other");
  Tag(d, "group", "listing");
  Tag(a, "tier", "gold");
  Tag(b, "tier", "gold");
  Tag(d, kCorvathTagKey, std::string("x-") + kCorvathTagSubstring + "-y");
  const std::string b_ip = PrivateIp(b);
  FLAGS_tarvex_aws_fetch_instances_max_results = 1;
  struct Case {
    std::string name;
    std::function<void(records::FetchInstancesParams*)> edit;
    std::vector<std::string> want;
    int requests;
  } cases[] = {
      // One instance per page: three pages, the corvath-tagged one left out.
      {"tag", [](auto* p) { p->tag_filter = Tags({{"group", "listing"}}); }, {"a", "b"}, 3},
      {"two tags",
       [](auto* p) { p->tag_filter = Tags({{"group", "listing"}, {"tier", "gold"}}); },
       {"a", "b"}, 2},
      {"zone and tag",
       [](auto* p) {
         p->availability_zone = "us-east-1z";
         p->tag_filter = Tags({{"group", "listing"}});
       },
       {}, 1},
      {"address", [&](auto* p) { p->private_ip_address = b_ip; }, {"b"}, 1},
      // Ids alone decide; the filters are not sent.
      {"ids",
       [&](auto* p) {
         p->instance_ids = {c, a};
         p->tag_filter = Tags({{"group", "nothing"}});
         p->availability_zone = "us-east-1z";
       },
       {"a", "c"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->ClearRules());
    auto op = Op(c.edit);
    auto r = Run(op);
    ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
    auto names = Names(*op->result());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(c.want, names);
    EXPECT_EQ(c.requests, Count("DescribeInstances"));
    EXPECT_EQ(c.want.empty() ? 0 : 1, Count("DescribeVolumes"));
  }
  FLAGS_tarvex_aws_fetch_instances_max_results = 100;
}

TEST_F(FetchInstancesOpTest, RecordOfOneInstance) {
  const std::string a = Launch("rec", 100);
  Tag(a, kProxyTagKey, kProxyTagValue);
  for (bool exclude : {false, true}) {
    auto op = Op([&](auto* p) {
      p->instance_ids = {a};
      p->exclude_internal_tags = exclude;
    });
    auto r = Run(op);
    ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
    ASSERT_EQ(1u, op->result()->instance_vec.size());
    const records::Instance& i = op->result()->instance_vec[0];
    EXPECT_EQ(a, i.instance_id);
    EXPECT_EQ("rec", i.instance_name);
    EXPECT_EQ(kImage, i.image_id);
    EXPECT_EQ("running", i.state);
    EXPECT_TRUE(i.is_running);
    EXPECT_EQ(1, i.os_type);
    EXPECT_EQ("t3.micro", i.instance_type);
    EXPECT_EQ(kRegion, i.region_name);
    EXPECT_EQ(PrivateIp(a), i.private_ip_address);
    EXPECT_FALSE(i.availability_zone.empty());
    EXPECT_GT(i.launch_time_msecs, 0);
    EXPECT_NE(std::string::npos, i.launch_time.find("GMT")) << i.launch_time;
    ASSERT_EQ(1u, i.tag_specifications.size());
    EXPECT_EQ("instance", i.tag_specifications[0].resource_type);
    EXPECT_TRUE(HasTag(i, "Name"));
    EXPECT_EQ(!exclude, HasTag(i, kProxyTagKey));
    // 8 GiB root and 100 GiB data volume, in mapping order.
    EXPECT_EQ(115964116992, i.size_in_bytes);
    ASSERT_EQ(2u, i.block_device_mappings.size());
    EXPECT_EQ("/dev/sda1", i.block_device_mappings[0].device_name);
    EXPECT_EQ(8LL << 30, i.block_device_mappings[0].volume_size_bytes);
    EXPECT_EQ("/dev/sdb", i.block_device_mappings[1].device_name);
    EXPECT_EQ(a, i.block_device_mappings[1].instance_id);
  }
}

// Fleet instances are listed unless the caller skips them; only the exact
// tag value marks one.
TEST_F(FetchInstancesOpTest, FleetInstancesAreSkippedOnRequest) {
  const std::string fleet = Launch("fleet");
  const std::string other = Launch("other");
  const std::string plain = Launch("plain");
  Tag(fleet, kProxyTagKey, kProxyTagValue);
  Tag(other, kProxyTagKey, std::string(kProxyTagValue) + "-not");
  for (bool skip : {false, true}) {
    SCOPED_TRACE(skip);
    auto op = Op([&](auto* p) {
      p->instance_ids = {fleet, other, plain};
      p->skip_fleet_instances = skip;
    });
    auto r = Run(op);
    ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
    auto names = Names(*op->result());
    std::sort(names.begin(), names.end());
    const std::vector<std::string> want =
        skip ? std::vector<std::string>{"other", "plain"} : std::vector<std::string>{"fleet", "other", "plain"};
    EXPECT_EQ(want, names);
  }
}

TEST_F(FetchInstancesOpTest, TerminatedInstances) {
  const std::string a = Launch("live");
  const std::string b = Launch("gone");
  Tag(a, "group", "terminated-case");
  Tag(b, "group", "terminated-case");
  Terminate(b);
  for (bool skip : {false, true}) {
    auto op = Op([&](auto* p) {
      p->tag_filter = Tags({{"group", "terminated-case"}});
      p->skip_terminated_instances = skip;
    });
    auto r = Run(op);
    ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
    auto names = Names(*op->result());
    std::sort(names.begin(), names.end());
    const std::vector<std::string> want =
        skip ? std::vector<std::string>{"live"} : std::vector<std::string>{"gone", "live"};
    EXPECT_EQ(want, names);
  }
}

TEST_F(FetchInstancesOpTest, BootModes) {
  auto item = [](const std::string& id, const std::string& mode) {
    return "<item><instanceId>" + id +
           "</instanceId><imageId>ami-1</imageId><instanceState><code>16</code><name>running</name>"
           "</instanceState><instanceType>m5.large</instanceType><bootMode>" +
           mode + "</bootMode></item>";
  };
  const std::string answer =
      "<DescribeInstancesResponse><reservationSet><item><reservationId>r-1</reservationId>"
      "<instancesSet>" +
      item("i-uefi", "uefi") + item("i-preferred", "uefi-preferred") + item("i-bios", "legacy-bios") +
      "</instancesSet></item></reservationSet></DescribeInstancesResponse>";
  for (bool allow : {false, true}) {
    ASSERT_TRUE(server_->ClearRules());
    ASSERT_TRUE(AnswerAction("DescribeInstances", answer));
    FLAGS_morvane_aws_allow_uefi_preferred_boot_type = allow;
    auto op = Op([](auto*) {});
    auto r = Run(op);
    FLAGS_morvane_aws_allow_uefi_preferred_boot_type = false;
    ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
    std::vector<std::pair<std::string, int>> got;
    for (const auto& i : op->result()->instance_vec) got.push_back({i.instance_id, i.boot_mode});
    std::vector<std::pair<std::string, int>> want = {{"i-uefi", records::BootMode::kUEFI}};
    if (allow) want.push_back({"i-preferred", records::BootMode::kLegacyBIOS});
    want.push_back({"i-bios", records::BootMode::kLegacyBIOS});
    EXPECT_EQ(want, got);
    // No volumes: no volume request.
    EXPECT_EQ(0, Count("DescribeVolumes"));
  }
}

TEST_F(FetchInstancesOpTest, Failures) {
  const std::string a = Launch("retry");
  const std::string b = Launch("retry");
  Tag(a, "group", "retry-case");
  Tag(b, "group", "retry-case");
  {
    // The first page comes from the shim and names a's reservation as its
    // token; the second page is throttled once and must be asked again with
    // that token, so moto answers with b only.
    FLAGS_tarvex_aws_fetch_instances_max_results = 1;
    const std::string page1 =
        "<DescribeInstancesResponse><reservationSet><item><reservationId>r-x</reservationId>"
        "<instancesSet><item><instanceId>i-first</instanceId><instanceState><code>16</code>"
        "<name>running</name></instanceState></item></instancesSet></item></reservationSet>"
        "<nextToken>" + ReservationId(a) + "</nextToken></DescribeInstancesResponse>";
    ASSERT_TRUE(server_->ClearRules());
    ASSERT_TRUE(AnswerAction("DescribeInstances", page1, 1));
    ASSERT_TRUE(FailAction("DescribeInstances", 400, "RequestLimitExceeded", "slow down", 1));
    auto op = Op([](auto* p) { p->tag_filter = Tags({{"group", "retry-case"}}); });
    auto r = Run(op);
    FLAGS_tarvex_aws_fetch_instances_max_results = 100;
    ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
    std::vector<std::string> ids;
    for (const auto& i : op->result()->instance_vec) ids.push_back(i.instance_id);
    EXPECT_EQ((std::vector<std::string>{"i-first", b}), ids);
    EXPECT_EQ(3, Count("DescribeInstances"));
    EXPECT_EQ(std::vector<std::string>{"Retrying FetchInstances"}, Progress());
  }

  struct Case {
    std::string name;
    std::function<void()> rules;
    std::function<void(records::FetchInstancesParams*)> edit;
    int32_t type;
    std::string detail;
    int requests;
    std::vector<std::string> progress;
  } cases[] = {
      {"unknown id", [] {}, [](auto* p) { p->instance_ids = {"i-0000000000000dead"}; },
       ErrorProto::kNonExistent, "Error fetching instances. Error: 17 msg: ", 1, {}},
      {"throttled once",
       [this] { FailAction("DescribeInstances", 400, "RequestLimitExceeded", "slow down", 1); },
       [](auto* p) { p->tag_filter = Tags({{"group", "retry-case"}}); }, ErrorProto::kNoError, "",
       2, {"Retrying FetchInstances"}},
      {"denied",
       [this] { FailAction("DescribeInstances", 403, "UnauthorizedOperation", "no", 0); },
       [](auto*) {}, ErrorProto::kPermissionDenied, "Error fetching instances. Error: 16 msg: no",
       1, {}},
      {"volumes fail",
       [this] { FailAction("DescribeVolumes", 403, "UnauthorizedOperation", "no volumes", 0); },
       [](auto* p) { p->tag_filter = Tags({{"group", "retry-case"}}); },
       ErrorProto::kPermissionDenied,
       "Failed to fetch volumes with error: kPermissionDenied, msg: Error fetching volumes. Error: "
       "16 msg: no volumes",
       1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->ClearRules());
    c.rules();
    ClearProgress();
    auto op = Op(c.edit);
    auto r = Run(op);
    EXPECT_EQ(c.type, r.first);
    EXPECT_EQ(c.detail, r.second.substr(0, c.detail.size())) << r.second;
    if (c.detail.empty()) { EXPECT_EQ("", r.second); }
    EXPECT_EQ(c.requests, Count("DescribeInstances"));
    EXPECT_EQ(c.progress, Progress());
  }
}

}  // namespace
}  // namespace tarvex::pellix::cloud::aws
