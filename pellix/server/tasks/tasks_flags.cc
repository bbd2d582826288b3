#include "pellix/server/tasks/tasks_flags.h"

#include "util/goflag/flag_table.h"
#include "util/utils/version_util.h"

namespace pellix::server::tasks {

namespace {
constexpr goflag::FlagDef kFlags[] = {
    {"update_packages_list_max_retries", goflag::FlagType::kInt64, "10",
     "Max number of times to retry updating the packages list in Zentor."},
    {"update_packages_list_retry_delay_seconds", goflag::FlagType::kInt64, "10",
     "Seconds to wait between retrying to update the packages list in Zentor."},
};
int64_t packageSize = 0;
}  // namespace

int64_t kDefaultPackageSizeBytes() { return packageSize; }

void InitTasks() {
  static bool done = false;
  if (done) return;
  done = true;
  packageSize = static_cast<int64_t>(2.1 * static_cast<double>(util::utils::KGiBUnit));
  goflag::RegisterFlagTable(kFlags);
}

}  // namespace pellix::server::tasks
