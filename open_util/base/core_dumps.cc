/*
 * Zeroes the soft and hard core limits, then clears the process's dumpable flag.
 */
#include "open_util/base/core_dumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace tarvex {

void DisableCoreDumps() {
  const rlimit none = {0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace tarvex
