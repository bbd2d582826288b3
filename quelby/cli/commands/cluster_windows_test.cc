// The pure helpers of the tier and throttling commands: tier names, times of
// day, window comparison, and the two client-subnet readers.
#include <gtest/gtest.h>

#include "quelby/cli/commands/bandwidth_window.h"
#include "quelby/cli/commands/client_subnet.h"
#include "quelby/cli/commands/io_tier.h"
#include "util/record/json.h"

namespace quelby::cli::commands {
namespace {

namespace pub = server::data::public_;
using pub::Day;

TEST(StorageTierNamesTest, MapsInOrderAndRefusesDuplicatesAndUnknownNames) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> values;
    std::string error;
  } cases[] = {
      {{"SSD", "kSataSsd"}, {"kSataSsd", "kSataSsd"}, ""},  // different names, the same tier
      {{"PCIeSSD", "SATA-HDD", "HDD", "CLOUD", "SATA-SSD"}, {"kPcieSsd", "kSataHdd", "kSataHdd", "kCloud", "kSataSsd"}, ""},
      {{"kPcieSsd", "kSataHdd", "kCloud"}, {"kPcieSsd", "kSataHdd", "kCloud"}, ""},
      {{"SSD", "SSD"}, {}, "Duplicate storage tiers are not allowed :[SSD SSD]."},
      {{"ssd"}, {}, "Undefined storage tier \"ssd\"."},
      {{"HDD", "Tape", "Disk"}, {}, "Undefined storage tier \"Tape\"."},
      // The duplicate check comes first, over the whole list.
      {{"bad", "x", "x"}, {}, "Duplicate storage tiers are not allowed :[bad x x]."},
  };
  for (auto& c : cases) {
    auto [values, err] = getStorageTiersFromTierNames(c.names);
    EXPECT_EQ(err ? err->Message : "", c.error) << c.names[0];
    if (!err) { EXPECT_EQ(values, c.values); }
    if (err) { EXPECT_EQ(err->MessageCode, server::utils::ErrorCode::kServerError); }
  }
}

TEST(TimeOfDayTest, TwoDecimalIntegersWithoutRangeCheck) {
  struct Case {
    std::string text;
    int32_t hour, minute;
    bool ok;
  } cases[] = {
      {"09:30", 9, 30, true}, {"25:99", 25, 99, true}, {"+1:-2", 1, -2, true}, {"0:0", 0, 0, true},
      {"9", 0, 0, false},     {"9:30:00", 0, 0, false}, {"9:", 0, 0, false},  {" 9:30", 0, 0, false},
      {"a:30", 0, 0, false},  {"99999999999999999999:1", 0, 0, false},
  };
  for (auto& c : cases) {
    std::string err;
    auto t = getTimeOfDay(c.text, "Start", &err);
    ASSERT_EQ(t.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(*t->Hour, c.hour) << c.text;
      EXPECT_EQ(*t->Minute, c.minute) << c.text;
    } else {
      EXPECT_EQ(err, "Start time invalid \"" + c.text + "\".");
    }
  }
}

pub::TimeOfAWeek Window(std::vector<Day> days, std::optional<std::pair<int, int>> start,
                        std::optional<std::pair<int, int>> end, std::optional<bool> all_day = std::nullopt) {
  pub::TimeOfAWeek w;
  for (Day d : days) w.Days.push_back(d);
  auto at = [](std::pair<int, int> hm) {
    pub::TimeOfDay t;
    t.Hour = hm.first;
    t.Minute = hm.second;
    return record::MakePtr(t);
  };
  if (start) w.StartTime = at(*start);
  if (end) w.EndTime = at(*end);
  w.IsAllDay = all_day;
  return w;
}

TEST(CompareScheduleTest, Table) {
  const std::vector<Day> all = {Day::kSunday,   Day::kMonday, Day::kTuesday, Day::kWednesday,
                                Day::kThursday, Day::kFriday, Day::kSaturday};
  auto nine = std::make_pair(9, 0), five = std::make_pair(17, 0);
  pub::TimeOfDay no_minute;
  no_minute.Hour = 9;
  pub::TimeOfAWeek half = Window({}, std::nullopt, five);
  half.StartTime = record::MakePtr(no_minute);
  struct Case {
    const char* what;
    pub::TimeOfAWeek a, b;
    bool same;
  } cases[] = {
      {"days in another order", Window({Day::kMonday, Day::kTuesday}, nine, five),
       Window({Day::kTuesday, Day::kMonday}, nine, five), true},
      {"repeated days", Window({Day::kMonday, Day::kMonday}, nine, five), Window({Day::kMonday}, nine, five), true},
      {"no days is every day", Window({}, nine, five), Window(all, nine, five), true},
      {"all-day flag not compared", Window({}, nine, five, true), Window({}, nine, five, false), true},
      {"both times absent", Window({Day::kFriday}, std::nullopt, std::nullopt),
       Window({Day::kFriday}, std::nullopt, std::nullopt), true},
      {"other days", Window({Day::kMonday}, nine, five), Window({Day::kTuesday}, nine, five), false},
      {"six days against none", Window({Day::kSunday, Day::kMonday, Day::kTuesday, Day::kWednesday, Day::kThursday,
                                        Day::kFriday},
                                       nine, five),
       Window({}, nine, five), false},
      {"other start minute", Window({}, nine, five), Window({}, std::make_pair(9, 1), five), false},
      {"other end hour", Window({}, nine, five), Window({}, nine, std::make_pair(18, 0)), false},
      {"start absent on one side", Window({}, std::nullopt, five), Window({}, nine, five), false},
      {"minute absent on one side", half, Window({}, nine, five), false},
      {"minute absent on both", half, half, true},
  };
  for (auto& c : cases) {
    EXPECT_EQ(compareSchedule(c.a, c.b), c.same) << c.what;
    EXPECT_EQ(compareSchedule(c.b, c.a), c.same) << c.what << " (swapped)";
  }
}

