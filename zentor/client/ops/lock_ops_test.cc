// Lock operations through the client: the request sent, grant and yield
// through notifications, release after the acquisition's own RPC, watches
// and holders.
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "configs/cluster_config.pb.h"
#include "zentor/client/ops/lock_ops.h"
#include "zentor/client/testing/client_fixture.h"

namespace tarvex::zentor::client {
namespace {

namespace stub = server::stub;
using google::protobuf::Message;

// Drives the real client against a scripted service. Callbacks append text to events_, so a test
// can compare both their content and their order.
class LockOpsTest : public testing::ClientFixture {
 protected:
  // Always asks for an exclusive, non-forced, non-persistent lock for constituent 4, and returns
  // the request id that release and the notifications need.
  int64_t Acquire(const std::string& lock, ClientInterface::LockPriorityParam priority = {},
                  ClientInterface::Buffer data = nullptr) {
    return client_->AcquireLock(
        4, true, lock, false,
        [this](int64_t id, int64_t seq) {
          events_.push_back("acquired " + std::to_string(id) + " " + std::to_string(seq));
        },
        [this](int64_t id) { events_.push_back("yield " + std::to_string(id)); }, std::move(data),
        false, priority);
  }
  void Notify(std::vector<stub::ClientNotification> notifications) {
    // Each notification gets a new id, counted over the whole test. Repeats in one call therefore
    // differ in notification id, and only their request id and kind show them to be repeats.
    for (auto& n : notifications) n.set_notification_id(++notification_id_);
    service_->QueueNotifications(std::move(notifications));
    // Delivers what was queued before returning, so callers can check events_ straight away.
    runner_->RunReady();
  }
  // Builds a grant without a notification id; Notify fills that in.
  stub::ClientNotification Acquired(const std::string& lock, int64_t id, int64_t seq) {
    stub::ClientNotification n;
    auto* a = n.mutable_lock_acquired_notifications();
    a->set_lock_name(lock);
    a->set_request_id(id);
    a->set_sequencer(seq);
    return n;
  }
  // Builds the service's request to give the lock up, which carries no sequencer.
  stub::ClientNotification Yield(const std::string& lock, int64_t id) {
    stub::ClientNotification n;
    auto* y = n.mutable_lock_yield_notifications();
    y->set_lock_name(lock);
    y->set_request_id(id);
    return n;
  }

