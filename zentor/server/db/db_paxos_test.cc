// The database over the log kept through Paxos: batches written on the
// master's database, a checkpoint among them, recover the same records on
// another node.
#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "open_util/storage/write_ahead_log.h"
#include "open_util/thread/event_driver.h"
#include "zentor/server/db/db.h"
#include "zentor/server/db/db_utils.h"
#include "zentor/server/db/testing/db_test_util.h"
#include "zentor/server/paxos/WAL_paxos.h"
#include "zentor/server/paxos/base/config.h"
#include "zentor/server/paxos/testing/paxos_group.h"

namespace tarvex::zentor::server {
namespace {

using server_paxos::testing::FaultSchedule;
using server_paxos::testing::LinkFaults;
using server_paxos::testing::PaxosGroup;
using Contents = std::map<std::string, std::string>;

// Runs `fn` on `runner` and waits for it.
template <typename Fn>
auto RunOn(const std::shared_ptr<thread::ClosureRunner>& runner, Fn fn) {
  // The closure handed to the runner refers to this stack frame's `task`. The 30 s wait only
  // records a failure when it runs out; get() below still blocks until the task has run, so the
  // frame is not left while the closure is pending. Calling this from a closure on a runner that
  // runs one closure at a time would wait for itself.
  std::packaged_task<decltype(fn())()> task(std::move(fn));
  auto result = task.get_future();
  runner->Add([&task] { task(); });
  EXPECT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  return result.get();
}

// A database on a runner of its own over a log through node `id`'s Paxos
// controller, recovered.
class PaxosDb {
 public:
  // The controller pointer below uses shared_ptr's aliasing constructor with an empty owner, so it
  // counts no references and deletes nothing: the group has to outlive this object. The
  // constructor comes back once recovery has answered, or with a recorded failure after 30 s.
  PaxosDb(PaxosGroup* group, int64_t id) : ed_(std::make_shared<thread::EventDriver>(2, "db_paxos")) {
    wal_runner_ = thread::EventDriver::EncapsulateComponent(ed_, ed_->CreateComponent(1, false, "wal"), true);
    db_runner_ = thread::EventDriver::EncapsulateComponent(ed_, ed_->CreateComponent(1, false, "db"), true);
    // The group owns the controller; the log only borrows it.
    std::shared_ptr<server_paxos::PaxosControllerInterface> controller(std::shared_ptr<void>(),
                                                                       group->node(id).controller.get());
    storage::WriteAheadLog::Params params;
    params.crash_on_error = true;
    wal_ = std::make_shared<storage::WriteAheadLog>(std::make_shared<server_paxos::WALPaxos>(wal_runner_, controller),
                                                    params);
    // Shared with the callback rather than kept on the stack, so that a recovery answering after
    // the wait has run out still finds its promise.
    auto recovered = std::make_shared<std::promise<void>>();
    db_ = std::make_unique<Db>(ed_, db_runner_, wal_, [recovered](std::vector<SessionRecord>) { recovered->set_value(); });
    EXPECT_EQ(recovered->get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  }
  // The database goes first, as it holds the log and queues work; the driver whose runners both
  // use is shut down last.
  ~PaxosDb() {
    db_.reset();
    wal_.reset();
    ed_->Shutdown();
  }

  // Queues a batch; `done` runs once it is durable.
  void Update(Db::Updates updates, Db::Deletes deletes, std::function<void()> done) {
    // The closure owns the batch, so the caller returns before it is applied, and `done` may run
    // on another thread than the caller's.
    db_runner_->Add([this, updates = std::move(updates), deletes = std::move(deletes), done = std::move(done)] {
      db_->Update(updates, deletes, done);
    });
  }
  Contents Snapshot() {
    // Flattening the shards into one ordered map makes two databases comparable even when their
    // shard layouts differ.
    return RunOn(db_runner_, [this] {
      Contents contents;
      for (const Db::Shard& shard : db_->shards()) {
        for (const auto& [key, value] : shard) contents[key] = value.SerializeAsString();
      }
      return contents;
    });
  }
  std::string Check() {
    return RunOn(db_runner_, [this] { return testing::CheckDbInvariants(*db_); });
  }
  // Reads the flag directly on the calling thread, without the trip through the runner that
  // Snapshot() and Check() make, which keeps it cheap to poll.
  bool CheckpointRunning() { return db_->checkpoint_running(); }

 private:
  std::shared_ptr<thread::EventDriver> ed_;
  std::shared_ptr<thread::ClosureRunner> wal_runner_;
  std::shared_ptr<thread::ClosureRunner> db_runner_;
  std::shared_ptr<storage::WriteAheadLog> wal_;
  std::unique_ptr<Db> db_;
};

std::shared_ptr<const DbValue> KeyValue(int i, int64_t version) {
  auto value = std::make_shared<DbValue>();
  value->mutable_key_record()->set_key("k" + std::to_string(i));
  value->mutable_key_record()->set_version(version);
  // A hundred bytes of one letter chosen by the key number: 'a' for k0, 'd' for k3, starting over
  // at 26.
  value->mutable_key_record()->set_value(std::string(100, 'a' + i % 26));
  return value;
}

TEST(DbPaxosTest, RecordsWrittenOnTheMasterRecoverOnAnotherNode) {
  gflags::FlagSaver saver;
  FLAGS_zentor_process_restart_time_ms = 500;
  FLAGS_zentor_network_rtt_ms = 12000;
  // A checkpoint every few batches: recovery starts from the last one.
  FLAGS_delta_record_count_threshold = 6;
  const uint64_t seed = FaultSchedule::SeedFromEnvOrClock();
  std::cerr << "fault schedule seed " << seed << "\n";
  auto schedule = std::make_shared<FaultSchedule>(seed);
  PaxosGroup group(3, schedule);
  group.StartAll();
  // The faults are turned on only after a master exists and its view holds all three nodes, so the
  // start itself runs under the schedule's initial setting.
  ASSERT_TRUE(PaxosGroup::WaitFor(
      [&] {
        const int64_t m = group.master();
        return m > 0 && group.ViewOf(m).size() == 3;
      },
      30000));
  const int64_t master = group.master();
  // Any node but the master will do: master 1 gives 2, masters 2 and 3 give 1.
  const int64_t other = master == 1 ? 2 : 1;
  schedule->SetDefault(LinkFaults::Light());

  Contents written;
  {
    PaxosDb db(&group, master);
    EXPECT_TRUE(db.Snapshot().empty());
    constexpr int kBatches = 30;
    // Atomic, as the batches' callbacks count on the database's side while the test thread polls.
    std::atomic<int> durable{0};
    for (int i = 0; i < kBatches; ++i) {
      // Keys cycle through k0 to k11, and every fifth batch also deletes the key three places
      // ahead, so no batch updates and deletes the same key. Batch 9 deletes k0, which batch 12
      // writes again; batch 29 deletes k8, which no later batch restores, so 11 keys remain at the
      // end.
      Db::Updates updates{{DbUtils::GetDbKeyForKeyRecord("k" + std::to_string(i % 12)), KeyValue(i % 12, i)}};
      Db::Deletes deletes;
      if (i % 5 == 4) deletes.insert(DbUtils::GetDbKeyForKeyRecord("k" + std::to_string((i + 3) % 12)));
      db.Update(std::move(updates), std::move(deletes), [&durable] { ++durable; });
    }
    // Durable batches alone are not enough: closing the database while a checkpoint runs would
    // leave that checkpoint unfinished.
    ASSERT_TRUE(PaxosGroup::WaitFor([&] { return durable.load() == kBatches && !db.CheckpointRunning(); }, 30000));
    written = db.Snapshot();
    EXPECT_GE(written.size(), 8u);
    EXPECT_EQ(db.Check(), "");
  }
  schedule->SetDefault(LinkFaults());
  auto top = group.RangeOf(master);
  ASSERT_TRUE(top);
  // Requires a finished checkpoint on the master. Without this, two nodes that both had none could
  // satisfy the comparison below.
  ASSERT_TRUE(top->finalize_checkpoint() >= 0);
  ASSERT_TRUE(PaxosGroup::WaitFor(
      [&] {
        // The other node's range is fetched anew on each poll and must reach both the master's
        // last chosen instance and its checkpoint; opening a database on it sooner could recover
        // an older state.
        auto range = group.RangeOf(other);
        return range && range->max_chosen_instance() >= top->max_chosen_instance() &&
               range->finalize_checkpoint() >= top->finalize_checkpoint();
      },
      15000));
  PaxosDb recovered(&group, other);
  EXPECT_EQ(recovered.Snapshot(), written);
  EXPECT_EQ(recovered.Check(), "");
  if (HasFailure()) ADD_FAILURE() << "replay with " << FaultSchedule::kSeedEnv << "=" << seed;
}

}  // namespace
}  // namespace tarvex::zentor::server
