/*
 * Defines an integer command-line flag, 200 unless set, for a free-list collection threshold.
 */
#include "open_util/thread/concurrent_hash_map.h"

#include <gflags/gflags.h>

DEFINE_int32(concurrent_hash_map_default_GC_threshold, 200,
             "Default garbage collection threshold used for reclaiming the nodes in the free "
             "list in the concurrent hash map.");
