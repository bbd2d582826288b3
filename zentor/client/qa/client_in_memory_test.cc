// The coordination client against the real server running in the process
// (--zentor_use_in_memory_impl): sessions, compare-and-set keys and their
// watches, server-side counters, exclusive locks and their watches,
// liveness namespaces with a takeover, op clocks, and the cluster
// configuration kept in the service. Every wait is bounded; each test
// starts on an empty server.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include "configs/cluster_config.h"
#include "open_util/thread/module.h"
#include "util/base/op_clock.pb.h"
#include "zentor/base/utils.h"
#include "zentor/client/client_interface.h"
#include "zentor/client/qa/in_memory_zentor_client.h"
#include "zentor/client/testing/cluster_config_proto.h"
#include "zentor/client/testing/inbox.h"

namespace tarvex::zentor::qa {
namespace {

using client::ClientInterface;

// Runs whole client operations against the in-process server and waits for their callbacks on the
// test's own thread. Callbacks push their results into an Inbox, and Next takes them out or
// returns no value once this limit has passed; the helpers thereby turn an asynchronous call into
// a blocking one. The fixture owns the clients that NewClient makes. TearDown first checks that
// none of those still held has lost its session, then destroys them and clears the server for the
// next test.
constexpr auto kLimit = std::chrono::seconds(20);

using client::testing::Inbox;

template <typename T>
using InboxPtr = std::shared_ptr<Inbox<T>>;

// Shared ownership lets callbacks capture the inbox by value. One that comes after its helper has
// stopped waiting still pushes into a live object.
template <typename T>
InboxPtr<T> NewInbox() {
  return std::make_shared<Inbox<T>>(kLimit);
}

ClientInterface::Buffer Bytes(const std::string& s) { return ZeroCopyBuffer::FromString(s); }
// A null buffer, as a deleted or absent key gives, becomes a text of its own, so it cannot be
// mistaken for an empty value.
std::string Text(const ClientInterface::Buffer& b) { return b ? b->ToString() : "<null>"; }

class ClientInMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetUp runs for each test, but the initializers are to run only once in the process.
    if (!thread::ModuleRegistry::HaveAllInitializersRun()) thread::ModuleRegistry::RunAllInitializers();
    FLAGS_zentor_use_in_memory_impl = true;
  }
  void TearDown() override {
    // A client reports the end of its own session as well when it closes
    // it; the sessions of the clients still held must not have ended.
    const std::vector<int64_t> ended = expired_->All();
    for (const auto& c : clients_) {
      EXPECT_EQ(std::count(ended.begin(), ended.end(), c->SessionId()), 0) << "session " << c->SessionId() << " lost";
    }
    // The clients go before the server's data, as they still have sessions there to close.
    clients_.clear();
    InMemoryZentorClient::DeleteAllData();
  }

  // A client with its session; a lost session is recorded in expired_.
  ClientInterface* NewClient() {
    // Returns only after the session is established or the limit has passed, so a test can use
    // SessionId at once. The pointer stays owned by clients_ and is valid until DropClient or
    // TearDown.
    ClientInterface::Params params;
    auto session = NewInbox<int64_t>();
    params.session_established_cb = [session](int64_t id) { session->Push(id); };
    // All clients share this one inbox; the id tells whose session has ended.
    params.session_expiry_cb = [this](int64_t id) { expired_->Push(id); };
    clients_.push_back(ClientInterface::CreatePtr(std::move(params)));
    const std::optional<int64_t> id = session->Next();
    EXPECT_TRUE(id.has_value()) << "no session";
    EXPECT_GT(id.value_or(0), 0);
    EXPECT_EQ(clients_.back()->SessionId(), id.value_or(0));
    return clients_.back().get();
  }
  // Destroys a client made by NewClient; its session is closed.
  void DropClient(ClientInterface* c) {
    // Erasing the owning pointer destroys the client, so c must not be used afterwards.
    std::erase_if(clients_, [c](const ClientInterface::Ptr& p) { return p.get() == c; });
  }

