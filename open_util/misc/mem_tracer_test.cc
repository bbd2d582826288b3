/*
 * Drives the in-memory tracer through its public calls and checks what it keeps, drops, formats
 * and exports. The fixture replaces the tracer's clock with a counter, so a trace gets an exact
 * latency when the counter is advanced between Start and Finish. Results are read back from a
 * component by kind number: 0 for running traces, 1 for errors, 4 and up for the latency buckets.
 * A component outlives the traces fed to it, so the tests use component names of their own. The
 * last two tests run outside the fixture, and put back the flag and environment variable they
 * change.
 */
#include "open_util/misc/mem_tracer.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "open_util/base/walltime.h"
#include "open_util/misc/mem_tracer.pb.h"
#include "open_util/misc/secret_redactor.h"
#include "testing/base/scoped_temp_dir.h"

namespace tarvex::misc {
namespace {

// Microseconds. Shared by the fixture's tests and not reset between them, so what counts is the
// amount added, not the absolute value.
int64_t fake_now = 1'000'000'000'000;

// Puts the fake clock in place before a test and takes it out afterwards, so tests that do not use
// this fixture run on real time.
class MemTracerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lambda captures nothing and reads the global at the time of the call, so later additions
    // to fake_now are seen by traces already running.
    MemTracer::SetClockForTesting([] { return fake_now; });
  }
  void TearDown() override {
    MemTracer::SetClockForTesting(nullptr);
  }
  // A finished trace of the given latency in the named component.
  static MemTracer::Ptr Finished(const std::string& component, int64_t latency_usecs,
                                 bool error = false, int64_t trace_id = -1,
                                 bool retain = false) {
    auto t = MemTracer::CreatePtr(component);
    t->Start("Op");
    // A negative id, the default, leaves the attribute unset; 0 would still be set.
    if (trace_id >= 0) t->SetAttr("trace_id", std::to_string(trace_id));
    if (retain) t->SetShouldRetainTrace(true);
    // Time has to pass between Start and Finish, because that difference is the latency that picks
    // the bucket.
    fake_now += latency_usecs;
    t->Finish(error);
    // A caller that keeps this pointer keeps the trace alive even after its bucket has dropped it,
    // which lets tests look for a dropped trace by pointer.
    return t;
  }
  // The component must exist already: with false the lookup does not create one, and an unknown
  // name yields null, which is dereferenced here.
  static int BucketSize(const std::string& component, int kind) {
    return static_cast<int>(MemTracer::GetComponent(component, false)->Traces(kind).size());
  }

  // Restores the gflags values when the fixture object is destroyed, so tests can assign FLAGS_
  // variables without undoing it.
  gflags::FlagSaver saver_;
};

TEST_F(MemTracerTest, LatencyPicksTheBucket) {
  struct Case {
    int64_t latency_usecs;
    int bucket_kind;  // 4 + index of the bucket
  };
  // Values on both sides of a bound show that a lower bound is inclusive: 999 us stays in kind 4
  // while 1000 us moves to kind 5, and 10'000'000 us is the first value of the last bucket, kind
  // 9.
  const std::vector<Case> cases = {
      {999, 4}, {1000, 5}, {9'999'999, 8}, {10'000'000, 9}, {0, 4}};
  for (const auto& c : cases) {
    // A component per latency keeps the counts apart, so exactly one kind holds one trace and the
    // other five hold none.
    const std::string name = "latency_" + std::to_string(c.latency_usecs);
    Finished(name, c.latency_usecs);
    for (int kind = 4; kind <= 9; ++kind) {
      EXPECT_EQ(BucketSize(name, kind), kind == c.bucket_kind ? 1 : 0)
          << c.latency_usecs << " in " << kind;
    }
  }
}

