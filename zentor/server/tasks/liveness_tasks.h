// The request tasks of liveness namespaces: a client process (a constituent,
// named by an id the client chooses) registers itself as alive in a
// namespace, bound to its session; others watch the namespace or look up
// who is alive. A newer session of the same constituent takes the
// registration over from an older one; the registration ends when its
// session expires. Per constituent the server also keeps up/down statistics
// ("Constituent:" + namespace + ":" + id), which outlive the registration.
//
// Every task is built and queued on the controller's task executor and runs
// there, in a batch under the controller's global lock, through the batch's
// DbWrapper; its answer leaves only after the batch is durable. Nothing here
// takes a lock or calls back later; the done callbacks are the executor's to
// run (a task dropped unrun by the executor is never completed).
// RemoveLivenessTask and CancelWatchLivenessTask built without an RPC are
// the internal form that session expiry runs inline in its own batch; they
// must name a registration or watch that the session holds.
#ifndef ZENTOR_SERVER_TASKS_LIVENESS_TASKS_H_
#define ZENTOR_SERVER_TASKS_LIVENESS_TASKS_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "zentor/server/controller.h"
#include "zentor/server/db/record.pb.h"
#include "zentor/server/stub/zentor.pb.h"
#include "zentor/server/tasks/task_interface.h"

namespace tarvex::zentor::server {

// RPC RegisterLiveness: registers, re-registers or takes over a constituent.
class Controller::RegisterLivenessTask : public Controller::TaskInterface {
 public:
  RegisterLivenessTask(TaskExecutor* executor, net::ProtoRpc* protorpc, const stub::RegisterLivenessArg* arg,
                       stub::RegisterLivenessResult* result, std::function<void()> done_cb);
  ~RegisterLivenessTask() override;

 private:
  void RunImpl(std::shared_ptr<DbWrapper> db_wrapper, std::shared_ptr<misc::MemTracer> tracer) override;

  // Registers the constituent in the caller's session; moves it away from
  // 'prior_session_id''s (-1: none).
  void ManageConstituentEntryInSessions(const std::shared_ptr<DbWrapper>& db_wrapper, int64_t prior_session_id);

  const stub::RegisterLivenessArg* const arg_;
  stub::RegisterLivenessResult* const result_;
  const std::string ns_db_key_;
  const std::string session_db_key_;
};

// Session expiry: ends one registration of the expiring session (nothing
// when a newer session has taken it over). Internal only.
class Controller::RemoveLivenessTask : public Controller::TaskInterface {
 public:
  RemoveLivenessTask(TaskExecutor* executor, std::string name_space, int64_t constituent_id, int64_t session_id);
  ~RemoveLivenessTask() override;

 private:
  void RunImpl(std::shared_ptr<DbWrapper> db_wrapper, std::shared_ptr<misc::MemTracer> tracer) override;

  void MaybeRemoveLivenessFromNamespace(const std::shared_ptr<DbWrapper>& db_wrapper);

  const std::string ns_;
  const int64_t constituent_id_;
  const int64_t session_id_;
  const std::string ns_db_key_;
  const std::string session_db_key_;
};

// RPC WatchLiveness: the session hears of every later registration,
// takeover, re-registration and removal in the namespace.
class Controller::WatchLivenessTask : public Controller::TaskInterface {
 public:
  WatchLivenessTask(TaskExecutor* executor, net::ProtoRpc* protorpc, const stub::WatchLivenessArg* arg,
                    std::function<void()> done_cb);
  ~WatchLivenessTask() override;

 private:
  void RunImpl(std::shared_ptr<DbWrapper> db_wrapper, std::shared_ptr<misc::MemTracer> tracer) override;

  const stub::WatchLivenessArg* const arg_;
  const std::string ns_db_key_;
  const std::string session_db_key_;
};

// RPC CancelWatchLiveness, and the cancel of each liveness watch of an
// expiring session (no RPC, no session info, no done callback).
class Controller::CancelWatchLivenessTask : public Controller::TaskInterface {
 public:
  CancelWatchLivenessTask(TaskExecutor* executor, std::string name_space, int64_t request_id, int64_t session_id,
                          net::ProtoRpc* protorpc, const stub::SessionInfo* session_info,
                          std::function<void()> done_cb);
  ~CancelWatchLivenessTask() override;

 private:
  void RunImpl(std::shared_ptr<DbWrapper> db_wrapper, std::shared_ptr<misc::MemTracer> tracer) override;

  // Sets '*index' to the position of this session's watch in the namespace
  // value's watchers, or -1; answers whether it was found.
  bool FindWatcherIndex(const DbValue& ns_db_value, int64_t* index) const;

  const std::string ns_;
  const int64_t request_id_;
  const int64_t session_id_;
  const std::string ns_db_key_;
  const std::string session_db_key_;
};

// RPC FetchLive: every registered constituent of the namespace, in one
// answer.
class Controller::FetchLiveTask : public Controller::TaskInterface {
 public:
  FetchLiveTask(TaskExecutor* executor, net::ProtoRpc* protorpc, const stub::FetchLiveArg* arg,
                stub::FetchLiveResult* result, std::function<void()> done_cb);
  ~FetchLiveTask() override;

 private:
  void RunImpl(std::shared_ptr<DbWrapper> db_wrapper, std::shared_ptr<misc::MemTracer> tracer) override;

  const stub::FetchLiveArg* const arg_;
  stub::FetchLiveResult* const result_;
  const std::string ns_db_key_;
};

// RPC LookupConstituentHealth: whether one constituent is registered, and by
// which session.
class Controller::LookupConstituentHealthTask : public Controller::TaskInterface {
 public:
  LookupConstituentHealthTask(TaskExecutor* executor, net::ProtoRpc* protorpc,
                              const stub::LookupConstituentHealthArg* arg, stub::LookupConstituentHealthResult* result,
                              std::function<void()> done_cb);
  ~LookupConstituentHealthTask() override;

 private:
  void RunImpl(std::shared_ptr<DbWrapper> db_wrapper, std::shared_ptr<misc::MemTracer> tracer) override;

  const stub::LookupConstituentHealthArg* const arg_;
  stub::LookupConstituentHealthResult* const result_;
  const std::string ns_db_key_;
};

// RPC LookupConstituentStats: the statistics of the constituents that have
// them, brought up to now; the stored records are not changed.
class Controller::LookupConstituentStatsTask : public Controller::TaskInterface {
 public:
  LookupConstituentStatsTask(TaskExecutor* executor, net::ProtoRpc* protorpc,
                             const stub::LookupConstituentStatsArg* arg, stub::LookupConstituentStatsResult* result,
                             std::function<void()> done_cb);
  ~LookupConstituentStatsTask() override;

 private:
  void RunImpl(std::shared_ptr<DbWrapper> db_wrapper, std::shared_ptr<misc::MemTracer> tracer) override;

  const stub::LookupConstituentStatsArg* const arg_;
  stub::LookupConstituentStatsResult* const result_;
};

}  // namespace tarvex::zentor::server

#endif  // ZENTOR_SERVER_TASKS_LIVENESS_TASKS_H_
