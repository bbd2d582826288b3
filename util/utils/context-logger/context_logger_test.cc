/*
 * Checks the logging facade by capturing standard error and searching the text for the JSON entry
 * a call should give. The fixture sends glog to standard error and clears the debug keys, so a
 * test starts with no debug level raised. The tests cover how context keys become fields and in
 * which order, which call site an entry names, and how verbosity is decided. The text, gRPC and
 * generic adapters, the redirection of Google glog and process exit on fatal entries are checked
 * in the same manner.
 */
#include "util/utils/context-logger/context_logger.h"

#include <glog/logging.h>
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "glog/glog_testing.h"
#include "util/goflag/goflag.h"

namespace util::utils::ctxlogger {
namespace {

class ContextLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    glog::testing::ResetForTest(glog::testing::Identity());
    glog::testing::SetFlagsParsedForTest([] { return true; });
    Set("logtostderr", "true");
    Set("context_logger_debug_keys", "");
  }
  void TearDown() override {
    Set("context_logger_debug_keys", "");
    glog::testing::ResetForTest(glog::testing::Identity());
    glog::testing::SetFlagsParsedForTest(nullptr);
  }
  static void Set(const std::string& n, const std::string& v) {
    std::string err;
    ASSERT_TRUE(goflag::CommandLine().Set(n, v, &err)) << err;
  }
  template <class F>
  static std::string Capture(F f) {
    ::testing::internal::CaptureStderr();
    f();
    return ::testing::internal::GetCapturedStderr();
  }
};

TEST_F(ContextLoggerTest, BackgroundLoggerWritesJsonWithEmptyTrace) {
  Logger l = Logger::New(nullptr);
  std::string out = Capture([&] { l.Infof("hello %d", 5); });
  // One INFO line of glog whose message is the JSON entry.
  ASSERT_EQ(out[0], 'I') << out;
  EXPECT_NE(out.find("] {\"level\":\"info\",\"ts\":"), std::string::npos) << out;
  EXPECT_NE(out.find("\"caller\":\"context-logger/context_logger_test.cc:"), std::string::npos) << out;
  EXPECT_NE(out.find(",\"msg\":\"hello 5\",\"trace\":{}}\n"), std::string::npos) << out;
}

TEST_F(ContextLoggerTest, KeysAndValues) {
  // b is listed in the context, a has only a value, and c sits under a text key.
  Context base = WithKeysAdded(Context::Background(), {{"b"}})
                     .WithValue({"a"}, std::string("va"))
                     .WithValue({"b"}, int64_t{7})
                     .WithTextKey("c", std::string("plain"));
  Logger first = Logger::New(&base, {{"a"}, {"c"}});
  ASSERT_EQ(first.CtxKeys().size(), 2u);
  std::string out = Capture([&] { first.Warning("w"); });
  EXPECT_EQ(out[0], 'W');
  // b is not reported because explicit keys replace the inherited list for this logger; c is null
  // because LoggerKey lookups skip text keys.
  EXPECT_NE(out.find("\"msg\":\"w\",\"a\":\"va\",\"c\":null,\"trace\":{}"), std::string::npos) << out;

  // Made without keys, so it reports the full list stored in the context: the inherited b, then
  // the added a and c.
  Logger later = Logger::New(&first.Ctx());
  std::vector<std::string> names;
  for (const auto& k : later.CtxKeys()) names.push_back(k.name);
  EXPECT_EQ(names, (std::vector<std::string>{"b", "a", "c"}));
  out = Capture([&] { later.Error("e"); });
  EXPECT_NE(out.find("\"b\":7,\"a\":\"va\",\"c\":null"), std::string::npos) << out;
}

TEST_F(ContextLoggerTest, DebugKeysRaiseVerbosity) {
  // The first item needs a to hold the string x; the second needs only the key tenant to be
  // listed.
  Set("context_logger_debug_keys", "a:x,tenant");
  struct Case {
    CtxValue a;
    std::vector<LoggerKey> keys;
    bool on;
  } cases[] = {
      {std::string("x"), {{"a"}}, true},
      {std::string("y"), {{"a"}}, false},
      {int64_t{1}, {{"a"}}, false},
      {std::string("y"), {{"a"}, {"tenant"}}, true},  // a listed key matches a value-less item
  };
  for (const auto& c : cases) {
    Context ctx = Context::Background().WithValue({"a"}, c.a);
    Logger l = Logger::New(&ctx, c.keys);
    // Level 5 is off in glog here, so only the debug level can turn it on.
    EXPECT_EQ(l.V(5).Enabled(), c.on);
    std::string out = Capture([&] { l.V(5).Infof("v5"); });
    EXPECT_EQ(out.find("v5") != std::string::npos, c.on);
  }
}