  // Waits for the answer and returns it. kTimeout stands for no answer within the limit, so a lost
  // callback fails the comparison and does not hang the test.
  static ErrorProto::Type Update(ClientInterface* c, const std::string& key, const std::string& value,
                                 int64_t expected, ClientInterface::CASMode mode = ClientInterface::kDefault) {
    auto out = NewInbox<ErrorProto::Type>();
    c->UpdateKey(key, Bytes(value), expected, [out](ErrorProto::Type e) { out->Push(e); }, mode);
    return out->Next().value_or(ErrorProto::kTimeout);
  }
  static ErrorProto::Type Delete(ClientInterface* c, const std::string& key, int64_t expected) {
    auto out = NewInbox<ErrorProto::Type>();
    c->DeleteKey(key, expected, [out](ErrorProto::Type e) { out->Push(e); });
    return out->Next().value_or(ErrorProto::kTimeout);
  }
  using Looked = std::tuple<ErrorProto::Type, std::string, int64_t>;
  // Returns error, value as text, and version together, so that one comparison checks all three.
  static Looked Lookup(ClientInterface* c, const std::string& key) {
    auto out = NewInbox<Looked>();
    c->LookupKey(key, [out](ErrorProto::Type e, ClientInterface::Buffer v, int64_t version) {
      out->Push({e, Text(v), version});
    });
    return out->Next().value_or(Looked{ErrorProto::kTimeout, "", 0});
  }

  std::vector<ClientInterface::Ptr> clients_;
  InboxPtr<int64_t> expired_ = NewInbox<int64_t>();

 private:
  // Saves the flags when the fixture is constructed and restores them when it is destroyed, which
  // undoes the flag that SetUp sets.
  gflags::FlagSaver saver_;
};

TEST_F(ClientInMemoryTest, SessionsEstablishedAndClosed) {
  ClientInterface* a = NewClient();
  ClientInterface* b = NewClient();
  const int64_t sa = a->SessionId();
  const int64_t sb = b->SessionId();
  EXPECT_NE(sa, sb);

  auto healthy = NewInbox<std::pair<ErrorProto::Type, ClientInterface::SessionSet>>();
  auto find = [&] {
    a->FindHealthySessions({sa, sb}, [healthy](ErrorProto::Type e, ClientInterface::SessionSet s) {
      healthy->Push({e, std::move(s)});
    });
    return healthy->Next().value_or(std::make_pair(ErrorProto::kTimeout, ClientInterface::SessionSet{}));
  };
  // The answer names those of the asked sessions that are healthy, here both.
  EXPECT_EQ(find(), std::make_pair(ErrorProto::kNoError, ClientInterface::SessionSet{sa, sb}));

  // Another session closed by a: its owner hears of the loss.
  auto closed = NewInbox<bool>();
  a->CloseSession(sb, [closed] { closed->Push(true); });
  ASSERT_TRUE(closed->Next().has_value());
  // The id arrives through the expiry callback of b, not through a, which did the closing.
  EXPECT_EQ(expired_->Next(), sb);
  EXPECT_EQ(find(), std::make_pair(ErrorProto::kNoError, ClientInterface::SessionSet{sa}));
  // b has lost its session by design. If it were still held, TearDown would report that as a
  // failure.
  DropClient(b);

  // A destroyed client closes its own session.
  ClientInterface* c = NewClient();
  const int64_t sc = c->SessionId();
  // Ids grow, and that of a closed session is not given out again here.
  EXPECT_GT(sc, sb);
  DropClient(c);
  a->FindHealthySessions({sa, sc}, [healthy](ErrorProto::Type e, ClientInterface::SessionSet s) {
    healthy->Push({e, std::move(s)});
  });
  EXPECT_EQ(healthy->Next(), std::make_pair(ErrorProto::kNoError, ClientInterface::SessionSet{sa}));
}

// One step on key "k" (or "absent"): a write, a delete or a read, with what
// it must answer.
struct KeyStep {
  enum Kind { kUpdate, kUniqueUpdate, kDelete, kLookup } kind;
  std::string key;
  std::string value;         // written, or expected from a read
  int64_t version;           // expected by a write or delete, or from a read
  ErrorProto::Type error;
};