// The readers over a parameter map as the dispatcher leaves it.
class SubnetReaderTest : public ::testing::Test {
 protected:
  context::ExecutionContext Ec(const context::ParamMap& given) {
    params_ = given;
    context::ExecutionContext ec;
    ec.ParamsMap = &params_;
    for (auto [name, type] : std::vector<std::pair<std::string, context::ParamType>>{
             {"subnet-ip", context::ParamType::KString},
             {"subnet-mask-ip4", context::ParamType::KString},
             {"subnet-mask-bits", context::ParamType::KInt32},
             {"subnet-nfs-root-squash", context::ParamType::KBool},
             {"subnet-nfs-permission", context::ParamType::KString},
             {"subnet-smb-permission", context::ParamType::KString},
             {"subnet-s3-permission", context::ParamType::KString}}) {
      context::Param p;
      p.Name = name;
      p.Type = type;
      ec.Op.Params[name] = p;
    }
    return ec;
  }
  context::ParamMap params_;
};

TEST_F(SubnetReaderTest, BothModels) {
  struct Case {
    context::ParamMap given;
    std::string v1, v2;  // JSON of the record; "none" when none is built
  } cases[] = {
      {{{"subnet-nfs-permission", "ReadOnly"}}, "none", "none"},
      {{{"subnet-ip", "10.0.0.0"},
        {"subnet-mask-bits", "24"},  // a wider number is refused before the readers run
        {"subnet-nfs-root-squash", "false"},
        {"subnet-nfs-permission", "readOnly"},
        {"subnet-smb-permission", "kReadWrite"},
        {"subnet-s3-permission", "Disabled"}},
       R"({"ip":"10.0.0.0","netmaskBits":24,"nfsRootSquash":false,"nfsAccess":"kReadOnly","s3Access":"kDisabled"})",
       R"({"ip":"10.0.0.0","netmaskBits":24,"smbAccess":"kReadWrite"})"},
      {{{"subnet-mask-ip4", "255.255.0.0"}, {"subnet-nfs-root-squash", "true"}, {"subnet-nfs-permission", "bogus"}},
       R"({"netmaskIp4":"255.255.0.0","nfsRootSquash":true})", R"({"netmaskIp4":"255.255.0.0","nfsSquash":"kRootSquash"})"},
  };
  for (auto& c : cases) {
    auto ec = Ec(c.given);
    auto v1 = GetInputClientSubnet(&ec);
    auto v2 = GetInputClientSubnetV2(&ec);
    EXPECT_EQ(v1 ? record::ToJsonString(*v1) : "none", c.v1);
    EXPECT_EQ(v2 ? record::ToJsonString(*v2) : "none", c.v2);
  }
}

// A permission the reader would leave unset is refused, naming the
// parameter and the texts that reader takes; the first such one, in the
// order nfs, smb, s3.
TEST_F(SubnetReaderTest, UnknownPermissionsRefused) {
  const std::string v1Words = ": it must be Disabled, ReadOnly or ReadWrite.";
  const std::string v2Words = ": it must be kDisabled, kReadOnly or kReadWrite.";
  struct Case {
    context::ParamMap given;
    std::string v1, v2;  // the refusal; "" for none
  } cases[] = {
      {{}, "", ""},
      {{{"subnet-nfs-permission", "ReadOnly"}, {"subnet-smb-permission", "disabled"}}, "",
       "Invalid subnet-nfs-permission \"ReadOnly\"" + v2Words},
      {{{"subnet-smb-permission", "kReadWrite"}}, "Invalid subnet-smb-permission \"kReadWrite\"" + v1Words, ""},
      {{{"subnet-s3-permission", "readonly"}}, "Invalid subnet-s3-permission \"readonly\"" + v1Words,
       "Invalid subnet-s3-permission \"readonly\"" + v2Words},
      {{{"subnet-nfs-permission", "read only"}, {"subnet-s3-permission", "rw"}},
       "Invalid subnet-nfs-permission \"read only\"" + v1Words,
       "Invalid subnet-nfs-permission \"read only\"" + v2Words},
      {{{"subnet-ip", "10.0.0.0"}, {"subnet-smb-permission", "ReadWrite"}, {"subnet-s3-permission", "none"}},
       "Invalid subnet-s3-permission \"none\"" + v1Words, "Invalid subnet-smb-permission \"ReadWrite\"" + v2Words},
  };
  for (auto& c : cases) {
    auto ec = Ec(c.given);
    EXPECT_EQ(UnknownSubnetPermission(&ec, false).value_or(""), c.v1);
    EXPECT_EQ(UnknownSubnetPermission(&ec, true).value_or(""), c.v2);
  }
}

}  // namespace
}  // namespace quelby::cli::commands