TEST_F(ContextLoggerTest, PrintForms) {
  Logger l = Logger::New(nullptr);
  // The ln form puts spaces between operands and ends with a newline, which JSON shows as a
  // backslash and n; the plain form joins two strings directly.
  std::string out = Capture([&] {
    l.Infoln("a", "b");
    l.Info("a", "b");
  });
  EXPECT_NE(out.find("\"msg\":\"a b\\n\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"msg\":\"ab\""), std::string::npos) << out;
}

// Logs on behalf of its caller.
void LogFor(const Logger& l, std::source_location at = std::source_location::current()) {
  // The default argument is evaluated where LogFor is called, so at names that line and not this
  // one.
  l.WithDepth(at).Infof("on behalf");
  // The temporary logger from D lives until the statement ends, which covers the pointer V keeps
  // to it.
  l.D(at).V(0).Info("verbose on behalf");
}

TEST_F(ContextLoggerTest, WithDepthNamesTheCallersCaller) {
  Logger l = Logger::New(nullptr);
  // Must stay directly above the logging line, whose number it computes.
  const int line = __LINE__ + 1;
  std::string out = Capture([&] { LogFor(l); });
  const std::string at = "context_logger_test.cc:" + std::to_string(line) + "\"";
  EXPECT_NE(out.find(at + ",\"msg\":\"on behalf\""), std::string::npos) << out;
  EXPECT_NE(out.find(at + ",\"msg\":\"verbose on behalf\""), std::string::npos) << out;
  // The logger it was made from still names its own call sites.
  const int own = __LINE__ + 1;
  out = Capture([&] { l.Info("own"); });
  EXPECT_NE(out.find("context_logger_test.cc:" + std::to_string(own) + "\""), std::string::npos) << out;
}

TEST_F(ContextLoggerTest, TextLoggerLinesBecomeInfoLines) {
  Context ctx = Context::Background().WithValue({"job"}, std::string("j1"));
  Logger l = Logger::New(&ctx, {{"job"}});
  const int line = __LINE__ + 1;
  std::string out = Capture([&] { l.TextLogger("px: ", TextLogger::Lshortfile | TextLogger::Lmsgprefix).Printf("n=%d", 3); });
  EXPECT_EQ(out[0], 'I') << out;
  // With Lmsgprefix the prefix px: follows the position instead of opening the line.
  EXPECT_NE(out.find("\"msg\":\"context_logger_test.cc:" + std::to_string(line) + ": px: n=3\\n\",\"job\":\"j1\""),
            std::string::npos)
      << out;
  out = Capture([&] {
    TextLogger t = l.TextLogger("p ", TextLogger::LstdFlags | TextLogger::Lmicroseconds | TextLogger::LUTC);
    t.Println("a", "b");
    // The message already ends in a newline, so Output adds none.
    t.Print("done\n");
  });
  EXPECT_TRUE(std::regex_search(out, std::regex(R"re("msg":"p \d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{6} a b\\n")re"))) << out;
  // The date takes ten characters, as in 2009/01/23, and the time fifteen: eight for 01:23:23 and
  // seven for the fraction with its dot.
  EXPECT_TRUE(std::regex_search(out, std::regex(R"re("msg":"p [0-9/]{10} [0-9:.]{15} done\\n")re"))) << out;
}

TEST_F(ContextLoggerTest, ZapOptionsAttachTheLoggersFields) {
  Context ctx = Context::Background().WithValue({"op"}, std::string("sync"));
  Logger l = Logger::New(&ctx, {{"op"}});
  auto opts = l.ZapOptions();
  ASSERT_EQ(opts.size(), 1u);
  // Applied to the global logger, which knows nothing of ctx, so the op field can come only from
  // the option.
  ZapLogger z = opts[0](GlobalZap());
  std::string out = Capture([&] { z.Log(ZapLevel::kWarn, "w", {"x.cc", 1}); });
  EXPECT_NE(out.find("\"msg\":\"w\",\"op\":\"sync\",\"trace\":{}"), std::string::npos) << out;
}

TEST_F(ContextLoggerTest, LoggerCarriedByTheContextIsTheBase) {
  LogrLogger carried(GlobalZap().With({ZapField::String("via", "ctx")}), 0);
  // WithValue adds a node on top, and the carried logger is still found further down the chain.
  Context ctx = WithLogr(Context::Background(), carried).WithValue({"k"}, std::string("v"));
  std::string out = Capture([&] {
    Logger::New(&ctx, {{"k"}}).Info("a");
    Logger::New(nullptr).Info("b");
  });
  // Fields of the carried logger come before those that New adds.
  EXPECT_NE(out.find("\"msg\":\"a\",\"via\":\"ctx\",\"k\":\"v\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"msg\":\"b\",\"trace\":{}}"), std::string::npos) << out;
}

