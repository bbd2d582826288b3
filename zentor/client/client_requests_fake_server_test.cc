// The client's request families against the fake coordination server over
// SunRPC on loopback, through the real stubs: compare-and-set and its
// contention back-off, two watchers of one key on one server watch, lock
// grant, yield and release through notifications, listings paged by
// cookie, and the cluster configuration kept in the service. The keys live
// in a small versioned store scripted on the fake; notifications go out in
// keep-alive answers with ids this test chooses.
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include "configs/cluster_config.h"
#include "testing/base/scoped_temp_dir.h"
#include "zentor/base/utils.h"
#include "zentor/client/client.h"
#include "zentor/client/testing/cluster_config_proto.h"
#include "zentor/client/testing/inbox.h"
#include "zentor/testing/fake_rpc_service.h"
#include "zentor/testing/fake_zentor_server.h"

namespace tarvex::zentor::client {
namespace {

namespace stub = server::stub;
using google::protobuf::Message;
using zentor::testing::FakeRpcService;
using testing::Inbox;
using Clock = std::chrono::steady_clock;

// Versioned keys with watches, scripted on the fake: a key that never
// existed has version -1, a write or delete must name the current version
// (kStale otherwise, with the stored bytes), a deleted key keeps its
// version. Notifications carry ids from one counter, handed to the fake in
// id order (a gap would lose the session).
class FakeKeys {
 public:
  // Version -1 without a value means never written. A deletion clears has_value but still counts
  // the version up: the first write gives 0, a deletion 1, the next write 2.
  struct Entry {
    int64_t version = -1;
    bool has_value = false;
    std::string value;
  };

  // Installs the store as the fake's answers to five methods. The scripts capture this, so the
  // object must live as long as calls can arrive. Each script holds mu_ from its first access to
  // the store until it returns, which makes check, change and notification one step.
  explicit FakeKeys(FakeRpcService* fake) : fake_(fake) {
    fake_->SetScript("LookupKey", [this](const Message& m) {
      const auto& arg = dynamic_cast<const stub::LookupKeyArg&>(m);
      std::lock_guard<std::mutex> l(mu_);
      // operator[] adds a default entry for an unknown key, which is how a lookup of an absent key
      // comes to answer version -1.
      const Entry& e = entries_[arg.key()];
      auto result = std::make_shared<stub::LookupKeyResult>();
      result->set_current_version(e.version);
      FakeRpcService::Answer a;
      if (e.has_value) {
        result->set_data(e.value);
      } else {
        // The error goes out together with the result, so the caller learns the version even when
        // there is no value.
        a.error = ErrorProto::kNonExistent;
        a.result_with_error = true;
      }
      a.result = result;
      return a;
    });
    fake_->SetScript("UpdateKey", [this](const Message& m) {
      const auto& arg = dynamic_cast<const stub::UpdateKeyArg&>(m);
      std::lock_guard<std::mutex> l(mu_);
      // Taken before the version check, so refused writes are timed too; the back-off test
      // measures from exactly those.
      update_times_.push_back(Clock::now());
      Entry& e = entries_[arg.key()];
      FakeRpcService::Answer a;
      // A refused write changes nothing and notifies nobody. The stored bytes go back with kStale
      // only if the key has a value; after a deletion the error goes alone.
      if (e.version != arg.expected_version()) {
        a.error = ErrorProto::kStale;
        if (e.has_value) {
          auto result = std::make_shared<stub::UpdateKeyResult>();
          result->set_value_at_server(e.value);
          a.result = result;
          a.result_with_error = true;
        }
        return a;
      }
      // The first write must name -1 and creates version 0; a write that names 0 then creates
      // version 1.
      e = Entry{e.version + 1, true, arg.data()};
      // Still under mu_, so the notification is handed to the fake before this script returns the
      // answer to the writer.
      NotifyLocked(arg.key(), e);
      return a;
    });
    fake_->SetScript("DeleteKey", [this](const Message& m) {
      const auto& arg = dynamic_cast<const stub::DeleteKeyArg&>(m);
      std::lock_guard<std::mutex> l(mu_);
      Entry& e = entries_[arg.key()];
      FakeRpcService::Answer a;
      // Absence is tested before the version: deleting a missing key gives kNonExistent whatever
      // version the caller names.
      if (!e.has_value) {
        a.error = ErrorProto::kNonExistent;
      } else if (e.version != arg.expected_version()) {
        a.error = ErrorProto::kStale;
      } else {
        e = Entry{e.version + 1, false, ""};
        NotifyLocked(arg.key(), e);
      }
      return a;
    });
    fake_->SetScript("WatchKey", [this](const Message& m) {
      const auto& arg = dynamic_cast<const stub::WatchKeyArg&>(m);
      std::lock_guard<std::mutex> l(mu_);
      FakeRpcService::Answer a;
      // The set refuses a request id it already holds. Registering the watch and reading the
      // current value happen under one lock, so no write can fall between them and be missed by
      // the watcher.
      if (!watches_[arg.key()].insert(arg.request_id()).second) {
        a.error = ErrorProto::kNotificationIdAlreadyExists;
        return a;
      }
      const Entry& e = entries_[arg.key()];
      auto result = std::make_shared<stub::WatchKeyResult>();
      // An absent key is no error here: the answer carries its version and leaves the data unset.
      result->set_current_version(e.version);
      if (e.has_value) result->set_data(e.value);
      a.result = result;
      return a;
    });
    fake_->SetScript("CancelWatchKey", [this](const Message& m) {
      const auto& arg = dynamic_cast<const stub::CancelWatchKeyArg&>(m);
      std::lock_guard<std::mutex> l(mu_);
      FakeRpcService::Answer a;
      // erase returns the number of removed ids, so 0 means this request id was not watching the
      // key.
      if (!watches_[arg.key()].erase(arg.request_id())) a.error = ErrorProto::kRequestIdNotFound;
      return a;
    });
  }

