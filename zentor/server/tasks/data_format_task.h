// The internal task that moves the database's data-format record forward:
// it switches on reference-counted notifications and op-clock caching in
// "DataFormat:" (creating the record when absent), the newer formats every
// node understands once the cluster has left its upgrade. Once on, nothing
// turns them off; a run that finds both on changes nothing.
//
// Queued by the controller's data-format alarm on the master; runs on the
// executor's runner with the global lock held. No RPC, no session, no done
// callback: nothing is answered.
#ifndef ZENTOR_SERVER_TASKS_DATA_FORMAT_TASK_H_
#define ZENTOR_SERVER_TASKS_DATA_FORMAT_TASK_H_

#include <memory>

#include "zentor/server/controller.h"
#include "zentor/server/tasks/task_interface.h"

namespace tarvex::zentor::server {

class Controller::DataFormatTask : public Controller::TaskInterface {
 public:
  explicit DataFormatTask(TaskExecutor* executor) : TaskInterface(executor, nullptr, nullptr, nullptr) {}
  ~DataFormatTask() override = default;

 protected:
  void RunImpl(std::shared_ptr<DbWrapper> db_wrapper, std::shared_ptr<misc::MemTracer> mem_tracer) override;
};

}  // namespace tarvex::zentor::server

#endif  // ZENTOR_SERVER_TASKS_DATA_FORMAT_TASK_H_
