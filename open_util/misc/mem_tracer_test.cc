#include "open_util/misc/mem_tracer.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

namespace tarvex::misc {
namespace {

int64_t fake_now = 1000000000000;

class MemTracerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MemTracer::SetClockForTesting([] { return fake_now; });
  }
  void TearDown() override { MemTracer::SetClockForTesting(nullptr); }
};

TEST_F(MemTracerTest, KeepsHeadAndTailOnOverflow) {
  auto t = MemTracer::CreatePtr("mt_overflow", false, false, 4, 500);
  t->Start("Op");
  for (int i = 1; i <= 6; ++i) t->PrintfHelper(false, 0, "msg %d", i);
  std::string s = t->ToString(false);
  EXPECT_NE(s.find("msg 1\n"), std::string::npos);
  EXPECT_NE(s.find("msg 2\n"), std::string::npos);
  EXPECT_EQ(s.find("msg 3\n"), std::string::npos);
  EXPECT_EQ(s.find("msg 4\n"), std::string::npos);
  EXPECT_NE(s.find("***MemTracer Overflow*** auto_scroll=1"), std::string::npos);
  t->Finish(false);
}

}  // namespace
}  // namespace tarvex::misc