TEST_F(MemTracerTest, ComponentBounds) {
  struct Case {
    std::string name;
    std::vector<int64_t> bounds;
    size_t buckets;
  };
  // N bounds make N + 1 buckets, the last one open-ended: {5, 50} gives three. A final INT64_MAX
  // already closes the range, so {5, INT64_MAX} gives two, and no bounds at all give a single
  // bucket.
  const std::vector<Case> cases = {
      {"bounds_a", {5, 50}, 3}, {"bounds_b", {5, INT64_MAX}, 2}, {"bounds_c", {}, 1}};
  for (const auto& c : cases) {
    EXPECT_TRUE(MemTracer::CreateComponent(c.name, c.bounds, nullptr, false));
    EXPECT_EQ(MemTracer::GetComponent(c.name, false)->latency_buckets().size(), c.buckets);
  }
  // Creating a name a second time is refused and leaves the first layout alone: still three
  // buckets, not the two that {1} would make.
  EXPECT_FALSE(MemTracer::CreateComponent("bounds_a", {1}, nullptr, false));
  EXPECT_EQ(MemTracer::GetComponent("bounds_a", false)->latency_buckets().size(), 3u);
  // The second argument decides what an unknown name does: false returns null, true creates the
  // component, which starts at verbosity 0.
  EXPECT_EQ(MemTracer::GetComponent("never_made", false), nullptr);
  EXPECT_EQ(MemTracer::GetComponent("made_now", true)->DesiredVerbosity(), 0);
  // Single-bucket and two-bound labels.
  EXPECT_EQ(MemTracer::BucketString(*MemTracer::GetComponent("bounds_c", false), 4), "&gt= 0");
  // Kinds are 4 plus the bucket index, so with bounds {5, 50} kind 5 is the middle bucket,
  // labelled by its upper bound, and kind 6 is the last, labelled by its lower bound.
  const auto* a = MemTracer::GetComponent("bounds_a", false);
  EXPECT_EQ(MemTracer::BucketString(*a, 5).rfind("&lt ", 0), 0u);
  EXPECT_EQ(MemTracer::BucketString(*a, 6).rfind("&gt= ", 0), 0u);
}

TEST_F(MemTracerTest, BucketKeepsItsLatestTraces) {
  FLAGS_mem_tracer_num_traces_per_bucket = 3;
  // Raw addresses for comparison only. The returned pointers are released at once, so traces the
  // bucket has dropped may be gone; only entries 2 to 4, which the bucket still holds, may be
  // relied on.
  std::vector<MemTracer*> made;
  for (int i = 0; i < 5; ++i) made.push_back(Finished("keep_latest", 10).get());
  // Five traces with a limit of three leave made[4], made[3] and made[2], in that order.
  const auto kept = MemTracer::GetComponent("keep_latest", false)->Traces(4);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].get(), made[4]);  // newest first
  EXPECT_EQ(kept[2].get(), made[2]);

  // A limit of 0 still keeps one trace, the latest.
  FLAGS_mem_tracer_num_traces_per_bucket = 0;
  Finished("keep_one", 10);
  Finished("keep_one", 10);
  EXPECT_EQ(BucketSize("keep_one", 4), 1);
}

TEST_F(MemTracerTest, MarkedAndSameIdTracesAreRetained) {
  FLAGS_mem_tracer_num_traces_per_bucket = 2;
  FLAGS_mem_tracer_max_retained_traces_per_bucket = 3;
  // Marked: kept past pruning. Unmarked with an id: dropped.
  auto marked = Finished("retain", 10, false, 1, true);
  auto plain = Finished("retain", 10, false, 2, false);
  Finished("retain", 10);
  Finished("retain", 10);
  // The bucket itself holds the last two traces. The marked one moves to the retained queue when
  // it is pushed out, which makes three in total, while the plain one is lost.
  auto* c = MemTracer::GetComponent("retain", false);
  auto all = c->Traces(4);
  EXPECT_EQ(all.size(), 3u);
  EXPECT_NE(std::find(all.begin(), all.end(), marked), all.end());
  EXPECT_EQ(std::find(all.begin(), all.end(), plain), all.end());
  // Lookup by id agrees with the bucket's contents: id 2 belonged to the dropped trace, id 1 to
  // the marked one.
  EXPECT_TRUE(c->GetTracesByTraceId(2, 2).empty());
  EXPECT_EQ(c->GetTracesByTraceId(2, 1).size(), 1u);

  // Same trace id as a running trace: kept only with retention by id.
  FLAGS_mem_tracer_enable_retention_based_on_trace_id = true;
  // This trace stays running while its sibling with the same id finishes and is pushed out by two
  // more. The running trace is what makes the sibling worth keeping, so Finish must come after the
  // checks.
  auto running = MemTracer::CreatePtr("retain_id");
  running->Start("Long");
  running->SetAttr("trace_id", "42");
  auto sibling = Finished("retain_id", 10, false, 42);
  Finished("retain_id", 10);
  Finished("retain_id", 10);
  auto* ci = MemTracer::GetComponent("retain_id", false);
  all = ci->Traces(4);
  EXPECT_NE(std::find(all.begin(), all.end(), sibling), all.end());
  // With a first argument of 0 the running trace is found but the finished sibling is not; with 20
  // both are.
  EXPECT_EQ(ci->GetTracesByTraceId(0, 42).size(), 1u);   // the running one
  EXPECT_EQ(ci->GetTracesByTraceId(20, 42).size(), 2u);  // and the finished sibling
  running->Finish(false);
  // Once finished, the trace is no longer among the running ones, so the same query with 0 finds
  // nothing.
  EXPECT_TRUE(ci->GetTracesByTraceId(0, 42).empty());

  // The retained queue holds one below its limit after an addition.
  for (int i = 0; i < 10; ++i) Finished("retain_cap", 10, false, 100 + i, true);
  // Two traces sit in the bucket proper. The other eight were marked and went through the retained
  // queue, whose limit of 3 leaves 3 - 1 = 2 of them.
  EXPECT_EQ(BucketSize("retain_cap", 4), 2 + 2);
}