TEST_F(ClientInMemoryTest, CompareAndSetVersionsGrowThroughDeletes) {
  ClientInterface* a = NewClient();
  ClientInterface* b = NewClient();
  // The version column follows one history of k. Absent is -1, the first write makes 0, the second
  // 1, the delete takes 2, and the write after it makes 3. A write or delete must name the current
  // version, so after the delete -1 is stale and 2 is right.
  const std::vector<KeyStep> steps = {
      {KeyStep::kLookup, "k", "<null>", -1, ErrorProto::kNonExistent},
      {KeyStep::kUpdate, "k", "a", 0, ErrorProto::kStale},
      {KeyStep::kUpdate, "k", "a", -1, ErrorProto::kNoError},
      {KeyStep::kUpdate, "k", "b", -1, ErrorProto::kStale},
      {KeyStep::kUpdate, "k", "b", 0, ErrorProto::kNoError},
      {KeyStep::kLookup, "k", "b", 1, ErrorProto::kNoError},
      {KeyStep::kUpdate, "k", "c", 0, ErrorProto::kStale},
      // The write was applied already (a resent request): same bytes, no conflict.
      {KeyStep::kUniqueUpdate, "k", "b", 0, ErrorProto::kNoError},
      {KeyStep::kUniqueUpdate, "k", "other", 0, ErrorProto::kStale},
      {KeyStep::kDelete, "k", "", 0, ErrorProto::kStale},
      {KeyStep::kDelete, "k", "", 1, ErrorProto::kNoError},
      {KeyStep::kLookup, "k", "<null>", 2, ErrorProto::kNonExistent},
      {KeyStep::kDelete, "k", "", 2, ErrorProto::kNonExistent},
      {KeyStep::kUpdate, "k", "d", -1, ErrorProto::kStale},
      {KeyStep::kUpdate, "k", "d", 2, ErrorProto::kNoError},
      {KeyStep::kLookup, "k", "d", 3, ErrorProto::kNoError},
      {KeyStep::kLookup, "absent", "<null>", -1, ErrorProto::kNonExistent},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    const KeyStep& s = steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    // Writers and readers alternate between the two sessions.
    ClientInterface* c = i % 2 ? b : a;
    switch (s.kind) {
      case KeyStep::kUpdate:
      case KeyStep::kUniqueUpdate:
        // In the unique mode a write with a stale version still succeeds if the stored bytes equal
        // its own. In the default mode it is stale whatever the bytes are.
        EXPECT_EQ(Update(c, s.key, s.value, s.version,
                         s.kind == KeyStep::kUniqueUpdate ? ClientInterface::kWriterWritesUniqueData
                                                          : ClientInterface::kDefault),
                  s.error);
        break;
      case KeyStep::kDelete:
        EXPECT_EQ(Delete(c, s.key, s.version), s.error);
        break;
      case KeyStep::kLookup:
        // A deleted key answers with its last version, 2, while a key never written answers -1;
        // the error is the same for both.
        EXPECT_EQ(Lookup(c, s.key), (Looked{s.error, s.value, s.version}));
        break;
    }
  }
}

