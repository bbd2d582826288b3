#include "quelby/cli/utils/template_utils.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include "quelby/cli/utils/printer.h"
#include "quelby/server/data/public/cluster_enums.rec.h"
#include "quelby/server/data/public/file_services.rec.h"
#include "quelby/server/data/public/schedules.rec.h"
#include "quelby/server/data/public/vault_enums.rec.h"
#include "quelby/server/data/public/view_enums.rec.h"
#include "quelby/server/data/snmp.rec.h"

namespace quelby::cli::utils {
namespace {

using gotemplate::Value;
namespace pub = server::data::public_;

// Values the cases point at; they live as long as the test.
struct Fixture {
  std::optional<int64_t> none64, i3{3}, i5{5}, i1{1}, i0{0}, secs3661{3661}, ms90061{90061000};
  std::optional<int32_t> none32, i32{-7};
  std::optional<bool> noFlag, yes{true};
  std::optional<std::string> noText, text{"a\"b\n"}, path{"/mnt/my share/x"}, shareName{"my share"},
      plainName{"share"}, v1{"6.8"}, v2{"7.0"}, sasa{"kSataSsd"}, foo{"kFoo"};
  record::Slice<std::string> noTexts, texts{"a", "b"};
  record::Slice<std::optional<std::string>> ptrTexts{std::string("x"), std::nullopt}, tiers{std::string("kSataSsd"), std::string("kFoo")};
  record::Slice<int32_t> ints32{1, -2};
  record::Slice<int8_t> ints8{1};
  record::Slice<uint32_t> uints{1};
  record::Slice<int64_t> noInts;
  record::Slice<pub::EntityRemovalReason> reasons{pub::EntityRemovalReason::kAutoHealthCheck,
                                                   pub::EntityRemovalReason::kUserAvoidAccess};
  std::optional<pub::EntityRemovalState> marked{pub::EntityRemovalState::kMarkedForRemoval}, noState,
      badState{static_cast<pub::EntityRemovalState>(9)};
  std::optional<pub::FileLockState> locked{pub::FileLockState::kLocked};
  std::optional<server::data::SnmpVersion> v3{server::data::SnmpVersion::kSnmpV3},
      v7{static_cast<server::data::SnmpVersion>(7)}, noVersion;
  pub::TimeOfDay seven;
  std::optional<pub::VaultType> vaultS3Gov{pub::VaultType::kS3Gov};
  pub::AlertSeverity critical = pub::AlertSeverity::kCritical;
  pub::ClusterServiceName quelby = pub::ClusterServiceName::kQuelby;
  record::Slice<int32_t> days{1, 3}, badDays{9}, noDays;
  Fixture() { seven.Hour = 7; }
};

struct Case {
  const char* fn;
  std::vector<Value> args;
  std::string want;  // the printed result, or the error when failing
  bool fails = false;
};

void Check(const std::vector<Case>& cases) {
  const auto& m = KPrintFuncMap();
  for (const Case& c : cases) {
    auto it = m.find(c.fn);
    ASSERT_NE(it, m.end()) << c.fn;
    Value out;
    std::string err;
    bool ok = it->second(c.args, &out, &err);
    if (c.fails) {
      EXPECT_FALSE(ok) << c.fn << " gave " << out.Text();
      EXPECT_EQ(err, c.want) << c.fn;
    } else {
      EXPECT_TRUE(ok) << c.fn << ": " << err;
      EXPECT_EQ(out.Text(), c.want) << c.fn;
    }
  }
}

TEST(TemplateFunctions, PlainValuesAndLists) {
  Fixture f;
  Check({
      {"boolVal", {Value::Of(f.noFlag)}, "false"},
      {"boolVal", {Value::Of(f.yes)}, "true"},
      {"int32Val", {Value::Of(f.none32)}, "0"},
      {"int32Val", {Value::Of(f.i32)}, "-7"},
      {"int64Val", {Value::Of(f.i3)}, "3"},
      {"int64Val", {Value::Of(f.none64)}, "Input cannot be nil.", true},
      {"intValFromFloat", {Value::Float(-2.9)}, "-2"},
      {"stringVal", {Value::Of(f.text)}, R"("a\"b\n")"},
      {"stringVal", {Value::Of(f.noText)}, R"("")"},
      {"convertUint64ToInt64", {Value::Uint(18446744073709551615ull)}, "-1"},
      {"convertUint64ToInt64", {Value::Of(f.none64)}, "<nil>"},
      {"msecsToUsecs", {Value::Of(f.i3)}, "3000"},
      {"msecsToUsecs", {Value::Of(f.none64)}, "<nil>"},
      {"enableDisableBoolVal", {Value::Of(f.noFlag), Value::Bool(true)}, "Enabled"},
      {"enableDisableBoolVal", {Value::Bool(false), Value::Bool(true)}, "Disabled"},
      {"encryptionEnabled", {Value::Int(2)}, "true"},
      {"encryptionEnabled", {Value::Int(1)}, "false"},
      {"isEntityInRemovalState", {Value::Of(f.noState)}, "false"},
      {"isEntityInRemovalState", {Value::Of(f.marked)}, "true"},
      {"indexOfTotal", {Value::Int(0), Value::Int(5)}, "1 of 5"},
      {"formattedFloatVal", {Value::Float(2.0 / 3), Value::Int(4)}, "0.6667"},
      {"formattedFloatVal", {Value::Float(1e21), Value::Int(-1)}, "1000000000000000000000"},
      {"formattedFloatVal", {Value::Float(0.1), Value::Int(-1)}, "0.1"},
      {"stringSlices", {Value::Of(f.noTexts)}, "-"},
      {"stringSlices", {Value::Of(f.texts)}, "a, b"},
      {"stringPtrSlices", {Value::Of(f.noTexts)}, ""},
      {"stringPtrSlices", {Value::Of(f.ptrTexts)}, "x, <nil>"},
      {"storageTierSlices", {Value::Of(f.tiers)}, "SSD, Unknown Tier Type: kFoo"},
      {"slices", {Value::Of(f.noInts)}, ""},
      {"slicesInt32", {Value::Of(f.ints32)}, "1, -2"},
      {"slicesInt", {Value::Of(f.uints)}, "Unsupported slice type uint32.", true},
      {"slices", {Value::Of(f.ints8)}, "Unsupported slice type int8.", true},
      {"slices", {Value::Int(4)}, "Unsupported type int.", true},
      {"boolVal", {}, "wrong number of args for boolVal: want 1 got 0", true},
      {"int64Val", {Value::String("x")}, "wrong type for value; expected int; got string", true},
  });
}

TEST(TemplateFunctions, EnumerationsAndTables) {
  Fixture f;
  Check({
      {"bondingMode", {Value::Int(1)}, "Dynamic Link aggregation (mode 4: 802.3ad)"},
      {"bondingMode", {Value::Int(3)}, ""},
      {"removalStateString", {Value::String("kOkToRemove")}, "OK TO REMOVE"},
      {"removalState", {Value::Of(f.marked)}, "MARKED FOR REMOVAL"},
      {"removalState", {Value::Of(f.badState)}, "Undefined enum 9", true},
      {"removalReasonString", {Value::String("kAutoHealthCheck,kUserAvoidAccess")}, "HEALTH FAIL, USER AVOID ACCESS"},
      {"removalReasonString", {Value::String("kNoSuch,kUnknown")}, "ACTIVE"},
      {"removalReason", {Value::Of(f.reasons)}, "HEALTH FAIL, USER AVOID ACCESS"},
      {"compression", {Value::Int(2)}, "HIGH COMPRESSION"},
      {"compression", {Value::Int(3)}, "Invalid compression policy: 3", true},
      {"componentName", {Value::Int(8)}, "gorsk agent"},
      {"componentName", {Value::Int(1)}, ""},
      {"activeOp", {Value::String("kUpgradeBaseos")}, "UPGRADING BASEOS"},
      {"humanReadableQoSPriority", {Value::Of(f.i1)}, "High"},
      {"humanReadableQoSPriority", {Value::Of(f.i5)}, "<nil>"},
      {"humanReadableQoSPriority", {Value::String("kLow")}, "Low"},
      {"humanReadableQoSPriority", {Value::String("kNoPriority")}, "<nil>"},
      {"humanReadableAppsMode", {Value::Int(3)}, "VMOnly"},
      {"humanReadableAppsMode", {Value::Int(0)}, "Unknown"},
      {"storageTier", {Value::Int(1)}, "SSD"},
      {"storageTier", {Value::Int(3)}, "CLOUD"},
      {"storageTier", {Value::Int(4)}, "Invalid storageTier type: 4", true},
      {"humanReadableFileLockState", {Value::Of(f.locked)}, "kLocked"},
      {"humanReadableFileLockState", {Value::Of(f.none32)}, ""},
      {"checkSnmpVersion", {Value::Of(f.v3)}, "kSnmpV3"},
      {"checkSnmpVersion", {Value::Of(f.v7)}, "7"},
      {"checkSnmpVersion", {Value::Of(f.noVersion)}, "null"},
      {"checkSnmpSecurityLevel", {Value::Int(3)}, "kAuthPriv"},
      {"errCodeStringVal", {Value::Int(15)}, "KNodeNotReachable"},
      {"errCodeStringVal", {Value::Int(25)}, "Unknown error"},
      {"humanReadableProxySchemes", {Value::Int(3)}, "http,https"},
      {"humanReadableNetmask", {Value::String("10.1.2.3"), Value::Int(20)}, "255.255.240.0"},
      {"humanReadableNetmask", {Value::String("fe80::1"), Value::Int(64)}, "64"},
      {"humanReadableNetmask", {Value::String("10.1.2.3"), Value::Int(33)}, "IPv4 net mask bits should be between 0 and 32.", true},
      {"authType", {Value::Int(2)}, "Sasl"},
      {"authType", {Value::Of(f.none32)}, "Auth type nil", true},
      {"ProtocolAccessLevel", {Value::Int(1)}, "ReadOnly"},
      {"enumKStripper", {Value::String("kSimple")}, "Simple"},
      // The converters of other packages, under their template names.
      {"vaultType", {Value::Of(f.vaultS3Gov)}, "AWS-Gov-Cloud"},
      {"alertSeverity", {Value::Of(f.critical)}, "Critical"},
      {"serviceName", {Value::Of(f.quelby)}, "quelby"},
      {"bandwidthVal", {Value::Of(f.i0)}, "No Limit"},
      {"readableStorageUnits", {Value::Of(f.none64)}, "-"},
      {"readableProductModel", {Value::Int(999)}, "Unknown Platform"},
      {"readableProductModel", {Value::String("kProductModelVirtualCluster")}, "Virtual Cluster"},
      {"readableProductModel", {Value::String("kNoSuchModel")}, "Unknown Platform"},
      {"fileOpenAccessList", {Value::Int(1)}, "wrong type for value; expected public.SmbActiveOpen; got int", true},
  });
}

class TemplateTimeFunctions : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = ::getenv("TZ");
    had_ = tz != nullptr;
    if (had_) saved_ = tz;
  }
  void TearDown() override {
    if (had_) ::setenv("TZ", saved_.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }
  void Zone(const char* tz) {
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  bool had_ = false;
  std::string saved_;
};

TEST_F(TemplateTimeFunctions, TimesDurationsAndNumbers) {
  Fixture f;
  Zone("UTC");
  std::optional<int64_t> at{1614834367000}, atSecs{1614834367};
  Check({
      {"humanReadableTime", {Value::Of(at)}, "Thursday, 04-Mar-21 05:06:07 UTC"},
      {"humanReadableTime", {Value::Of(f.none64)}, "Input time object cannot be nil.", true},
      {"humanReadableTimeStampSecs", {Value::Of(atSecs)}, "Thursday, 04-Mar-21 05:06:07 UTC"},
      {"humanReadableTimeStamp", {Value::Of(f.none64)}, "Input timestamp cannot be nil.", true},
      {"humanReadableTimeSecs", {Value::Of(f.secs3661)}, "1 Hour 1 Minutes 1 Seconds "},
      {"humanReadableMsecsDuration", {Value::Of(f.ms90061)}, "1 day, 1 hour, 1 minute, 1 second"},
      {"humanReadableMsecsDuration", {Value::Of(f.none64)}, ""},
      {"days", {Value::Int(2 * 86400 - 1)}, "1"},
      {"days", {Value::Of(f.none64)}, "0"},
      {"daysOfWeek", {Value::Of(f.days)}, "[Mon, Wed]"},
      {"daysOfWeek", {Value::Of(f.noDays)}, "[Sun, Mon, Tue, Wed, Thu, Fri, Sat]"},
      {"daysOfWeek", {Value::Of(f.badDays)}, "[Unknown]"},
      {"timeOfDay", {Value::Of(f.seven)}, "07:00"},
      {"percentage", {Value::Of(f.i1), Value::Of(f.i3)}, "33.33%"},
      {"percentage", {Value::Of(f.i1), Value::Of(f.i0)}, "-"},
      {"percentage", {Value::Of(f.none64), Value::Of(f.i3)}, "-"},
      {"appendPercent", {Value::Of(f.none64)}, "0%"},
      {"appendPercent", {Value::Of(f.i5)}, "5%"},
      {"prettyDuration", {Value::Of(f.none64)}, "0 seconds"},
      {"prettyDuration", {Value::Of(f.secs3661)}, "1 hour 1 minute and 1 second"},
      {"nfsMountPath", {Value::Of(f.path), Value::Of(f.shareName)}, "/mnt/'my share'/x"},
      {"nfsMountPath", {Value::Of(f.path), Value::Of(f.plainName)}, "/mnt/my share/x"},
      {"nfsMountPath", {Value::Of(f.noText), Value::Of(f.shareName)}, "<nil>"},
      {"patchLevel", {Value::Of(f.i3), Value::Of(f.i5)}, "3 --> 5"},
      {"patchLevel", {Value::Of(f.none64), Value::Of(f.i5)}, " --> 5"},
      {"patchLevel", {Value::Of(f.i3), Value::Of(f.none64)}, "3"},
      {"patchVersion", {Value::Of(f.v1), Value::Of(f.v2)}, "6.8 --> 7.0"},
  });
}

TEST(TemplateFunctions, PrettyDuration) {
  struct Case {
    int64_t secs;
    std::string want;
  } cases[] = {
      {0, "0 second"},
      {1, "1 second"},
      {59, "59 seconds"},
      {3661, "1 hour 1 minute and 1 second"},
      {90061, "1 day 1 hour 1 minute and 1 second"},
      {7200, "2 hours and 0 second"},
      {2 * 86400 + 2 * 3600 + 120 + 2, "2 days 2 hours 2 minutes and 2 seconds"},
  };
  for (const auto& c : cases) EXPECT_EQ(GetPrettyDuration(&c.secs), c.want) << c.secs;
}

TEST(TemplateFunctions, ReleaseNotes) {
  std::string id = "7", shortNote = "Fixes the thing.";
  // One line: two blanks, ENG-7 padded to 8 columns, ": " and the note.
  EXPECT_EQ(FormatReleaseNote(&id, &shortNote, 12, 80), "  ENG-7   : Fixes the thing.");
  EXPECT_EQ(FormatReleaseNote(nullptr, &shortNote, 12, 80), "");
  EXPECT_EQ(FormatReleaseNote(&id, nullptr, 12, 80), "");
  EXPECT_EQ(FormatReleaseNote(&id, &shortNote, 11, 80), "");
  // Wrapped at the last blank among the first room (10) bytes, even when
  // those bytes end a word; a word longer than the room is cut; empty note
  // lines print nothing; the label shows once.
  std::string note = "alpha beta gamma\n\nabcdefghijklmno";
  EXPECT_EQ(FormatReleaseNote(&id, &note, 12, 22),
            "  ENG-7   : alpha\n"
            "            beta gamma\n"
            "            abcdefghij\n"
            "            klmno");
  // A ticket longer than its column widens the label and the indent.
  std::string longId = "123456789";
  std::string two = "one\ntwo";
  EXPECT_EQ(FormatReleaseNote(&longId, &two, 12, 80), "  ENG-123456789: one\n                 two");
}

TEST(TemplateFunctions, TemplatesCallThemByName) {
  pub::TimeOfDay t;
  t.Hour = 9;
  t.Minute = 5;
  std::string out, err;
  ASSERT_TRUE(TemplatizeValue("t", R"({{timeOfDay .}} {{percentage .Hour .Minute}} {{slicesInt32 .Hour}})",
                              KPrintFuncMap(), Value::Of(t), &out, &err) == false);
  EXPECT_NE(err.find("Unsupported type"), std::string::npos) << err;
  out.clear();
  ASSERT_TRUE(TemplatizeValue("t", R"({{timeOfDay .}}|{{indexOfTotal 0 3}})", KPrintFuncMap(), Value::Of(t), &out, &err))
      << err;
  EXPECT_EQ(out, "09:05|1 of 3");
}

TEST(ParseTime, LayoutRangesAndMessages) {
  struct Case {
    std::string in;
    int64_t msecs;  // -1: refused
  } cases[] = {
      {"2021-03-04T05:06", 1614834360000},
      {"2021-03-04T5:06", 1614834360000},  // the hour may have one digit
      {"1970-01-01T00:00", 0},
      {"2024-02-29T23:59", 1709251140000},
      {"2023-02-29T00:00", -1},
      {"2021-02-30T00:00", -1},
      {"2021-04-31T00:00", -1},
      {"2021-03-04 05:06", -1},
      {"2021-3-04T05:06", -1},
      {"2021-03-04T24:00", -1},
      {"2021-03-04T05:60", -1},
      {"2021-03-04T05:06Z", -1},
      {"2021-00-04T05:06", -1},
  };
  for (const Case& c : cases) {
    auto [ms, err] = ParseTimeMsecsFromString(c.in);
    auto [t, terr] = ParseTimeFromString(c.in);
    if (c.msecs < 0) {
      ASSERT_TRUE(err) << c.in;
      EXPECT_EQ(err.Message(), "Unable to parse the input time: " + c.in + ".");
      EXPECT_EQ(terr.Message(), err.Message());
      EXPECT_FALSE(ms.has_value());
      EXPECT_FALSE(t.has_value());
    } else {
      EXPECT_FALSE(err) << c.in << ": " << err.Message();
      EXPECT_EQ(ms, c.msecs) << c.in;
      ASSERT_TRUE(t.has_value()) << c.in;
      EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(t->time_since_epoch()).count(), c.msecs);
    }
  }
  auto [ms, err] = ParseTimeMsecsFromString("");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "Time is not specified.");
  EXPECT_EQ(ParseTimeFromString("").second.Message(), "Time is not specified.");
}

}  // namespace
}  // namespace quelby::cli::utils
