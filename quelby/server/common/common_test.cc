/*
 * The tests cover the entity names, the tables after InitCommon, and message lookup with its error
 * line. The last one redirects the logger to a temporary directory and reads the file back, so it
 * also has to restore the logger's state for tests that run later.
 */
#include "quelby/server/common/common.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "glog/glog.h"
#include "glog/glog_testing.h"
#include "testing/base/scoped_temp_dir.h"
#include "util/goflag/flag_table.h"

namespace quelby::server::common {
namespace {

TEST(CommonTest, EntityDisplayNames) {
  struct Case {
    EntityType v;
    const char* name;
  };
  for (const Case& c : {Case{0, "Cluster Partition"}, Case{9, "API key"}, Case{47, "Ip"}, Case{54, "LanthorEvent"},
                        Case{81, "Node group"}, Case{91, "Cluster config bulletin operation"},
                        Case{98, "MfaStatus"}, Case{103, "Tarvex CA Create CSR"}}) {
    EXPECT_EQ(String(c.v), c.name) << c.v;
  }
  // The first value past the end and the first below zero. ADD_FAILURE is reached only when String
  // fails to throw.
  for (EntityType bad : {EntityType{104}, EntityType{-1}}) {
    try {
      String(bad);
      ADD_FAILURE() << bad;
    } catch (const std::logic_error& e) {
      EXPECT_EQ(std::string(e.what()), "Undefined entity type: " + std::to_string(bad));
    }
  }
}

TEST(CommonTest, StartUpBuildsTheTablesOnce) {
  InitCommon();
  InitCommon();
  const CommonTables& t = Common();
  ASSERT_EQ(t.entityList.size(), 104u);
  // Byte order puts capitals before small letters, so "API key" comes ahead of "Access Token".
  EXPECT_EQ(std::vector<std::string>(t.entityList.begin(), t.entityList.begin() + 4),
            (std::vector<std::string>{"AMQP Target Configuration", "API key", "Access Token", "Active Directory"}));
  EXPECT_TRUE(std::is_sorted(t.entityList.begin(), t.entityList.end()));
  // A set drops duplicates, so 104 here means that no two entity types share a display name.
  EXPECT_EQ(std::set<std::string>(t.entityList.begin(), t.entityList.end()).size(), 104u);
  EXPECT_EQ(t.SupportedLocales.size(), 3u);
  EXPECT_FALSE(t.SupportedLocales.at("zh-cn"));
  EXPECT_EQ(t.ExtensionMap.at("RestoreEntityVec"), std::vector<int32_t>{105});
  EXPECT_EQ(t.supportedTokenTypes.size(), 4u);
  EXPECT_EQ(t.ResourceNotFoundErr.Message(), "Resource not found");
  EXPECT_TRUE(t.messageBundleCache.empty());
  EXPECT_EQ(goflag::MustVar<int64_t>("quelby_tls_ciphers_security_level"), 2);
  EXPECT_TRUE(goflag::MustVar<bool>("mfa_enabled_for_AD_users"));
  EXPECT_EQ(goflag::MustVar<std::string>("quelby_alllowed_referrer_urls"), "");
}

// A missing code still goes through the formatter, as "kMissing %d" shows. Test mode then returns
// the bare code even though the map has a message for it.
TEST(CommonTest, MessageBundle) {
  MessageBundle b;
  b.messageMap = {{"kHello", "hello %s, %d left"}};
  EXPECT_EQ(b.getMessage("kHello"), "hello %s, %d left");
  EXPECT_EQ(b.Sprint("kHello", {"ann", 3}), "hello ann, 3 left");
  EXPECT_EQ(b.getMessage("kMissing"), "kMissing");
  EXPECT_EQ(b.Sprint("kMissing %d", {5}), "kMissing 5");
  b.testMode = true;
  EXPECT_EQ(b.getMessage("kHello"), "kHello");
  EXPECT_EQ(b.Sprint("kHello", {"ann", 3}), "kHello");
}

TEST(CommonTest, AMissingCodeIsLoggedAtTheCallersLine) {
  tarvex::testing::ScopedTempDir dir;
  glog::testing::ResetForTest({});
  glog::testing::SetFlagsParsedForTest([] { return true; });
  std::string err;
  ASSERT_TRUE(goflag::CommandLine().Set("log_dir", dir.path(), &err)) << err;
  // With the threshold at FATAL, error lines are kept off stderr and the test reads them from the
  // file.
  ASSERT_TRUE(goflag::CommandLine().Set("stderrthreshold", "FATAL", &err)) << err;
  MessageBundle b;
  EXPECT_EQ(b.getMessage("kGone"), "kGone");
  // The code has no verb for the argument, so the formatter appends it in the Go style for surplus
  // arguments.
  EXPECT_EQ(b.Sprint("kGone", {1}), "kGone%!(EXTRA int=1)");
  b.testMode = true;
  EXPECT_EQ(b.getMessage("kGone"), "kGone");
  // Log output is buffered, so it must be flushed before the file is read.
  glog::Flush();
  std::ifstream f(dir.Path("prog.ERROR"));
  std::stringstream log;
  log << f.rdbuf();
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) {
    if (line.find("Invalid code: kGone") != std::string::npos) lines.push_back(line);
  }
  // Two lines, one from getMessage and one from Sprint; the call in test mode adds none. Both must
  // name this test file, which shows that Sprint forwards its caller's position.
  ASSERT_EQ(lines.size(), 2u) << log.str();
  for (const std::string& line : lines) EXPECT_NE(line.find("common_test.cc:"), std::string::npos) << line;
  glog::testing::ResetForTest({});
  glog::testing::SetFlagsParsedForTest(nullptr);
}

}  // namespace
}  // namespace quelby::server::common
