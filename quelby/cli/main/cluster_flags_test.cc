// The cluster's feature flags and service flags through quelby_cli against
// the stand-in service.
#include <ctime>

#include "quelby/cli/main/exchange_table.h"

namespace cluster_test {
namespace {

using cli_runner::CliRun;
using cli_runner::JsonOf;
using cli_runner::SameText;
using fake_mgmt::Reply;

// The feature-flag path is spelled out with its /v2 prefix, while the three below it are built by
// V1() and Agent(). The same constants serve for scripting a reply, counting requests and fetching
// the last body, so a path that moves needs changing only here.
const std::string kFeatureFlags = "/v2/clusters/feature-flag";
const std::string kGflags = V1("/clusters/gflag");
const std::string kFlagz = V1("/flagz");
const std::string kPlatformGflags = Agent("/cluster/list_platform_gflags");

// 2023-11-14 22:13:20 UTC.
constexpr char kFlagsJson[] =
    R"([{"name":"fast-path","isUiFeature":true,"reason":"trial","timestamp":1700000000},{"name":"old-ui"}])";
// The second flag carries only a name. An absent switch still gets its row and reads False, while
// an absent reason or timestamp gets no row at all. The record with a timestamp is followed by two
// blank lines and the one without by a single blank line. The space after True and False belongs
// to the expected text.
constexpr char kFlagsText[] =
    "FEATURE FLAG                  : fast-path\n"
    "UI FEATURE                    : True \n"
    "APPROVED                      : False \n"
    "REASON                        : trial\n"
    "TIMESTAMP                     : Tuesday, 14-Nov-23 22:13:20 UTC\n"
    "\n"
    "\n"
    "FEATURE FLAG                  : old-ui\n"
    "UI FEATURE                    : False \n"
    "APPROVED                      : False \n"
    "\n";

// Tables of fixed exchanges go through Check, but a request stamped with the current time cannot
// equal a fixed body. For those, a test reads the clock, runs the command, passes the reading to
// ExpectNow as the lower bound, and then erases the timestamp so that the rest can be compared for
// equality.
class ClusterFlagsTest : public ExchangeTest {
 protected:
  // The request's timestamp lies within the run.
  void ExpectNow(const nlohmann::json& stamp, int64_t before) {
    // A failed ASSERT leaves only this helper, and the calling test goes on. It has to come first
    // because get<int64_t>() throws on a value that is not a number, such as the null of a missing
    // key.
    ASSERT_TRUE(stamp.is_number_integer()) << stamp;
    // Both bounds are inclusive because the clock counts whole seconds: a command that starts and
    // ends within second 1700000000 sends exactly the value of before. A stamp in milliseconds
    // would be about a thousand times too large and fail the upper bound.
    EXPECT_GE(stamp.get<int64_t>(), before);
    EXPECT_LE(stamp.get<int64_t>(), static_cast<int64_t>(std::time(nullptr)));
  }
};

// With -output=json the keys of the reply come out as received, so the missing isUiFeature is not
// filled in as it is in the text form. In the failure row the plain-text reply to status 503
// becomes the text after "Error: ", and the exit code is 1.
TEST_F(ClusterFlagsTest, FeatureFlagsAreListed) {
  Check({
      {"text", {"cluster", "ls-feature-flags"}, "GET", kFeatureFlags, kFlagsJson, "", kFlagsText},
      {"verbose changes nothing", {"cluster", "ls-feature-flags", "verbose=true"}, "GET", kFeatureFlags, kFlagsJson,
       "", kFlagsText},
      {"json",
       {"cluster", "ls-feature-flags"},
       "GET",
       kFeatureFlags,
       R"([{"name":"a","isApproved":true}])",
       "",
       "[{\"name\":\"a\",\"isApproved\":true}]\n",
       0,
       {"-output=json"}},
      {"failure", {"cluster", "ls-feature-flags"}, "GET", kFeatureFlags, "flags unavailable", "",
       "Error: flags unavailable\n", 1, {}, 503},
  });
}

// Each case gives one of the two switches and expects the other in the body as false, not left
// out. The output is the success line followed by the flags in the reply, so the empty array of
// the second case leaves the success line alone.
TEST_F(ClusterFlagsTest, FeatureFlagUpdateSendsBothSwitchesAndClearOnlyWhenGiven) {
  struct Case {
    std::vector<std::string> params;
    std::string reply;
    nlohmann::json body;  // without the timestamp
    std::string out;
  } cases[] = {
      {{"is-approved=true"},
       R"([{"name":"fast-path","isApproved":true}])",
       {{"name", "fast-path"}, {"isUiFeature", false}, {"isApproved", true}, {"reason", "why not"}},
       "Success: All feature flags updated successfully.\n"
       "FEATURE FLAG                  : fast-path\n"
       "UI FEATURE                    : False \n"
       "APPROVED                      : True \n"
       "\n"},
      {{"clear=true", "is-ui-feature=true"},
       "[]",
       {{"name", "fast-path"}, {"isUiFeature", true}, {"isApproved", false}, {"reason", "why not"}, {"clear", true}},
       "Success: All feature flags updated successfully.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params[0]);
    // The reply is queued before the command runs, because Cli returns only once the command has
    // finished and its exit code is known.
    server().Script("PUT", kFeatureFlags, {Reply::Json(200, c.reply)});
    // Each element is one argument, so the space in "why not" needs no quoting and has to arrive
    // unchanged in the body's reason.
    std::vector<std::string> words = {"cluster", "update-feature-flag", "feature-flag-name=fast-path",
                                      "reason=why not"};
    words.insert(words.end(), c.params.begin(), c.params.end());
    // Reading the clock after Cli could give a second later than the one sent, and the lower bound
    // would then fail now and then.
    const int64_t before = std::time(nullptr);
    CliRun r = Cli(words);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(SameText(r.out, c.out));
    nlohmann::json sent = JsonOf(LastBody("PUT", kFeatureFlags));
    // The stamp is checked before it is erased. If the key is missing, operator[] on this
    // non-const object adds it as null, which ExpectNow reports as not being an integer.
    ExpectNow(sent["timestamp"], before);
    sent.erase("timestamp");
    EXPECT_EQ(sent, c.body);
  }
  // Exactly one of is-approved and clear.
  CliRun both = Cli({"cluster", "update-feature-flag", "feature-flag-name=f", "reason=r", "is-approved=true",
                     "clear=true"});
  EXPECT_EQ(both.code, 1);
  // The two requests are those of the two cases above, so the refused command sent none. Adding a
  // case to the table changes this number.
  EXPECT_EQ(Count("PUT", kFeatureFlags), 2);
}

// The two raw strings join into one array. Flag v has every optional key, w has only a name and
// value, and kRindle has no gflags key, so one reply covers both full and sparse records.
constexpr char kGflagsJson[] =
    R"([{"serviceName":"kHollin","gflags":[{"name":"v","value":"2","reason":"debug","timestamp":1700000000,)"
    R"("productModel":"PXG1"},{"name":"w","value":"x"}]},{"serviceName":"kRindle"}])";

// All three rows make the same GET and receive the same reply, so the differences in output arise
// in the client.
TEST_F(ClusterFlagsTest, ServiceFlagsHideReasonAndTimeUnlessVerbose) {
  // The service name is printed without its k and in lower case, kHollin as hollin. The product
  // model is shown even in the terse form, and a service without flags still gets its heading.
  const std::string terse =
      "SERVICE NAME                  : hollin\n"
      "\n"
      "GFLAG                         : v, 2\n"
      "PRODUCT MODEL                 : PXG1\n"
      "\n"
      "GFLAG                         : w, x\n"
      "\n"
      "SERVICE NAME                  : rindle\n"
      "\n";
  // Only v gains rows, since w has no reason or timestamp to show. As in the feature-flag listing,
  // the record with a timestamp is followed by an additional blank line.
  const std::string verbose =
      "SERVICE NAME                  : hollin\n"
      "\n"
      "GFLAG                         : v, 2\n"
      "PRODUCT MODEL                 : PXG1\n"
      "REASON                        : debug\n"
      "TIMESTAMP                     : Tuesday, 14-Nov-23 22:13:20 UTC\n"
      "\n"
      "\n"
      "GFLAG                         : w, x\n"
      "\n"
      "SERVICE NAME                  : rindle\n"
      "\n";
  // The JSON form also drops reason and timestamp when verbose is not given, even though the reply
  // holds them. The remaining keys keep the order of the reply, with serviceName ahead of gflags.
  Check({
      {"terse", {"cluster", "list-service-gflags"}, "GET", kGflags, kGflagsJson, "", terse},
      {"verbose", {"cluster", "ls-gflags", "verbose=true"}, "GET", kGflags, kGflagsJson, "", verbose},
      {"json without reasons",
       {"cluster", "list-service-gflags"},
       "GET",
       kGflags,
       kGflagsJson,
       "",
       R"([{"serviceName":"kHollin","gflags":[{"name":"v","value":"2","productModel":"PXG1"},{"name":"w","value":"x"}]},)"
       R"({"serviceName":"kRindle"}])"
       "\n",
       0,
       {"-output=json"}},
  });
}

// Here the service and the models arrive as numbers and are printed as names: service 1 as hollin,
// models 100 and 101 as Virtual Cluster and Virtual ROBO. expectedValueBeforeApply is not printed,
// whether it is filled or empty.
TEST_F(ClusterFlagsTest, PlatformFlagsPerServiceAndModel) {
  constexpr char kJson[] =
      R"({"serviceDefaultsVec":[{"serviceName":1,"platformGflagsVec":[{"models":[100,101],"gflagsVec":[)"
      R"({"name":"a","value":"1","expectedValueBeforeApply":"0"},{"name":"b","value":"2","expectedValueBeforeApply":""}]},)"
      R"({"models":[],"gflagsVec":[]}]}]})";
  // A comma and a space follow each model, the last one too. The group with no models and no flags
  // still prints its heading. One blank line closes each group and another closes the service,
  // which gives the two at the end.
  Check({{"text", {"cluster", "ls-platform-gflags"}, "GET", kPlatformGflags, kJson, "",
          "SERVICE NAME                  : hollin\n"
          "PRODUCT MODEL                 : Virtual Cluster, Virtual ROBO, \n"
          "GFLAG                         : a, 1\n"
          "GFLAG                         : b, 2\n"
          "\n"
          "PRODUCT MODEL                 : \n"
          "\n"
          "\n"}});
}

// The empty method and path in these rows go with commands refused before any exchange, so no
// reply is given either.
TEST_F(ClusterFlagsTest, ServiceFlagUpdateRefusals) {
  const std::vector<std::string> base = {"cluster", "update-gflag", "reason=r"};
  // Copying base for each call keeps the rows independent; appending to base itself would carry
  // one row's parameters into the next.
  auto words = [&](std::vector<std::string> more) {
    std::vector<std::string> w = base;
    w.insert(w.end(), more.begin(), more.end());
    return w;
  };
  // log_dir is refused for rindle and with clear=true as well, so neither another service nor
  // clearing gets past the rule. The last row breaks both rules at once and fixes their order: the
  // service name is judged first, and its error is the one printed.
  Check({
      {"log_dir", words({"service-name=hollin", "gflag-name=log_dir", "gflag-value=/tmp"}), "", "", "", "",
       "Error: Specified glog flag can only be set as service start arg.\n", 1},
      {"log_dir of another service", words({"service-name=rindle", "gflag-name=log_dir", "clear=true"}), "", "", "",
       "", "Error: Specified glog flag can only be set as service start arg.\n", 1},
      {"max_log_size", words({"service-name=hollin", "gflag-name=max_log_size", "gflag-value=1"}), "", "", "", "",
       "Error: Specified glog flag can only be set as service start arg.\n", 1},
      {"stop_logging_if_full_disk",
       words({"service-name=hollin", "gflag-name=stop_logging_if_full_disk", "gflag-value=1"}), "", "", "", "",
       "Error: Specified glog flag can only be set as service start arg.\n", 1},
      {"unknown service", words({"service-name=nosuch", "gflag-name=v", "gflag-value=1"}), "", "", "", "",
       "Error: Invalid Service Name specified.\n", 1},
      {"the unknown service before the flag", words({"service-name=nosuch", "gflag-name=log_dir", "gflag-value=1"}),
       "", "", "", "", "Error: Invalid Service Name specified.\n", 1},
  });
}

// The reason is sent twice, at the top level and inside the flag. A cleared flag is sent without a
// value, and productModel appears only when it was given. The note names the flag and value for an
// update, but has one wording for clearing one flag or all of them.
TEST_F(ClusterFlagsTest, ServiceFlagUpdateBodiesAndNotes) {
  struct Case {
    std::string name;
    std::vector<std::string> params;
    // The outer braces of a value make the array and the inner ones its single object, matching
    // the shape of sent["gflags"].
    nlohmann::json flags;  // gflags sent, timestamps left out; null: no key
    std::string note;
  } cases[] = {
      {"one flag",
       {"gflag-name=v", "gflag-value=3", "product-model=PXG1"},
       {{{"name", "v"}, {"value", "3"}, {"reason", "r"}, {"productModel", "PXG1"}}},
       "\nNOTE: Updated Gflag name: v, value: 3 will be effective only after \"hollin\" service restart."},
      {"one flag cleared",
       {"gflag-name=v", "clear=true"},
       {{{"name", "v"}, {"reason", "r"}}},
       "\nNOTE: Clear flags will be effective only after \"hollin\" service restart."},
      {"all flags cleared",
       {"clear=true"},
       nullptr,
       "\nNOTE: Clear flags will be effective only after \"hollin\" service restart."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server().Script("PUT", kGflags, {Reply::Json(200, "[]")});
    std::vector<std::string> words = {"cluster", "update-gflag", "service-name=hollin", "reason=r"};
    words.insert(words.end(), c.params.begin(), c.params.end());
    const int64_t before = std::time(nullptr);
    CliRun r = Cli(words);
    EXPECT_EQ(r.code, 0) << r.err;
    // The scripted reply is an empty array, so nothing is listed after the success line. The note
    // brings its own leading newline and so lands on the second line.
    EXPECT_TRUE(SameText(r.out, "Success: All Gflags updated successfully." + c.note + "\n"));
    nlohmann::json sent = JsonOf(LastBody("PUT", kGflags));
    EXPECT_EQ(sent["serviceName"], "kHollin");
    EXPECT_EQ(sent["reason"], "r");
    // No case passes effective-now, and the key must then be absent, not sent as false.
    EXPECT_FALSE(sent.contains("effectiveNow"));
    // Null marks the case that clears every flag. With no gflags array there is no timestamp or
    // entry to check, so the loop moves on.
    if (c.flags.is_null()) {
      EXPECT_FALSE(sent.contains("gflags")) << sent;
      continue;
    }
    // The size is asserted before element 0 is read. A missing key reads as null, whose size is 0,
    // so that case stops here with the body printed.
    ASSERT_EQ(sent["gflags"].size(), 1u) << sent;
    ExpectNow(sent["gflags"][0]["timestamp"], before);
    sent["gflags"][0].erase("timestamp");
    EXPECT_EQ(sent["gflags"], c.flags);
  }
  // Checked once after the loop, this covers all three cases: without effective-now the second
  // step is not taken.
  EXPECT_EQ(Count("POST", kFlagz), 0);
}

// With effective-now=true the command makes two requests, the PUT that stores the flag and a POST
// to kFlagz, so both need a scripted reply.
TEST_F(ClusterFlagsTest, EffectiveNowAppliesTheFlagAndPrintsNoNote) {
  server().Script("PUT", kGflags, {Reply::Json(200, R"([{"serviceName":"kHollin","gflags":[{"name":"v","value":"3"}]}])")});
  server().Script("POST", kFlagz, {Reply::Json(200, "{}")});
  CliRun r = Cli({"cluster", "update-gflag", "service-name=hollin", "reason=r", "gflag-name=v", "gflag-value=3",
                  "effective-now=true"});
  EXPECT_EQ(r.code, 0) << r.err;
  // The reply to the PUT is listed in the terse form, and no NOTE about a restart follows.
  EXPECT_TRUE(SameText(r.out,
                       "Success: All Gflags updated successfully.\n"
                       "SERVICE NAME                  : hollin\n"
                       "\n"
                       "GFLAG                         : v, 3\n"
                       "\n"));
  // This body carries the service name as typed, hollin, where the PUT carries kHollin. The two
  // forms are not interchangeable in these expectations.
  EXPECT_EQ(JsonOf(LastBody("POST", kFlagz)),
            nlohmann::json({{"serviceName", "hollin"}, {"flagName", "v"}, {"flagValue", "3"}, {"reason", "r"}}));

  // A failure of the second step is the command's error.
  server().Script("PUT", kGflags, {Reply::Json(200, "[]")});
  // The PUT is scripted to succeed, so the error can come only from the POST.
  server().Script("POST", kFlagz, {Reply::Error(500, "service down")});
  CliRun failed = Cli({"cluster", "update-gflag", "service-name=hollin", "reason=r", "clear=true",
                       "effective-now=true"});
  EXPECT_EQ(failed.code, 1);
  // The whole output is the error: the success of the PUT is not announced once the second step
  // has failed.
  EXPECT_TRUE(SameText(failed.out, "Error: service down\n"));
  // LastBody now returns the second POST. Clearing without a flag name sends clear and leaves out
  // both flagName and flagValue.
  EXPECT_EQ(JsonOf(LastBody("POST", kFlagz)), nlohmann::json({{"serviceName", "hollin"}, {"clear", true}, {"reason", "r"}}));
}

}  // namespace
}  // namespace cluster_test
