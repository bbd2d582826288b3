// Without jemalloc linked in, allocator control reports itself unavailable.

#include "open_util/base/malloc_wrapper.h"

#include <gtest/gtest.h>

namespace tarvex {
namespace {

TEST(MallocWrapperTest, UnavailableAllocatorControl) {
  if (MallocWrapper::IsAllocatorControlAvailable()) {
    GTEST_SKIP() << "jemalloc is linked into this test";
  }
  uint64_t free_bytes = 7;
  EXPECT_FALSE(MallocWrapper::GetFreeBytes(&free_bytes));
  // Starts non-empty to show that GetStats clears the buffer even when it fails.
  char buf[16] = "junk";
  EXPECT_FALSE(MallocWrapper::HeapProfile::GetStats(buf, sizeof(buf)));
  EXPECT_STREQ(buf, "");
  EXPECT_NE(MallocWrapper::AllocatorBackgroundThreadCntrl(true), 0);
  std::string sample;
  // The result is ignored because it is true for a failed dump too; the text tells.
  MallocWrapper::HeapProfile::GetHeapSample(&sample);
  EXPECT_EQ(sample.rfind("dump failed with error : ", 0), 0u);
  MallocWrapper::HeapProfile::DisableHeapCoreDump();  // no crash
  EXPECT_FALSE(MallocWrapper::CPUProfile::CPUProfilerStart("/tmp/x.prof"));
  EXPECT_EQ(MallocWrapper::HeapProfile::GetMallocSampleParameter(), -1);
}

TEST(MallocWrapperTest, StatsCallbackCutsAndTerminates) {
  char buf[8];
  // Same members in the same order as StatsBuffer, which is private to malloc_wrapper.cc.
  struct {
    char* buffer;
    int32_t length;
    int32_t used;
  } state{buf, sizeof(buf), 0};
  jemalloc_stats_cb(&state, "abc");
  // Four characters still fit after "abc", and the eighth byte holds the NUL.
  jemalloc_stats_cb(&state, "defghijk");
  EXPECT_STREQ(buf, "abcdefg");
}

}  // namespace
}  // namespace tarvex
