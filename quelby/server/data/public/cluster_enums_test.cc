/*
 * Checks how the cluster enumerations and the flag parser treat good and bad input. The
 * enumerations are mostly driven through JSON lists, with Decode and Encode returning the error
 * text so that a table can compare it directly. Other tests call the converters and parsers
 * themselves. One test redirects the global logging state to a temporary directory and resets it
 * at the end.
 */
#include "quelby/server/data/public/cluster_enums.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "glog/glog.h"
#include "glog/glog_testing.h"
#include "testing/base/scoped_temp_dir.h"
#include "util/goflag/goflag.h"
#include "quelby/server/data/public/user_enums.rec.h"
#include "quelby/server/data/public/vault_enums.rec.h"
#include "util/record/json.h"

namespace quelby::server::data::public_ {
namespace {

// Returns the error text alone, which makes an empty string mean success. Reading a list rather
// than a single value lets a case cover several elements, null among them.
template <class E>
std::string Decode(std::string_view json, record::Slice<E>* out) {
  std::string err;
  record::FromJson(json, out, &err);
  return err;
}

template <class E>
std::string Encode(const record::Slice<E>& v, std::string* out) {
  std::string err;
  record::ToJson(v, out, &err);
  return err;
}

// Each kind of wrapper reading one JSON list: the numbers stored, or the error.
struct ReadCase {
  const char* what;
  // A plain function pointer hides the enumeration type, so instances of ReadAs for different
  // types fit in one table.
  std::string (*read)(std::string_view json, std::string* numbers);
  const char* json;
  const char* numbers;  // stored values, joined by ","
  const char* err;      // "" when the read succeeds
};

// Appends to numbers without clearing it, so the caller must pass an empty string.
template <class E>
std::string ReadAs(std::string_view json, std::string* numbers) {
  record::Slice<E> v;
  std::string err = Decode(json, &v);
  for (size_t i = 0; i < v.size(); ++i)
    *numbers += (i ? "," : "") + std::to_string(static_cast<int64_t>(v[i]));
  return err;
}

TEST(ClusterEnumsTest, ReadersOfEachKind) {
  // The cases contrast the kinds of reader. "Table" readers reject numbers and compare the raw
  // text, so an escaped "k" is not recognised; "delegating" ones decode escapes and accept any
  // integer, even 42, which has no name. Null is an error for some kinds and becomes 0 for
  // AlertSeverity, and the lenient VaultType stores -1 for whatever it doesn't know.
  const ReadCase cases[] = {
      {"table given a number", &ReadAs<TransportProtocol>, "[2]", "", "Invalid Transport Protocol 2"},
      {"delegating given a number", &ReadAs<ClusterSize>, "[2]", "2", ""},
      {"delegating outside its table", &ReadAs<ClusterSize>, "[42]", "42", ""},
      {"table by name", &ReadAs<TransportProtocol>, R"(["kTCP","kUDP"])", "1,0", ""},
      {"table keeps escapes", &ReadAs<TransportProtocol>, R"(["\u006bTCP"])", "",
       R"(Invalid Transport Protocol \u006bTCP)"},
      {"delegating decodes escapes", &ReadAs<ClusterSize>, R"(["\u006bLarge"])", "2", ""},
      {"table, lower case", &ReadAs<TransportProtocol>, R"(["ktcp"])", "", "Invalid Transport Protocol ktcp"},
      {"delegating, lower case", &ReadAs<ClusterSize>, R"(["ksmall"])", "",
       R"(unrecognized enum ClusterConfigProto_ClusterSize value "ksmall")"},
      {"mixed, lower case", &ReadAs<EntityRemovalReason>, R"(["kunknown"])", "",
       R"(unrecognized enum ClusterConfigProto_RemovalState_Reason_Type value "kunknown")"},
      {"delegating, not an integer", &ReadAs<ClusterSize>, "[1.5]", "",
       "cannot unmarshal `1.5` into enum ClusterConfigProto_ClusterSize"},
      {"table, null in a list", &ReadAs<EntityRemovalState>, "[null]", "", "Undefined enum: null"},
      {"delegating, null in a list", &ReadAs<AlertSeverity>, R"([null,"kInfo"])", "0,2", ""},
      {"pair reader", &ReadAs<OperationType>, R"(["kRemoveNode"])", "4", ""},
      {"pair reader, unknown name", &ReadAs<OperationType>, R"(["kReboot"])", "",
       "Invalid operation type string: kReboot"},
      {"tier by its other text", &ReadAs<StorageTierType>, R"(["SSD","HDD","CLOUD"])", "1,2,3", ""},
      {"tier, lower case", &ReadAs<StorageTierType>, R"(["ssd"])", "", "Undefined storage tier type: ssd"},
      {"cluster type", &ReadAs<ClusterType>, R"(["kGoogleCloud"])", "4", ""},
      {"cluster type, unknown", &ReadAs<ClusterType>, R"(["Physical"])", "",
       "Invalid cluster type string: Physical"},
      {"host type", &ReadAs<CertificateHostType>, R"(["kSapHana"])", "2", ""},
      {"IO rate", &ReadAs<BackgroundIORate>, R"(["High"])", "", "Invalid IO Rate High"},
      {"lenient, a name outside", &ReadAs<VaultType>, R"(["kGlacier","kglacier",1])", "1,-1,-1", ""},
      {"own table", &ReadAs<DomainType>, R"(["kActiveDirectory"])", "1", ""},
      {"own table, lower case", &ReadAs<DomainType>, R"(["klocal"])", "", "Invalid DomainType klocal"},
      {"own table, null in a list", &ReadAs<DomainType>, "[null]", "", "Invalid DomainType null"},
  };
  for (const auto& c : cases) {
    // Declared inside the loop because ReadAs only appends.
    std::string numbers;
    std::string err = c.read(c.json, &numbers);
    EXPECT_EQ(err, c.err) << c.what;
    // Numbers are compared only when no error is expected, since the list's content after a failed
    // read is not part of the contract checked here.
    if (!*c.err) { EXPECT_EQ(numbers, c.numbers) << c.what; }
  }
}

// Covers the opposite direction. Writing is stricter than reading for ClusterSize: 42 is accepted
// by the reader above but refused here.
TEST(ClusterEnumsTest, WritersAndTheirFailures) {
  std::string out;
  EXPECT_EQ(Encode(record::Slice<AlertState>{AlertState::kOpen, AlertState::kNote}, &out), "");
  EXPECT_EQ(out, R"(["kOpen","kNote"])");
  EXPECT_EQ(Encode(record::Slice<StorageTierType>{StorageTierType::SATA_SSD}, &out), "");
  EXPECT_EQ(out, R"(["SATA-SSD"])");

  // Each Encode call runs while the array is being built, and the loop below only compares. The
  // shared out is ignored, as only the errors matter. The text after the type name comes from that
  // type's own writer; for ClusterType and StorageTierType it is the message of their converters.
  struct {
    std::string err;
    const char* want;
  } fails[] = {
      {Encode(record::Slice<ClusterSize>{static_cast<ClusterSize>(42)}, &out),
       "json: error calling MarshalJSON for type *public.ClusterSize: Unknown ClusterConfigProto_ClusterSize Type 42"},
      {Encode(record::Slice<TransportProtocol>{static_cast<TransportProtocol>(5)}, &out),
       "json: error calling MarshalJSON for type *public.TransportProtocol: Unknown Transport Protocol 5"},
      {Encode(record::Slice<EntityRemovalReason>{static_cast<EntityRemovalReason>(9)}, &out),
       "json: error calling MarshalJSON for type *public.EntityRemovalReason: Unknown removal reason 9"},
      {Encode(record::Slice<ClusterType>{static_cast<ClusterType>(7)}, &out),
       "json: error calling MarshalJSON for type *public.ClusterType: Invalid cluster type code: 7"},
      {Encode(record::Slice<StorageTierType>{static_cast<StorageTierType>(4)}, &out),
       "json: error calling MarshalJSON for type *public.StorageTierType: Invalid storageTier type: 4"},
      {Encode(record::Slice<FaultToleranceLevel>{static_cast<FaultToleranceLevel>(3)}, &out),
       "json: error calling MarshalJSON for type *public.FaultToleranceLevel: Unknown FaultToleranceLevel Type 3"},
  };
  for (const auto& f : fails) EXPECT_EQ(f.err, f.want);
}

// kCritical is number 0, so this guards against a set value being mistaken for an absent one and
// left out or written as null.
TEST(ClusterEnumsTest, AlertSeverityZeroIsWrittenByName) {
  std::optional<AlertSeverity> sev = AlertSeverity::kCritical;
  EXPECT_EQ(record::ToJsonString(sev), R"("kCritical")");
  std::optional<AlertSeverity> back;
  ASSERT_TRUE(record::FromJson("0", &back));
  EXPECT_EQ(back, AlertSeverity::kCritical);
}

TEST(ClusterEnumsTest, OperationOutsideItsTableIsWrittenAsInvalidAndLogged) {
  tarvex::testing::ScopedTempDir dir;
  // The logging state is global, so it is reset before the test and again after it.
  glog::testing::ResetForTest({});
  glog::testing::SetFlagsParsedForTest([] { return true; });
  std::string err;
  ASSERT_TRUE(goflag::CommandLine().Set("log_dir", dir.path(), &err)) << err;
  // Raises the threshold so that the expected ERROR line goes to the file and not to stderr as
  // well.
  ASSERT_TRUE(goflag::CommandLine().Set("stderrthreshold", "FATAL", &err)) << err;

  std::string out;
  // 9 has no name, yet the empty error shows that the list as a whole is written.
  EXPECT_EQ(Encode(record::Slice<OperationType>{OperationType::kUpgrade, static_cast<OperationType>(9)}, &out),
            "");
  EXPECT_EQ(out, R"(["kUpgrade","kInvalid"])");
  // Log lines can be buffered, so they must be flushed before the file is read.
  glog::Flush();
  std::ifstream f(dir.Path("prog.ERROR"));
  std::stringstream log;
  log << f.rdbuf();
  // Searches for a part of the log, because each line also carries a header that changes from run
  // to run.
  EXPECT_NE(log.str().find("Invalid operation type code: 9"), std::string::npos) << log.str();
  // Undoes the setup while dir still exists, so that later tests don't log into this test's
  // directory.
  glog::testing::ResetForTest({});
  glog::testing::SetFlagsParsedForTest(nullptr);
}

TEST(ClusterEnumsTest, Converters) {
  EXPECT_EQ(AlertSeverityToString(AlertSeverity::kCritical), "Critical");
  EXPECT_EQ(AlertStateToString(AlertState::kOpen), "Open");
  // The next three calls use numbers without a name and expect a fixed text instead of the number.
  // For AlertState even 0 is unknown, whereas 0 is a valid AlertSeverity.
  EXPECT_EQ(AlertCategoryToString(static_cast<AlertCategory>(999)), "Unknown alert category");
  EXPECT_EQ(AlertSeverityToString(static_cast<AlertSeverity>(-7)), "Unknown alert severity");
  EXPECT_EQ(AlertStateToString(static_cast<AlertState>(0)), "Unknown alert state");

  EXPECT_EQ(String(std::optional<FaultToleranceLevel>()), "");
  EXPECT_EQ(String(FaultToleranceLevel::kRack), "kRack");
  // The text form knows 3 although the JSON writer refuses it; a number without a name, such as 8,
  // comes out as digits.
  EXPECT_EQ(String(static_cast<FaultToleranceLevel>(3)), "kDataCenter");
  EXPECT_EQ(String(static_cast<FaultToleranceLevel>(8)), "8");
  EXPECT_EQ(String(BackgroundIORate::kNoActivity), "NoActivity");
  EXPECT_EQ(String(static_cast<BackgroundIORate>(9)), "9");

  EXPECT_EQ(String(static_cast<OperationType>(7)), "kInvalid");
  EXPECT_EQ(String(OperationType::kClean), "kClean");
  // The three ClusterType calls separate no value, a known value and an unknown one, which give
  // "Physical", the display text and an empty string.
  EXPECT_EQ(String(std::optional<ClusterType>()), "Physical");
  EXPECT_EQ(String(std::optional<ClusterType>(ClusterType::kVirtualRobo)), "Virtual ROBO");
  EXPECT_EQ(String(std::optional<ClusterType>(static_cast<ClusterType>(7))), "");

  // One err serves all the calls below; that works because each converter clears it first, so no
  // message carries over.
  std::string err;
  EXPECT_EQ(ConvertOperationTypeToString(static_cast<OperationType>(9), &err), "kInvalid");
  EXPECT_EQ(err, "Invalid operation type code: 9");
  // The misses return 7, 5 and 4, each type's own number for invalid input.
  EXPECT_EQ(ConvertStringToOperationType("x", &err), static_cast<OperationType>(7));
  EXPECT_EQ(ConvertStringToClusterType("kphysical", &err), static_cast<ClusterType>(5));
  EXPECT_EQ(err, "Invalid cluster type string: kphysical");
  // Case matters here: the table holds "CLOUD", so "Cloud" is a miss.
  EXPECT_EQ(ConvertStringToStorageTierType("Cloud", &err), static_cast<StorageTierType>(4));
  EXPECT_EQ(ConvertClusterTypeToString(static_cast<ClusterType>(7), &err), "");
  EXPECT_EQ(err, "Invalid cluster type code: 7");
}

// Text typed by a user matches in any case, unlike the JSON reader, which refuses "High" in the
// table above. A space inside the name still makes it unknown.
TEST(ClusterEnumsTest, BackgroundIORateFromUserText) {
  struct {
    const char* text;
    std::optional<BackgroundIORate> want;
    const char* err;
  } cases[] = {
      {"NoActivity", BackgroundIORate::kNoActivity, ""},
      {"NOACTIVITY", BackgroundIORate::kNoActivity, ""},
      {"medium", BackgroundIORate::kMedium, ""},
      {"no activity", std::nullopt, R"(Unknown IO rate "no activity")"},
      {"", std::nullopt, R"(Unknown IO rate "")"},
  };
  for (const auto& c : cases) {
    // Must be fresh for each case, as GetBackgroundIORateEnum leaves err alone on success.
    std::string err;
    EXPECT_EQ(GetBackgroundIORateEnum(c.text, &err), c.want) << c.text;
    EXPECT_EQ(err, c.err) << c.text;
  }
}

TEST(ClusterEnumsTest, ServiceFlagOverrides) {
  record::Slice<util::hal::ServiceGflags> out;
  std::string err;
  // Four items become two entries: S gathers a and c, T gathers b and d. The third item keeps
  // "x:y" whole as its value, and "T:d:" has two colons, so its empty value is allowed.
  ASSERT_TRUE(ConvertStringToServicesGflags("S:a:1;T:b:2;S:c:x:y;T:d:", &out, &err)) << err;
  EXPECT_EQ(record::ToJsonString(out),
            R"([{"serviceName":"S","gflags":[{"name":"a","value":"1","reason":null,"timestamp":null,"productModel":""},)"
            R"({"name":"c","value":"x:y","reason":null,"timestamp":null,"productModel":""}]},)"
            R"({"serviceName":"T","gflags":[{"name":"b","value":"2","reason":null,"timestamp":null,"productModel":""},)"
            R"({"name":"d","value":"","reason":null,"timestamp":null,"productModel":""}]}])");

  const char kPrefix[] = "Malformatted string for service gflag. Expected at least two ':' in ";
  // Each error quotes just the item that failed: the empty one after the last ";", "T:b" with its
  // single colon, and the empty text itself. In the second case the valid first item must be
  // discarded too.
  struct {
    const char* text;
    std::string err;
  } bad[] = {
      {"S:a:1;", std::string(kPrefix) + "''"},
      {"S:a:1;T:b", std::string(kPrefix) + "'T:b'"},
      {"", std::string(kPrefix) + "''"},
  };
  for (const auto& b : bad) {
    // Puts one blank entry in the list, so that either clearing it or adding the items parsed so
    // far would show in the size check.
    out.assign(1, {});
    EXPECT_FALSE(ConvertStringToServicesGflags(b.text, &out, &err)) << b.text;
    EXPECT_EQ(err, b.err) << b.text;
    EXPECT_EQ(out.size(), 1u) << "the list is left alone on failure";
  }
}

}  // namespace
}  // namespace quelby::server::data::public_
