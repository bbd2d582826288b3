// The road to mastership: the database rebuilt from the log, the master
// state initialised and made durable under the global lock, then the new
// incarnation id recorded and advertised.
#include <glog/logging.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "configs/node_config.pb.h"
#include "open_util/misc/base_op.h"
#include "open_util/misc/metrics_exporter.h"
#include "util/net/zeroconf_interface.h"
#include "zentor/base/async_locker.h"
#include "zentor/base/utils.h"
#include "zentor/server/controller.h"
#include "zentor/server/db/db.h"
#include "zentor/server/db/db_utils.h"
#include "zentor/server/db_wrapper.h"
#include "zentor/server/session_tracker.h"

namespace tarvex::zentor::server {

// Draws the new master incarnation id and, for a brand-new cluster, creates
// the data-format record; both durable before the id is advertised. Holds
// the global lock from its grant until it finishes, so no task batch runs
// against a half-initialised master state.
class Controller::InitMasterStateOp : public misc::BaseOp {
 public:
  InitMasterStateOp(misc::BaseOp::Context::PtrConst context, Controller* owner)
      : misc::BaseOp(std::move(context)), owner_(owner) {
    CHECK(owner_);
    // The op works on the controller's state directly and gives its runner to the DbWrapper, so it
    // must share the controller's own runner.
    CHECK(runner_.get() == owner_->encapsulated_component_.get())
        << "cr_.get() == owner_->encapsulated_component_.get()";
  }
  ~InitMasterStateOp() override {
    // Wrapped callbacks capture a bare this. Muting comes first so that no new one starts, then
    // the wait lets a running one finish before the members go away.
    muter_.MuteCallbacks();
    muter_.WaitForCompletion(__FILE__, __LINE__);
  }

 protected:
  void StartImpl() override {
    Callback granted = Wrap([this] { GlobalLockAcquiredCb(); });
    const std::shared_ptr<thread::ClosureRunner> runner = runner_;
    // The grant is posted to the runner, so the work under the lock runs as a runner task and not
    // inside the locker's callback.
    owner_->global_lock_->ExclusiveAcquire([runner, granted] { runner->Add(granted); });
    const std::shared_ptr<AsyncLocker> lock = owner_->global_lock_;
    // The release is left to the finish callbacks and holds its own reference to the lock. Finish
    // comes after AdvertiseAsMaster, so the lock is still held while the new id is stored.
    finish_cbs_.push_back([lock] { lock->ExclusiveRelease(); });
  }

 private:
  // Takes the next id from the stored generator and writes it back in one batch. A missing
  // generator marks a new cluster and gives id 1; a stored 3 gives 4, and 4 is what the next
  // mastership will read.
  void GlobalLockAcquiredCb() {
    db_wrapper_ = std::make_shared<DbWrapper>(owner_, runner_);
    const std::string generator_key = DbUtils::GetDbKeyForIncarnationIdGenerator();
    std::shared_ptr<DbValue> incarnation_id_value = db_wrapper_->MutableDbValue(generator_key);
    int64_t new_incarnation_id = -1;
    if (!incarnation_id_value) {
      LOG(INFO) << "Initializing the incarnation-id generator and data format key for a brand new cluster.";
      incarnation_id_value = db_wrapper_->CreateNewDbValue(generator_key);
      incarnation_id_value->set_incarnation_id_generator(1);
      const std::string data_format_key = DbUtils::GetDbKeyForDataFormatRecord();
      // The format record is created together with the generator, so finding it alone would mean
      // an inconsistent database.
      CHECK(!db_wrapper_->LookupDbValue(data_format_key)) << "!data_format_db_value ";
      DataFormatRecord* record = db_wrapper_->CreateNewDbValue(data_format_key)->mutable_data_format_record();
      // These settings are written for a new cluster only; an existing database keeps the format
      // it has.
      record->set_use_refcounted_notifications(true);
      record->set_enable_opclock_caching(true);
      new_incarnation_id = 1;
    } else {
      CHECK(incarnation_id_value->has_incarnation_id_generator());
      CHECK_GE(incarnation_id_value->incarnation_id_generator(), 1)
          << "incarnation_id_value->incarnation_id_generator() >= 1";
      new_incarnation_id = incarnation_id_value->incarnation_id_generator() + 1;
      incarnation_id_value->set_incarnation_id_generator(new_incarnation_id);
    }
    // Uses the same wrapper and comes before the flush, while the batch is still open.
    owner_->InitializeOpClockCache(db_wrapper_);
    Callback flushed = Wrap([this, new_incarnation_id] {
      CHECK_GE(new_incarnation_id, 1) << "new_incarnation_id >= 1";
      DbFlushDoneCb(new_incarnation_id);
    });
    const std::shared_ptr<thread::ClosureRunner> runner = runner_;
    db_wrapper_->Flush([runner, flushed] {
      // The flush may complete on any thread: on a worker of the runner the callback goes on at
      // once, otherwise it is posted there.
      if (runner->IsWorkerThread()) {
        flushed();
      } else {
        runner->Add(flushed);
      }
    });
  }