  // A write by another session.
  void Write(const std::string& key, const std::string& value) {
    // Names no expected version, so it cannot be refused, and it does not show up among the
    // recorded UpdateKey calls.
    std::lock_guard<std::mutex> l(mu_);
    Entry& e = entries_[key];
    e = Entry{e.version + 1, true, value};
    NotifyLocked(key, e);
  }

  // Numbers 'notifications' with the next ids in the order given, then
  // sends them in one keep-alive answer in the order 'send_order' names
  // (indexes into 'notifications', repeats allowed).
  void Deliver(std::vector<stub::ClientNotification> notifications,
               const std::vector<size_t>& send_order) {
    // The lock is held until the fake has the notifications, so a concurrent write cannot take a
    // later id and hand it over earlier. Ids are given before copying, so a repeated index sends
    // the same id twice. An index out of range throws.
    std::lock_guard<std::mutex> l(mu_);
    for (auto& n : notifications) n.set_notification_id(++last_notification_id_);
    std::vector<stub::ClientNotification> out;
    for (size_t i : send_order) out.push_back(notifications.at(i));
    fake_->DeliverNotifications(std::move(out));
  }

  // A key-watch notification of every server watch of 'key'.
  std::vector<stub::ClientNotification> KeyNotifications(const std::string& key,
                                                         const Entry& e) {
    // The entry comes from the caller and need not match the store, which lets a test replay old
    // versions. The notifications have no id yet; Deliver assigns it. Without a watch the answer
    // is empty.
    std::lock_guard<std::mutex> l(mu_);
    return KeyNotificationsLocked(key, e);
  }

  size_t WatchCount(const std::string& key) {
    std::lock_guard<std::mutex> l(mu_);
    return watches_[key].size();
  }
  std::vector<Clock::time_point> update_times() {
    std::lock_guard<std::mutex> l(mu_);
    return update_times_;
  }

 private:
  // The caller holds mu_. The mutex is not recursive, so code that already has the lock must use
  // this form and not KeyNotifications.
  std::vector<stub::ClientNotification> KeyNotificationsLocked(const std::string& key,
                                                               const Entry& e) {
    std::vector<stub::ClientNotification> out;
    for (int64_t request_id : watches_[key]) {
      stub::ClientNotification n;
      auto* k = n.mutable_key_watch_notification();
      k->set_key(key);
      k->set_version(e.version);
      // A deletion is told as a version without a value.
      if (e.has_value) k->set_value(e.value);
      k->set_request_id(request_id);
      out.push_back(std::move(n));
    }
    return out;
  }
  void NotifyLocked(const std::string& key, const Entry& e) {
    std::vector<stub::ClientNotification> out = KeyNotificationsLocked(key, e);
    // Without watchers no id is used up, so the first notification a client gets has id 1 even if
    // keys were written before.
    if (out.empty()) return;
    for (auto& n : out) n.set_notification_id(++last_notification_id_);
    fake_->DeliverNotifications(std::move(out));
  }