TEST_F(ClientInMemoryTest, WatchKeySeesEveryChangeUntilCancelled) {
  ClientInterface* writer = NewClient();
  ClientInterface* watcher = NewClient();
  ASSERT_EQ(Update(writer, "k", "v0", -1), ErrorProto::kNoError);
  auto seen = NewInbox<std::string>();
  auto watch = [&](const std::string& key) {
    // Known version -1 asks for the current value too, so the first delivery also shows that the
    // watch is in place.
    return watcher->WatchKey(key, -1, [seen, key](ClientInterface::Buffer v, int64_t version) {
      seen->Push(key + ":" + Text(v) + "@" + std::to_string(version));
    });
  };
  const int64_t id = watch("k");
  EXPECT_EQ(seen->Next(), "k:v0@0") << "the current value first";
  ASSERT_EQ(Update(writer, "k", "v1", 0), ErrorProto::kNoError);
  EXPECT_EQ(seen->Next(), "k:v1@1");
  ASSERT_EQ(Delete(writer, "k", 1), ErrorProto::kNoError);
  // A delete reaches the watcher as a null value with a version of its own.
  EXPECT_EQ(seen->Next(), "k:<null>@2");
  ASSERT_EQ(Update(writer, "k", "v3", 2), ErrorProto::kNoError);
  EXPECT_EQ(seen->Next(), "k:v3@3");

  // The cancellation reports no completion. The second watch therefore serves as the sign that it
  // has been dealt with.
  watcher->CancelWatchKey(id);
  ASSERT_EQ(Update(writer, "other", "o0", -1), ErrorProto::kNoError);
  watch("other");
  EXPECT_EQ(seen->Next(), "other:o0@0");
  // Once the second watch is in place the first is gone: the write to k
  // comes before the one to "other", so a notification of it would come
  // first.
  ASSERT_EQ(Update(writer, "k", "v4", 3), ErrorProto::kNoError);
  ASSERT_EQ(Update(writer, "other", "o1", 0), ErrorProto::kNoError);
  EXPECT_EQ(seen->Next(), "other:o1@1");
  // o1 has arrived and nothing else is left, so the write of v4 to k was not reported.
  EXPECT_EQ(seen->Pending(), 0u);
}

int64_t Counter(const ClientInterface::Buffer& b) {
  // -1 marks a null buffer or one that is not the 8 bytes of an int64. The values in this test are
  // all positive, so it cannot pass for a result.
  if (!b || b->size() != 8) return -1;
  int64_t value = 0;
  Utils::ExtractInt64(b, &value);
  return value;
}

ClientInterface::Buffer CounterBytes(int64_t value) {
  // Starts empty and lets StoreInt64 write the value, so the byte layout matches the one that
  // Counter reads back.
  auto buf = std::make_shared<ZeroCopyBuffer>(0);
  Utils::StoreInt64(value, buf);
  return buf;
}

TEST_F(ClientInMemoryTest, AtomicIncrementAndTransformKey) {
  ClientInterface* a = NewClient();
  ClientInterface* b = NewClient();
  auto counts = NewInbox<int64_t>();
  auto increment = [&](ClientInterface* c, int64_t by) {
    c->AtomicIncrement("ctr", by, [counts](int64_t v) { counts->Push(v); });
    // -999 stands for no answer; no row expects it.
    return counts->Next().value_or(-999);
  };
  EXPECT_EQ(increment(a, 5), 5) << "an absent counter starts at 0";
  EXPECT_EQ(increment(b, 3), 8);
  EXPECT_EQ(increment(a, -2), 6);
  const Looked stored = Lookup(b, "ctr");
  EXPECT_EQ(std::get<0>(stored), ErrorProto::kNoError);
  // Three increments from an absent key make versions 0, 1 and 2.
  EXPECT_EQ(std::get<2>(stored), 2) << "one version per increment";

  // Raised to a floor, never lowered.
  auto values = NewInbox<int64_t>();
  auto raise = [&](ClientInterface* c, const std::string& key, int64_t floor) {
    // The callback gets the value after the operation. With the counter at 6, a floor of 20 raises
    // it to 20, a floor of 10 leaves 20, and 21 raises it again. The absent key takes its floor of
    // 4 directly.
    c->TransformKey(key, TransformKeyOperation::kSetGreaterThanOrEqualTo, CounterBytes(floor),
                    [values](ClientInterface::Buffer v) { values->Push(Counter(v)); });
    return values->Next().value_or(-999);
  };
  const std::vector<std::tuple<std::string, int64_t, int64_t>> rows = {
      {"ctr", 20, 20}, {"ctr", 10, 20}, {"ctr", 21, 21}, {"floor", 4, 4}, {"floor", 4, 4}};
  for (const auto& [key, floor, want] : rows) {
    SCOPED_TRACE(key + " to " + std::to_string(floor));
    EXPECT_EQ(raise(a, key, floor), want);
  }
  // The last raise left 21, so adding 1 gives 22: both operations work on the same stored form.
  EXPECT_EQ(increment(b, 1), 22) << "the counter the transformation left";
}