TEST_F(MemTracerTest, ErrorTraceIsKeptTwiceAndAbortIsAnError) {
  // An error goes into the error list and also into the bucket for its latency, so a lookup by id
  // returns the same trace twice.
  auto t = Finished("errors", 10, true, 7);
  auto* c = MemTracer::GetComponent("errors", false);
  EXPECT_EQ(c->Traces(1).size(), 1u);
  EXPECT_EQ(c->Traces(4).size(), 1u);
  EXPECT_EQ(c->GetTracesByTraceId(20, 7).size(), 2u);
  EXPECT_TRUE(c->GetAllHistograms().empty()) << "errors feed no histogram";

  {
    // The inner scope drops the last reference held here without a call to Finish. Destruction
    // then ends the trace as an error and adds a closing "Premature abort" message after those
    // already recorded.
    auto dying = MemTracer::CreatePtr("errors");
    dying->Start("Dying");
    dying->Print("step one");
  }
  auto errors = c->Traces(1);
  ASSERT_EQ(errors.size(), 2u);
  // Newest first, so entry 0 is the aborted trace and entry 1 the earlier error.
  const std::string text = errors[0]->ToString(false);
  EXPECT_EQ(text.rfind("Dying", 0), 0u) << text;
  EXPECT_NE(text.find("step one\n"), std::string::npos);
  EXPECT_NE(text.find("Premature abort\n"), std::string::npos) << text;
}

TEST_F(MemTracerTest, MessagesHeadTailAndOverflow) {
  // The last two arguments are the message limit, 4, and the length limit per message, 500.
  auto t = MemTracer::CreatePtr("overflow", false, false, 4, 500);
  t->Start("Op");
  for (int i = 1; i <= 6; ++i) t->PrintfHelper(false, 0, "msg %d", i);
  const std::string s = t->ToString(false);
  for (int i = 1; i <= 6; ++i) {
    // Half of the limit goes to the first messages and half to the latest: of six, messages 1, 2,
    // 5 and 6 stay, and 3 and 4 are dropped.
    const bool kept = i <= 2 || i >= 5;
    EXPECT_EQ(s.find("msg " + std::to_string(i) + "\n") != std::string::npos, kept) << i << s;
  }
  EXPECT_NE(s.find("\n                           ***MemTracer Overflow*** auto_scroll=1\n"),
            std::string::npos);
  // The marker stands where messages are absent, between the head and the tail.
  EXPECT_LT(s.find("msg 2\n"), s.find("Overflow"));
  EXPECT_LT(s.find("Overflow"), s.find("msg 5\n"));
  t->Finish(false);

  // Exactly as many messages as the limit allows is not an overflow, so no marker appears.
  auto full = MemTracer::CreatePtr("overflow", false, false, 4, 500);
  full->Start("Op");
  for (int i = 1; i <= 4; ++i) full->Print("m");
  EXPECT_EQ(full->ToString(false).find("Overflow"), std::string::npos);
  full->Finish(false);
}

TEST_F(MemTracerTest, Truncation) {
  struct Case {
    int32_t limit;
    size_t length;
    std::string expected_tail;  // what the line ends with
  };
  // The " ..." suffix counts towards the limit: 500 leaves 496 characters of text plus 4. A
  // message of exactly 500 is left whole. A limit of -1 or 4 cuts nothing, as 4 has no room beyond
  // the suffix, and 5 is the smallest that cuts, leaving one character. The leading space in that
  // last case proves that only one x was kept.
  const std::vector<Case> cases = {
      {500, 600, std::string(496, 'x') + " ...\n"},
      {500, 500, std::string(500, 'x') + "\n"},
      {-1, 600, std::string(600, 'x') + "\n"},
      {4, 600, std::string(600, 'x') + "\n"},
      {5, 600, " x ...\n"},
  };
  for (const auto& c : cases) {
    auto t = MemTracer::CreatePtr("trunc", false, false, 10, c.limit);
    t->Start("Op");
    t->Print(std::string(c.length, 'x'));
    const std::string s = t->ToString(false);
    // Drops the text after the last newline, which is not part of the message. Without a newline,
    // npos + 1 wraps to 0, the line is empty and the size check below fails.
    const std::string line = s.substr(0, s.rfind('\n') + 1);
    EXPECT_TRUE(line.size() >= c.expected_tail.size() &&
                line.compare(line.size() - c.expected_tail.size(), std::string::npos,
                             c.expected_tail) == 0)
        << c.limit << "/" << c.length;
    t->Finish(false);
  }
}

