/*
 * Defines the two flags read by the locker template: one gates progress callbacks, the other
 * bounds scans of queued shared waiters.
 */
#include "open_util/thread/id_set_locker.h"

#include <gflags/gflags.h>

DEFINE_bool(id_set_locker_enable_progress_cb, true,
            "Whether to enable the progress callback feature in IDSetLocker.");
DEFINE_int64(id_set_locker_shared_lock_queue_look_ahead_limit, 0,
             "Flag to limit the amount of work performed when looking ahead in the shared lock "
             "queue. No limit enforced when 0.");
