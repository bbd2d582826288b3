#include "open_util/thread/concurrent_queue.h"

#include <gflags/gflags.h>

DEFINE_int32(concurrent_queue_default_GC_threshold, 100,
             "Default garbage collection threshold used for reclaiming the elements in free "
             "list in the concurrent queue.");