  // Not owned; it belongs to the server object.
  FakeRpcService* const fake_;
  std::mutex mu_;
  std::map<std::string, Entry> entries_;
  // For a key, the request ids of its server watches.
  std::map<std::string, std::set<int64_t>> watches_;
  int64_t last_notification_id_ = 0;
  std::vector<Clock::time_point> update_times_;
};

// Gives each test a fake server, the scripted keys and a client with a live session. Member order
// matters: keys_ needs server_ when it is built, and the inboxes come before client_ because the
// session callbacks push into them.
class ClientRequestsFakeServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FLAGS_zentor_client_disable_crash_signal = true;
    FLAGS_zentor_stub_use_grpc = false;
    ClientInterface::Params params;
    params.node_config_proto->set_zentor_port(server_.port());
    // Nothing creates this file, so the path leads nowhere.
    params.node_config_proto->set_cluster_id_filepath(dir_.Path("no_cluster_id"));
    params.endpoint_ip = std::make_shared<net::Ip6Address>("127.0.0.1");
    params.session_established_cb = [this](int64_t id) { established_.Push(id); };
    // With this callback set, a lost session is recorded instead of ending the process, and
    // TearDown can report it.
    params.session_expiry_cb = [this](int64_t id) { expired_.Push(id); };
    client_ = ClientInterface::CreatePtr(params);
    // The tests start only once the session exists.
    ASSERT_TRUE(established_.Next().has_value());
  }
  void TearDown() override {
    // Asking for 0 items returns what has arrived so far. This catches a session lost to a
    // notification gap even if the test body passed.
    EXPECT_TRUE(expired_.WaitFor(0).empty()) << "the session was lost";
    client_.reset();
  }

  FakeRpcService* fake() { return server_.service(); }
  // Copies the recorded arguments of a method in call order. The cast to a reference throws if a
  // call carried another type.
  template <class Arg>
  std::vector<Arg> Args(const std::string& method) {
    std::vector<Arg> out;
    for (const auto& c : fake()->calls(method)) out.push_back(dynamic_cast<const Arg&>(*c.arg));
    return out;
  }

  static ClientInterface::Buffer Bytes(const std::string& s) {
    return ZeroCopyBuffer::FromString(s);
  }
  // Keeps a missing value apart from an empty one, which shows as empty text.
  static std::string Text(const ClientInterface::Buffer& b) {
    return b ? b->ToString() : "<null>";
  }

  // Makes the asynchronous update synchronous. The callback shares ownership of the inbox, because
  // it may still run after the wait has given up and this function has returned kTimeout. The
  // answer time is taken inside the callback, so the wake-up of the waiting thread does not
  // lengthen it.
  ErrorProto::Type Update(const std::string& key, const std::string& value, int64_t expected,
                          Clock::time_point* answered = nullptr) {
    auto answer = std::make_shared<Inbox<std::pair<ErrorProto::Type, Clock::time_point>>>();
    client_->UpdateKey(key, Bytes(value), expected,
                       [answer](ErrorProto::Type e) { answer->Push({e, Clock::now()}); });
    auto got = answer->Next();
    if (!got) return ErrorProto::kTimeout;
    if (answered) *answered = got->second;
    return got->first;
  }

  tarvex::testing::ScopedTempDir dir_;
  zentor::testing::FakeZentorServer server_;
  FakeKeys keys_{server_.service()};
  Inbox<int64_t> established_;
  Inbox<int64_t> expired_;
  ClientInterface::Ptr client_;
};

