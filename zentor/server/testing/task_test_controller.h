// A controller for request-task tests: only what tasks need, on a fake
// runner in virtual time. It has the serial runner (a FakeRunner), the
// global lock, the task executor, an in-memory database over a
// WriteAheadLog over a MemoryRecordStore whose completions a test can hold,
// mastership with an incarnation id, and the clocks all read from the
// runner's fake time. After every batch it runs the after-batch check
// (by default the database's invariant checks) and reports a failure to
// the running gtest.
//
// Typical use:
//   TaskTestController t;
//   t.AddSession(7, "client");
//   auto rpc = t.MakeRpc(/*timeout_msecs=*/5000);
//   t.Queue(std::make_shared<Controller::LookupKeyTask>(t.executor(), rpc.get(), ...));
//   t.RunUntilIdle();
//   EXPECT_EQ(rpc->response().AppError(), ErrorProto::kNoError);
//
// Threads: the test's thread drives the runner (RunUntilIdle, Advance);
// everything of the controller then runs on that thread. Destruction drops
// what is still queued without answering it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "open_util/misc/testing/fake_runner.h"
#include "open_util/net/protorpc.h"
#include "zentor/server/controller.h"
#include "zentor/server/db/record.pb.h"
#include "zentor/server/db/testing/memory_record_store.h"
#include "zentor/server/tasks/task_executor.h"
#include "zentor/server/tasks/task_interface.h"

namespace tarvex::zentor::server::testing {

// Sets the controller members that the server's wiring sets.
class ControllerTestPeer {
 public:
  static void SetDb(Controller* controller, std::shared_ptr<Db> db) { controller->db_ = std::move(db); }
  static void SetMasterIncarnationId(Controller* controller, int64_t id) { controller->master_incarnation_id_ = id; }
  static void SetNodeId(Controller* controller, int64_t id) { controller->node_id_ = id; }
  static void SetClientInServer(Controller* controller, std::shared_ptr<Controller::ClientInServer> cis) {
    controller->client_in_server_ = std::move(cis);
  }
  // Arms the data-format alarm as mastership acquisition does: its first
  // run is queued on the serial runner now.
  static void StartDataFormatAlarm(Controller* controller) {
    controller->data_format_alarm_ = [controller] { controller->DataFormatAlarm(); };
    controller->muter_.Wrap(&controller->data_format_alarm_);
    controller->encapsulated_component_->Add(controller->data_format_alarm_);
  }
  static void SetSessionTracker(Controller* controller, std::shared_ptr<Controller::SessionTracker> tracker) {
    controller->session_tracker_ = std::move(tracker);
  }
  static void SetOpClockCache(Controller* controller, std::shared_ptr<OpClockCache> cache) {
    controller->op_clock_cache_ = std::move(cache);
  }
  static void SetNodeConfig(Controller* controller, std::shared_ptr<configs::NodeConfigProto> node_config) {
    controller->node_config_proto_ = std::move(node_config);
  }
  static void SetSupportsGrpc(Controller* controller, bool supports) { controller->supports_grpc_ = supports; }
  // Discovery as the constructor sets it up: the zeroconf client (not
  // owned), the cluster id and the two service names made from it.
  static void SetDiscovery(Controller* controller, net::ZeroconfClientInterface* zeroconf, int64_t cluster_id) {
    controller->zeroconf_client_ = zeroconf;
    controller->cluster_id_ = cluster_id;
    controller->master_avahi_service_name_ = FLAGS_zentor_master_avahi_service_prefix + std::to_string(cluster_id);
    controller->view_node_avahi_service_name_ =
        FLAGS_zentor_view_node_avahi_service_prefix + std::to_string(cluster_id);
  }
  static void SetStartTimeUsecs(Controller* controller, int64_t usecs) { controller->start_time_usecs_ = usecs; }
  // The runner of zeroconf publication (the server's own wiring gives it a
  // component of its own).
  static void SetAdvertisementRunner(Controller* controller, std::shared_ptr<thread::ClosureRunner> runner) {
    controller->advertisement_runner_ = std::move(runner);
  }
  // The in-process server publishes nothing; a networked one does.
  static void SetInMemory(Controller* controller, bool in_memory) { controller->is_in_memory_ = in_memory; }
  // What the server's wiring runs once the master record is published.
  static void SetMasterAdvertisedCallback(Controller* controller, std::function<void()> cb) {
    controller->master_advertised_callback_ = std::move(cb);
  }
  static std::unordered_map<std::string, int64_t>& RegisteredSessionIds(Controller* controller) {
    return controller->registered_session_ids_;
  }
};

class TaskTestController {
 public:
  struct Options {
    // Master with this incarnation id; not master when below 0.
    int64_t master_incarnation_id = 1;
    // Run after every batch; a non-empty answer is reported as a test
    // failure. Default: the database's invariant checks.
    std::function<std::string(const Db&)> after_batch_check;
    // The controller's in-memory mode (no transport checks).
    bool in_memory = true;
    // When set, the log is kept in files of this directory (WALFilesystem,
    // synced writes on a disk thread of its own) instead of the in-memory
    // store; store() is then null and RunUntilIdle also waits, in real
    // time, for the writes in flight.
    std::string file_log_dir;
  };

