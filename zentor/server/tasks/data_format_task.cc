/*
 * Periodically moves the stored data format forward on the master. The controller's alarm queues a
 * task once the cluster configuration shows no upgrade in progress, then arms itself again. The
 * task later loads or creates the format record and turns on whichever of the two switches is
 * still off, reporting each change to the log and the tracer. Repeated runs are harmless because a
 * switch that is on is left alone.
 */
#include "zentor/server/tasks/data_format_task.h"

#include <glog/logging.h>

#include "open_util/misc/mem_tracer.h"
#include "zentor/server/db/db_utils.h"
#include "zentor/server/client_in_server.h"
#include "zentor/server/db_wrapper.h"
#include "zentor/server/tasks/task_executor.h"

namespace tarvex::zentor::server {
namespace {

// Logs and traces 'line'.
void Report(const std::shared_ptr<misc::MemTracer>& mem_tracer, const char* line) {
  // Level 0 is shown at glog's default verbosity, so a format change is visible without extra
  // flags.
  VLOG(0) << line;
  mem_tracer->Print(0, line);
}

}  // namespace

// Needs no memory of earlier runs: it queues a task on every eligible tick, even after both
// switches are on, and the task works out whether anything is left to do.
void Controller::DataFormatAlarm() {
  // Without this client there is no cluster configuration to consult. That is accepted only for an
  // in-memory controller, and the early return also leaves the alarm unarmed.
  if (!client_in_server_) {
    CHECK(is_in_memory_) << "is_in_memory_ ";
    return;
  }
  // A shared hold: a configuration replaced meanwhile stays valid here.
  const configs::ClusterConfig::PtrConst config = client_in_server_->cluster_config();
  // A missing configuration counts as not ready, just like a running upgrade. Older nodes may
  // still be present then, so the switches wait.
  if (IsMaster() && config && !config->ClusterUpgradeInProgress()) {
    task_executor_->QueueTask(std::make_shared<DataFormatTask>(task_executor_.get()));
  }
  // Reached whether or not a task was queued, so a node that is not master now, or a cluster still
  // upgrading, is looked at again after the interval.
  encapsulated_component_->Add(data_format_alarm_, static_cast<int32_t>(FLAGS_zentor_data_format_alarm_interval_ms));
}

void Controller::DataFormatTask::RunImpl(std::shared_ptr<DbWrapper> db_wrapper,
                                         std::shared_ptr<misc::MemTracer> mem_tracer) {
  CHECK(db_wrapper);
  CHECK(mem_tracer);
  // Mastership was tested when the alarm fired, but the task runs later from the queue, so it is
  // required again before the record is touched.
  CHECK(controller_->IsMaster());
  const std::string key = DbUtils::GetDbKeyForDataFormatRecord();
  std::shared_ptr<DbValue> db_value = db_wrapper->MutableDbValue(key);
  // Null means no record is stored under the key yet. A new one starts with both switches unset,
  // which read as false, so both are turned on below.
  if (!db_value) {
    db_value = db_wrapper->CreateNewDbValue(key);
    CHECK(db_value);
  }
  DataFormatRecord* record = db_value->mutable_data_format_record();
  // Each switch is tested alone, so a record with only one of them on gets, and reports, just the
  // other.
  if (!record->use_refcounted_notifications()) {
    Report(mem_tracer, "Enabled new notifications in Zentor.");
    record->set_use_refcounted_notifications(true);
  }
  if (!record->enable_opclock_caching()) {
    Report(mem_tracer, "Enabled opclock caching in Zentor.");
    record->set_enable_opclock_caching(true);
  }
}

}  // namespace tarvex::zentor::server