TEST_F(ClientRequestsFakeServerTest, CompareAndSetAndContentionBackOff) {
  // The two writes take the key from -1 to 0 and then to 1. Both updates in the loop name 0 and so
  // lose.
  ASSERT_EQ(Update("k", "a", -1), ErrorProto::kNoError);
  ASSERT_EQ(Update("k", "b", 0), ErrorProto::kNoError);
  // Lost races on one key: the n-th answer in a row comes at least
  // 25 ms x n after the server's.
  for (int n = 1; n <= 2; ++n) {
    Clock::time_point answered;
    ASSERT_EQ(Update("k", "x", 0, &answered), ErrorProto::kStale);
    // Update has waited for its answer, so the last recorded time belongs to this attempt: at
    // least 25 ms for the first loss, 50 ms for the second.
    EXPECT_GE(answered - keys_.update_times().back(), std::chrono::milliseconds(25 * n));
  }
  const auto updates = Args<stub::UpdateKeyArg>("UpdateKey");
  // Two accepted and two refused calls. A client that retried a lost race by itself would show
  // more.
  ASSERT_EQ(updates.size(), 4u);
  std::vector<int64_t> expected;
  for (const auto& u : updates) expected.push_back(u.expected_version());
  EXPECT_EQ(expected, (std::vector<int64_t>{-1, 0, 0, 0}));
  EXPECT_EQ(updates[1].data(), "b");

  Inbox<std::tuple<ErrorProto::Type, std::string, int64_t>> looked;
  client_->LookupKey("k", [&](ErrorProto::Type e, ClientInterface::Buffer v, int64_t version) {
    looked.Push({e, Text(v), version});
  });
  client_->LookupKey("absent", [&](ErrorProto::Type e, ClientInterface::Buffer v, int64_t version) {
    looked.Push({e, Text(v), version});
  });
  // Both callbacks refer to the local inbox, so the test waits for both answers before it goes on.
  // The answers are expected in the order of the calls.
  const auto answers = looked.WaitFor(2);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], std::make_tuple(ErrorProto::kNoError, std::string("b"), int64_t{1}));
  EXPECT_EQ(answers[1], std::make_tuple(ErrorProto::kNonExistent, std::string("<null>"), int64_t{-1}));
}

TEST_F(ClientRequestsFakeServerTest, TwoWatchersShareOneServerWatchAndNeverSeeAStaleVersion) {
  // Nobody watches yet, so this creates version 0 without a notification.
  keys_.Write("k", "v0");
  // Shared with the callbacks because the watches are not cancelled: they last until TearDown
  // drops the client, after this function's locals are gone.
  auto seen_ptr = std::make_shared<Inbox<std::string>>();
  Inbox<std::string>& seen = *seen_ptr;
  auto watch = [&](const std::string& tag) {
    return client_->WatchKey("k", -1, [seen_ptr, tag](ClientInterface::Buffer v, int64_t version) {
      seen_ptr->Push(tag + ":" + Text(v) + "@" + std::to_string(version));
    });
  };
  watch("a");
  // The first value must be in before b starts to watch; otherwise there would be no cached value
  // to serve b from.
  ASSERT_EQ(seen.Next(), "a:v0@0");
  // From the cache: had b a server watch, its value would come from that
  // watch's answer, recorded before.
  watch("b");
  ASSERT_EQ(seen.Next(), "b:v0@0");
  EXPECT_EQ(fake()->CallCount("WatchKey"), 1);
  EXPECT_EQ(keys_.WatchCount("k"), 1u);

  keys_.Write("k", "v1");
  // A set, because the order of the two watchers is not fixed. A missing delivery becomes an empty
  // string and fails the comparison.
  std::set<std::string> both{seen.Next().value_or(""), seen.Next().value_or("")};
  EXPECT_EQ(both, (std::set<std::string>{"a:v1@1", "b:v1@1"}));

  // Older and repeated versions, out of order and duplicated in one answer,
  // then a newer one: only the newer one arrives.
  auto old1 = keys_.KeyNotifications("k", {1, true, "v1"});
  // The write of v1 used notification id 1, so Deliver gives old1 id 2 and old0 id 3 and sends 3,
  // 2, 3, 2. The write of v2 then gets id 4. The ids are new and only the versions are old, so
  // dropping repeated ids would not be enough to pass.
  auto old0 = keys_.KeyNotifications("k", {0, true, "v0"});
  ASSERT_EQ(old1.size(), 1u);
  keys_.Deliver({old1[0], old0[0]}, {1, 0, 1, 0});
  keys_.Write("k", "v2");
  both = {seen.Next().value_or(""), seen.Next().value_or("")};
  EXPECT_EQ(both, (std::set<std::string>{"a:v2@2", "b:v2@2"}));
  // Counts everything that ever arrived, including items already taken with Next: two watchers
  // times the versions 0, 1 and 2.
  EXPECT_EQ(seen.WaitFor(0).size(), 6u);
  EXPECT_EQ(fake()->CallCount("WatchKey"), 1);
}

