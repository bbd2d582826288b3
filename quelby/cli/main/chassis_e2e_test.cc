// The chassis entity through quelby_cli against the stand-in service.
#include "quelby/cli/main/exchange_table.h"

namespace cluster_test {
namespace {

using cli_runner::CliRun;

const std::string kChassis = "/v2/chassis";

class ChassisTest : public ExchangeTest {};

constexpr char kOneText[] =
    "CHASSIS ID                    : 5\n"
    "CHASSIS NAME                  : c5\n"
    "CHASSIS MODEL                 : M1\n"
    "CHASSIS SERIAL                : SN5\n"
    "CHASSIS RACK ID               : 2\n"
    "CHASSIS NODE ID LIST          : 1 ,2 ,3\n"
    "\n";

TEST_F(ChassisTest, List) {
  constexpr char kOne[] =
      R"({"id":5,"hardwareModel":"M1","name":"c5","serialNumber":"SN5","nodeIds":[1,2,3],"rackId":2})";
  Check({
      {"one by id", {"chassis", "list", "id=5"}, "GET", kChassis + "/5", kOne, "", kOneText},
      {"all", {"chassis", "ls"}, "GET", kChassis,
       std::string(R"({"chassis":[)") + kOne + R"(,{"id":6,"name":"c6","nodeIds":[4],"rackId":0}]})", "",
       std::string(kOneText) +
           "CHASSIS ID                    : 6\n"
           "CHASSIS NAME                  : c6\n"
           "CHASSIS MODEL                 : <nil>\n"
           "CHASSIS SERIAL                : <nil>\n"
           "CHASSIS RACK ID               : 0\n"
           "CHASSIS NODE ID LIST          : 4\n"
           "\n"},
      {"a non-numeric id", {"chassis", "list", "id=five"}, "", "", "", "",
       "Error: Invalid value: five specified for param: id. Details: Failed to parse to the required type..\n", 1, {},
       200, true},
      {"unknown", {"chassis", "list", "id=9"}, "GET", kChassis + "/9", "no chassis 9", "", "Error: no chassis 9\n",
       1, {}, 404},
  });
}

TEST_F(ChassisTest, UpdateIsAPartialWrite) {
  ASSERT_TRUE(server().Resource(
      kChassis + "/5", R"({"id":5,"hardwareModel":"M1","name":"c5","serialNumber":"SN5","nodeIds":[1,2,3],"rackId":2})"));
  struct Case {
    std::vector<std::string> words;
    std::string body;
    std::string out;
  } cases[] = {
      {{"chassis", "update", "id=5", "name=renamed"}, R"({"id":5,"name":"renamed","nodeIds":null})",
       "CHASSIS NAME                  : renamed\n"},
      // 0 takes the chassis out of its rack and is sent.
      {{"chassis", "edit", "id=5", "rack-id=0"}, R"({"id":5,"nodeIds":null,"rackId":0})",
       "CHASSIS RACK ID               : 0\n"},
  };
  for (const Case& c : cases) {
    CliRun r = Cli(c.words);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(LastBody("PATCH", kChassis + "/5"), c.body);
    EXPECT_EQ(RequestsTo("PATCH", kChassis + "/5").back().Header("Content-Type"), "application/json");
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
  }
  EXPECT_EQ(Count("PATCH", kChassis + "/5"), 2);
  CliRun refused = Cli({"chassis", "update", "id=5"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.out.rfind("Error: At least one of [name rack-id] params should be specified.\n", 0), 0u)
      << refused.out;
  EXPECT_EQ(Count("PATCH", kChassis + "/5"), 2);
}

}  // namespace
}  // namespace cluster_test