TEST_F(ContextLoggerTest, DebugAndGenericLevels) {
  Logger l = Logger::New(nullptr);
  std::string out = Capture([&] {
    l.R().V(1).Info("dbg-off");
    l.R().V(2).Info("never");
    l.R().Info("logr-info", "k", 3);
  });
  EXPECT_EQ(out.find("dbg-off"), std::string::npos);
  EXPECT_EQ(out.find("never"), std::string::npos);
  // Fields given at the call follow those the logger already carries.
  EXPECT_NE(out.find("\"msg\":\"logr-info\",\"trace\":{},\"k\":3"), std::string::npos) << out;
  // Raising v to 1 lets debug entries through, yet V(2) stays silent because LogrLogger drops
  // levels above 1 itself.
  Set("v", "1");
  out = Capture([&] {
    l.R().V(1).Info("dbg-on");
    l.R().V(2).Info("never");
  });
  // Set back by hand, as neither SetUp nor TearDown sets v by name.
  Set("v", "0");
  EXPECT_NE(out.find("\"level\":\"debug\""), std::string::npos) << out;
  EXPECT_EQ(out.find("never"), std::string::npos);
}

TEST_F(ContextLoggerTest, RedirectedLibraryLines) {
  std::string out = Capture([] {
    // A line with a header gives its severity letter, and only the part from the file name on is
    // kept; a line without one passes whole.
    KlogGlogWrite("W1218 12:00:00.123456   12345 pod.go:17] slow\n");
    KlogGlogWrite("short line\n");
  });
  EXPECT_NE(out.find("W"), std::string::npos);
  EXPECT_NE(out.find("] pod.go:17] slow\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("] pod.go:17] slow\n") > 0 && out[0] == 'W', true) << out;
  EXPECT_NE(out.find("] short line\n"), std::string::npos);

  // Lasts for the rest of the process, since the sink is never removed.
  RedirectGoogleGlog();
  out = Capture([] { LOG(WARNING) << "from google glog"; });
  EXPECT_EQ(out[0], 'W') << out;
  EXPECT_NE(out.find("context_logger_test.cc:"), std::string::npos);
  EXPECT_NE(out.find("] from google glog\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("from google glog"), out.rfind("from google glog")) << "written once: " << out;
}

TEST_F(ContextLoggerTest, SinkFactory) {
  EXPECT_TRUE(GlogSinkFactory("glog://panic").first != nullptr);
  EXPECT_TRUE(GlogSinkFactory("glog://info").first != nullptr);
  auto [sink, err] = GlogSinkFactory("glog://trace");
  EXPECT_EQ(sink, nullptr);
  EXPECT_EQ(err.Message().rfind("unknown glog sink url: &url.URL{Scheme:\"glog\"", 0), 0u) << err.Message();
  EXPECT_NE(err.Message().find("Host:\"trace\""), std::string::npos);
}

TEST_F(ContextLoggerTest, FatalEndsProcess) {
  Logger l = Logger::New(nullptr);
  // EXPECT_EXIT runs the statement in a child process, so the exit does not end the test run.
  EXPECT_EXIT(l.Fatalf("stop %s", "now"), ::testing::ExitedWithCode(255), "stop now");
}

// The gRPC adapter speaks every form of the interface through the facade.
TEST_F(ContextLoggerTest, GrpcLoggerForms) {
  // The adapter holds its own copy of the temporary Logger.
  GrpcLoggerV2 g = Logger::New(nullptr).GrpcLogger();
  struct Case {
    std::function<void()> log;
    char severity;
    std::string msg;
  } cases[] = {
      {[&] { g.Info("a", "b"); }, 'I', "\"msg\":\"ab\""},
      {[&] { g.Infoln("a", "b"); }, 'I', "\"msg\":\"a b\\n\""},
      {[&] { g.Infof("n=%d", 1); }, 'I', "\"msg\":\"n=1\""},
      {[&] { g.Warningln("w", 2); }, 'W', "\"msg\":\"w 2\\n\""},
      {[&] { g.Warningf("w%d", 3); }, 'W', "\"msg\":\"w3\""},
      {[&] { g.Errorln("e"); }, 'E', "\"msg\":\"e\\n\""},
      {[&] { g.Errorf("e%s", "x"); }, 'E', "\"msg\":\"ex\""},
  };
  for (const auto& c : cases) {
    std::string out = Capture(c.log);
    // Stops before out[0] is read from an empty string.
    ASSERT_FALSE(out.empty()) << c.msg;
    EXPECT_EQ(out[0], c.severity) << out;
    EXPECT_NE(out.find(c.msg + ",\"trace\":{}"), std::string::npos) << out;
  }
  EXPECT_TRUE(g.V(0));
  EXPECT_FALSE(g.V(5));
  for (const auto& fatal : std::vector<std::function<void()>>{[&] { g.Fatal("stop", 1); },
                                                               [&] { g.Fatalln("stop", 2); },
                                                               [&] { g.Fatalf("stop %d", 3); }}) {
    EXPECT_EXIT(fatal(), ::testing::ExitedWithCode(255), "stop");
  }
}

}  // namespace
}  // namespace util::utils::ctxlogger
