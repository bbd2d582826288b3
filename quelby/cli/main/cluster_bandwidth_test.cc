// The hollin throttling commands of quelby_cli against the stand-in's
// schedule document: override windows added, refused as existing, deleted,
// cleared; the basic settings; the window parameters' refusals.
#include <gtest/gtest.h>

#include "testing/cli_runner/cli_test.h"

namespace {

using cli_runner::CliRun;
using cli_runner::SameText;
using fake_mgmt::Reply;

constexpr char kPath[] = "/quelbyservices/api/v1/public/cluster/backgroundActivitySchedule";
// The default format's confirmation. With -output=json the same sentence arrives in a "message"
// field without the "Success: " prefix and with one line break instead of two.
constexpr char kUpdated[] = "Success: Hollin throttling settings updated successfully.\n\n";

class ClusterBandwidthTest : public cli_runner::CliTest {
 protected:
  // The base set-up runs first because the next statement already uses server(). Each test starts
  // from a document that has a time zone and a rate but no overrides, so a test that needs another
  // state replaces it with Resource.
  void SetUp() override {
    CliTest::SetUp();
    ASSERT_TRUE(server().Resource(kPath, R"({"timezone":"UTC","ioRate":"kHigh"})"));
  }
  // Takes the words by value because it puts "cluster" in front of them before the run; callers
  // pass just the operation and its parameters.
  CliRun Run(std::vector<std::string> words, std::vector<std::string> flags = {}) {
    words.insert(words.begin(), "cluster");
    return Cli(words, flags);
  }
};

// Follows one window through its life on the same stored document, so the order of the runs
// matters: each step relies on what the earlier ones left behind.
TEST_F(ClusterBandwidthTest, OverrideAddedRefusedTwiceAndDeleted) {
  CliRun add = Run({"add-hollin-bw-override", "io-rate=Low", "week-days=mon,tu", "start-time=09:00",
                    "end-time=17:30"});
  EXPECT_EQ(add.code, 0) << add.out;
  // The body is the whole document, not just the new window. "mon,tu" becomes kMonday and
  // kTuesday, "09:00" becomes hour 9 and minute 0, and "Low" becomes kLow. The overrides come
  // first although the seeded document began with the time zone, so the record is written in the
  // program's own field order.
  const std::string stored =
      R"({"bandwidthLimitOverrides":[{"timePeriods":{"days":["kMonday","kTuesday"],)"
      R"("startTime":{"hour":9,"minute":0},"endTime":{"hour":17,"minute":30}},"ioRate":"kLow"}],)"
      R"("timezone":"UTC","ioRate":"kHigh"})";
  EXPECT_EQ(LastBody("PUT", kPath), stored);
  EXPECT_TRUE(SameText(add.out, std::string(kUpdated) +
                                    "BANDWIDTH IO RATE             : High\n"
                                    "BANDWIDTH LIMIT TIMEZONE      : UTC\n"
                                    "BANDWIDTH LIMIT OVERRIDE WINDOWS:\n"
                                    "    BANDWIDTH IO RATE         : Low\n"
                                    "    DAYS OF WEEK              : [Mon, Tue]\n"
                                    "    START TIME                : 09:00\n"
                                    "    END TIME                  : 17:30\n"
                                    "\n"));

  // The same window with its days in another order and repeated.
  CliRun twice = Run({"add-hollin-bw-override", "io-rate=low", "week-days=tue,m,mon", "start-time=9:0",
                      "end-time=17:30"});
  // "tue,m,mon" reduces to Monday and Tuesday, and "9:0" to hour 9 and minute 0, so the window
  // equals the stored one. The PUT count staying at 1 shows that the refusal came before anything
  // was written.
  EXPECT_EQ(twice.code, 1);
  EXPECT_EQ(twice.out, "Error: Bandwidth limit override window exists already.\n");
  EXPECT_EQ(Count("PUT", kPath), 1);

  // The same days with another rate is another window: it does not match.
  CliRun other_rate = Run({"delete-hollin-bw-override", "io-rate=medium", "week-days=mon,tue", "start-time=09:00",
                           "end-time=17:30"});
  EXPECT_EQ(other_rate.code, 1);
  EXPECT_EQ(other_rate.out, "Error: Bandwidth limit override window does not exist.\n");

  CliRun del = Run({"delete-hollin-bw-override", "io-rate=LOW", "week-days=tuesday,mon", "start-time=09:00",
                    "end-time=17:30"},
                   {"-output=json"});
  // "tuesday" is no week day: refused before anything is sent.
  EXPECT_EQ(del.code, 1);
  EXPECT_EQ(del.out, "{\"Error\":\"Unknown week day \\\"tuesday\\\"\"}\n");
  // The rate in capitals and the days in reverse order still match the stored window, which was
  // added as "Low" with "mon,tu".
  CliRun del2 = Run({"delete-hollin-bw-override", "io-rate=LOW", "week-days=tue,mon", "start-time=09:00",
                     "end-time=17:30"},
                    {"-output=json"});
  EXPECT_EQ(del2.code, 0) << del2.out;
  // Removing the last override removes the bandwidthLimitOverrides key as well; no empty list
  // stays in the document.
  EXPECT_EQ(server().ResourceJson(kPath), R"({"timezone":"UTC","ioRate":"kHigh"})");
  // The json format prints two documents, one per line: first the confirmation, then the settings
  // as they now stand.
  EXPECT_EQ(del2.out, "{\"message\":\"Hollin throttling settings updated successfully.\\n\"}\n"
                      "{\"timezone\":\"UTC\",\"ioRate\":\"kHigh\"}\n");
  // One PUT from the first add and one from this delete. The three refused runs in between added
  // none.
  EXPECT_EQ(Count("PUT", kPath), 2);
}

// Each row gives the parameters of one add and either the window that must be sent or the error
// that must be printed. The rows show that all-day=true becomes 00:00 to 23:59 plus an isAllDay
// mark, and that leaving out week-days leaves the days key out of the request.
TEST_F(ClusterBandwidthTest, WindowParameters) {
  struct Case {
    std::vector<std::string> params;
    int code;
    std::string sent_window;  // the new override as sent; empty when nothing is sent
    std::string error;
  } cases[] = {
      // all-day alone: the whole day, every day.
      {{"io-rate=noactivity", "all-day=true"},
       0,
       R"({"timePeriods":{"startTime":{"hour":0,"minute":0},"endTime":{"hour":23,"minute":59},"isAllDay":true},)"
       R"("ioRate":"kNoActivity"})",
       ""},
      // No range check on the times.
      {{"io-rate=medium", "start-time=25:99", "end-time=26:00"},
       0,
       R"({"timePeriods":{"startTime":{"hour":25,"minute":99},"endTime":{"hour":26,"minute":0}},"ioRate":"kMedium"})",
       ""},
      {{"io-rate=medium", "start-time=9", "end-time=10:00"}, 1, "", "Error: Start time invalid \"9\".\n"},
      {{"io-rate=medium", "start-time=09:00", "end-time=10-00"}, 1, "", "Error: End time invalid \"10-00\".\n"},
      {{"io-rate=fast", "all-day=true"}, 1, "", "Error: Unknown IO rate \"fast\"\n"},
      {{"io-rate=low", "all-day=false"},
       1,
       "",
       "Error: When all-day is not set to true, both start-time and end-time should be set.\n"},
      {{"io-rate=low", "week-days=mon,xyz", "all-day=true"}, 1, "", "Error: Unknown week day \"xyz\"\n"},
      // all-day excludes the times (the command's rule): nothing is fetched or sent.
      {{"io-rate=low", "all-day=true", "start-time=01:00", "end-time=02:00"},
       1,
       "",
       "Error: Params from both sets: [all-day] and [start-time end-time] cannot be specified together as they are "
       "mutually exclusive.\n\n"},
  };
  for (auto& c : cases) {
    // Resets the document for every row. Without this, the window accepted in the first row would
    // still be stored in the second, and the exact body comparison below would see two overrides.
    ASSERT_TRUE(server().Resource(kPath, "{}"));
    std::vector<std::string> words = {"add-hollin-bw-override"};
    words.insert(words.end(), c.params.begin(), c.params.end());
    // Count covers all requests since the test began, so the number before the run is kept and
    // compared with the number after it.
    int puts = Count("PUT", kPath);
    CliRun r = Run(words);
    // The second parameter labels the row in failure messages, so each row needs at least two
    // parameters.
    EXPECT_EQ(r.code, c.code) << c.params[1] << r.out;
    if (c.sent_window.empty()) {
      EXPECT_EQ(r.out, c.error) << c.params[1];
      EXPECT_EQ(Count("PUT", kPath), puts) << c.params[1];
    } else {
      // The seeded document was empty, so the list with this one window is the entire body: no
      // time zone and no basic rate are added to it.
      EXPECT_EQ(LastBody("PUT", kPath), R"({"bandwidthLimitOverrides":[)" + c.sent_window + "]}") << c.params[1];
    }
  }
  // The all-day window is printed as every day, midnight to 23:59.
  CliRun get = Run({"add-hollin-bw-override", "io-rate=high", "all-day=true"});
  // The last table row was refused, so the document was still empty before this add and the
  // printed window is the one just sent. It carries no days, which the printer shows as all seven,
  // beginning with Sunday.
  EXPECT_NE(get.out.find("    BANDWIDTH IO RATE         : High\n"
                         "    DAYS OF WEEK              : [Sun, Mon, Tue, Wed, Thu, Fri, Sat]\n"
                         "    START TIME                : 00:00\n"
                         "    END TIME                  : 23:59\n\n"),
            std::string::npos)
      << get.out;
}

TEST_F(ClusterBandwidthTest, DeleteAndClearAll) {
  // clear-all=false with a failing fetch reports the failure.
  server().Script("GET", kPath, {Reply::Error(503, "schedule unavailable")});
  // The scripted 503 answers this fetch; the next run gets the stored document again.
  CliRun failed = Run({"delete-hollin-bw-override", "clear-all=false"});
  EXPECT_EQ(failed.code, 1);
  EXPECT_EQ(failed.out, "Error: schedule unavailable\n");
  // With a good fetch it does nothing.
  CliRun nothing = Run({"delete-hollin-bw-override", "clear-all=false"});
  // clear-all=false counts as a complete request: no window parameters are asked for, nothing is
  // printed and the exit code is 0.
  EXPECT_EQ(nothing.code, 0);
  EXPECT_EQ(nothing.out, "");
  // No overrides: clear-all prints nothing; a window does not exist.
  CliRun empty = Run({"delete-hollin-bw-override", "clear-all=true"});
  // Clearing an empty list is a success without output, while deleting a single window that is
  // absent is an error with exit code 1.
  EXPECT_EQ(empty.code, 0);
  EXPECT_EQ(empty.out, "");
  CliRun none = Run({"delete-hollin-bw-override", "io-rate=low", "all-day=true"});
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.out, "Error: Bandwidth limit override window does not exist.\n");
  // None of the four runs above had anything to change, so none of them wrote the document back.
  EXPECT_EQ(Count("PUT", kPath), 0);