TEST_F(MemTracerTest, DeltaColumns) {
  FLAGS_mem_tracer_print_full_timestamp = false;
  struct Case {
    int64_t delta;
    std::string text;
  };
  // The form depends on the size of the delta: plain microseconds below one second, seconds with
  // six decimals from 1000000 us, and h:mm:ss from one hour. The padding shrinks to match, for
  // instance 1 + 19 + 6 + 1 and 1 + 11 + 14 + 1, so the column is always 27 wide.
  const std::vector<Case> cases = {
      {999999, "+" + std::string(19, ' ') + "999999 "},
      {1000000, "+" + std::string(17, ' ') + "1.000000 "},
      {3600000000, "+" + std::string(11, ' ') + "1:00:00.000000 "},
  };
  for (const auto& c : cases) {
    std::string out;
    // The second argument is the time of the previous line; only the difference is printed when
    // full timestamps are off.
    MemTracer::TimeStr(5'000'000 + c.delta, 5'000'000, &out, false);
    EXPECT_EQ(out, c.text);
    EXPECT_EQ(out.size(), 27u);
  }
}

TEST_F(MemTracerTest, PrintfFormsAndFinishedTraces) {
  auto t = MemTracer::CreatePtr("printf");
  t->Start("Op");
  // The same text goes in by both routes: PrintfHelper treats it as a format and yields "100%",
  // while Print stores it as it stands and yields "100%%".
  t->PrintfHelper(false, 0, "100%%");
  t->Print("100%%");
  t->PrintfHelper(false, 0, "%s : %d", "name", 3);
  // A C string is kept as it was: its buffer may change or go away before
  // the trace is printed.
  char token[] = "page-1";
  t->PrintfHelper(false, 0, "next_token: %s", token);
  // Overwriting the buffer before ToString shows that the string was copied when the message was
  // recorded; otherwise "later" would be printed.
  std::snprintf(token, sizeof token, "later");
  t->PrintfHelper(false, 0, "null: %s", static_cast<const char*>(nullptr));
  // Verbosity 1 is above the component's level of 0, so the message is not recorded.
  t->PrintfHelper(false, 1, "dropped at verbosity 1");
  t->Finish(false);
  // Neither call adds to a finished trace; the text must still end in "Finish".
  t->PrintfHelper(true, 0, "after finish, silent");
  t->Print("after finish, logged");
  const std::string s = t->ToString(false);
  EXPECT_NE(s.find(" 100%\n"), std::string::npos) << s;
  EXPECT_NE(s.find(" 100%%\n"), std::string::npos);
  EXPECT_NE(s.find(" name : 3\n"), std::string::npos);
  EXPECT_NE(s.find(" next_token: page-1\n"), std::string::npos) << s;
  EXPECT_NE(s.find(" null: (null)\n"), std::string::npos) << s;
  EXPECT_EQ(s.find("dropped"), std::string::npos);
  EXPECT_EQ(s.find("after finish"), std::string::npos);
  EXPECT_TRUE(s.size() > 6 && s.compare(s.size() - 6, 6, "Finish") == 0);

  // Statistics tag the format, not the formatted text.
  auto stats = std::make_shared<MemTracer::Stats>();
  std::map<std::string, MemTracer::Stats::Ptr> per_label;
  // Fills the map with one entry per Start label, here only "Op", and the lookup below relies on
  // that entry.
  t->CalcAvg(stats, &per_label);
  std::vector<std::string> tags;
  for (auto it = per_label["Op"]->MakeIterator(); !it->Done(); it->Next()) {
    tags.push_back(it->GetCurrentTag());
  }
  // Tags come in order of first appearance, not sorted. The two "100%%" messages share one tag
  // although their printed texts differ, which is why five recorded messages give four tags.
  EXPECT_EQ(tags, (std::vector<std::string>{"100%%", "%s : %d", "next_token: %s", "null: %s"}));
}

