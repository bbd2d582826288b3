// Key watches through the client: one server watch per key shared by its
// watchers, notifications from keep-alive results in order, never a stale
// version, and cancellation after the watch's own RPC.
#include <memory>
#include <string>
#include <vector>

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include "zentor/client/key_watch_dedup_manager.h"
#include "zentor/client/ops/key_ops.h"
#include "zentor/client/testing/client_fixture.h"
#include "zentor/client/testing/key_store.h"

namespace tarvex::zentor::client {
namespace {

// Tests key watches through a client whose server side is played by a KeyStore on the scripted
// service. Watch records each delivery as text in seen_, and TakeSeen hands the records over and
// empties the list for the next step. A change made in the store is checked only after RunReady or
// AdvanceMs has let the client work. The flag that turns off the sharing of watches is set before
// Start, and TearDown puts it back.
class WatchOpsTest : public testing::ClientFixture {
 protected:
  void SetUp() override {
    ClientFixture::SetUp();
    // Comes after the base SetUp, because the store is built on the service_ of the base fixture.
    store_ = std::make_unique<testing::KeyStore>(service_);
  }
  void TearDown() override {
    ClientFixture::TearDown();
    FLAGS_zentor_client_disable_cache_watch = false;
  }

  // A watch whose deliveries are recorded as "tag:value@version".
  int64_t Watch(const std::string& tag, const std::string& key, int64_t known,
                bool deliver_current = false) {
    // Returns the id that CancelWatchKey takes. A known version of -1 means that the caller has no
    // value yet.
    return client_->WatchKey(
        key, known,
        [this, tag](ClientInterface::Buffer v, int64_t version) {
          seen_.push_back(tag + ":" + Text(v) + "@" + std::to_string(version));
        },
        deliver_current);
  }
  std::vector<std::string> TakeSeen() {
    auto out = std::move(seen_);
    // A vector that was moved from has no specified content, so it is cleared explicitly.
    seen_.clear();
    // Sorted so that the tests do not depend on which watcher is told first. A test about the
    // order of deliveries has to read seen_ directly.
    std::sort(out.begin(), out.end());
    return out;
  }