TEST_F(ClientInMemoryTest, ExclusiveLockPassesOnlyOnReleaseWithGrowingSequencers) {
  ClientInterface* a = NewClient();
  ClientInterface* b = NewClient();
  ClientInterface* watcher = NewClient();
  const int64_t sa = a->SessionId();
  const int64_t sb = b->SessionId();

  auto watched = NewInbox<std::tuple<int64_t, int64_t, int64_t, std::string, bool, bool>>();
  auto watch_done = NewInbox<bool>();
  const int64_t watch_id = watcher->WatchLock(
      "L",
      [watched](int64_t cid, int64_t sid, int64_t seq, ClientInterface::Buffer data, bool excl, bool acquired) {
        watched->Push({cid, sid, seq, Text(data), excl, acquired});
      },
      [watch_done] { watch_done->Push(true); });
  // The watch must be in place before the first acquire, or the grant to a could go unreported.
  ASSERT_TRUE(watch_done->Next().has_value());

  // (holder, 'g' granted with the sequencer | 'y' asked to yield with the request id)
  using Event = std::tuple<char, char, int64_t>;
  auto events = NewInbox<Event>();
  auto acquire = [&](ClientInterface* c, char who, int64_t cid, bool force, const std::string& data) {
    // Returns the request id. ReleaseLock takes it, and the yield callback reports it.
    return c->AcquireLock(
        cid, true, "L", force, [events, who](int64_t, int64_t seq) { events->Push({who, 'g', seq}); },
        [events, who](int64_t id) { events->Push({who, 'y', id}); }, Bytes(data), false, {});
  };

  const int64_t ida = acquire(a, 'a', 1, false, "a");
  // On a time-out this is an empty Event, whose zero characters fail the assertions below.
  const Event granted_a = events->Next().value_or(Event{});
  ASSERT_EQ(std::get<1>(granted_a), 'g');
  ASSERT_EQ(std::get<0>(granted_a), 'a');
  const int64_t seq_a = std::get<2>(granted_a);
  EXPECT_EQ(watched->Next(), std::make_tuple(int64_t{1}, sa, seq_a, std::string("a"), true, true));

  // A forced waiter: the holder is asked to yield, the waiter is not granted.
  acquire(b, 'b', 2, true, "b");
  // The id is that of a's own request, so the holder knows which lock to give up.
  EXPECT_EQ(events->Next(), (Event{'a', 'y', ida}));
  EXPECT_EQ(events->Pending(), 0u) << "b granted while a holds the lock";

  // Only this release lets b in; the request to yield alone did not move the lock.
  a->ReleaseLock(ida);
  const Event granted_b = events->Next().value_or(Event{});
  ASSERT_EQ(std::get<0>(granted_b), 'b');
  ASSERT_EQ(std::get<1>(granted_b), 'g');
  const int64_t seq_b = std::get<2>(granted_b);
  // Sequencers grow from grant to grant, which lets the later holder be told from the earlier one.
  EXPECT_GT(seq_b, seq_a);
  // The watcher sees a's release before b's grant.
  EXPECT_EQ(watched->Next(), std::make_tuple(int64_t{1}, sa, seq_a, std::string("a"), true, false));
  EXPECT_EQ(watched->Next(), std::make_tuple(int64_t{2}, sb, seq_b, std::string("b"), true, true));

  // The holder's session closes: the lock is free again and a new grant
  // has a higher sequencer still.
  watcher->CancelWatchLock(watch_id);
  DropClient(b);
  acquire(a, 'a', 1, false, "a2");
  // Waits for the grant, which can come only after the closing of b's session has freed the lock.
  const Event again = events->Next().value_or(Event{});
  ASSERT_EQ(std::get<0>(again), 'a');
  ASSERT_EQ(std::get<1>(again), 'g');
  EXPECT_GT(std::get<2>(again), seq_b);
  EXPECT_EQ(watched->Pending(), 0u) << "a cancelled watch still reports";
}