TEST_F(MemTracerTest, DisabledAndMutedTracersAreInert) {
  // Muted tracers are one shared object, whatever component name is passed.
  EXPECT_EQ(MemTracer::CreatePtr("x", true), MemTracer::CreatePtr("y", true));
  FLAGS_mem_tracer_enabled = false;
  auto t = MemTracer::CreatePtr("disabled");
  t->Start("Op");
  t->Print("m");
  t->Finish(false);
  EXPECT_EQ(t->ToString(false), "Prematurely aborted");
  // A level of -1 is below verbosity 0, so even ordinary messages are turned away. No component is
  // registered for the name either.
  EXPECT_EQ(t->DesiredVerbosity(), -1);
  EXPECT_EQ(MemTracer::GetComponent("disabled", false), nullptr);
}

TEST_F(MemTracerTest, TraceIdAttribute) {
  struct Case {
    std::string value;
    int64_t id;
  };
  // The id is read from the leading digits: "17xyz" gives 17, and text without any gives 0. The
  // attribute itself keeps its original text.
  for (const auto& c : std::vector<Case>{{"42", 42}, {"abc", 0}, {"17xyz", 17}}) {
    auto t = MemTracer::CreatePtr("trace_ids");
    t->Start("Op");
    t->SetAttr("trace_id", c.value);
    EXPECT_EQ(t->trace_id(), c.id);
    EXPECT_NE(t->ToString(false).find(" trace_id=" + c.value + "\n"), std::string::npos);
    t->Finish(false);
  }
}

TEST_F(MemTracerTest, SummaryKeepsTheFirstAndLastMessages) {
  // Looks for the wanted pieces in order, starting each search after the previous match, so pieces
  // that are present but out of order fail.
  auto message_order = [](const std::string& text, const std::vector<std::string>& want) {
    size_t at = 0;
    for (const std::string& w : want) {
      at = text.find(w, at);
      if (at == std::string::npos) return false;
      at += w.size();
    }
    return true;
  };
  auto ten = MemTracer::CreatePtr("summary_test");
  ten->Start("Op");
  // The closing semicolon keeps "msg1;" from matching inside "msg10;".
  for (int i = 1; i <= 10; ++i) ten->Print(0, "msg" + std::to_string(i) + ";");
  // Asks for two messages from the front and two from the back. Of ten, 3 to 8 are skipped and
  // replaced by one marker.
  const std::string summary = ten->SummaryString(2, 2, false);
  EXPECT_TRUE(message_order(summary, {"msg1;", "msg2;", "--skipped--", "msg9;", "msg10;"}))
      << summary;
  for (int i = 3; i <= 8; ++i) {
    EXPECT_EQ(summary.find("msg" + std::to_string(i) + ";"), std::string::npos) << summary;
  }
  auto three = MemTracer::CreatePtr("summary_test");
  three->Start("Op");
  for (int i = 1; i <= 3; ++i) three->Print(0, "msg" + std::to_string(i) + ";");
  // Three messages fit within 2 + 2, so they are printed in full, without a marker or a repeated
  // message.
  const std::string whole = three->SummaryString(2, 2, false);
  EXPECT_TRUE(message_order(whole, {"msg1;", "msg2;", "msg3;"})) << whole;
  EXPECT_EQ(whole.find("--skipped--"), std::string::npos) << whole;
  ten->Finish(false);
  three->Finish(false);
}

