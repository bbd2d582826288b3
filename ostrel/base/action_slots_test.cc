#include "ostrel/base/action_slots.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

namespace tarvex::ostrel {
namespace {

TEST(ActionSlotsTest, ChunkCounts) {
  struct Row {
    int (*fn)(int);
    int chunks, slots;
  } rows[] = {
      {GetDeleteChunksNumActionSlots, 0, 1},     {GetDeleteChunksNumActionSlots, 49, 1},
      {GetDeleteChunksNumActionSlots, 50, 1},    {GetDeleteChunksNumActionSlots, 100, 2},
      {GetDeleteChunksNumActionSlots, 10000, 16}, {GetDeleteChunksNumActionSlots, -500, 1},
      {GetMigrateNumActionSlots, 0, 2},          {GetMigrateNumActionSlots, 150, 2},
      {GetMigrateNumActionSlots, 500, 5},        {GetMigrateNumActionSlots, 5000, 16},
      {GetMigrateNumActionSlots, -500, 2},       {GetShuffleNumActionSlots, 700, 7},
      {GetMorphBricksNumActionSlots, 900, 9},
  };
  for (const Row& r : rows) EXPECT_EQ(r.fn(r.chunks), r.slots) << r.chunks;
  EXPECT_EQ(GetChunkFileFixerNumActionSlots(5000, false), 2);
  EXPECT_EQ(GetChunkFileFixerNumActionSlots(5000, true), 16);
  EXPECT_EQ(GetCloudSpillNumActionSlots(), 1);
}

TEST(ActionSlotsTest, FlagsChangeTheAnswers) {
  gflags::FlagSaver saver;
  FLAGS_ostrel_hollin_migrate_action_num_chunks_per_slot = 0;
  EXPECT_EQ(GetMigrateNumActionSlots(5000), 2);
  FLAGS_ostrel_hollin_max_slots_per_request = 1;
  EXPECT_EQ(GetShuffleNumActionSlots(5000), 2);
  EXPECT_EQ(GetFixChunkFileContainerActionSlots(5000, true), 1);
  EXPECT_EQ(GetNumFreeBlobByteRangeActionSlots(), 3);
  EXPECT_EQ(GetCloudChunkFileValidationActionSlots(), 4);
  FLAGS_hollin_fix_quota_usage_action_slots = 6;
  EXPECT_EQ(GetFixUserQuotaUsageSnapTreeActionSlots(), 6);
  EXPECT_EQ(GetFixDirQuotaSnapTreeActionSlots(), 6);
}

}  // namespace
}  // namespace tarvex::ostrel
