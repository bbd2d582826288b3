// The request tasks of the coordination service's versioned key-value
// store: compare-and-set update and delete, counter increment and
// transformation, look-up, watch and watch cancel.
//
// Every key lives under "Key:" + key name as a KeyRecord {key, version,
// value, watchers}; the version grows by one with every change and a
// delete only removes the value, so versions never go back across a delete
// and re-creation. Each successful change queues one key-watch notification
// per watcher in the same batch.
//
// Tasks are built by the controller's RPC entry points (a cancel also by
// session expiry, without RPC) and run by the task executor: RunImpl on the
// executor's runner with the global lock held, MaybeSendRetry when the task
// is queued. A task never answers its RPC itself: the executor runs the
// done callbacks once the batch is durable, or at once when MaybeSendRetry
// has answered. A task dropped with a destroyed executor is never
// completed. The argument and result messages belong to the RPC layer and
// stay valid until the done callback has run.
//
// Key names and values are bounded (--zentor_server_max_key_name_bytes,
// --zentor_server_max_key_value_bytes); an empty, oversized or reserved key
// name and an oversized value are refused with kCriticalError before
// anything is written.
#ifndef ZENTOR_SERVER_TASKS_KEY_TASKS_H_
#define ZENTOR_SERVER_TASKS_KEY_TASKS_H_

#include <gflags/gflags_declare.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <glog/logging.h>

#include "zentor/server/controller.h"
#include "zentor/server/db/db_utils.h"
#include "zentor/server/db/record.pb.h"
#include "zentor/server/stub/zentor.pb.h"
#include "zentor/server/tasks/task_interface.h"

DECLARE_bool(zentor_server_update_key_task_retry_flag);
DECLARE_int32(zentor_server_update_key_task_contention_limit);
DECLARE_bool(zentor_server_test_atomic_increment_rpc_not_implemented);
DECLARE_bool(zentor_server_test_transform_key_rpc_not_implemented);
DECLARE_int32(zentor_server_max_key_name_bytes);
DECLARE_int64(zentor_server_max_key_value_bytes);

namespace tarvex::zentor::server {

// What the key tasks built from an argument and a result message share: the
// messages (the RPC layer's, valid until the done callback has run), the
// session info of the argument and the key's database key.
template <typename Arg, typename Result>
class KeyRequestTask : public Controller::TaskInterface {
 public:
  KeyRequestTask(Controller::TaskExecutor* executor, net::ProtoRpc* protorpc, const Arg* arg, Result* result,
                 std::function<void()> done_cb)
      : TaskInterface(executor, protorpc, &arg->session_info(), std::move(done_cb)),
        arg_(arg),
        result_(result),
        db_key_(DbUtils::GetDbKeyForKeyRecord(arg->key())) {
    CHECK(result_);
  }

 protected:
  const Arg* const arg_;
  Result* const result_;
  const std::string db_key_;
};

// The differences between two stored cluster configurations, as the update
// of the "cluster_config" key logs them: secret fields masked. Empty when
// they are equal or either does not parse.
std::string ClusterConfigChangeText(const std::string& old_value, const std::string& new_value);

// UpdateKey and DeleteKey: a compare-and-set on the key's version. Refused
// for a session of a tenant. With --zentor_server_update_key_task_retry_flag
// an update of a key that has more than the contention limit of updates
// outstanding is answered kRetry at queueing, without running.
class Controller::UpdateKeyTask : public Controller::TaskInterface {
 public:
  // 'data' is null for a delete, 'value_at_server' is null for a delete and
  // set for an update (the result's field, filled on kStale).
  UpdateKeyTask(TaskExecutor* executor, net::ProtoRpc* protorpc, const stub::SessionInfo* session_info,
                std::string key, const std::string* data, int64_t expected_version, bool is_delete,
                std::string* value_at_server, std::function<void()> done_cb);
  ~UpdateKeyTask() override;

  bool MaybeSendRetry() override;

 protected:
  void RunImpl(std::shared_ptr<DbWrapper> db_wrapper, std::shared_ptr<misc::MemTracer> tracer) override;

 private:
  const std::string key_;
  const std::string* const data_;
  const int64_t expected_version_;
  const bool is_delete_;
  std::string* const value_at_server_;
  const std::string db_key_;
};

// AtomicIncrement: adds a signed amount to the key's 8-byte counter (a key
// without value counts as 0), wrapping on overflow.
class Controller::AtomicIncrementTask
    : public KeyRequestTask<stub::AtomicIncrementArg, stub::AtomicIncrementResult> {
 public:
  using KeyRequestTask::KeyRequestTask;

 protected:
  void RunImpl(std::shared_ptr<DbWrapper> db_wrapper, std::shared_ptr<misc::MemTracer> tracer) override;
};

// TransformKey: a server-side transformation of the key's counter; the one
// known raises it to at least a floor.
class Controller::TransformKeyTask : public KeyRequestTask<stub::TransformKeyArg, stub::TransformKeyResult> {
 public:
  using KeyRequestTask::KeyRequestTask;

 protected:
  void RunImpl(std::shared_ptr<DbWrapper> db_wrapper, std::shared_ptr<misc::MemTracer> tracer) override;

 private:
  void PerformSetGreaterThanOrEqualToTask(const std::shared_ptr<DbWrapper>& db_wrapper);
};

// LookupKey: the key's value and version; kNonExistent still tells the
// version of a deleted or only watched key (-1 for a key never written).
class Controller::LookupKeyTask : public KeyRequestTask<stub::LookupKeyArg, stub::LookupKeyResult> {
 public:
  using KeyRequestTask::KeyRequestTask;

 protected:
  void RunImpl(std::shared_ptr<DbWrapper> db_wrapper, std::shared_ptr<misc::MemTracer> tracer) override;
};

// WatchKey: registers (session, request id) as a watcher of the key, in the
// key record and as a kKeyWatch resource of the session, and answers the
// key's current version and value. A key never written gets a placeholder
// record at version -1.
class Controller::WatchKeyTask : public KeyRequestTask<stub::WatchKeyArg, stub::WatchKeyResult> {
 public:
  using KeyRequestTask::KeyRequestTask;

 protected:
  void RunImpl(std::shared_ptr<DbWrapper> db_wrapper, std::shared_ptr<misc::MemTracer> tracer) override;
};

// CancelWatchKey: removes one watch from the key record and the session.
// Without RPC (session expiry) the watch must exist.
class Controller::CancelWatchKeyTask : public Controller::TaskInterface {
 public:
  CancelWatchKeyTask(TaskExecutor* executor, std::string key, int64_t request_id, int64_t session_id,
                     net::ProtoRpc* protorpc, const stub::SessionInfo* session_info, std::function<void()> done_cb);
  ~CancelWatchKeyTask() override;

 protected:
  void RunImpl(std::shared_ptr<DbWrapper> db_wrapper, std::shared_ptr<misc::MemTracer> tracer) override;

 private:
  bool FindWatcherIndex(const DbValue& db_value, int64_t* result) const;

  const std::string key_;
  const int64_t request_id_;
  const int64_t session_id_;
  const std::string db_key_;
  const std::string session_db_key_;
};

}  // namespace tarvex::zentor::server

#endif  // ZENTOR_SERVER_TASKS_KEY_TASKS_H_
