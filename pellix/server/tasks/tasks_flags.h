// Settings and constants of the node agent's tasks package.
#ifndef PELLIX_SERVER_TASKS_TASKS_FLAGS_H_
#define PELLIX_SERVER_TASKS_TASKS_FLAGS_H_

#include <cstdint>

namespace pellix::server::tasks {

// 2.1 GiB, computed in double precision and truncated toward zero.
int64_t kDefaultPackageSizeBytes();

// Computes the constants, then registers the settings; once.
void InitTasks();

}  // namespace pellix::server::tasks

#endif  // PELLIX_SERVER_TASKS_TASKS_FLAGS_H_