// Builds a grant without a notification id; Deliver adds it. The request id is what ties it to an
// AcquireLock call.
stub::ClientNotification Granted(const std::string& lock, int64_t id, int64_t seq) {
  stub::ClientNotification n;
  auto* a = n.mutable_lock_acquired_notifications();
  a->set_lock_name(lock);
  a->set_request_id(id);
  a->set_sequencer(seq);
  return n;
}

stub::ClientNotification Yield(const std::string& lock, int64_t id) {
  stub::ClientNotification n;
  auto* y = n.mutable_lock_yield_notifications();
  y->set_lock_name(lock);
  y->set_request_id(id);
  return n;
}

// Follows one lock through grant, yield and release, then releases a second one early. The times
// and the delay are shared between the scripts and the test body, so mu guards them.
TEST_F(ClientRequestsFakeServerTest, LockGrantYieldAndReleaseThroughNotifications) {
  std::mutex mu;
  Clock::time_point acquire_at;
  Clock::time_point release_at;
  int acquire_delay_ms = 0;
  // The time is taken on arrival, while the answer leaves acquire_delay_ms later. The answer only
  // accepts the request; the lock itself is granted by a notification.
  fake()->SetScript("AcquireLock", [&](const Message&) {
    std::lock_guard<std::mutex> l(mu);
    acquire_at = Clock::now();
    FakeRpcService::Answer a;
    a.delay_msecs = acquire_delay_ms;
    return a;
  });
  fake()->SetScript("ReleaseLock", [&](const Message&) {
    std::lock_guard<std::mutex> l(mu);
    release_at = Clock::now();
    return FakeRpcService::Answer();
  });
  auto events_ptr = std::make_shared<Inbox<std::string>>();
  Inbox<std::string>& events = *events_ptr;
  auto acquire = [&](const std::string& lock) {
    return client_->AcquireLock(
        4, true, lock, false,
        [events_ptr](int64_t id, int64_t seq) {
          events_ptr->Push("acquired " + std::to_string(id) + " " + std::to_string(seq));
        },
        [events_ptr](int64_t id) { events_ptr->Push("yield " + std::to_string(id)); },
        Bytes("me"), false, {});
  };

  const int64_t id = acquire("L");
  // The request must have reached the server before its arguments are read and a grant for it is
  // sent.
  ASSERT_TRUE(fake()->WaitForCalls("AcquireLock", 1));
  const auto arg = Args<stub::AcquireLockArg>("AcquireLock")[0];
  EXPECT_EQ(arg.request_id(), id);
  EXPECT_EQ(arg.lock_name(), "L");
  EXPECT_EQ(arg.data(), "me");
  // The yield first and each twice: the grant, then the yield, once each.
  keys_.Deliver({Granted("L", id, 11), Yield("L", id)}, {1, 0, 1, 0});
  const std::string s = std::to_string(id);
  // The grant has notification id 1 and the yield id 2, and they were sent as 2, 1, 2, 1. The
  // expected events show the client going by id and not by position.
  EXPECT_EQ(events.Next(), "acquired " + s + " 11");
  EXPECT_EQ(events.Next(), "yield " + s);

  client_->ReleaseLock(id);
  ASSERT_TRUE(fake()->WaitForCalls("ReleaseLock", 1));
  auto release = Args<stub::ReleaseLockArg>("ReleaseLock")[0];
  EXPECT_EQ(release.request_id(), id);
  // ReleaseLock was given only the request id, so the client has to remember the lock name that
  // belongs to it.
  EXPECT_EQ(release.lock_name(), "L");

  // A release made while the acquisition is unanswered goes after its answer.
  {
    // The block ends the lock before the next acquisition. The scripts take mu as well, so holding
    // it while waiting for their calls would block them.
    std::lock_guard<std::mutex> l(mu);
    acquire_delay_ms = 300;
  }
  const int64_t late = acquire("M");
  // No wait in between: the server's answer to the acquisition is still 300 ms away.
  client_->ReleaseLock(late);
  ASSERT_TRUE(fake()->WaitForCalls("ReleaseLock", 2));
  release = Args<stub::ReleaseLockArg>("ReleaseLock")[1];
  EXPECT_EQ(release.request_id(), late);
  std::lock_guard<std::mutex> l(mu);
  // A release sent without waiting for the answer would reach the server well under 300 ms after
  // the acquisition.
  EXPECT_GE(release_at - acquire_at, std::chrono::milliseconds(300));
}

