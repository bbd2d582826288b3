#include "ostrel/base/action_slots.h"

#include <algorithm>

namespace tarvex::ostrel {

namespace {

// The per-slot flag is read once, so a concurrent change to 0 cannot divide
// by zero.
int ChunkSlots(int num_chunks, int per_slot, int floor) {
  if (per_slot <= 0) return floor;
  const int slots = std::min(num_chunks / per_slot, static_cast<int>(FLAGS_ostrel_hollin_max_slots_per_request));
  return std::max(slots, floor);
}

}  // namespace

int GetDeleteChunksNumActionSlots(int num_chunks) {
  return ChunkSlots(num_chunks, FLAGS_ostrel_hollin_delete_chunks_action_num_chunks_per_slot, 1);
}

int GetMigrateNumActionSlots(int num_chunks) {
  return ChunkSlots(num_chunks, FLAGS_ostrel_hollin_migrate_action_num_chunks_per_slot, 2);
}

int GetShuffleNumActionSlots(int num_chunks) {
  return ChunkSlots(num_chunks, FLAGS_ostrel_hollin_shuffle_action_num_chunks_per_slot, 2);
}

int GetMorphBricksNumActionSlots(int num_chunks) {
  return ChunkSlots(num_chunks, FLAGS_ostrel_hollin_brick_action_num_chunks_per_slot, 2);
}

int GetChunkFileFixerNumActionSlots(int num_chunks, bool counted) {
  return counted ? GetShuffleNumActionSlots(num_chunks) : 2;
}

int GetFixChunkFileContainerActionSlots(int num_chunks, bool counted) {
  return std::min(GetChunkFileFixerNumActionSlots(num_chunks, counted),
                  static_cast<int>(FLAGS_ostrel_hollin_max_slots_per_request));
}

}  // namespace tarvex::ostrel