  void DbFlushDoneCb(int64_t new_incarnation_id) {
    // Reached only once the flush is done. Advertising earlier could show an id that a crash then
    // forgets, and the next master would draw the same one again.
    owner_->AdvertiseAsMaster(new_incarnation_id, 0);
    Finish();
  }

  Controller* const owner_;
  std::shared_ptr<DbWrapper> db_wrapper_;
};

void Controller::MastershipAcquiredCb() {
  thread::ScopedSpinLocker sl(&lock_);
  misc::MetricsExporter::AddUptime(/*is_master=*/true, "");
  std::function<void(std::vector<SessionRecord>)> recovered = [this](std::vector<SessionRecord> sessions) {
    RecoveryDoneCb(std::move(sessions));
  };
  muter_.Wrap(&recovered);
  thread::WrapOptions options;
  options.mute_with_runner = true;
  encapsulated_component_->Wrap(&recovered, options);
  // A controller takes up mastership at most once; a second call would stop here.
  CHECK(!db_) << "!db_ ";
  db_ = std::make_shared<Db>(ed_, encapsulated_component_, wal_, std::move(recovered));
  // The alarm is wrapped in place, so the member holds the muted form and that form is queued.
  data_format_alarm_ = [this] { DataFormatAlarm(); };
  muter_.Wrap(&data_format_alarm_);
  encapsulated_component_->Add(data_format_alarm_);
}

void Controller::RecoveryDoneCb(std::vector<SessionRecord> sessions) {
  LOG(INFO) << "Recovered " << sessions.size() << " sessions from the log.";
  // Their expiry is watched again from now, with their own time-outs.
  session_tracker_->AddRecoveredSessions(sessions);
  // The recovered sessions are with the tracker before this op starts, and so before an
  // incarnation id is stored.
  auto op = std::make_shared<InitMasterStateOp>(op_context_, this);
  op->Start(nullptr, /*execute_inline_if_possible=*/true);
}

// A retry runs the whole function again with the same id, so storing it twice changes nothing.
// While the address is empty it returns early, and the advertised callback waits for the attempt
// that finds one.
void Controller::AdvertiseAsMaster(int64_t master_incarnation_id, int32_t num_retries) {
  __atomic_store_n(&master_incarnation_id_, master_incarnation_id, __ATOMIC_SEQ_CST);
  CHECK_GE(master_incarnation_id, 1) << "master_incarnation_id_ >= 1";
  // The in-process server has no peers and publishes nothing: it needs no
  // address of this node.
  if (!is_in_memory_) {
    const std::string ip = OwnAddressOrRetry(num_retries, [this, master_incarnation_id, num_retries] {
      AdvertiseAsMaster(master_incarnation_id, num_retries + 1);
    });
    if (ip.empty()) return;
    if (zeroconf_client_) {
      net::ZeroconfClientInterface::TxtRecords txt = {{"clusterid", std::to_string(cluster_id_)},
                                                      {"nodeid", std::to_string(node_id_)},
                                                      {"ipaddr", ip}};
      net::ZeroconfClientInterface* client = zeroconf_client_;
      const std::string service = master_avahi_service_name_;
      const uint16_t port = static_cast<uint16_t>(node_config_proto_->zentor_port());
      // Captures copies and the client pointer instead of this, since it runs later on the
      // advertisement runner.
      std::function<void()> publish = [client, service, master_incarnation_id, port, txt] {
        client->Publish(service, master_incarnation_id, port, txt);
      };
      muter_.Wrap(&publish);
      advertisement_runner_->Add(std::move(publish));
    }
  }
  // Also runs for an in-memory server or without a zeroconf client. Publishing has only been
  // queued by now, so the callback does not prove that the record is visible.
  if (master_advertised_callback_) master_advertised_callback_();
}

}  // namespace tarvex::zentor::server
