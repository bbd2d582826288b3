/*
 * Exercises the stored proposal number against real files in a temporary directory: which bytes
 * reach the log, what a lookup answers after and during an update, and what a proposer given only
 * a directory writes there. The fixture owns the directory, the event driver and the disk pool, so
 * stores opened one after another in a test share one log. Callbacks may run on the driver's
 * threads, so most results come back through promises.
 */
#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "open_util/thread/event_driver.h"
#include "open_util/thread/thread_pool.h"
#include "testing/base/bounded_wait.h"
#include "testing/base/scoped_temp_dir.h"
#include "zentor/server/paxos/proposer/proposer.h"
#include "zentor/server/paxos/proposer/testing/scripted_peers.h"

namespace tarvex::zentor::server_paxos::proposer {
namespace {

// Joins the raw bytes of the files whose names start with wal_delta_. A missing directory gives an
// empty string, so a search in it fails the expectation. readdir promises no order, so callers can
// look for one record but not for the order of records across files.
std::string DeltaBytes(const std::string& dir) {
  std::string all;
  DIR* d = opendir(dir.c_str());
  if (!d) return all;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.rfind("wal_delta_", 0) != 0) continue;
    std::ifstream in(dir + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    all += ss.str();
  }
  closedir(d);
  return all;
}

class DurableProposalTest : public ::testing::Test {
 protected:
  std::unique_ptr<Proposer> Start() {
    auto params = std::make_shared<PaxosControllerParams>();
    params->node_id = 1;
    params->cluster_id = 0;
    auto context = std::make_shared<ComponentContext>();
    context->params_getter = [params] { return params; };
    context->ed_getter = [ed = ed_] { return ed; };
    context->disk_worker_getter = [disk = disk_] { return disk; };
    ProposerEnv env = n_.MakeEnv();
    env.durable_proposal = OpenDurableProposal(context, dir_.path());
    return std::make_unique<Proposer>(context, std::move(env));
  }

  // Declared first and so destroyed last, after the members that may still use the files.
  tarvex::testing::ScopedTempDir dir_{"durable_proposal"};
  std::shared_ptr<thread::EventDriver> ed_ = std::make_shared<thread::EventDriver>(2, "paxos");
  // With a single worker, one blocked closure holds back the disk work queued after it; the
  // in-flight test below relies on that.
  std::shared_ptr<thread::ThreadPool> disk_ = std::make_shared<thread::ThreadPool>(1);
  testing::FakeNeighbours n_{1};
};

TEST_F(DurableProposalTest, EachStartRaisesTheStoredNumberOnDisk) {
  // The proposer is destroyed at once, so the check below needs its number on disk by the time the
  // destructor returns.
  Start().reset();
  const std::string key(8, '\0');
  // The explicit length 8 keeps the zero bytes; without it the literal would end after \x01.
  EXPECT_NE(DeltaBytes(dir_.Path("durable_proposal")).find(key + std::string("\x01\0\0\0\0\0\0\0", 8)),
            std::string::npos);
  Start().reset();
  Start().reset();
  // Key 0 and the number as 8 little-endian bytes each: 1, then 2, then 3.
  EXPECT_NE(DeltaBytes(dir_.Path("durable_proposal")).find(key + std::string("\x03\0\0\0\0\0\0\0", 8)),
            std::string::npos);
  // This store is new and holds no number in memory, so its lookup has to be answered from what
  // the map recovered from disk.
  auto store = OpenDurableProposal(
      [this] {
        auto context = std::make_shared<ComponentContext>();
        context->ed_getter = [ed = ed_] { return ed; };
        context->disk_worker_getter = [disk = disk_] { return disk; };
        return context;
      }(),
      dir_.path());
  std::promise<int64_t> stored;
  store->Lookup([&stored](bool found, int64_t number) { stored.set_value(found ? number : -1); });
  EXPECT_EQ(::tarvex::testing::AwaitOrAbort(stored.get_future()), 3);
}

// A round reads the number before it proposes. Once an update is durable
// the lookup answers at once with it; while one is in flight, not before it
// is durable, and never with the older number.
TEST_F(DurableProposalTest, ALookupAnswersTheDurableNumberAndWaitsForAnUpdateInFlight) {
  auto context = std::make_shared<ComponentContext>();
  context->ed_getter = [ed = ed_] { return ed; };
  context->disk_worker_getter = [disk = disk_] { return disk; };
  auto store = OpenDurableProposal(context, dir_.path());
  std::promise<void> written;
  store->Update(7, [&written] { written.set_value(); });
  ::tarvex::testing::AwaitOrAbort(written.get_future());
  // A plain variable is enough because the callback must run before Lookup returns; a later answer
  // would leave {false, -1} and fail the check.
  std::pair<bool, int64_t> seen{false, -1};
  store->Lookup([&seen](bool found, int64_t number) { seen = {found, number}; });
  EXPECT_EQ(seen, std::make_pair(true, int64_t{7})) << "answered in place";

  // The disk worker is held, so the next update cannot become durable.
  std::promise<void> release;
  // Shared because a closure kept in a std::function must be copyable, and std::future is not.
  std::shared_future<void> released = release.get_future().share();
  disk_->Add([released] { released.wait(); });
  std::promise<void> rewritten;
  store->Update(9, [&rewritten] { rewritten.set_value(); });
  std::promise<int64_t> during;
  // The update of 9 is still counted as in flight, so the 7 held in memory is passed over and the
  // lookup waits in the map.
  store->Lookup([&during](bool found, int64_t number) { during.set_value(found ? number : -1); });
  std::future<int64_t> answer = during.get_future();
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  release.set_value();
  EXPECT_EQ(answer.get(), 9);
  ::tarvex::testing::AwaitOrAbort(rewritten.get_future());
  seen = {false, -1};
  store->Lookup([&seen](bool found, int64_t number) { seen = {found, number}; });
  EXPECT_EQ(seen, std::make_pair(true, int64_t{9}));
}

TEST_F(DurableProposalTest, ControllersProposerRunsOnAComponentOfTheEventDriver) {
  auto params = std::make_shared<PaxosControllerParams>();
  params->node_id = 2;
  params->cluster_id = 3;
  auto context = std::make_shared<ComponentContext>();
  context->params_getter = [params] { return params; };
  context->ed_getter = [ed = ed_] { return ed; };
  context->disk_worker_getter = [disk = disk_] { return disk; };
  auto proposer = std::make_unique<Proposer>(context, dir_.path());
  EXPECT_EQ(proposer->node_id(), 2);
  // One closure at a time is what lets the ops keep their state without locks.
  EXPECT_EQ(proposer->cr()->MaxConcurrency(), std::make_pair(1, false));
  std::promise<int64_t> last;
  proposer->GetLastChosenTimeMs([&last, &proposer](int64_t ms) {
    EXPECT_TRUE(proposer->cr()->IsWorkerThread());
    last.set_value(ms);
  });
  EXPECT_EQ(::tarvex::testing::AwaitOrAbort(last.get_future()), -1);
  proposer.reset();
  EXPECT_NE(DeltaBytes(dir_.Path("durable_proposal"))
                .find(std::string(8, '\0') + std::string("\x01\0\0\0\0\0\0\0", 8)),
            std::string::npos);
}

}  // namespace
}  // namespace tarvex::zentor::server_paxos::proposer