  // Overrides without a rate or without a window never match, and are kept.
  ASSERT_TRUE(server().Resource(kPath, R"({"bandwidthLimitOverrides":[{"bytesPerSecond":5},)"
                                       R"({"timePeriods":{"startTime":{"hour":0,"minute":0},)"
                                       R"("endTime":{"hour":23,"minute":59}}},)"
                                       R"({"timePeriods":{"startTime":{"hour":0,"minute":0},)"
                                       R"("endTime":{"hour":23,"minute":59}},"ioRate":"kLow"}]})"));
  // The third stored override matches although it lacks the isAllDay mark that all-day=true would
  // send: it has the same times, 00:00 to 23:59, no days and the rate kLow. The second has the
  // same window but no rate, so it stays.
  CliRun one = Run({"delete-hollin-bw-override", "io-rate=low", "all-day=true"});
  EXPECT_EQ(one.code, 0) << one.out;
  EXPECT_EQ(server().ResourceJson(kPath),
            R"({"bandwidthLimitOverrides":[{"bytesPerSecond":5},{"timePeriods":{"startTime":{"hour":0,"minute":0},)"
            R"("endTime":{"hour":23,"minute":59}}}]})");
  CliRun all = Run({"delete-hollin-bw-override", "clear-all=true"});
  EXPECT_EQ(all.code, 0) << all.out;
  // With no settings left in the document, the confirmation stands alone, without rate or time
  // zone lines.
  EXPECT_EQ(all.out, kUpdated);
  EXPECT_EQ(server().ResourceJson(kPath), "{}");
}

