/*
 * Checks the fault-site table through its static interface, using glog output as a second witness.
 * The fixture turns the framework on and gives the setting flags known values before each test,
 * then turns it off again. The table belongs to the process and the fixture does not empty it, so
 * each test uses subsystem names of its own. The usual test registers a site, changes a flag, spec
 * or probability, asks a run of questions and compares answers, counters or log lines. Outcomes
 * that end the process, or that need a fresh one, run in death-test children.
 */
#include "open_util/thread/crash_injector.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <gtest/gtest.h>

#include "open_util/thread/fault_injector.pb.h"
#include "open_util/thread/module.h"
#include "open_util/thread/thread_id.h"
#include "open_util/thread/trigger.h"

DECLARE_bool(crash_injector_enabled);
DECLARE_int32(crash_injector_min_crash_delay_secs);
DECLARE_int32(crash_injector_max_crash_delay_secs);
DECLARE_string(crash_injection_setting);
DECLARE_string(error_injection_setting);
DECLARE_string(cancel_injection_setting);

namespace tarvex::thread {
namespace {

constexpr auto kCrash = FaultSiteType::kCrashSite;
constexpr auto kError = FaultSiteType::kErrorSite;
constexpr auto kCancel = FaultSiteType::kCancelSite;

// Collects log lines of WARNING and above.
class LogCapture : public google::LogSink {
 public:
  // Registered for exactly the lifetime of the object, so a test sees only lines logged after it
  // declares its LogCapture. Leaving the sink registered would have glog call a destroyed object.
  LogCapture() { google::AddLogSink(this); }
  ~LogCapture() override { google::RemoveLogSink(this); }
  void send(google::LogSeverity severity, const char*, const char*, int, const struct ::tm*,
            const char* message, size_t message_len) override {
    // Any thread that logs can end up here, so the lines are guarded against the test thread
    // reading them at the same time.
    std::lock_guard<std::mutex> l(mu_);
    lines_.emplace_back(message, message_len);
  }
  bool Contains(const std::string& text) {
    std::lock_guard<std::mutex> l(mu_);
    for (auto& line : lines_) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  size_t CountContaining(const std::string& text) {
    std::lock_guard<std::mutex> l(mu_);
    size_t n = 0;
    // Counts matching lines, not occurrences: a line holding the text twice still adds 1.
    for (auto& line : lines_) n += line.find(text) != std::string::npos;
    return n;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

class FaultInjectionTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The module initializers belong to the process and not to the suite, so they run here only if
    // nothing else has run them yet.
    if (!ModuleRegistry::HaveAllInitializersRun()) ModuleRegistry::RunAllInitializers();
  }
  void SetUp() override {
    FLAGS_crash_injector_enabled = true;
    // With both bounds at 0 crash sites are live from the first question; a positive delay would
    // keep them quiet and break the crash tests.
    FLAGS_crash_injector_min_crash_delay_secs = 0;
    FLAGS_crash_injector_max_crash_delay_secs = 0;
    // "RESET" keeps the registered defaults at the first question.
    FLAGS_crash_injection_setting = "RESET";
    FLAGS_error_injection_setting = "RESET";
    FLAGS_cancel_injection_setting = "";
  }
  void TearDown() override { FLAGS_crash_injector_enabled = false; }
  static int Fires(FaultSiteType type, const char* subsystem, const char* site, int n) {
    int fires = 0;
    // Each true answer adds 1. Every call is a real question, so it also moves the site's
    // execution and fault counters that some tests check afterwards.
    for (int i = 0; i < n; ++i) fires += FaultSiteRegistry::ShouldInjectFault(type, subsystem, site);
    return fires;
  }
};

TEST_F(FaultInjectionTest, NothingHappensWhenOff) {
  FLAGS_crash_injector_enabled = false;
  LogCapture logs;
  // Registered while the flag is off, at a probability that would fire each time. The checks after
  // the flag is turned on again show that nothing was kept, not merely that the site stayed
  // silent.
  FaultSiteRegistry::InsertFaultSiteToMap(kError, "off_subsystem", "site", 1.0);
  EXPECT_FALSE(FaultSiteRegistry::ShouldInjectFault(kError, "off_subsystem", "site"));
  EXPECT_FALSE(FaultSiteRegistry::ShouldInjectErrorForEntity("off_subsystem", "site", 7));
  EXPECT_FALSE(FaultSiteRegistry::InjectCrash("off_subsystem", "site", [](int64_t) {}, true));
  // A changed setting must not be picked up while the framework is off; the missing log line shows
  // that the question returned before looking at it.
  FLAGS_error_injection_setting = "SET:x:y:1";
  EXPECT_FALSE(FaultSiteRegistry::ShouldInjectFault(kError, "any", "thing"));
  EXPECT_FALSE(logs.Contains("Applying injection_setting"));
  FLAGS_crash_injector_enabled = true;
  EXPECT_FALSE(FaultSiteRegistry::HasFaultSite(kError, "off_subsystem", ""));
  FaultInjectionSitesInfo info;
  FaultSiteRegistry::ExportToProto(&info);
  for (auto& e : info.error_vec()) EXPECT_NE(e.subsystem_name(), "off_subsystem");
  FLAGS_error_injection_setting = "RESET";
}

TEST_F(FaultInjectionTest, ProbabilityDisableAndReset) {
  FaultSiteRegistry::InsertFaultSiteToMap(kError, "prob", "one_percent", 0.01f);
  FaultSiteRegistry::InsertFaultSiteToMap(kError, "prob", "always", 1.0f);
  FaultSiteRegistry::InsertFaultSiteToMap(kError, "prob", "never", 0.0f);
  // At 1 percent, 20000 questions give 200 fires on average with a standard deviation of about 14,
  // so the bounds 100 and 330 lie more than 7 deviations away and chance failures are negligible.
  const int n = 20000;
  int fires = Fires(kError, "prob", "one_percent", n);
  EXPECT_GT(fires, 100);
  EXPECT_LT(fires, 330);
  EXPECT_EQ(Fires(kError, "prob", "always", 50), 50);
  EXPECT_EQ(FaultSiteRegistry::GetSiteFaultCount(kError, "prob", "always"), 50);
  EXPECT_EQ(Fires(kError, "prob", "never", 50), 0);
  // This one call silences both "one_percent" and "always", which the next check asks together.
  FaultSiteRegistry::DisableFaultSites(kError, "prob", "");
  EXPECT_EQ(Fires(kError, "prob", "one_percent", 2000) + Fires(kError, "prob", "always", 50), 0);
  // Only "always" is restored, to its registered 1.0, so it fires 10 times out of 10 again.
  FaultSiteRegistry::ResetFaultSiteProbability(kError, "prob", "always");
  EXPECT_EQ(Fires(kError, "prob", "always", 10), 10);
  FaultInjectionSitesInfo info;
  FaultSiteRegistry::ExportToProto(&info);
  bool found = false;
  for (auto& e : info.error_vec()) {
    if (e.subsystem_name() == "prob" && e.site_name() == "always") {
      found = true;
      // 50 fires before the disabling plus 10 after the reset make 60.
      EXPECT_EQ(e.error_count(), 60);
      // 50 + 50 + 10 questions make 110: those asked while the site was disabled count as
      // executions but not as errors.
      EXPECT_EQ(e.execution_count(), 110);
      // The field must be present even though its value is 0, so a reader can tell a zero window
      // from one that was not exported.
      EXPECT_TRUE(e.has_interval_window_msec());
      EXPECT_EQ(e.interval_window_msec(), 0);
    }
  }
  EXPECT_TRUE(found);
  // True only when all required fields of the message and its nested entries are set, so a
  // required field forgotten by the export shows up here.
  EXPECT_TRUE(info.IsInitialized());
}

TEST_F(FaultInjectionTest, SettingFlagsApplyOnceAndReplace) {
  FaultSiteRegistry::InsertFaultSiteToMap(kError, "flags", "a", 0.0f);
  FaultSiteRegistry::InsertFaultSiteToMap(kError, "flags", "b", 1.0f);
  LogCapture logs;
  // Nothing is applied at the assignment. The next question of this type notices the new text,
  // which is why the log is checked after a question.
  FLAGS_error_injection_setting = "SET:flags:a:1";
  EXPECT_TRUE(FaultSiteRegistry::ShouldInjectFault(kError, "flags", "a"));
  EXPECT_TRUE(logs.Contains("Applying injection_setting: DISABLE,SET:flags:a:1 for site type 1"));
  // Every application starts by disabling the whole type.
  EXPECT_FALSE(FaultSiteRegistry::ShouldInjectFault(kError, "flags", "b"));
  // Two questions have been asked since the flag changed, but one application is logged: an
  // unchanged setting is not applied again, so it cannot undo later changes made through the API.
  EXPECT_EQ(logs.CountContaining("Applying injection_setting"), 1u);
  // "b" returns to its registered 1.0 while "a" goes quiet, since its earlier SET does not survive
  // the disabling that starts each application.
  FLAGS_error_injection_setting = "RESET:flags:b";
  EXPECT_FALSE(FaultSiteRegistry::ShouldInjectFault(kError, "flags", "a"));
  EXPECT_TRUE(FaultSiteRegistry::ShouldInjectFault(kError, "flags", "b"));
  FLAGS_error_injection_setting = "";
  EXPECT_FALSE(FaultSiteRegistry::ShouldInjectFault(kError, "flags", "b"));
  EXPECT_TRUE(logs.Contains("Applying injection_setting: DISABLE for site type 1"));
}

TEST_F(FaultInjectionTest, MalformedEntriesAreSkipped) {
  FaultSiteRegistry::InsertFaultSiteToMap(kError, "bad", "s", 0.0f);
  LogCapture logs;
  // Entries are handled one by one, so a bad one is logged and passed over while the rest still
  // count. The good entry stands last on purpose: the site firing proves that none of the earlier
  // ones stopped the parsing. In the SET_INTERVAL entry the 500 ms window is longer than its 100
  // ms interval, hence the rejection.
  FLAGS_error_injection_setting =
      "SET:bad:s,SET:bad:s:x,SET:bad:s:1.5,SET:nosuch:s:1,SET_INTERVAL:bad:s:500:100,"
      "DISABLE:nosuch,SET:bad:s:1,";
  EXPECT_TRUE(FaultSiteRegistry::ShouldInjectFault(kError, "bad", "s"));
  EXPECT_TRUE(logs.Contains("Invalid fault injection entry: SET:bad:s"));
  // There is no space between text and value in these messages; the expected strings have to
  // follow that exactly.
  EXPECT_TRUE(logs.Contains("Invalid fault injection probabilityx"));
  EXPECT_TRUE(logs.Contains("Invalid fault injection probability1.5"));
  EXPECT_TRUE(logs.Contains("Unknown fault site in injection entry: SET:nosuch:s:1"));
  EXPECT_TRUE(logs.Contains("Invalid fault injection interval windows500 100"));
  EXPECT_TRUE(logs.Contains("Unknown fault site in injection entry: DISABLE:nosuch"));
  // The trailing comma gives one empty entry.
  EXPECT_EQ(logs.CountContaining("Invalid fault injection entry: "), 2u);
}

TEST_F(FaultInjectionTest, IntervalWindows) {
  FaultSiteRegistry::InsertFaultSiteToMap(kError, "window", "w", 0.0f);
  std::atomic<int64_t> now_msecs{0};
  FaultSiteRegistry::SetWindowClockForTesting([&] { return now_msecs.load(); });
  // The site fires for the first 100 ms of each 1000 ms. The case times leave remainders 0, 100,
  // 101, 999, 0 and 50 modulo 1000, and those up to and including 100 fire, so the upper edge
  // belongs to the window.
  FLAGS_error_injection_setting = "SET_INTERVAL:window:w:100:1000";
  struct Case {
    int64_t now;
    bool fires;
  } cases[] = {{5000000, true}, {5000100, true}, {5000101, false}, {5000999, false},
               {5001000, true}, {7000050, true}};
  for (const auto& c : cases) {
    now_msecs = c.now;
    // A non-fatal check, so the loop goes on and the clock is put back below even after a
    // mismatch; a fatal one would leave the test function early.
    EXPECT_EQ(FaultSiteRegistry::ShouldInjectFault(kError, "window", "w"), c.fires) << c.now;
  }
  // The injected clock captures now_msecs by reference. Left in place, it would read a dead local
  // variable at the next windowed question.
  FaultSiteRegistry::SetWindowClockForTesting(nullptr);
}

TEST_F(FaultInjectionTest, EntityAnswersAreStable) {
  FaultSiteRegistry::InsertFaultSiteToMap(kError, "entity", "e", 0.3f);
  int fires = 0;
  for (int64_t id = 0; id < 10000; ++id) {
    const bool a = FaultSiteRegistry::ShouldInjectErrorForEntity("entity", "e", id);
    // Both calls for an id must agree whichever way the answer goes, so the first result is the
    // expected value here.
    EXPECT_EQ(a, FaultSiteRegistry::ShouldInjectErrorForEntity("entity", "e", id));
    fires += a;
  }
  // 10000 ids at 0.3 should give about 3000 hits with a deviation near 46. The limits 300 to
  // either side check that ids are spread evenly, not just answered consistently.
  EXPECT_GT(fires, 2700);
  EXPECT_LT(fires, 3300);
}

TEST_F(FaultInjectionTest, CancelSites) {
  // Cancel sites are not registered by hand in this test. The first question leaves no trace of
  // "c"; once the flag below names a site, asking about "c" is enough to register it, though it
  // does not fire.
  EXPECT_FALSE(FaultSiteRegistry::ShouldInjectFault(kCancel, "cancel", "c"));
  EXPECT_FALSE(FaultSiteRegistry::HasFaultSite(kCancel, "cancel", "c"));
  FLAGS_cancel_injection_setting = "SET:cancel:d:1";
  EXPECT_FALSE(FaultSiteRegistry::ShouldInjectFault(kCancel, "cancel", "c"));
  EXPECT_TRUE(FaultSiteRegistry::HasFaultSite(kCancel, "cancel", "c"));
  // "d" was never inserted either: the SET entry itself created it, whereas for error sites an
  // unknown name in a SET entry is logged and skipped.
  EXPECT_TRUE(FaultSiteRegistry::ShouldInjectFault(kCancel, "cancel", "d"));
}

TEST_F(FaultInjectionTest, DuplicateCrashSiteIsFatal) {
  FaultSiteRegistry::InsertFaultSiteToMap(kCrash, "dup", "s", 0.0f);
  // The death statement runs in a child process, so the fatal second registration leaves the
  // parent alive and its table with the single entry from above.
  EXPECT_DEATH(FaultSiteRegistry::InsertFaultSiteToMap(kCrash, "dup", "s", 0.0f),
               "site_name: s");
}

// Answers of one site for a spec, question after question.
TEST_F(FaultInjectionTest, TermChains) {
  // The cases trace how a question moves along a chain. A counted term is used up:
  // "2*skip->return" gives false, false, then true, and "3*return" turns false after its third
  // answer. "print" alone consumes the question, but "print(1)" lets the same question go on to
  // the next term, so "print(1)->return" is true at once.
  struct Case {
    const char* spec;
    std::vector<bool> answers;
  } cases[] = {
      {"return", {true, true, true}},
      {"3*return", {true, true, true, false, false}},
      {"2*skip->return", {false, false, true}},
      {"print(1)->return", {true}},
      {"print->return", {false}},
      {"1*print(1)->return", {true, true}},
      {"0%return", {false, false}},
      {"return->off", {true}},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets a fresh site (t0, t1, ...), because counts used up by one chain must not
    // carry over to the next.
    const std::string site = "t" + std::to_string(n++);
    FaultSiteRegistry::InsertFaultSiteToMap(kError, "terms", site, 0.0f);
    // Fatal on purpose: if the spec were refused, the answers compared below would say nothing
    // about the chain.
    ASSERT_TRUE(FaultSiteRegistry::SetFaultSiteSpec(kError, "terms", site, c.spec)) << c.spec;
    for (size_t i = 0; i < c.answers.size(); ++i) {
      EXPECT_EQ(FaultSiteRegistry::ShouldInjectFault(kError, "terms", site), c.answers[i])
          << c.spec << " question " << i;
    }
  }
}

TEST_F(FaultInjectionTest, InvalidSpecs) {
  FaultSiteRegistry::InsertFaultSiteToMap(kError, "specs", "s", 1.0f);
  // Covers doubled and missing punctuation, a non-numeric argument, a name too long and one too
  // short, a zero and a fractional count, and wrong case: names must match exactly and counts must
  // be positive whole numbers.
  for (const char* spec : {"50%%return", "return(", "return(x)", "returns", "retur", "0*return",
                           "1.5*return", "Return", ""}) {
    EXPECT_FALSE(FaultSiteRegistry::SetFaultSiteSpec(kError, "specs", "s", spec)) << spec;
  }
  // Still probability-driven: no chain was ever set.
  EXPECT_TRUE(FaultSiteRegistry::ShouldInjectFault(kError, "specs", "s"));
  ASSERT_TRUE(FaultSiteRegistry::SetFaultSiteSpec(kError, "specs", "s", "return"));
  EXPECT_FALSE(FaultSiteRegistry::SetFaultSiteSpec(kError, "specs", "s", "return->bogus"));
  // The failed chain emptied the earlier terms too.
  EXPECT_FALSE(FaultSiteRegistry::ShouldInjectFault(kError, "specs", "s"));
  // A percentage above 100 is accepted and fires, unlike a SET probability, where 1.5 is refused.
  ASSERT_TRUE(FaultSiteRegistry::SetFaultSiteSpec(kError, "specs", "s", "100.5%return"));
  EXPECT_TRUE(FaultSiteRegistry::ShouldInjectFault(kError, "specs", "s"));
  // The site was registered at 1.0, yet it stays quiet after the chain is removed: resetting a
  // spec does not return the site to its probability.
  FaultSiteRegistry::ResetFaultSiteSpec(kError, "specs", "s");
  EXPECT_FALSE(FaultSiteRegistry::ShouldInjectFault(kError, "specs", "s"));
}

TEST_F(FaultInjectionTest, SleepTermSleepsOnce) {
  FaultSiteRegistry::InsertFaultSiteToMap(kError, "sleep", "s", 0.0f);
  ASSERT_TRUE(FaultSiteRegistry::SetFaultSiteSpec(kError, "sleep", "s", "sleep(2)->return"));
  // The sleep term uses up this question and answers false; the next question finds it spent and
  // reaches "return".
  EXPECT_FALSE(FaultSiteRegistry::ShouldInjectFault(kError, "sleep", "s"));
  EXPECT_TRUE(FaultSiteRegistry::ShouldInjectFault(kError, "sleep", "s"));
}

TEST_F(FaultInjectionTest, InlineAndPostedCrash) {
  FaultSiteRegistry::InsertFaultSiteToMap(kCrash, "crash", "inline", 1.0f);
  FaultSiteRegistry::InsertFaultSiteToMap(kCrash, "crash", "posted", 1.0f);
  // Starts at a value the callback is not expected to pass, so the 0 checked below proves that the
  // function ran.
  int64_t got = -1;
  // The inline form runs the function on this thread before returning, so `got` can be read
  // without waiting.
  EXPECT_TRUE(FaultSiteRegistry::InjectCrash("crash", "inline", [&](int64_t d) { got = d; }, true));
  EXPECT_EQ(got, 0);
  EXPECT_EQ(FaultSiteRegistry::GetSiteFaultCount(kCrash, "crash", "inline"), 1);
  Trigger done;
  std::atomic<bool> other_thread{false};
  const ThreadId me = ThreadId::Self();
  EXPECT_TRUE(FaultSiteRegistry::InjectCrash(
      "crash", "posted",
      [&](int64_t) {
        other_thread = ThreadId::Self() != me;
        done.Invoke();
      },
      false));
  // The posted function holds references to `done` and `other_thread`, so the test must not leave
  // this scope before it has run.
  done.Wait();
  EXPECT_TRUE(other_thread.load());
  // Without a destroy function nothing happens unless allowed.
  EXPECT_FALSE(FaultSiteRegistry::InjectCrash("crash", "inline", nullptr, true));
  FaultSiteRegistry::RecordCrashSiteExecution("crash", "inline");
  EXPECT_EQ(FaultSiteRegistry::CrashSiteExecutionCount("crash", "inline"), 1);
  // Both waits ask for counts that have been reached already, so they must return at once; a hang
  // here means that they wait for a further event instead of comparing totals.
  FaultSiteRegistry::WaitForCrashSiteExecutionCount("crash", "inline", 1);
  FaultSiteRegistry::WaitForCrashes("crash", "inline", 1);
  FaultSiteRegistry::ResetCrashSiteProperties();
  EXPECT_EQ(FaultSiteRegistry::GetSiteFaultCount(kCrash, "crash", "inline"), 0);
}

TEST_F(FaultInjectionTest, EnableCrashingForSpecifiedSites) {
  FaultSiteRegistry::InsertFaultSiteToMap(kCrash, "pick", "a", 0.0f);
  FaultSiteRegistry::InsertFaultSiteToMap(kCrash, "pick", "b", 0.0f);
  LogCapture logs;
  // Starts as true so that the false expected below can only come from the call writing its
  // result.
  bool enabled = true;
  // Three refused entries: a zero, a non-number, and a name with no number at all.
  FaultSiteRegistry::EnableCrashingForSpecifiedSites("pick", "a:0,b:x,c", &enabled);
  EXPECT_FALSE(enabled);
  EXPECT_EQ(logs.CountContaining("Invalid crash probability entry: "), 3u);
  // The value 3 is accepted here although SET entries refuse numbers above 1. As "b" is the only
  // usable entry, the choice is certain and the site fires.
  FaultSiteRegistry::EnableCrashingForSpecifiedSites("pick", "b:3", &enabled);
  EXPECT_TRUE(enabled);
  EXPECT_TRUE(FaultSiteRegistry::InjectCrash("pick", "b", [](int64_t) {}, true));
  // No crash site of this subsystem has ever been reached, so there is nothing to choose from and
  // only the log line results.
  FaultSiteRegistry::EnableCrashingForRandomSite("never_exercised");
  EXPECT_TRUE(logs.Contains("No crash site is executed yet."));
}

// The start delay is drawn once per process, at the first crash-site
// question, from the two bounds; until it has passed no site fires or counts
// as executed. Each case runs in a fresh process (threadsafe death tests
// start the binary again), so the draw is its first.
TEST_F(FaultInjectionTest, StartDelayFromTheBounds) {
  // The default style forks the running process, where earlier tests may already have drawn the
  // delay; this style starts the binary afresh for each case.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    int min_secs, max_secs, delay;
    bool fires;
  } cases[] = {
      {100, 50, 100, false},  // max below min: the min
      {-5, -10, 0, true},     // a negative min counts as 0
      {0, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.min_secs);
    // The child prints one summary line that is matched as a whole. For bounds 100 and 50 the line
    // is "fired=0 delay-line=1 executed=0", for bounds -5 and -10 it is "fired=1 delay-line=1
    // executed=1".
    const std::string want = "fired=" + std::to_string(c.fires) + " delay-line=1 executed=" +
                             std::to_string(c.fires);
    // The flags are changed inside the child only, so the parent's values stay as SetUp left them.
    // The child flushes stderr and leaves through _exit, which skips exit handlers and static
    // destructors.
    EXPECT_EXIT(
        {
          FLAGS_crash_injector_min_crash_delay_secs = c.min_secs;
          FLAGS_crash_injector_max_crash_delay_secs = c.max_secs;
          LogCapture logs;
          FaultSiteRegistry::InsertFaultSiteToMap(kCrash, "delayed", "site", 1.0f);
          const bool fired = FaultSiteRegistry::InjectCrash("delayed", "site", [](int64_t) {}, true);
          FaultSiteRegistry::EnableCrashingForRandomSite("delayed");
          fprintf(stderr, "fired=%d delay-line=%d executed=%d\n", fired,
                  logs.Contains("Setting crash injection delay to " + std::to_string(c.delay) + " secs"),
                  !logs.Contains("No crash site is executed yet."));
          fflush(stderr);
          _exit(0);
        },
        testing::ExitedWithCode(0), want);
  }
}

// A crash site without a destroy function, once allowed, ends the process
// itself with SIGKILL after saying where.
TEST_F(FaultInjectionTest, CrashSiteWithoutDestroyFunctionKillsTheProcess) {
  // Allowing sites without a destroy function is a process-wide switch; turning it on inside the
  // child keeps the other tests unaffected. The message is matched as a regular expression, hence
  // the escaped parentheses.
  EXPECT_EXIT(
      {
        FaultSiteRegistry::InsertFaultSiteToMap(kCrash, "bare", "kill", 1.0f);
        FaultSiteRegistry::AllowCrashSitesWithoutDestroyFunc(true);
        FaultSiteRegistry::InjectCrash("bare", "kill", nullptr, true);
      },
      testing::KilledBySignal(SIGKILL), "Gracefully exiting the process at crash site \\(bare, kill\\)");
}

}  // namespace
}  // namespace tarvex::thread
