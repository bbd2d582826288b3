// The instance information cache: the chosen run, the unchosen instance,
// checkpoints, and what a chosen view does (view file, callbacks).
#include "zentor/server/paxos/acceptor/instance_info_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "zentor/server/paxos/acceptor/testing/acceptor_fixture.h"

namespace tarvex::zentor::server_paxos::acceptor::testing {
namespace {

// The client type is set for client values only, since the cache reads it just for those. A start
// of -1 leaves the field unset, while 0 is stored and serves as a start that was never held.
std::shared_ptr<const PaxosValueHeader> Header(PaxosValueHeader::ValueType type,
                                               PaxosValueHeader::ClientValueType client =
                                                   PaxosValueHeader::kBulkDataRecord,
                                               int64_t start = -1) {
  auto header = std::make_shared<PaxosValueHeader>();
  header->set_value_type(type);
  if (type == PaxosValueHeader::kClientValue) header->set_client_value_type(client);
  if (start >= 0) header->set_start_checkpoint_instance(start);
  return header;
}

ZeroCopyBuffer::Ptr View(const std::vector<int64_t>& ids, bool grpc) {
  auto view = std::make_shared<ViewDescriptor>();
  for (int64_t id : ids) view->add_node_ids(id);
  view->set_target_view_size(3);
  view->set_supports_grpc(grpc);
  return PaxosUtils::SerializeViewInfo(view);
}

// Any stat failure counts as absent, not only a missing file.
bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Drives a cache built by the test itself on top of a started acceptor, which supplies the node
// id, the directory and the runner for posted callbacks.
class InstanceInfoCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The death tests run beside the event driver's threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    f_.Start();
    cache_ = std::make_unique<Acceptor::InstanceInfoCache>(f_.acceptor());
  }
  // The payload matters for view values alone, so the other tests leave it out. Only a replay of
  // an old instance needs recovering set.
  void Chosen(int64_t instance, std::shared_ptr<const PaxosValueHeader> header,
              ZeroCopyBuffer::Ptr payload = nullptr, bool recovering = false) {
    cache_->ProcessChosenInstance(instance, std::move(header),
                                  payload ? payload : ZeroCopyBuffer::FromString(""), recovering);
  }
  // Lets the callbacks the cache posted to the acceptor's runner run.
  void Settle() { f_.State(); }

  // Declared before cache_, so it is destroyed after it and the cache's acceptor pointer stays
  // valid throughout.
  AcceptorFixture f_;
  std::unique_ptr<Acceptor::InstanceInfoCache> cache_;
};

TEST_F(InstanceInfoCacheTest, UnchosenInstanceBecomesTheFirstChosen) {
  cache_->SetUnchosenInstance(5);
  EXPECT_EQ(cache_->UnchosenInstance(), 5);
  // One unchosen instance is enough to satisfy the held-instance check, so this reports -1 instead
  // of crashing.
  EXPECT_EQ(cache_->MaxChosenInstance(), -1);
  EXPECT_EQ(cache_->MinInstance(), 5);
  EXPECT_EQ(cache_->NumInstances(), 1);
  Chosen(5, Header(PaxosValueHeader::kLeaseRenewal));
  EXPECT_EQ(cache_->UnchosenInstance(), -1);
  EXPECT_EQ(cache_->MinChosenInstance(), 5);
  EXPECT_EQ(cache_->MaxChosenInstance(), 5);
  // With nothing unchosen, both counts cover the same run, here one instance.
  EXPECT_EQ(cache_->NumInstances(), cache_->NumChosenInstances());
  cache_->SetUnchosenInstance(6);
  EXPECT_EQ(cache_->MaxInstance(), 6);
  // The run ends at 5, so a live call must bring 6, and 8 dies. The death happens in a child
  // process, which leaves this cache as it was.
  EXPECT_DEATH(Chosen(8, Header(PaxosValueHeader::kLeaseRenewal)),
               "instance == max_chosen_instance_ \\+ 1");
}

