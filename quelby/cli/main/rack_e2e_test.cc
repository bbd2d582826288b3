// The rack entity of quelby_cli against the stand-in's rack store: create,
// list (all, one, none) and update, the rule that refuses an empty update,
// and the text and JSON forms.
#include <gtest/gtest.h>

#include "quelby/cli/main/exchange_table.h"
#include "testing/fake_mgmt/platform_stores.h"

namespace {

using cli_runner::CliRun;
using cli_runner::SameJson;
using cli_runner::SameText;

// Each test runs rack commands through Rack() and checks both ends: what the command prints and
// which requests reach the server. A RackStore attached to that server answers them and keeps its
// racks for the length of one test. Later steps therefore build on earlier ones: the ids 1 and 2
// in the expected text come from the order of the two create calls, and the update changes the
// rack made second.
class RackTest : public cluster_test::ExchangeTest {
 protected:
  // The base SetUp runs first because the store is built on server().
  void SetUp() override {
    ExchangeTest::SetUp();
    store_ = std::make_unique<fake_mgmt::RackStore>(&server());
  }
  // Callers give only the operation and its params; {"ls", "id=2"} runs as rack ls id=2. The
  // vector is taken by value, so the insert changes a copy.
  CliRun Rack(std::vector<std::string> words, std::vector<std::string> flags = {}) {
    words.insert(words.begin(), "rack");
    return Cli(words, flags);
  }
  // Made in SetUp for each test, so no racks carry over from one test to the next.
  std::unique_ptr<fake_mgmt::RackStore> store_;
};

TEST_F(RackTest, NoRacksIsASuccessLineAlone) {
  CliRun r = Rack({"list"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Success: No racks configured in cluster.\n\n");
  // The JSON form of no racks is an empty array, without the success line.
  CliRun json = Rack({"ls"}, {"-output=json"});
  EXPECT_EQ(json.code, 0);
  EXPECT_EQ(json.out, "[]\n");  // one document
}

TEST_F(RackTest, CreateListUpdate) {
  CliRun made = Rack({"create", "name=r1", "location=row 4", "chassis-ids=1,2,3"});
  EXPECT_EQ(made.code, 0) << made.err;
  // The body is compared as raw text, so member order and spacing count; the chassis ids go out as
  // numbers, not strings.
  EXPECT_EQ(cluster_test::ExchangeTest::LastBody("POST", fake_mgmt::kRacksPath),
            R"({"racks":[{"name":"r1","location":"row 4","chassisIds":[1,2,3]}]})");
  // Kept apart so that the list check can join the blocks; the blank line at the end belongs to
  // each block.
  const std::string r1 =
      "RACK ID                       : 1\n"
      "RACK NAME                     : r1\n"
      "RACK LOCATION                 : row 4\n"
      "CHASSIS ID                    : 1 ,2 ,3\n"
      "\n";
  EXPECT_TRUE(SameText(made.out, r1));

  // No location and no chassis: both left out of the body; the chassis label
  // stays, with an empty value.
  CliRun bare = Rack({"add", "name=r2"});
  EXPECT_EQ(bare.code, 0) << bare.err;
  // The location member is absent, while chassisIds is sent as null.
  EXPECT_EQ(LastBody("POST", fake_mgmt::kRacksPath), R"({"racks":[{"name":"r2","chassisIds":null}]})");
  const std::string r2 =
      "RACK ID                       : 2\n"
      "RACK NAME                     : r2\n"
      "RACK LOCATION                 : <nil>\n"
      "CHASSIS ID                    : \n"
      "\n";
  EXPECT_TRUE(SameText(bare.out, r2));

  CliRun all = Rack({"list"});
  EXPECT_TRUE(SameText(all.out, r1 + r2));
  CliRun one = Rack({"ls", "id=2"});
  // The id goes into the path, not into a query.
  EXPECT_EQ(Count("GET", std::string(fake_mgmt::kRacksPath) + "/2"), 1);
  EXPECT_TRUE(SameText(one.out, r2));

  // Only the given fields are sent, as a PATCH of that rack.
  CliRun moved = Rack({"update", "id=2", "location=row 9", "chassis-ids=7"});
  EXPECT_EQ(moved.code, 0) << moved.err;
  auto patches = RequestsTo("PATCH", std::string(fake_mgmt::kRacksPath) + "/2");
  // ASSERT stops the test here, because patches[0] would be out of bounds on an empty vector.
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(patches[0].body, R"({"location":"row 9","chassisIds":[7]})");
  EXPECT_EQ(patches[0].Header("Content-Type"), "application/json");
  EXPECT_TRUE(SameText(moved.out,
                       "RACK ID                       : 2\n"
                       "RACK NAME                     : r2\n"
                       "RACK LOCATION                 : row 9\n"
                       "CHASSIS ID                    : 7\n"
                       "\n"));
  // Looks at the store itself: rack 1 is untouched and rack 2 keeps its name.
  EXPECT_TRUE(SameJson(store_->Document(),
                       R"({"racks":[{"id":1,"name":"r1","location":"row 4","chassisIds":[1,2,3]},)"
                       R"({"id":2,"name":"r2","chassisIds":[7],"location":"row 9"}]})"));

  // A lookup by id prints one bare object, not an array of one.
  CliRun json = Rack({"list", "id=1"}, {"-output=json"});
  EXPECT_TRUE(SameJson(json.out, R"({"id":1,"name":"r1","location":"row 4","chassisIds":[1,2,3]})"));
}

TEST_F(RackTest, RefusalsAndErrors) {
  // In the first row id=1 only selects the rack, so it does not count as a field to change.
  Check({
      {"update needs a field", {"rack", "update", "id=1"}, "", "", "", "",
       "Error: At least one of [name location chassis-ids] params should be specified.\n", 1, {}, 200, true},
      {"create needs a name", {"rack", "create", "location=x"}, "", "", "", "", "Error: ", 1, {}, 200, true},
      {"a chassis id that is no number", {"rack", "create", "name=r", "chassis-ids=1,x"}, "", "", "", "", "Error: ", 1,
       {}, 200, true},
  });
  CliRun missing = Rack({"list", "id=9"});
  EXPECT_EQ(missing.code, 1);
  // The error text is read from out, not err.
  EXPECT_EQ(missing.out, "Error: Rack 9 not found.\n");
}

}  // namespace