  TaskTestController();
  explicit TaskTestController(Options options);
  ~TaskTestController();

  TaskTestController(const TaskTestController&) = delete;
  TaskTestController& operator=(const TaskTestController&) = delete;

  Controller* controller() const { return controller_.get(); }
  Controller::TaskExecutor* executor() const;
  misc::testing::FakeRunner* runner() const { return runner_.get(); }
  // Null with a file log.
  MemoryRecordStore* store() const { return store_.get(); }
  Db* db() const { return db_.get(); }

  // Queues a task (as an RPC entry point does).
  void Queue(std::shared_ptr<Controller::TaskInterface> task);
  // Runs what is due on the runner until nothing is left to run now (with a
  // file log: until no batch waits for its write either).
  void RunUntilIdle();
  // Moves fake time forward, running what falls due.
  void Advance(int64_t usecs);
  int64_t NowUsecs() const { return runner_->now_usecs(); }

  // Batches completed so far (answered tasks included).
  int64_t batches_done() const { return batches_done_; }
  // Runs `fn` after each batch, after the after-batch check.
  void OnBatchDone(std::function<void()> fn) { on_batch_done_ = std::move(fn); }

  // Writes `value` under `key` (or deletes it when null) straight into the
  // database, durable when this returns.
  void Put(const std::string& key, std::shared_ptr<const DbValue> value);
  // The database's committed value, or null.
  std::shared_ptr<const DbValue> Lookup(const std::string& key) const;

  // A session record for `session_id` with `client_name`.
  void AddSession(int64_t session_id, const std::string& client_name = "test_client");
  // The session info of a request of `session_id` to this master.
  stub::SessionInfo MakeSessionInfo(int64_t session_id) const;
  // A request with a time-out (none when below 1) sent at the fake now
  // (or at `sent_usecs`).
  net::ProtoRpc::Ptr MakeRpc(int32_t timeout_msecs = 10000, int64_t sent_usecs = -1) const;

 private:
  void AfterBatch();
  // Runs the runner until `done`; with a file log waiting for the disk.
  void RunUntil(const std::function<bool()>& done);

  Options options_;
  std::shared_ptr<misc::testing::FakeRunner> runner_;
  std::shared_ptr<MemoryRecordStore> store_;
  std::shared_ptr<storage::WriteAheadLog> wal_;
  std::unique_ptr<Controller> controller_;
  std::shared_ptr<Db> db_;
  int64_t batches_done_ = 0;
  std::function<void()> on_batch_done_;
};

// A task whose body is a function: for tests of the executor and of code
// that runs inside a batch.
class LambdaTask : public Controller::TaskInterface {
 public:
  using Body = std::function<void(LambdaTask* task, const std::shared_ptr<Controller::DbWrapper>& db_wrapper)>;

  // An internal task (no RPC, no session).
  LambdaTask(Controller::TaskExecutor* executor, Body body);
  // An RPC task; session-bound when `session_info` is set, else session-less.
  LambdaTask(Controller::TaskExecutor* executor, net::ProtoRpc* protorpc, const stub::SessionInfo* session_info,
             std::function<void()> done_cb, Body body);
  ~LambdaTask() override;

  bool ran() const { return ran_; }
  // Answer MaybeSendRetry with this.
  void set_send_retry(bool send_retry) { send_retry_ = send_retry; }
  bool MaybeSendRetry() override;

  using Controller::TaskInterface::SetAppError;

 protected:
  void RunImpl(std::shared_ptr<Controller::DbWrapper> db_wrapper, std::shared_ptr<misc::MemTracer> tracer) override;

 private:
  Body body_;
  bool ran_ = false;
  bool send_retry_ = false;
};

}  // namespace tarvex::zentor::server::testing