// Pages by cookie: 0 -> 7 -> 12 -> -1.
int64_t NextCookie(int64_t cookie) { return cookie == 0 ? 7 : cookie == 7 ? 12 : -1; }

// The scripts derive each page from the cookie alone, so a wrong or repeated cookie changes the
// collected list. The caller drives the paging: it passes the returned cookie to the next call
// until it gets -1.
TEST_F(ClientRequestsFakeServerTest, ListingsPageByCookie) {
  fake()->SetScript("FetchLive", [](const Message& m) {
    const auto& arg = dynamic_cast<const stub::FetchLiveArg&>(m);
    auto result = std::make_shared<stub::FetchLiveResult>();
    auto add = [&result](int64_t cid) {
      auto* c = result->add_constituents();
      c->set_constituent_id(cid);
      c->set_session_id(100 + cid);
      c->set_data("d" + std::to_string(cid));
    };
    // Only the first page has two entries: cookie 0 gives constituents 1 and 2, cookie 7 gives 9,
    // cookie 12 gives 14.
    if (arg.cookie() == 0) add(1);
    add(arg.cookie() + 2);
    result->set_next_cookie(NextCookie(arg.cookie()));
    FakeRpcService::Answer a;
    a.result = result;
    return a;
  });
  fake()->SetScript("FetchOpClocks", [](const Message& m) {
    const auto& arg = dynamic_cast<const stub::FetchOpClocksArg&>(m);
    auto result = std::make_shared<stub::FetchOpClocksResult>();
    auto* c = result->add_op_clocks();
    // The cookie doubles as the constituent id, so the collected ids show which pages were asked
    // for.
    c->set_constituent_id(arg.cookie());
    c->set_incarnation_id(1);
    c->set_operation_id(2);
    result->set_next_cookie(NextCookie(arg.cookie()));
    FakeRpcService::Answer a;
    a.result = result;
    return a;
  });

  std::vector<std::string> live;
  int64_t cookie = 0;
  // The page limit ends the loop if the cookie never becomes -1.
  for (int page = 0; cookie != -1 && page < 5; ++page) {
    Inbox<int64_t> next;
    client_->FetchLive("ns", cookie, [&](int64_t n, ClientInterface::LiveList list) {
      for (const auto& [cid, sid, data] : *list) {
        live.push_back(std::to_string(cid) + "/" + std::to_string(sid) + "/" + Text(data));
      }
      // Pushed last: once Next returns, the callback has finished with live and the test may go on
      // using it.
      next.Push(n);
    });
    auto n = next.Next();
    ASSERT_TRUE(n.has_value());
    cookie = *n;
  }
  EXPECT_EQ(live, (std::vector<std::string>{"1/101/d1", "2/102/d2", "9/109/d9", "14/114/d14"}));
  std::vector<int64_t> cookies;
  for (const auto& a : Args<stub::FetchLiveArg>("FetchLive")) cookies.push_back(a.cookie());
  // The end mark -1 is not sent to the server as a cookie.
  EXPECT_EQ(cookies, (std::vector<int64_t>{0, 7, 12}));

  std::vector<int64_t> clocks;
  cookie = 0;
  for (int page = 0; cookie != -1 && page < 5; ++page) {
    Inbox<int64_t> next;
    // The same loop over the op clocks, with one clock on each page.
    client_->FetchLatestContiguousCompletedOpClocks(
        cookie, [&](int64_t n, ClientInterface::OpClockList list) {
          for (const auto& c : *list) clocks.push_back(c.constituent_id());
          next.Push(n);
        });
    auto n = next.Next();
    ASSERT_TRUE(n.has_value());
    cookie = *n;
  }
  EXPECT_EQ(clocks, (std::vector<int64_t>{0, 7, 12}));
  EXPECT_EQ(fake()->CallCount("FetchOpClocks"), 3);
}

std::shared_ptr<configs::ClusterConfigProto> ConfigProto(const std::string& name) {
  return testing::TwoNodeClusterConfigProto(name);
}