TEST_F(ClientInMemoryTest, LivenessRegistrationTakeoverAndEnd) {
  ClientInterface* watcher = NewClient();
  ClientInterface* old_session = NewClient();
  ClientInterface* new_session = NewClient();
  const int64_t so = old_session->SessionId();
  const int64_t sn = new_session->SessionId();
  // The takeover below relies on this order: the newer session, with the higher id, takes the
  // constituent from the older one.
  ASSERT_LT(so, sn);

  using Notice = std::tuple<int64_t, int64_t, std::string, bool>;
  auto notices = NewInbox<Notice>();
  auto watch_done = NewInbox<bool>();
  watcher->WatchLiveness(
      "ns",
      [notices](int64_t cid, int64_t sid, ClientInterface::Buffer data, bool alive) {
        notices->Push({cid, sid, Text(data), alive});
      },
      [watch_done] { watch_done->Push(true); });
  ASSERT_TRUE(watch_done->Next().has_value());

  auto registered = NewInbox<bool>();
  auto reg = [&](ClientInterface* c, int64_t cid, const std::string& data) {
    c->RegisterLiveness("ns", cid, Bytes(data), [registered](bool took_over) { registered->Push(took_over); });
    // Returns an optional, so a registration without an answer equals neither true nor false and
    // fails the comparison.
    return registered->Next();
  };
  // Collects the live entries page by page. The cookie starts at 0 and -1 marks the end; a
  // time-out also gives -1, and the page limit stops a cookie that never ends. The set makes the
  // order of the entries irrelevant.
  auto live = [&] {
    std::set<std::tuple<int64_t, int64_t, std::string>> out;
    int64_t cookie = 0;
    for (int page = 0; cookie != -1 && page < 100; ++page) {
      auto next = NewInbox<int64_t>();
      watcher->FetchLive("ns", cookie, [&out, next](int64_t n, ClientInterface::LiveList list) {
        for (const auto& [cid, sid, data] : *list) out.insert({cid, sid, Text(data)});
        next->Push(n);
      });
      cookie = next->Next().value_or(-1);
    }
    return out;
  };

  EXPECT_EQ(reg(old_session, 7, "old"), false);
  EXPECT_EQ(notices->Next(), (Notice{7, so, "old", true}));
  EXPECT_EQ(live(), (std::set<std::tuple<int64_t, int64_t, std::string>>{{7, so, "old"}}));

  // A newer session takes constituent 7 over.
  EXPECT_EQ(reg(new_session, 7, "new"), true);
  // The takeover is reported as the new registration alone, with no notice that the old one has
  // ended.
  EXPECT_EQ(notices->Next(), (Notice{7, sn, "new", true}));
  EXPECT_EQ(live(), (std::set<std::tuple<int64_t, int64_t, std::string>>{{7, sn, "new"}}));

  // The older session ends: 7 stays alive with the newer one. The next
  // registration's notice comes first.
  DropClient(old_session);
  EXPECT_EQ(reg(new_session, 8, "eight"), false);
  // If the end of the older session had reported 7 as gone, that notice would have been taken here
  // first.
  EXPECT_EQ(notices->Next(), (Notice{8, sn, "eight", true}));
  EXPECT_EQ(live(), (std::set<std::tuple<int64_t, int64_t, std::string>>{{7, sn, "new"}, {8, sn, "eight"}}));

  // The newer session ends: both registrations end with it.
  DropClient(new_session);
  // A set, because the two notices may come in either order.
  std::set<Notice> ended;
  for (int i = 0; i < 2; ++i) ended.insert(notices->Next().value_or(Notice{}));
  EXPECT_EQ(ended, (std::set<Notice>{{7, sn, "new", false}, {8, sn, "eight", false}}));
  EXPECT_TRUE(live().empty());
}

