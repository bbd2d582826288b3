// qos-principals (hidden): create from the parameters, update as a
// read-modify-write of the whole principal (unnamed tuning fields travel back
// unchanged), delete and list; the priority words and the lookups' refusals.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testing/cli_runner/cli_test.h"

namespace {

using cli_runner::CliRun;
using fake_mgmt::Reply;
using nlohmann::json;

constexpr char kPath[] = "/quelbyservices/api/v1/qosPrincipals";
// The 4 is the id of the stored principal below. Updates and deletes address it by this path even
// when the command gave a name.
constexpr char kPath4[] = "/quelbyservices/api/v1/qosPrincipals/4";

// A principal as the service lists it, every field set: most are tuning
// fields no command names.
constexpr char kStored[] =
    R"({"id":4,"name":"p1","priority":1,"weight":10,"randomWriteSsdPct":80,"seqWriteSsdPct":5,)"
    R"("readAheadEnabled":false,"tieringEnabled":true,"minRequestsExecuting":2,"isExternal":true,)"
    R"("workloadType":"kBackup","maxDataFragmentSize":1048576,"viewSnapTreeMinFanout":4,)"
    R"("viewSnapTreeFanoutMinMaxRatio":6,"useDataJournaling":false,"maxMinionReserveSize":1024,"alwaysUseSsd":true,)"
    R"("randomWriteZorrelPct":50,"seqWriteZorrelPct":7,"inlineDedupThreshold":9,"maxNonMinionDataFragmentSize":4096,)"
    R"("appMarkerDetection":1,"journalDowntierEnabled":true,"numPrefetchLevel":3,)"
    R"("prefetchThresholdNumFilesInDir":11,"writeIoSizeSeqTierThreshold":65536,"qosQueueSlotScalingFactor":2,)"
    R"("shouldPopulateWccAttribute":true,"seqTierMinIoSize":8192,"forceEcInlineStripeSize":3,)"
    R"("useFaaForReadAhead":true,"useAllTiers":false,"zorrelMaxSeqIoSize":12})";

class QoSPrincipalsTest : public cli_runner::CliTest {
 protected:
  // Puts the entity name in front, so tests pass the command and its parameters. The words are
  // taken by value because the insertion changes them.
  CliRun Run(std::vector<std::string> words, std::vector<std::string> flags = {}) {
    words.insert(words.begin(), "qos-principals");
    return Cli(words, flags);
  }
};

// Each body serves twice, as the service's answer and as the request expected. The cases show that
// the priority word is matched without regard to case (high is 1, Low is 3) and that a parameter
// left out adds no field. What counts is whether a parameter was given, not its value:
// random-write-ssd-pct=0 and read-ahead=false are still sent.
TEST_F(QoSPrincipalsTest, CreateSendsTheGivenFields) {
  struct Case {
    std::vector<std::string> params;
    std::string body;
  } cases[] = {
      {{"name=p1", "weight=10", "priority=high"}, R"({"name":"p1","priority":1,"weight":10})"},
      {{"name=p1", "weight=10", "priority=Low"}, R"({"name":"p1","priority":3,"weight":10})"},
      {{"name=p2", "weight=3"}, R"({"name":"p2","weight":3})"},
      {{"name=p3", "weight=1", "random-write-ssd-pct=0", "seq-write-ssd-pct=40", "read-ahead=false", "tiering=true",
        "min-requests=6", "workload-type=kFiler"},
       R"({"name":"p3","weight":1,"randomWriteSsdPct":0,"seqWriteSsdPct":40,"readAheadEnabled":false,)"
       R"("tieringEnabled":true,"minRequestsExecuting":6,"workloadType":"kFiler"})"},
  };
  for (const auto& c : cases) {
    server().Script("POST", kPath, {Reply::Json(200, c.body)});
    std::vector<std::string> words = {"create"};
    words.insert(words.end(), c.params.begin(), c.params.end());
    CliRun r = Run(words);
    EXPECT_EQ(r.code, 0) << r.out;
    // Comparing parsed JSON ignores the order of the keys but still catches a missing or an extra
    // field.
    EXPECT_EQ(json::parse(LastBody("POST", kPath)), json::parse(c.body)) << c.params[0];
  }
  // The last answer in the layout: no priority line without a priority.
  server().Script("POST", kPath, {Reply::Json(200, R"({"id":9,"name":"p2","weight":3})")});
  CliRun plain = Run({"add", "name=p2", "weight=3"});
  // The answer has neither of the two booleans, yet both are printed as false, while the absent
  // percentages, minimum requests and workload type get no line, like the priority.
  EXPECT_EQ(plain.out,
            "QoS PRINCIPAL NAME            : p2\n"
            "QoS PRINCIPAL ID              : 9\n"
            "QoS PRINCIPAL WEIGHT          : 3\n"
            "READ AHEAD ENABLED            : false\n"
            "TIERING ENABLED               : false\n"
            "\n");
  // Earlier creates are already counted, so the refused priority is measured against this number:
  // the word must be rejected before anything is posted.
  int posts = Count("POST", kPath);
  CliRun medium = Run({"create", "name=p1", "weight=10", "priority=medium"});
  EXPECT_EQ(medium.code, 1);
  EXPECT_EQ(medium.out, "Error: Priority \"medium\" is not valid.\n");
  EXPECT_EQ(Count("POST", kPath), posts);
}

TEST_F(QoSPrincipalsTest, UpdateChangesOnlyTheNamedFields) {
  server().Script("GET", kPath, {Reply::Json(200, std::string("[") + kStored + "]")});
  // The PUT is answered with the old principal on purpose, so that what was sent and what is
  // printed can be told apart.
  server().Script("PUT", kPath4, {Reply::Json(200, kStored)});
  CliRun r = Run({"update", "id=4", "weight=3"});
  EXPECT_EQ(r.code, 0) << r.out;
  auto gets = RequestsTo("GET", kPath);
  ASSERT_EQ(gets.size(), 1u);
  // An update asks for external principals too; the stored one is external.
  EXPECT_EQ(gets[0].query, "ids=4&includeExternal=true");
  json want = json::parse(kStored);
  // The expected body is the full stored principal with one value changed. A field the client does
  // not carry through its read and write would be missing here, so a new field of the service
  // belongs in kStored as well.
  want["weight"] = 3;
  EXPECT_EQ(json::parse(LastBody("PUT", kPath4)), want);
  // Weight 10 although 3 was sent: the output is built from the service's answer, not from the
  // request.
  EXPECT_EQ(r.out,
            "QoS PRINCIPAL NAME            : p1\n"
            "QoS PRINCIPAL ID              : 4\n"
            "QoS PRINCIPAL WEIGHT          : 10\n"
            "QoS PRINCIPAL PRIORITY        : High\n"
            "PERCENT OF RANDOM WRITE TO SSD: 80\n"
            "PERCENT OF SEQUENTIAL WRITE TO SSD: 5\n"
            "READ AHEAD ENABLED            : false\n"
            "TIERING ENABLED               : true\n"
            "MINIMUM REQUESTS EXECUTING    : 2\n"
            "WORKLOAD TYPE                 : kBackup\n"
            "\n");

  // By name, every named field replaced; the rest as listed.
  server().Script("GET", kPath, {Reply::Json(200, std::string("[") + kStored + "]")});
  server().Script("PUT", kPath4, {Reply::Json(200, kStored)});
  // The new values include 0 and false, which must replace 80-style settings and true instead of
  // being taken for parameters not given. For example, seqWriteSsdPct goes from 5 to 0 and
  // tieringEnabled from true to false.
  CliRun all = Run({"edit", "name=p1", "priority=low", "random-write-ssd-pct=50", "seq-write-ssd-pct=0",
                    "read-ahead=true", "tiering=false", "min-requests=1", "workload-type=kFiler"},
                   {"-output=json"});
  EXPECT_EQ(all.code, 0) << all.out;
  // The first update's lookup is recorded too, so the newest request is the one to check.
  EXPECT_EQ(RequestsTo("GET", kPath).back().query, "includeExternal=true&names=p1");
  want = json::parse(kStored);
  for (auto [k, v] : std::map<std::string, json>{{"priority", 3},
                                                 {"randomWriteSsdPct", 50},
                                                 {"seqWriteSsdPct", 0},
                                                 {"readAheadEnabled", true},
                                                 {"tieringEnabled", false},
                                                 {"minRequestsExecuting", 1},
                                                 {"workloadType", "kFiler"}})
    want[k] = v;
  EXPECT_EQ(json::parse(LastBody("PUT", kPath4)), want);
  // Again the answer is printed, so the output equals the stored principal and not the edited one.
  EXPECT_EQ(json::parse(all.out), json::parse(kStored));
}

// The cases run from the earliest check to the latest. The first five fail on their parameters and
// read nothing. The others read the list once and then fail because it is empty, because the
// principal returned is not the one asked for (id 4 for id=5, p1 for name=p2), because it has no
// id, or because the priority word is unknown.
TEST_F(QoSPrincipalsTest, UpdateAndDeleteRefusals) {
  struct Case {
    std::vector<std::string> words;
    std::string listed;  // the list answer; empty: nothing is listed
    std::string out;     // the first line of the output
  } cases[] = {
      {{"update", "name=p1"}, "",
       "Error: At least one of [weight priority workload-type random-write-ssd-pct seq-write-ssd-pct min-requests "
       "read-ahead tiering] params should be specified."},
      {{"update", "id=4", "name=p1", "weight=3"}, "", "Error: Exactly one of [id name] params should be specified."},
      {{"delete"}, "", "Error: Exactly one of [id name] params should be specified."},
      {{"update", "id=abc", "weight=3"}, "",
       "Error: Invalid value \"abc\" for the param id: an integer is expected."},
      {{"delete", "id=4x"}, "", "Error: Invalid value \"4x\" for the param id: an integer is expected."},
      {{"update", "id=4", "weight=3"}, "[]", "Error: QoS Principal does not exist."},
      {{"delete", "id=4"}, "[]", "Error: QoSPrincipal does not exist."},
      {{"update", "id=5", "weight=3"}, std::string("[") + kStored + "]",
       "Error: Incorrect QoSPrincipal returned from the server"},
      {{"delete", "name=p2"}, std::string("[") + kStored + "]",
       "Error: Incorrect QoSPrincipal returned from the server"},
      {{"update", "name=p1", "weight=3"}, R"([{"name":"p1","weight":1}])",
       "Error: Incorrect QoSPrincipal returned from the server"},
      {{"update", "id=4", "priority=critical"}, std::string("[") + kStored + "]",
       "Error: Priority \"critical\" is not valid."},
  };
  for (const auto& c : cases) {
    // An answer is scripted just for the cases that should ask. One left unused would be taken by
    // a later case and make that one fail for the wrong reason.
    if (!c.listed.empty()) server().Script("GET", kPath, {Reply::Json(200, c.listed)});
    int lists = Count("GET", kPath);
    CliRun r = Run(c.words);
    EXPECT_EQ(r.code, 1) << c.words[1];
    // The first line alone is compared; text after the error message is left open.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.out) << c.words[1];
    // Shows where a case stopped: an unknown priority in an update is found after the read, a
    // malformed id before it.
    EXPECT_EQ(Count("GET", kPath), lists + (c.listed.empty() ? 0 : 1)) << c.words[1];
  }
  // No refusal may end in a write, whichever step it came from.
  EXPECT_EQ(Count("PUT", kPath4), 0);
  EXPECT_EQ(Count("DELETE", kPath4), 0);
}

TEST_F(QoSPrincipalsTest, DeleteByIdOrNameAndList) {
  for (const char* by : {"id=4", "name=p1"}) {
    server().Script("GET", kPath, {Reply::Json(200, std::string("[") + kStored + "]")});
    server().Script("DELETE", kPath4, {Reply::Json(200, "")});
    CliRun r = Run({"delete", by});
    EXPECT_EQ(r.code, 0) << r.out;
    // The name is printed even when the command gave the id, so it comes from the principal that
    // was looked up.
    EXPECT_EQ(r.out, "Success: QoSPrincipal p1 got deleted.\n");
    // The lookup of a deletion leaves out the include flag.
    EXPECT_EQ(RequestsTo("GET", kPath).back().query, std::string(by) == "id=4" ? "ids=4" : "names=p1");
  }
  EXPECT_EQ(Count("DELETE", kPath4), 2);

  // Three answers for the three list commands below, used in this order.
  server().Script("GET", kPath, {Reply::Json(200, "[]"), Reply::Json(200, "[]"), Reply::Error(500, "no config")});
  EXPECT_EQ(Run({"list", "include-internal=true"}).code, 0);
  // The parameter include-internal is sent under another name, includeExternal.
  EXPECT_EQ(RequestsTo("GET", kPath).back().query, "includeExternal=true");
  EXPECT_EQ(Run({"ls", "names=a,b"}).out, "");
  // A comma-separated value becomes one names parameter for each entry.
  EXPECT_EQ(RequestsTo("GET", kPath).back().query, "names=a&names=b");
  CliRun failed = Run({"list"});
  EXPECT_EQ(failed.code, 1);
  EXPECT_EQ(failed.out, "Error: no config\n");
  // Without parameters the query is empty: no include flag is sent by default.
  EXPECT_EQ(RequestsTo("GET", kPath).back().query, "");
}

TEST_F(QoSPrincipalsTest, EntityIsHidden) {
  CliRun help = Cli({"help"});
  EXPECT_EQ(help.out.find("qos-principals"), std::string::npos);
  // The three commands share one session, so the setting made by the first is in force when help
  // runs.
  CliRun shown = Cli({}, {}, "show-hidden on\nhelp\nexit\n");
  EXPECT_NE(shown.out.find("qos-principals"), std::string::npos) << shown.out;
}

}  // namespace
