/*
 * Marks two steps on the main thread and one on another, flushes, then reads the file back to
 * check its fields, order and thread ids.
 */
#include "zentor/base/round_trace.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include "testing/base/scoped_temp_dir.h"

DECLARE_string(zentor_round_trace_dir);

namespace tarvex::zentor {
namespace {

// The recorder reads its setting once per process: this is the only test.
TEST(RoundTraceTest, WritesEachStepWithItsTimeKeyAndThread) {
  testing::ScopedTempDir dir;
  // Must precede the first RoundTrace call, which fixes the path for good.
  FLAGS_zentor_round_trace_dir = dir.path();
  ASSERT_TRUE(RoundTrace::Enabled());
  RoundTrace::Mark("batch_start");
  RoundTrace::Mark("accept_start", 41);
  std::thread other([] { RoundTrace::Mark("accept_reply", 41); });
  // Joining before the flush ensures that the third entry is in the buffer, behind the other two.
  other.join();
  RoundTrace::Flush();

  std::ifstream in(dir.path() + "/round_trace." + std::to_string(getpid()));
  ASSERT_TRUE(in.good());
  struct Line {
    long long ns;
    std::string step;
    long long key;
    long long tid;
  };
  std::vector<Line> lines;
  std::string text;
  while (std::getline(in, text)) {
    std::istringstream fields(text);
    Line l;
    ASSERT_TRUE(fields >> l.ns >> l.step >> l.key >> l.tid) << text;
    std::string rest;
    // Reading a fifth field must fail, so a line holds exactly four.
    EXPECT_FALSE(fields >> rest) << text;
    lines.push_back(l);
  }
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].step, "batch_start");
  EXPECT_EQ(lines[0].key, -1);
  EXPECT_EQ(lines[1].step, "accept_start");
  EXPECT_EQ(lines[1].key, 41);
  EXPECT_EQ(lines[2].step, "accept_reply");
  // Equal times pass, since two marks may read the same clock value.
  EXPECT_LE(lines[0].ns, lines[1].ns);
  EXPECT_LE(lines[1].ns, lines[2].ns);
  EXPECT_EQ(lines[0].tid, lines[1].tid);
  EXPECT_NE(lines[1].tid, lines[2].tid);
}

}  // namespace
}  // namespace tarvex::zentor