// A configuration object carries the version it is to have once stored, so a write expects that
// version minus one and a deletion expects the version itself. The steps below take the key
// through versions 0 to 3.
TEST_F(ClientRequestsFakeServerTest, ClusterConfigurationLoadWriteDeleteWatch) {
  using configs::ClusterConfig;
  auto load = [this] {
    auto out = std::make_shared<Inbox<std::pair<ErrorProto::Type, ClusterConfig::Ptr>>>();
    ClusterConfig::LoadFromZentor(client_.get(), "cluster_config",
                                  [out](ErrorProto::Type e, ClusterConfig::Ptr c) {
                                    out->Push({e, c});
                                  });
    // No answer in time becomes kTimeout with a null configuration, which the checks below tell
    // apart from kNonExistent.
    return out->Next().value_or(std::make_pair(ErrorProto::kTimeout, nullptr));
  };
  auto write = [this](const ClusterConfig& config) {
    auto out = std::make_shared<Inbox<ErrorProto::Type>>();
    config.WriteToZentor(client_.get(), [out](ErrorProto::Type e) { out->Push(e); }, false);
    return out->Next().value_or(ErrorProto::kTimeout);
  };

  // A stored value that does not parse is absent, and can be replaced.
  keys_.Write("cluster_config", "\xff\xff\xff");
  EXPECT_EQ(load().first, ErrorProto::kNonExistent);

  // The unreadable value has version 0. An object of version 1 expects 0, so it replaces that
  // value and the key moves to 1.
  ClusterConfig first("cluster_config", ConfigProto("a"), 1);
  ASSERT_EQ(write(first), ErrorProto::kNoError);
  auto [error, config] = load();
  ASSERT_EQ(error, ErrorProto::kNoError);
  EXPECT_EQ(config->zentor_version(), 1);
  EXPECT_EQ(config->cluster_config_proto()->cluster_name(), "a");

  auto seen_ptr = std::make_shared<Inbox<std::string>>();
  Inbox<std::string>& seen = *seen_ptr;
  // The watch starts from known version 1, which is the current one, so the first thing seen is
  // the next write.
  const int64_t watch = ClusterConfig::WatchZentor(
      client_.get(),
      [seen_ptr](ClusterConfig::PtrConst c) {
        // After a deletion the callback gets an object without a proto, but with the version of
        // the deletion.
        seen_ptr->Push((c->cluster_config_proto() ? c->cluster_config_proto()->cluster_name()
                                             : std::string("<none>")) +
                  "@" + std::to_string(c->zentor_version()));
      },
      "cluster_config", 1);
  // The watch must be on the server before the next write, so that the write produces a
  // notification.
  ASSERT_TRUE(fake()->WaitForCalls("WatchKey", 1));

  ClusterConfig next("cluster_config", ConfigProto("b"), 2);
  // Version 2 expects 1 and succeeds. The same object again still expects 1 while the key is at 2.
  EXPECT_EQ(write(next), ErrorProto::kNoError);
  EXPECT_EQ(write(next), ErrorProto::kStale) << "the version has moved on";
  EXPECT_EQ(seen.Next(), "b@2");

  Inbox<ErrorProto::Type> deleted;
  // The first object names version 1 and is refused, the second names 2 and succeeds. The deletion
  // itself makes version 3.
  first.DeleteFromZentor(client_.get(), [&](ErrorProto::Type e) { deleted.Push(e); });
  EXPECT_EQ(deleted.Next(), ErrorProto::kStale);
  next.DeleteFromZentor(client_.get(), [&](ErrorProto::Type e) { deleted.Push(e); });
  EXPECT_EQ(deleted.Next(), ErrorProto::kNoError);
  EXPECT_EQ(seen.Next(), "<none>@3");
  EXPECT_EQ(load().first, ErrorProto::kNonExistent);

  // The server saw each write at the object's version minus one, each
  // delete at its version.
  std::vector<int64_t> versions;
  for (const auto& u : Args<stub::UpdateKeyArg>("UpdateKey")) versions.push_back(u.expected_version());
  // The accepted first write, the accepted second and its refused repeat. The unreadable value was
  // put in directly and is not among the calls.
  EXPECT_EQ(versions, (std::vector<int64_t>{0, 1, 1}));
  versions.clear();
  for (const auto& d : Args<stub::DeleteKeyArg>("DeleteKey")) versions.push_back(d.expected_version());
  EXPECT_EQ(versions, (std::vector<int64_t>{1, 2}));

  ClusterConfig::CancelZentorWatch(client_.get(), watch);
  // The cancellation reaches the server only after this watch is given up, so the test waits for
  // the call before it ends.
  ASSERT_TRUE(fake()->WaitForCalls("CancelWatchKey", 1));
}

}  // namespace
}  // namespace tarvex::zentor::client