TEST_F(MemTracerTest, TraceHandlersAndTags) {
  const auto cb = [](const std::string&) {};
  const int64_t first = MemTracer::InstallTraceCallbackHandlerDebug("handlers_a", cb);
  const int64_t second = MemTracer::InstallTraceCallbackHandlerDebug("handlers_b", cb);
  EXPECT_EQ(second, first + 1) << "one counter across components";
  // Removal needs the id and its own component together: a used-up id, an id not handed out yet
  // and an unknown component all return false.
  EXPECT_TRUE(MemTracer::RemoveTraceCallbackHandler("handlers_b", second));
  EXPECT_FALSE(MemTracer::RemoveTraceCallbackHandler("handlers_b", second));
  EXPECT_FALSE(MemTracer::RemoveTraceCallbackHandler("handlers_a", second + 100));
  EXPECT_FALSE(MemTracer::RemoveTraceCallbackHandler("handlers_none", first));
  MemTracer::ClearAllTraceCallbackHandlers();
  EXPECT_FALSE(MemTracer::RemoveTraceCallbackHandler("handlers_a", first));
  // Clearing the handlers does not rewind the counter, so an old id cannot come to mean a new
  // handler.
  EXPECT_EQ(MemTracer::InstallTraceCallbackHandlerDebug("handlers_a", cb), second + 1);
  // The death test runs its statement in a child process, so the abort leaves this process and its
  // handlers as they were.
  EXPECT_DEATH(MemTracer::InstallTraceCallbackHandlerDebug("handlers_a", nullptr),
               "Empty trace handler being installed for: handlers_a");

  MemTracer::UpdateTagValues("tag_t", {"a", "b"});
  EXPECT_TRUE(MemTracer::HasTagValue("tag_t", "a"));
  EXPECT_FALSE(MemTracer::HasTagValue("tag_t", "c"));
  // An update replaces the whole set of values rather than adding to it, so "a" is gone
  // afterwards.
  MemTracer::UpdateTagValues("tag_t", {"c"});
  EXPECT_FALSE(MemTracer::HasTagValue("tag_t", "a"));
  EXPECT_TRUE(MemTracer::HasTagValue("tag_t", "c"));
  MemTracer::UpdateTagValues("tag_t", {});  // an empty set erases the tag
  EXPECT_FALSE(MemTracer::HasTagValue("tag_t", "c"));
  // False because the empty update already removed the tag; erasing reports whether there was
  // something to remove.
  EXPECT_FALSE(MemTracer::EraseTag("tag_t"));
  MemTracer::UpdateTagValues("tag_t", {"d"});
  EXPECT_TRUE(MemTracer::EraseTag("tag_t"));
}

TEST_F(MemTracerTest, MetricsExportFollowsItsFlag) {
  // The third argument turns export on for this component, and this comes before the first trace.
  MemTracer::GetComponent("export_flag_test", true, true);
  Finished("export_flag_test", 5000);
  EXPECT_EQ(MemTracer::GetMetricsForExport().count("export_flag_test"), 1u);
  FLAGS_mem_tracer_enable_metrics_export = false;
  // With the flag off the result is empty although the component still holds its data.
  EXPECT_TRUE(MemTracer::GetMetricsForExport().empty());
}

TEST_F(MemTracerTest, ComponentNamesAndOrder) {
  // Names are trimmed, empty ones dropped and repeats removed, keeping the first position. "+all"
  // anywhere in the list replaces everything else.
  EXPECT_EQ(MemTracer::ParseComponentNames(" a , b ,, a "), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(MemTracer::ParseComponentNames("a,+all,b"), (std::vector<std::string>{"+all"}));
  EXPECT_TRUE(MemTracer::ParseComponentNames("").empty());

  // Created out of alphabetical order on purpose, so that a before c below comes from sorting and
  // not from creation order.
  for (const char* n : {"zz_order_c", "zz_order_a", "zz_order_b"}) MemTracer::GetComponent(n, true);
  // Names listed here come first; the others follow by name.
  MemTracer::SetComponentOrder({"zz_order_b"});
  std::vector<std::string> names;
  for (const auto& [name, c] : MemTracer::GetOrderedComponents()) names.push_back(name);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names[0], "zz_order_b");
  auto a = std::find(names.begin(), names.end(), "zz_order_a");
  auto c = std::find(names.begin(), names.end(), "zz_order_c");
  EXPECT_LT(a, c);
}

TEST_F(MemTracerTest, StatisticsView) {
  for (int i = 0; i < 2; ++i) {
    auto t = MemTracer::CreatePtr("stats_view");
    t->Start("StatOp");
    fake_now += 100;
    // The arguments differ between the two traces but the format does not, so the statistics merge
    // them into one row with a count of 2.
    t->PrintfHelper(false, 0, "Backing off by %ld ms", static_cast<long>(i));
    fake_now += 300;
    t->Finish(false);
  }
  // Kind 3 returns a single text of averages over the component's traces instead of one text per
  // trace.
  const auto traces = MemTracer::GetComponentTraces("stats_view", 3);
  ASSERT_EQ(traces.at("stats_view").size(), 1u);
  const std::string& s = traces.at("stats_view")[0];
  // Both traces took 100 + 300 = 400 us, which is also their average.
  EXPECT_EQ(s.rfind("StatOp Avg Latency=400 us Total Num=2\nStart\n", 0), 0u) << s;
  char line[200];
  // Average microseconds since the previous step, the format as tag, and the number of messages
  // merged.
  std::snprintf(line, sizeof(line), "+%10ld %100s%10ld\n", 100L, "Backing off by %ld ms", 2L);
  EXPECT_NE(s.find(line), std::string::npos) << s;
  EXPECT_TRUE(s.size() >= 7 && s.compare(s.size() - 7, 7, "Finish\n") == 0);
  // A single latency bucket cannot be asked for across all components, while the running list,
  // kind 0, can.
  EXPECT_TRUE(MemTracer::GetComponentTraces("+all", 7).empty());
  EXPECT_TRUE(MemTracer::GetComponentTraces("+all", 0).count("stats_view"));
}