// Runs on the seeded document, so the update replaces both values, and the get that follows reads
// what the update stored.
TEST_F(ClusterBandwidthTest, BasicSettingsAndGet) {
  CliRun up = Run({"update-hollin-bw-limit", "io-rate=Medium", "timezone=Europe/Berlin"});
  EXPECT_EQ(up.code, 0) << up.out;
  // "Medium" is sent as kMedium, while the time zone text is passed on as typed.
  EXPECT_EQ(LastBody("PUT", kPath), R"({"timezone":"Europe/Berlin","ioRate":"kMedium"})");
  EXPECT_EQ(up.out, std::string(kUpdated) +
                        "BANDWIDTH IO RATE             : Medium\n"
                        "BANDWIDTH LIMIT TIMEZONE      : Europe/Berlin\n");
  CliRun bad = Run({"update-hollin-bw-limit", "io-rate=max"});
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(bad.out, "Error: Unknown IO rate \"max\"\n");
  // Still the one PUT of the first update: the unknown rate was refused without writing.
  EXPECT_EQ(Count("PUT", kPath), 1);

  CliRun get = Run({"get-hollin-bw-limit"});
  EXPECT_EQ(get.code, 0);
  EXPECT_EQ(get.out, "BANDWIDTH IO RATE             : Medium\n"
                     "BANDWIDTH LIMIT TIMEZONE      : Europe/Berlin\n");
  // No record: nothing printed.
  server().Script("GET", kPath, {Reply::Json(200, "null")});
  // The null reply is used for this one fetch. It counts as a successful answer without a record,
  // hence exit code 0.
  CliRun null_record = Run({"get-hollin-bw-limit"});
  EXPECT_EQ(null_record.code, 0);
  EXPECT_EQ(null_record.out, "");
}

}  // namespace