TEST_F(ClientInMemoryTest, OpClocksRecordedFetchedAndRemoved) {
  ClientInterface* a = NewClient();
  ClientInterface* b = NewClient();
  // Waits until the server has confirmed the clock, so a fetch that follows sees it.
  auto record = [](ClientInterface* c, int64_t cid, int64_t incarnation, int64_t op) {
    OpClock clock;
    clock.set_constituent_id(cid);
    clock.set_incarnation_id(incarnation);
    clock.set_operation_id(op);
    auto done = NewInbox<bool>();
    c->RecordLatestContiguousCompletedOpClock(clock, [done] { done->Push(true); });
    return done->Next().has_value();
  };
  using Clock3 = std::tuple<int64_t, int64_t, int64_t>;
  // Reads through the other client, b, and follows the cookie from page to page until -1.
  auto fetch = [b] {
    std::set<Clock3> out;
    int64_t cookie = 0;
    for (int page = 0; cookie != -1 && page < 100; ++page) {
      auto next = NewInbox<int64_t>();
      b->FetchLatestContiguousCompletedOpClocks(cookie, [&out, next](int64_t n, ClientInterface::OpClockList list) {
        for (const OpClock& c : *list) out.insert({c.constituent_id(), c.incarnation_id(), c.operation_id()});
        next->Push(n);
      });
      cookie = next->Next().value_or(-1);
    }
    return out;
  };

  ASSERT_TRUE(record(a, 3, 1, 10));
  ASSERT_TRUE(record(a, 4, 2, 5));
  EXPECT_EQ(fetch(), (std::set<Clock3>{{3, 1, 10}, {4, 2, 5}}));
  // The latest clock of a constituent replaces its earlier one.
  ASSERT_TRUE(record(b, 3, 1, 12));
  EXPECT_EQ(fetch(), (std::set<Clock3>{{3, 1, 12}, {4, 2, 5}}));
  // An older or equal clock changes nothing; a newer incarnation wins.
  ASSERT_TRUE(record(a, 3, 1, 11));
  ASSERT_TRUE(record(a, 3, 1, 12));
  ASSERT_TRUE(record(a, 4, 3, 1));
  // Clocks compare by incarnation first and then by operation: for constituent 4, (3, 1) replaces
  // (2, 5) although its operation is lower. For 3, operation 11 is older than 12 and is ignored.
  EXPECT_EQ(fetch(), (std::set<Clock3>{{3, 1, 12}, {4, 3, 1}}));

  // A removed constituent stays as dead, its clock at the maximum. The
  // removal has no answer: read until it shows, within the bound.
  constexpr int64_t kDead = std::numeric_limits<int64_t>::max();
  // Constituent 3 is still listed, with both parts of its clock at the maximum; 4 is untouched.
  const std::set<Clock3> removed{{3, kDead, kDead}, {4, 3, 1}};
  a->RemoveLatestContiguousCompletedOpClock(3);
  const auto until = std::chrono::steady_clock::now() + kLimit;
  std::set<Clock3> now = fetch();
  while (now != removed && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    now = fetch();
  }
  // Compares the last state read, so if the time runs out the failure shows what was still stored.
  EXPECT_EQ(now, removed);
}

std::shared_ptr<configs::ClusterConfigProto> ConfigProto(const std::string& name) {
  return client::testing::TwoNodeClusterConfigProto(name);
}