TEST_F(MemTracerTest, PageViewsAndExport) {
  MemTracer::SetClockForTesting(nullptr);  // the histograms look at the wall clock
  Finished("page_comp", 10);
  auto active = MemTracer::CreatePtr("page_comp");
  active->Start("ActiveOp");
  active->Print("token s3cr3t-value-xyz in message");
  // The secret is registered after the message was recorded and must still be hidden, so the
  // replacement happens when the page is built.
  SecretRedactor::Add("s3cr3t-value-xyz");

  std::string page = MemTracer::TracezPage("/tracez");
  EXPECT_NE(page.find("<title>Tracez</title>"), std::string::npos);
  EXPECT_NE(page.find("<th >Components</th>\n<th >Active</th>\n<th >Error</th>\n<th >Finished</th>\n"),
            std::string::npos);
  // The plain page shows the component table only, with no trace listing.
  EXPECT_EQ(page.find("traces in"), std::string::npos);

  // Bucket 0 is the running list, so only ActiveOp counts, not the finished trace of the same
  // component.
  page = MemTracer::TracezPage("/tracez?component=page_comp&bucket=0");
  EXPECT_NE(page.find("1 traces in page_comp [active]"), std::string::npos) << page;
  EXPECT_NE(page.find("token [hidden] in message"), std::string::npos);
  EXPECT_EQ(page.find("s3cr3t"), std::string::npos);

  // %2B is the encoded plus sign, so the component is "+all", which takes no latency bucket.
  EXPECT_NE(MemTracer::TracezPage("/tracez?component=%2Ball&bucket=4")
                .find("Invalid bucket type for all components: 4"),
            std::string::npos);
  // A page id that is not a number is reported as -1 instead of being read as page 0.
  EXPECT_NE(MemTracer::TracezPage("/tracez?component=%2Ball&page=x").find("Invalid page id: -1"),
            std::string::npos);
  // A lone comma parses to an empty list of names, which the histogram page refuses.
  EXPECT_NE(MemTracer::TracezPage("/tracez?component=,&page=0")
                .find("A specific component must be specified"),
            std::string::npos);
  // Two header rows, the window titles over their five figures, sorted by
  // operation; the operation left, the figures centred, in the HTML unit.
  const std::string hist = MemTracer::TracezPage("/tracez?component=page_comp&page=0");
  EXPECT_NE(hist.find("histograms in component page_comp"), std::string::npos);
  EXPECT_NE(hist.find("'aaSorting': [[ 0, 'asc' ]],\n"), std::string::npos);
  // (0, 1) is no title: an empty head cell.
  EXPECT_NE(hist.find("<thead><tr>\n<th align='left' rowspan='2'>Op Type</th>\n<th></th>\n"
                      "<th colspan='5'>Last 5 seconds</th>\n"),
            std::string::npos);
  EXPECT_NE(hist.find("<th colspan='5'>Last 30 seconds</th>\n"), std::string::npos);
  EXPECT_NE(hist.find("</tr>\n<tr>\n<th >Num Data Points</th>\n<th >Mean</th>\n"), std::string::npos);
  // One data point, from the finished "Op"; the running trace has no latency yet. The figure
  // depends on real time, so only its shape is matched.
  EXPECT_TRUE(std::regex_search(hist, std::regex("</thead> <tbody>\n<tr>\n<td align='left'>Op</td>\n"
                                                 "<td align='center'>1</td>\n<td align='center'>[0-9]+ &mu;s</td>\n")));
  // A bare "+" is no space: the histogram dump's own target.
  EXPECT_NE(MemTracer::TracezPage("/tracez?component=+all&page=0")
                .find("histograms in component page_comp"),
            std::string::npos);

  MemTracerProto proto;
  // When both are requested proto wins, and the page is the serialized binary message.
  ASSERT_TRUE(proto.ParseFromString(MemTracer::TracezPage("/tracez?proto&json")));
  ASSERT_TRUE(proto.component_value_map().count("page_comp"));
  const auto& op = proto.component_value_map().at("page_comp").op_value_map().at("Op");
  // Inner keys are window lengths in seconds.
  EXPECT_EQ(op.bucket_value_map().at(30).num_data_points(), 1);
  const std::string json = MemTracer::TracezPage("/tracez?json");
  EXPECT_NE(json.find("\"bucketValueMap\":{\""), std::string::npos) << json;
  // Finished explicitly, so that it does not end as a premature abort.
  active->Finish(false);
}

