/*
 * Exercises MallocWrapper with jemalloc as the allocator: releasing memory, reading statistics,
 * dumping the heap and excluding it from core dumps. The calls act on the allocator of the whole
 * process, so the tests check properties such as page multiples and prefixes and not exact
 * amounts.
 */
#include "open_util/base/malloc_wrapper.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace tarvex {
namespace {

TEST(JemallocWrapperTest, ControlInterface) {
  ASSERT_TRUE(MallocWrapper::IsAllocatorControlAvailable());
  // Make some dirty pages, then count and release them.
  std::vector<void*> blocks;
  // 200 blocks of 64 KiB make 12.5 MiB, written to so that the pages are really backed by memory.
  for (int i = 0; i < 200; ++i) {
    blocks.push_back(malloc(64 << 10));
    memset(blocks.back(), 1, 64 << 10);
  }
  for (void* b : blocks) free(b);
  uint64_t free_bytes = 0;
  ASSERT_TRUE(MallocWrapper::GetFreeBytes(&free_bytes));
  EXPECT_EQ(free_bytes % 4096, 0u);
  EXPECT_EQ(MallocWrapper::ReleaseFreeMemory(), 0);
  EXPECT_EQ(MallocWrapper::AllocatorBackgroundThreadCntrl(false), 0);
}

TEST(JemallocWrapperTest, StatsAreCutToTheBuffer) {
  std::vector<char> big(1 << 20);
  ASSERT_TRUE(MallocWrapper::HeapProfile::GetStats(big.data(), big.size()));
  EXPECT_NE(strstr(big.data(), "jemalloc"), nullptr);
  char small[64];
  ASSERT_TRUE(MallocWrapper::HeapProfile::GetStats(small, sizeof(small)));
  // The text is cut to 63 characters plus the terminating NUL.
  EXPECT_EQ(strlen(small), sizeof(small) - 1);
  EXPECT_EQ(strncmp(small, big.data(), sizeof(small) - 1), 0);
}

TEST(JemallocWrapperTest, HeapDumpWithoutProfilingReportsError) {
  std::string sample, growth;
  ASSERT_TRUE(MallocWrapper::HeapProfile::GetHeapSample(&sample));
  ASSERT_TRUE(MallocWrapper::HeapProfile::GetHeapGrowthStacks(&growth));
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(sample.rfind("dump failed with error : ", 0), 0u) << sample;
  EXPECT_EQ(sample, growth);
  EXPECT_FALSE(MallocWrapper::HeapProfile::IsHeapLeakCheckActive());
}

TEST(JemallocWrapperTest, CoreDumpExclusionKeepsAllocatorWorking) {
  MallocWrapper::HeapProfile::DisableHeapCoreDump();
  void* p = malloc(10 << 20);
  ASSERT_NE(p, nullptr);
  memset(p, 0, 10 << 20);
  free(p);
}

}  // namespace
}  // namespace tarvex