TEST_F(InstanceInfoCacheTest, CheckpointsAndTheirCollection) {
  // These carry the default bulk data type, so they build the run from 1 to 3 without recording a
  // checkpoint.
  for (int64_t i = 1; i <= 3; ++i) Chosen(i, Header(PaxosValueHeader::kClientValue));
  Chosen(4, Header(PaxosValueHeader::kClientValue, PaxosValueHeader::kFinalizeCheckpointRecord, 2));
  ASSERT_TRUE(cache_->GetLatestCheckpoint());
  EXPECT_EQ(cache_->GetLatestCheckpoint()->start, 2);
  EXPECT_EQ(cache_->GetLatestCheckpoint()->finalize, 4);
  // A finalize record whose start was never held is not recorded.
  Chosen(5, Header(PaxosValueHeader::kClientValue, PaxosValueHeader::kFinalizeCheckpointRecord, 0));
  EXPECT_EQ(cache_->GetLatestCheckpoint()->finalize, 4);
  // Instance 1 lies below the checkpoint's start at 2, so only the run shrinks.
  cache_->ProcessInstanceDeletion(1);
  EXPECT_EQ(cache_->MinChosenInstance(), 2);
  EXPECT_TRUE(cache_->GetLatestCheckpoint());
  // Collecting into the checkpoint drops it.
  cache_->ProcessInstanceDeletion(2);
  EXPECT_FALSE(cache_->GetLatestCheckpoint());
  // The run now starts at 3, so deleting 4 would skip an instance.
  EXPECT_DEATH(cache_->ProcessInstanceDeletion(4), "instance == min_chosen_instance_");
}

// The steps share one cache, so each builds on the views before it and the wanted callback counts
// are running totals. The second step lists the same nodes in another order, which must not count
// as joining again. The fourth replays instance 2 after 3 and has to set recovering, because a
// live call would demand 4.
TEST_F(InstanceInfoCacheTest, ChosenViewsKeepTheFileAndCallBack) {
  const std::string file = f_.dir() + "/cached_view_info.txt";
  struct Step {
    const char* name;
    int64_t instance;
    std::vector<int64_t> ids;
    bool grpc;
    bool recovering;
    int64_t want_view_instance;
    bool want_file;
    int want_additions;
    int want_removals;
    int want_grpc_changes;
  } steps[] = {
      {"first view with this node", 1, {1, 2}, false, false, 1, true, 1, 0, 0},
      {"same members, gRPC on", 2, {2, 1}, true, false, 2, true, 1, 0, 1},
      {"gRPC again: no second callback", 3, {1, 2, 3}, true, false, 3, true, 1, 0, 1},
      {"older view replayed: ignored", 2, {4}, false, true, 3, true, 1, 0, 1},
      {"this node leaves", 4, {2, 3}, true, false, 4, false, 1, 1, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    Chosen(step.instance, Header(PaxosValueHeader::kView), View(step.ids, step.grpc),
           step.recovering);
    // Callbacks are posted rather than called directly, so they must run before the counts are
    // read; the file is already updated when Chosen returns.
    Settle();
    EXPECT_EQ(cache_->GetView().first, step.want_view_instance);
    EXPECT_EQ(Exists(file), step.want_file);
    EXPECT_EQ(f_.view_additions(), step.want_additions);
    EXPECT_EQ(f_.view_removals(), step.want_removals);
    EXPECT_EQ(f_.grpc_changes(), step.want_grpc_changes);
  }
  // The flag stays set even though this node has left the view.
  EXPECT_TRUE(cache_->supports_grpc());
}

TEST_F(InstanceInfoCacheTest, DeletingTheViewInstanceForgetsTheView) {
  Chosen(1, Header(PaxosValueHeader::kView), View({1}, false));
  // A second chosen instance is needed: deleting the only one is fatal unless an unchosen instance
  // remains.
  Chosen(2, Header(PaxosValueHeader::kLeaseRenewal));
  cache_->ProcessInstanceDeletion(1);
  // Number and view are cleared together, which GetView itself also checks.
  EXPECT_EQ(cache_->GetView().first, -1);
  EXPECT_FALSE(cache_->GetView().second);
}

}  // namespace
}  // namespace tarvex::zentor::server_paxos::acceptor::testing