TEST_F(ClientInMemoryTest, ClusterConfigurationLoadWriteDeleteWatch) {
  using configs::ClusterConfig;
  ClientInterface* writer = NewClient();
  ClientInterface* reader = NewClient();
  auto load = [reader] {
    auto out = NewInbox<std::pair<ErrorProto::Type, ClusterConfig::Ptr>>();
    ClusterConfig::LoadFromZentor(reader, "cluster_config",
                                  [out](ErrorProto::Type e, ClusterConfig::Ptr c) { out->Push({e, c}); });
    // A time-out gives kTimeout with a null configuration. A missing key also gives null but with
    // kNonExistent, so the two can be told apart.
    return out->Next().value_or(std::make_pair(ErrorProto::kTimeout, nullptr));
  };
  auto write = [writer](const ClusterConfig& config, bool unique) {
    auto out = NewInbox<ErrorProto::Type>();
    // The object carries the version it will have once stored, and the write expects the one
    // before: an object at version 1 replaces version 0.
    config.WriteToZentor(writer, [out](ErrorProto::Type e) { out->Push(e); }, unique);
    return out->Next().value_or(ErrorProto::kTimeout);
  };
  auto remove = [writer](const ClusterConfig& config) {
    auto out = NewInbox<ErrorProto::Type>();
    // Unlike a write, a delete expects the object's own version to be the stored one.
    config.DeleteFromZentor(writer, [out](ErrorProto::Type e) { out->Push(e); });
    return out->Next().value_or(ErrorProto::kTimeout);
  };

  EXPECT_EQ(load(), std::make_pair(ErrorProto::kNonExistent, ClusterConfig::Ptr()));
  // The first value: stored version 0, so the write expects -1.
  ClusterConfig first("cluster_config", ConfigProto("a"), 0);
  ASSERT_EQ(write(first, false), ErrorProto::kNoError);
  auto [error, config] = load();
  ASSERT_EQ(error, ErrorProto::kNoError);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->zentor_version(), 0);
  EXPECT_EQ(config->cluster_config_proto()->cluster_name(), "a");

  auto seen = NewInbox<std::string>();
  // The known version is 0, which is what is stored, so the first delivery is the next change and
  // not "a".
  const int64_t watch = ClusterConfig::WatchZentor(
      reader,
      [seen](ClusterConfig::PtrConst c) {
        seen->Push((c->cluster_config_proto() ? c->cluster_config_proto()->cluster_name() : std::string("<none>")) +
                   "@" + std::to_string(c->zentor_version()));
      },
      "cluster_config", 0);
  EXPECT_GT(watch, 0);

  ClusterConfig next("cluster_config", ConfigProto("b"), 1);
  EXPECT_EQ(write(next, false), ErrorProto::kNoError);
  EXPECT_EQ(seen->Next(), "b@1");
  EXPECT_EQ(write(next, false), ErrorProto::kStale) << "the version has moved on";
  EXPECT_EQ(write(next, true), ErrorProto::kNoError) << "the same bytes are stored";
  ClusterConfig rival("cluster_config", ConfigProto("c"), 1);
  EXPECT_EQ(write(rival, true), ErrorProto::kStale) << "other bytes are stored";

  // The object loaded first reloads in place to the stored value.
  auto reloaded = NewInbox<ErrorProto::Type>();
  // Refills the existing object, which held "a" at version 0, with what is stored now.
  config->LoadFromZentor(reader, [reloaded](ErrorProto::Type e) { reloaded->Push(e); });
  EXPECT_EQ(reloaded->Next(), ErrorProto::kNoError);
  EXPECT_EQ(config->zentor_version(), 1);
  EXPECT_EQ(config->cluster_config_proto()->cluster_name(), "b");

  // first still carries version 0 while 1 is stored, so its delete is stale; next carries 1 and
  // succeeds.
  EXPECT_EQ(remove(first), ErrorProto::kStale);
  EXPECT_EQ(remove(next), ErrorProto::kNoError);
  // The delete takes version 2 and is delivered as a configuration object without a proto.
  EXPECT_EQ(seen->Next(), "<none>@2");
  EXPECT_EQ(load(), std::make_pair(ErrorProto::kNonExistent, ClusterConfig::Ptr()));

  // A deleted configuration can be written again after its last version.
  ClusterConfig::CancelZentorWatch(reader, watch);
  // Version 3, because the delete took 2 and the write expects the version before its own.
  ClusterConfig again("cluster_config", ConfigProto("d"), 3);
  EXPECT_EQ(write(again, false), ErrorProto::kNoError);
  std::tie(error, config) = load();
  ASSERT_EQ(error, ErrorProto::kNoError);
  EXPECT_EQ(config->zentor_version(), 3);
  EXPECT_EQ(config->cluster_config_proto()->cluster_name(), "d");
  EXPECT_EQ(seen->Pending(), 0u) << "a cancelled watch still reports";
}

}  // namespace
}  // namespace tarvex::zentor::qa