// The export message: the last 5 seconds come from the 30-second histogram
// queried 25 seconds ahead; an empty window sets only the count.
TEST(MemTracerProtoTest, HistogramsOverFiveAndThirtySeconds) {
  MemTracer::CreateComponent("proto_comp", {1, 10}, nullptr, false);
  MemTracer::CreateComponent("proto_empty", {1, 10}, nullptr, false);
  MemTracer::Component* c = MemTracer::GetComponent("proto_comp", false);
  // Real time, since GenerateProto measures its windows back from its own reading of the clock.
  // "Older" is placed 10 seconds back: outside the 5-second window, inside the 30-second one.
  const int64_t now = WallTime::NowUsecs();
  for (int64_t v : {1, 2, 2}) c->AddEntryInHistogram("Recent", v, now);
  c->AddEntryInHistogram("Older", 1500, now - 10000000);

  const MemTracerProto proto = MemTracer::GenerateProto();
  // A component without data is still listed, with an empty operation map.
  ASSERT_EQ(proto.component_value_map().count("proto_empty"), 1u);
  EXPECT_EQ(proto.component_value_map().at("proto_empty").op_value_map_size(), 0);
  const auto& ops = proto.component_value_map().at("proto_comp").op_value_map();
  const auto& recent = ops.at("Recent").bucket_value_map().at(5);
  EXPECT_EQ(recent.num_data_points(), 3);
  // (1 + 2 + 2) / 3 is 1.67, and the integer mean drops the fraction.
  EXPECT_EQ(recent.mean(), 1);
  const auto& older5 = ops.at("Older").bucket_value_map().at(5);
  EXPECT_EQ(older5.num_data_points(), 0);
  // Field presence, not value, tells an empty window from one whose figures are 0.
  EXPECT_FALSE(older5.has_mean() || older5.has_median() || older5.has_eighty_ptl() ||
               older5.has_ninety_five_ptl() || older5.has_ninety_nine_ptl());
  const auto& older30 = ops.at("Older").bucket_value_map().at(30);
  EXPECT_EQ(older30.num_data_points(), 1);
  EXPECT_EQ(older30.mean(), 1500);
  EXPECT_TRUE(older30.has_median() && older30.has_eighty_ptl() && older30.has_ninety_five_ptl() &&
              older30.has_ninety_nine_ptl());
  EXPECT_TRUE(proto.IsInitialized());

  FLAGS_mem_tracer_histograms_enabled = false;
  EXPECT_EQ(MemTracer::GenerateProto().component_value_map_size(), 0);
  // There is no FlagSaver here, so the flag is set back by hand for tests that run later.
  FLAGS_mem_tracer_histograms_enabled = true;
}

// Links another user planted at the dump names in a shared log directory are
// replaced by the dumps, never followed.
TEST(MemTracerDumpTest, PlantedLinksAreReplacedNotFollowed) {
  ::tarvex::testing::ScopedTempDir dir("tracez_dump");
  const std::string victim = dir.Path("victim");
  { std::ofstream(victim) << "keep"; }
  // Sends the dumps to the temporary directory; unset again below so that it does not reach other
  // tests.
  setenv("TEST_OUTPUT_DIR", dir.path().c_str(), 1);
  // The first dump serves to learn the file names. The second call must return the same ones, or
  // the links would stand at names that are not used.
  const std::vector<std::string> names = MemTracer::DumpAllActiveAndFinishedTraces(7);
  ASSERT_FALSE(names.empty());
  for (const auto& n : names) {
    // symlink fails when the name exists, so the first dump has to be removed before the link is
    // placed.
    ASSERT_EQ(unlink(dir.Path(n).c_str()), 0) << n;
    ASSERT_EQ(symlink(victim.c_str(), dir.Path(n).c_str()), 0);
  }
  EXPECT_EQ(MemTracer::DumpAllActiveAndFinishedTraces(7), names);
  unsetenv("TEST_OUTPUT_DIR");
  std::ifstream in(victim);
  // Writing through a link would have changed this file's contents.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
  for (const auto& n : names) {
    struct stat st;
    // lstat looks at the name itself; stat would follow a link and report the target as a regular
    // file.
    ASSERT_EQ(lstat(dir.Path(n).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << n;
    // Readable and writable by the owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << n;
  }
}

}  // namespace
}  // namespace tarvex::misc