  std::unique_ptr<testing::KeyStore> store_;
  std::vector<std::string> seen_;
};

TEST_F(WatchOpsTest, TwoWatchersShareOneServerWatch) {
  Start();
  store_->Write("k", "v0");
  Watch("a", "k", -1);
  runner_->RunReady();
  // Joins the watch that a has already made. The first write has version 0, so b is up to date and
  // hears nothing until version 1.
  Watch("b", "k", 0);
  runner_->RunReady();
  EXPECT_EQ(Calls("WatchKey").size(), 1u);
  EXPECT_EQ(TakeSeen(), std::vector<std::string>{"a:v0@0"}) << "b knows version 0";

  store_->Write("k", "v1");
  runner_->RunReady();
  EXPECT_EQ(TakeSeen(), (std::vector<std::string>{"a:v1@1", "b:v1@1"}));

  // The server repeats an old change (a resent keep-alive answer, another
  // id): nobody sees version 1 again, nor anything older.
  store_->Notify("k", {1, true, "v1"});
  store_->Notify("k", {0, true, "v0"});
  runner_->RunReady();
  EXPECT_TRUE(TakeSeen().empty());
  store_->Write("k", "v2");
  runner_->RunReady();
  // Shows that the watch still works after the repeats were dropped.
  EXPECT_EQ(TakeSeen(), (std::vector<std::string>{"a:v2@2", "b:v2@2"}));
}

TEST_F(WatchOpsTest, WithoutTheCacheEveryWatchIsAServerWatch) {
  FLAGS_zentor_client_disable_cache_watch = true;
  Start();
  Watch("a", "k", -1);
  Watch("b", "k", -1);
  runner_->RunReady();
  EXPECT_EQ(Calls("WatchKey").size(), 2u);
  store_->Write("k", "v0");
  runner_->RunReady();
  EXPECT_EQ(TakeSeen(), (std::vector<std::string>{"a:v0@0", "b:v0@0"}));
}

TEST_F(WatchOpsTest, EstablishmentRules) {
  FLAGS_zentor_client_disable_cache_watch = true;
  Start();
  Watch("never", "absent", -1);
  Watch("never-current", "absent", -1, true);
  store_->Write("k", "v0");
  store_->Write("k", "v1");
  Watch("older", "k", 0);
  Watch("same", "k", 1);
  Watch("same-current", "k", 1, true);
  runner_->RunReady();
  // The key k is at version 1. Known version 0 is behind and gets v1; known version 1 gets it only
  // when the current value is asked for. An absent key counts as version -1, so only never-current
  // hears of it.
  EXPECT_EQ(TakeSeen(),
            (std::vector<std::string>{"never-current:<null>@-1", "older:v1@1", "same-current:v1@1"}));
  EXPECT_DEATH(
      {
        Watch("newer", "k", 5);
        runner_->RunReady();
      },
      "Known version for the key k");
}

// A change that reaches the client while the watch's own RPC is still
// unanswered comes after the establishing value.
TEST_F(WatchOpsTest, EstablishingValueComesFirst) {
  FLAGS_zentor_client_disable_cache_watch = true;
  Start();
  store_->Write("k", "v0");
  const int64_t id = Watch("a", "k", -1);
  // Set after Watch because the handler needs the id; the RPC itself goes out only with RunReady
  // below.
  service_->SetHandler("WatchKey",
                       [this, id](const google::protobuf::Message&, google::protobuf::Message* r,
                                  int64_t* delay_ms) {
                         auto* result = dynamic_cast<server::stub::WatchKeyResult*>(r);
                         result->set_current_version(0);
                         result->set_data("v0");
                         *delay_ms = 50;
                         // The change is already on its way.
                         server::stub::ClientNotification n;
                         n.set_notification_id(1);
                         auto* k = n.mutable_key_watch_notification();
                         k->set_key("k");
                         k->set_version(1);
                         k->set_value("v1");
                         k->set_request_id(id);
                         service_->QueueNotifications({n});
                         return ErrorProto::kNoError;
                       });
  runner_->RunReady();
  // The change is queued, but the watch's own answer takes 50 ms, so nothing may be delivered yet.
  EXPECT_TRUE(seen_.empty());
  AdvanceMs(60);
  // Compares seen_ itself and not TakeSeen, whose sorting would hide a wrong order.
  EXPECT_EQ(seen_, (std::vector<std::string>{"a:v0@0", "a:v1@1"}));
  EXPECT_TRUE(expired_.empty());
}

TEST_F(WatchOpsTest, CancelIsSentAfterTheWatchAndStopsDeliveries) {
  FLAGS_zentor_client_disable_cache_watch = true;
  Start();
  service_->SetHandler("WatchKey", [](const google::protobuf::Message&,
                                      google::protobuf::Message* r, int64_t* delay_ms) {
    // Version -1, an absent key, equals what the watcher knows, so the answer delivers nothing.
    dynamic_cast<server::stub::WatchKeyResult*>(r)->set_current_version(-1);
    *delay_ms = 30;
    return ErrorProto::kNoError;
  });
  const int64_t id = Watch("a", "k", -1);
  client_->CancelWatchKey(id);
  runner_->RunReady();
  EXPECT_EQ(Calls("WatchKey").size(), 1u);
  EXPECT_TRUE(Calls("CancelWatchKey").empty()) << "waits for the watch's answer";
  AdvanceMs(40);
  ASSERT_EQ(Calls("CancelWatchKey").size(), 1u);
  // The answer is delayed by 30 ms, which is 30000 in the microseconds of at_usecs.
  EXPECT_GE(Calls("CancelWatchKey")[0].at_usecs, Calls("WatchKey")[0].at_usecs + 30000);
  client_->CancelWatchKey(id);  // a second cancel sends nothing
  runner_->RunReady();
  EXPECT_EQ(Calls("CancelWatchKey").size(), 1u);
}

TEST_F(WatchOpsTest, LastWatcherGoneEndsTheSharedServerWatch) {
  Start();
  const int64_t a = Watch("a", "k", -1);
  const int64_t b = Watch("b", "k", -1);
  runner_->RunReady();
  client_->CancelWatchKey(a);
  runner_->RunReady();
  // Watcher b still needs the shared watch, so cancelling a must not reach the server.
  EXPECT_TRUE(Calls("CancelWatchKey").empty());
  store_->Write("k", "v0");
  runner_->RunReady();
  EXPECT_EQ(TakeSeen(), std::vector<std::string>{"b:v0@0"});
  client_->CancelWatchKey(b);
  runner_->RunReady();
  ASSERT_EQ(Calls("CancelWatchKey").size(), 1u);
  EXPECT_EQ(LastArg<server::stub::CancelWatchKeyArg>("CancelWatchKey").request_id(), a)
      << "the server watch keeps the id of the watcher that made it";
  EXPECT_TRUE(store_->Watches("k").empty());
}

}  // namespace
}  // namespace tarvex::zentor::client
