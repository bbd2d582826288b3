#include <glog/logging.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "open_util/storage/WAL_filesystem.h"
#include "open_util/storage/write_ahead_log.h"
#include "open_util/thread/event_driver.h"
#include "open_util/thread/thread_pool.h"
#include "util/storage/durable_sharded_hash_map.h"
#include "zentor/server/paxos/base/paxos_utils.h"
#include "zentor/server/paxos/paxos_controller_interface.h"
#include "zentor/server/paxos/proposer/proposer_env.h"

namespace tarvex::zentor::server_paxos::proposer {

namespace {

constexpr int64_t kProposalKey = 0;

// The map has one writer, this object: once a number is durable it is kept
// in memory too, and a lookup while no update is in flight answers from
// there at once (in place) instead of through the map's key lock and a
// closure of its driver. A lookup during an update waits for it in the map.
class DshmDurableProposal : public DurableProposal {
 public:
  using Map = storage::DurableShardedHashMap<int64_t, int64_t>;

  explicit DshmDurableProposal(std::shared_ptr<Map> map) : map_(std::move(map)) {}

  void Lookup(std::function<void(bool, int64_t)> done) override {
    std::optional<int64_t> known;
    {
      std::lock_guard<std::mutex> l(mu_);
      if (updates_in_flight_ == 0) known = durable_;
    }
    if (known) {
      done(true, *known);
      return;
    }
    map_->Lookup(kProposalKey, std::move(done));
  }
  void Update(int64_t number, std::function<void()> done) override {
    {
      std::lock_guard<std::mutex> l(mu_);
      ++updates_in_flight_;
    }
    map_->Update(kProposalKey, number, [this, number, done = std::move(done)] {
      {
        std::lock_guard<std::mutex> l(mu_);
        --updates_in_flight_;
        durable_ = number;
      }
      if (done) done();
    });
  }

 private:
  std::mutex mu_;
  // The number the last finished update made durable; none before one.
  std::optional<int64_t> durable_;
  int updates_in_flight_ = 0;
  // Last: it goes first, before what its callbacks touch.
  std::shared_ptr<Map> map_;
};

}  // namespace

std::shared_ptr<DurableProposal> OpenDurableProposal(
    const std::shared_ptr<const ComponentContext>& context, const std::string& proposer_dir) {
  const std::string dir = proposer_dir + "/durable_proposal";
  PaxosUtils::MaybeCreateDir(dir);
  storage::WALFilesystem::Params fs_params;
  fs_params.disk_worker = context->disk_worker_getter();
  fs_params.durable_writes = true;
  fs_params.max_delta_file_records = 50000;
  fs_params.latency_window_secs = 0;
  fs_params.ensure_exclusivity = true;
  fs_params.can_drop_old_delta_episodes = false;
  storage::WriteAheadLog::Params wal_params;
  wal_params.crash_on_error = true;
  auto wal = std::make_shared<storage::WriteAheadLog>(
      std::make_shared<storage::WALFilesystem>(dir, fs_params), wal_params);
  auto map = std::make_shared<DshmDurableProposal::Map>(
      context->ed_getter(), std::move(wal), false,
      [](const int64_t& key) { return PaxosUtils::Int64Serializer(key); },
      [](ZeroCopyBuffer::PtrConst buf) { return PaxosUtils::Int64DeSerializer(buf); },
      [](const int64_t& value) -> ZeroCopyBuffer::PtrConst {
        return PaxosUtils::Int64Serializer(value);
      },
      [](ZeroCopyBuffer::PtrConst buf) { return PaxosUtils::Int64DeSerializer(buf); }, 100);
  return std::make_shared<DshmDurableProposal>(std::move(map));
}

}  // namespace tarvex::zentor::server_paxos::proposer
