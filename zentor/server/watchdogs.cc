// The controller's watchdogs (a hung operation ends the server, after its
// traces are saved; the memory check) and the cluster-configuration fetch
// that the Paxos controller asks for while this server is master.
#include <gflags/gflags.h>
#include <glog/logging.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "configs/cluster_config.pb.h"
#include "configs/node_config.pb.h"
#include "open_util/base/memory_usage_checker.h"
#include "open_util/base/operation_id_issuer.h"
#include "open_util/misc/trace_dump.h"
#include "zentor/base/async_locker.h"
#include "zentor/server/controller.h"
#include "zentor/server/db/db.h"
#include "zentor/server/db/db_utils.h"

DECLARE_string(log_dir);

namespace tarvex::zentor::server {

namespace {

// The operation hang limit: the scaled session time-out in whole seconds,
// at least one.
int64_t HangLimitSecs(int64_t scaled_session_timeout_ms) {
  // Whole seconds, cut off: 37900 ms gives 37, while 900 ms would give 0 and is raised to 1. In
  // this file the value serves only the crash messages; which operation counts as hung is decided
  // by op_id_issuer_.
  return std::max<int64_t>(scaled_session_timeout_ms / 1000, 1);
}

}  // namespace

// Queues the first run of each alarm without delay; after that each alarm queues itself again. The
// functions are kept in members, already wrapped, so every later run uses the same wrapped
// function.
void Controller::StartWatchdogs() {
  hang_check_alarm_ = [this] { HangCheckAlarm(); };
  muter_.Wrap(&hang_check_alarm_);
  encapsulated_component_->Add(hang_check_alarm_);
  // The task-core controller (tests) has no event driver of its own.
  if (!ed_) return;
  memory_usage_checker_alarm_ = [this] { MemoryUsageCheckerAlarm(); };
  muter_.Wrap(&memory_usage_checker_alarm_);
  ed_->Add(memory_usage_checker_alarm_);
}

// Looks for a hung operation and ends the server if there is one. Otherwise the only effect is the
// next check.
void Controller::HangCheckAlarm() {
  // Held to the end of the method, so also while LogTracesAndCrash is called; nothing called from
  // here may take op_id_lock_ again.
  thread::ScopedSpinLocker sl(&op_id_lock_);
  // A negative id means that no operation hangs.
  const int64_t hung_op_id = op_id_issuer_->HungOperationId();
  if (hung_op_id >= 0) {
    // Without a log directory there is no place for the traces, so the process ends right here.
    LOG_IF(FATAL, FLAGS_log_dir.empty()) << "An op appears to be hung in the zentor server. "
                                         << " Hung op id: " << hung_op_id << " hang timeout (sec) "
                                         << HangLimitSecs(scaled_session_timeout_ms_);
    LogTracesAndCrash(hung_op_id);
  }
  encapsulated_component_->Add(hang_check_alarm_, static_cast<int32_t>(FLAGS_zentor_server_hang_check_interval_ms));
}

void Controller::MemoryUsageCheckerAlarm() {
  MemoryUsageChecker::Run();
  // Queued after the check has run, so two checks never overlap and the interval counts from the
  // end of the last one.
  ed_->Add(memory_usage_checker_alarm_, static_cast<int32_t>(FLAGS_memory_usage_checker_alarm_interval_ms));
}

// Needs node_config_proto_, because the port in it tells the trace dump which server to ask.
void Controller::LogTracesAndCrash(int64_t hung_op_id) {
  const int64_t limit_secs = HangLimitSecs(scaled_session_timeout_ms_);
  // Captures only plain values, so the final message does not depend on the state of the
  // controller.
  std::function<void()> crash = [hung_op_id, limit_secs] {
    LOG(FATAL) << "An op appears to be hung in the zentor server. "
               << " Hung op id: " << hung_op_id << " hang timeout (sec) " << limit_secs;
  };
  muter_.Wrap(&crash);
  misc::SaveTracesThenCrash(ed_, static_cast<uint16_t>(node_config_proto_->zentor_port()), FLAGS_log_dir,
                            std::move(crash));
}

// Hands `done` the stored configuration, or null if this server is not master, the key is absent
// or its record has no value. A non-master answers inside the call and never touches the lock;
// otherwise `done` runs once the global lock is acquired.
void Controller::FetchClusterConfigLocked(std::function<void(std::shared_ptr<configs::ClusterConfigProto>)> done) {
  if (!IsMaster()) {
    LOG(INFO) << "Paxos requested to fetch cluster config, but controller "
              << "still thinks it is not the master.";
    done(nullptr);
    return;
  }
  // Without a node configuration the key is the default of the protobuf field.
  const std::string key = DbUtils::GetDbKeyForKeyRecord(
      node_config_proto_ ? node_config_proto_->cluster_config_key()
                         : configs::NodeConfigProto::default_instance().cluster_config_key());
  std::function<void()> locked = [this, done = std::move(done), key] {
    const std::shared_ptr<const DbValue> value = db_ ? db_->Lookup(key) : nullptr;
    // A value of another kind under this key ends the process, as does a configuration that does
    // not parse; neither counts as absent.
    if (value) CHECK(value->has_key_record()) << "cc_db_value->has_key_record() ";
    if (value && value->key_record().has_value()) {
      auto cluster_config = std::make_shared<configs::ClusterConfigProto>();
      CHECK(cluster_config->ParseFromString(value->key_record().value()))
          << "cluster_config->ParseFromZeroCopyStream( cluster_config_zcbuf->MakeProtoParser().get()) ";
      // The lock goes back before the caller sees the configuration.
      global_lock_->ExclusiveRelease();
      done(std::move(cluster_config));
      return;
    }
    LOG(INFO) << "Paxos requested to fetch cluster config, but cluster "
              << "config key doesn't exist in db yet.";
    // Here the lock is released after the callback, unlike above, so `done` must not wait for the
    // global lock when it gets null.
    done(nullptr);
    global_lock_->ExclusiveRelease();
  };
  muter_.Wrap(&locked);
  global_lock_->ExclusiveAcquire(std::move(locked));
}

}  // namespace tarvex::zentor::server