  std::vector<std::string> events_;
  // Incremented before use, so the first notification has id 1.
  int64_t notification_id_ = 0;
};

// Follows one lock through its whole life: request, grant, yield, release, and then silence.
TEST_F(LockOpsTest, GrantYieldAndReleaseThroughNotifications) {
  Start();
  const int64_t id = Acquire("L", {}, Bytes("me"));
  runner_->RunReady();
  const auto& arg = LastArg<stub::AcquireLockArg>("AcquireLock");
  EXPECT_EQ(arg.request_id(), id);
  EXPECT_EQ(arg.lock_name(), "L");
  EXPECT_EQ(arg.constituent_id(), 4);
  EXPECT_EQ(arg.priority_type(), LockPriority::kHighPriority) << "not an app node";
  // The default priority names no lock to avoid, yet the field is present, since FillArg sets it
  // unconditionally.
  EXPECT_TRUE(arg.has_avoid_holder_of_lock());
  EXPECT_EQ(arg.data(), "me");

  // Granted once, asked to yield once, whatever the server repeats.
  Notify({Acquired("L", id, 11), Acquired("L", id, 11), Yield("L", id), Yield("L", id)});
  // Four notifications went in, ids 1 to 4, and two events come out: the second grant and the
  // second yield are dropped.
  EXPECT_EQ(events_, (std::vector<std::string>{"acquired " + std::to_string(id) + " 11",
                                               "yield " + std::to_string(id)}));
  client_->ReleaseLock(id);
  runner_->RunReady();
  ASSERT_EQ(Calls("ReleaseLock").size(), 1u);
  EXPECT_EQ(LastArg<stub::ReleaseLockArg>("ReleaseLock").request_id(), id);
  // A late grant with a new sequencer, 12, for a request already released; the callback must stay
  // silent.
  Notify({Acquired("L", id, 12)});
  EXPECT_EQ(events_.size(), 2u) << "nothing after the release";
  // Neither a second release of the same id nor a release of an id not obtained here may send an
  // RPC, so the count stays at 1.
  client_->ReleaseLock(id);
  client_->ReleaseLock(999);
  runner_->RunReady();
  EXPECT_EQ(Calls("ReleaseLock").size(), 1u);
  EXPECT_TRUE(expired_.empty());
}

// Without a priority of its own, a request of an app node goes low, any
// other node's high; a priority the caller gives is sent as it is.
TEST_F(LockOpsTest, DefaultPriorityFollowsTheNodeKind) {
  struct Case {
    int32_t apps_memory_pct;
    LockPriority::PriorityType given;
    LockPriority::PriorityType sent;
  } cases[] = {
      {100, LockPriority::kNoPriority, LockPriority::kLowPriority},
      {0, LockPriority::kNoPriority, LockPriority::kHighPriority},
      {100, LockPriority::kMediumPriority, LockPriority::kMediumPriority},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.apps_memory_pct);
    // A fresh service per case, so that the request checked below comes from this round and not an
    // earlier one.
    service_ = std::make_shared<testing::ScriptedService>(runner_);
    // This node (2) in a cluster of two, with the memory it keeps for apps.
    configs::ClusterConfigProto config;
    config.set_cluster_id(1);
    config.set_cluster_incarnation_id(1);
    for (int64_t id : {1, 2}) {
      auto* node = config.add_node_vec();
      node->set_id(id);
      node->set_node_incarnation_id(1);
      // Only node 2, the node the client runs as, gets the percentage. With 100 it counts as an
      // app node, with 0 it does not.
      if (id == 2) node->set_apps_reserved_memory_pct(c.apps_memory_pct);
    }
    // The temporary streams close at the end of their statements, so both files are complete on
    // disk before Start().
    std::ofstream(dir_.Path("cluster_id")) << "{}";
    std::ofstream(dir_.Path("node_id.json")) << "{\"id\": 2}";
    params_.node_config_proto->set_cluster_id_filepath(dir_.Path("cluster_id"));
    params_.node_config_proto->set_node_id_filepath(dir_.Path("node_id.json"));
    params_.check_cluster_config_membership = true;
    // Answers every lookup with the serialized config. The bytes are captured by value, so the
    // handler does not depend on the local config.
    service_->SetHandler("LookupKey", [stored = config.SerializeAsString()](const Message&, Message* r, int64_t*) {
      auto* result = dynamic_cast<stub::LookupKeyResult*>(r);
      result->set_data(stored);
      result->set_current_version(3);
      return ErrorProto::kNoError;
    });
    Start();
    ClientInterface::LockPriorityParam priority;
    priority.priority_type = c.given;
    Acquire("L", priority);
    runner_->RunReady();
    EXPECT_EQ(LastArg<stub::AcquireLockArg>("AcquireLock").priority_type(), c.sent);
    // Drops this round's client before the next one replaces service_ and calls Start() again.
    client_.reset();
  }
}

// Releases right after acquiring, while the acquire RPC is still unanswered, and checks that the
// release is held back until the answer.
TEST_F(LockOpsTest, ReleaseWaitsForTheAcquisition) {
  Start();
  service_->SetHandler("AcquireLock", [](const Message&, Message*, int64_t* delay_ms) {
    *delay_ms = 40;
    return ErrorProto::kNoError;
  });
  const int64_t id = Acquire("L");
  client_->ReleaseLock(id);
  runner_->RunReady();
  // The acquire answer is still 40 ms away, so the release must not have been sent yet.
  EXPECT_TRUE(Calls("ReleaseLock").empty());
  // 50 ms goes past the 40 ms delay, so the answer arrives and lets the release out.
  AdvanceMs(50);
  ASSERT_EQ(Calls("ReleaseLock").size(), 1u);
  // Times are in microseconds: 40 ms is 40000.
  EXPECT_GE(Calls("ReleaseLock")[0].at_usecs, Calls("AcquireLock")[0].at_usecs + 40000);
}

TEST_F(LockOpsTest, PriorityAndRetriedDuplicates) {
  Start();
  ClientInterface::LockPriorityParam medium;
  medium.priority_type = LockPriority::kMediumPriority;
  Acquire("M", medium);
  runner_->RunReady();
  EXPECT_EQ(LastArg<stub::AcquireLockArg>("AcquireLock").priority_type(),
            LockPriority::kMediumPriority);
  // Acquire passed a null buffer, so the data field must be absent, not empty.
  EXPECT_FALSE(LastArg<stub::AcquireLockArg>("AcquireLock").has_data());
  // A transport error, then the server's "already have it": one request id.
  service_->QueueErrors("AcquireLock",
                        {ErrorProto::kTransportError, ErrorProto::kNotificationIdAlreadyExists});
  const int64_t id = Acquire("N");
  // Long enough for the retry, which is due after 1000 ms.
  AdvanceMs(1100);
  auto calls = Calls("AcquireLock");
  // One call for "M" and two for "N": calls[1] is the failed attempt and calls[2] its retry, which
  // must reuse the same request id.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(dynamic_cast<const stub::AcquireLockArg&>(*calls[2].arg).request_id(), id);
  EXPECT_EQ(calls[2].at_usecs - calls[1].at_usecs, 1000 * 1000) << "retried after 1000 ms";
  // A release goes out only after the acquisition has completed, so its arrival shows that the
  // duplicate error was taken as success.
  client_->ReleaseLock(id);
  runner_->RunReady();
  EXPECT_EQ(Calls("ReleaseLock").size(), 1u) << "the acquisition counted as done";
}

TEST_F(LockOpsTest, WatchAndHolders) {
  Start();
  std::vector<std::string> seen;
  bool watched = false;
  const int64_t id = client_->WatchLock(
      "L",
      [&](int64_t cid, int64_t sid, int64_t seq, ClientInterface::Buffer data, bool excl, bool acq) {
        seen.push_back(std::to_string(cid) + "/" + std::to_string(sid) + "/" +
                       std::to_string(seq) + "/" + Text(data) + (excl ? "/x" : "/s") +
                       (acq ? "/held" : "/free"));
      },
      [&] { watched = true; });
  runner_->RunReady();
  // Set by the answer to the registering RPC, before any watch notification has been sent.
  EXPECT_TRUE(watched);
  stub::ClientNotification n;
  auto* w = n.mutable_lock_watch_notifications();
  w->set_lock_name("L");
  w->set_request_id(id);
  w->set_constituent_id(1);
  w->set_session_id(2);
  w->set_sequencer(3);
  w->set_is_exclusive(false);
  w->set_is_acquired(true);
  Notify({n});
  // Constituent 1, session 2, sequencer 3; no data was set, so the buffer is null; not exclusive
  // gives "s" and acquired gives "held".
  EXPECT_EQ(seen, std::vector<std::string>{"1/2/3/<null>/s/held"});
  client_->CancelWatchLock(id);
  runner_->RunReady();
  EXPECT_EQ(LastArg<stub::CancelWatchLockArg>("CancelWatchLock").request_id(), id);

  service_->SetHandler("FetchLockHolders", [](const Message&, Message* r, int64_t*) {
    auto* result = dynamic_cast<stub::FetchLockHoldersResult*>(r);
    auto* h = result->add_lock_holders();
    h->set_constituent_id(7);
    h->set_session_id(8);
    h->set_sequencer(9);
    h->set_data("d");
    // The second holder gets no data, to cover the null buffer in the list.
    h = result->add_lock_holders();
    h->set_constituent_id(1);
    h->set_session_id(2);
    h->set_sequencer(3);
    result->set_is_exclusive(false);
    return ErrorProto::kNoError;
  });
  std::vector<std::string> holders;
  client_->FetchLockHolders("L", [&](ClientInterface::HolderList list, bool excl) {
    for (const auto& [cid, sid, seq, data] : *list) {
      // The sum checks three fields at once: 7+8+9 gives "24d", and 1+2+3 gives "6<null>".
      holders.push_back(std::to_string(cid + sid + seq) + Text(data));
    }
    holders.push_back(excl ? "x" : "s");
  });
  runner_->RunReady();
  EXPECT_EQ(holders, (std::vector<std::string>{"24d", "6<null>", "s"}));
}

}  // namespace
}  // namespace tarvex::zentor::client
