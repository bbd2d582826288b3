/*
 * Exercises the key request tasks end to end against a test controller, comparing answers, stored
 * key and session records, and queued notifications. A helper builds a call holding the argument,
 * result and RPC, hands raw pointers to them to a task, queues it and, unless told not to, runs
 * the executor until idle; the test then reads the answer from the call and the outcome from the
 * records. Leaving tasks queued is how several are put into one batch. Records written directly
 * through the controller set up starting states without going through a task. The later tests
 * combine the operations: a seeded mix checked against a model, and the delivery of notifications
 * to held keep-alive calls.
 */
#include "zentor/server/tasks/key_tasks.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "configs/cluster_config.pb.h"
#include "open_util/base/random.h"
#include "open_util/net/protorpc.h"
#include "zentor/base/error.pb.h"
#include "zentor/server/db/db_utils.h"
#include "zentor/server/db/testing/memory_record_store.h"
#include "zentor/server/db_wrapper.h"
#include "zentor/server/keep_alive_rpc_context.h"
#include "zentor/server/key_data_obfuscator.h"
#include "zentor/server/tasks/keep_alive_tasks.h"
#include "zentor/server/tasks/session_establishment_tasks.h"
#include "testing/base/scoped_temp_dir.h"
#include "zentor/server/testing/task_call.h"
#include "zentor/server/testing/task_test_controller.h"

namespace tarvex::zentor::server {
namespace {

using testing::TaskTestController;

// An unqualified "testing" is found in the enclosing project namespaces before the global one, so
// gtest's own names need the leading "::" in this file.
template <typename Arg, typename Result>
using Call = testing::TaskCall<Arg, Result>;
using UpdateCall = Call<stub::UpdateKeyArg, stub::UpdateKeyResult>;
using DeleteCall = Call<stub::DeleteKeyArg, stub::DeleteKeyResult>;
using LookupCall = Call<stub::LookupKeyArg, stub::LookupKeyResult>;
using WatchCall = Call<stub::WatchKeyArg, stub::WatchKeyResult>;
using CancelCall = Call<stub::CancelWatchKeyArg, stub::CancelWatchKeyResult>;
using IncrementCall = Call<stub::AtomicIncrementArg, stub::AtomicIncrementResult>;
using TransformCall = Call<stub::TransformKeyArg, stub::TransformKeyResult>;

// The eight bytes of the integer in host byte order, the form in which the tests expect a counter
// to be stored. Counter(5) on a little-endian machine is the byte 5 followed by seven zero bytes.
std::string Counter(int64_t value) {
  std::string bytes(sizeof(value), '\0');
  std::memcpy(bytes.data(), &value, sizeof(value));
  return bytes;
}

// Every test runs over the in-memory log and over the file log (synced
// WALFilesystem files in a temporary directory).
class KeyTasksTest : public ::testing::TestWithParam<bool> {
 protected:
  // Builds the controller here but leaves its store without records; SetUp adds those. Reset
  // repeats the same two steps in the same order.
  KeyTasksTest() { NewController(); }

  bool file_log() const { return GetParam(); }

  // Replaces the controller and its directory together, so that a file log starts in a directory
  // of its own and nothing stored before is seen again.
  void NewController() {
    // The old controller has to go first: the assignment to dir_ destroys the previous temporary
    // directory, and a controller logging to files must not outlive the directory they are in.
    t_.reset();
    dir_ = std::make_unique<tarvex::testing::ScopedTempDir>("key_tasks");
    TaskTestController::Options options;
    // With file_log_dir left at its default the controller runs over the in-memory log.
    if (file_log()) options.file_log_dir = dir_->path();
    t_ = std::make_unique<TaskTestController>(options);
  }

  // Gives the empty store what the tests rely on: the data format with refcounted notifications,
  // where a session refers to a notification record by id, and a record for session 1. The format
  // is stored before any task runs, since KeyNotifications and the checks for shared records read
  // that layout.
  void SetUp() override {
    auto format = std::make_shared<DbValue>();
    format->mutable_data_format_record()->set_use_refcounted_notifications(true);
    t_->Put(DbUtils::GetDbKeyForDataFormatRecord(), format);
    t_->AddSession(1);
  }

  // The call is held by a shared pointer because the task gets raw pointers into its argument,
  // result and RPC. A test that queues without running must keep the returned pointer until the
  // answer has been checked.
  template <typename C>
  std::shared_ptr<C> NewCall(int64_t session_id, const std::string& method) {
    auto call = std::make_shared<C>();
    *call->arg.mutable_session_info() = t_->MakeSessionInfo(session_id);
    call->rpc = t_->MakeRpc();
    call->rpc->mutable_request()->mutable_header()->set_method_name(method);
    return call;
  }
  template <typename C>
  std::function<void()> Done(const std::shared_ptr<C>& call) {
    return C::Done(call);
  }
  // Passing false leaves the task queued, so that the next run takes it together with whatever is
  // queued after it.
  void Run(bool run) {
    if (run) t_->RunUntilIdle();
  }
  // Queues the task of a call whose task takes (arg, result) and runs it.
  template <typename Task, typename C>
  std::shared_ptr<C> Send(std::shared_ptr<C> c) {
    // Fits the tasks that inherit the constructor of KeyRequestTask, which takes the two messages
    // whole. Updates, deletes and cancels have constructors of their own and are queued by their
    // helpers.
    t_->Queue(std::make_shared<Task>(t_->executor(), c->rpc.get(), &c->arg, &c->result, Done(c)));
    Run(true);
    return c;
  }

  // Sends an update with the version the caller believes current, -1 for a key never written. With
  // run false the call comes back unanswered and several updates can meet in one batch.
  std::shared_ptr<UpdateCall> Update(const std::string& key, const std::string& data, int64_t expected,
                                     int64_t session_id = 1, bool run = true) {
    auto c = NewCall<UpdateCall>(session_id, "UpdateKey");
    c->arg.set_key(key);
    c->arg.set_data(data);
    c->arg.set_expected_version(expected);
    c->result.mutable_value_at_server();  // as the entry point does
    // The key is copied into the task, but the data and the value to fill on kStale are pointers
    // into the call, which therefore has to outlive the task. The expected version used is the
    // constructor's; the field in the argument only mirrors it.
    t_->Queue(std::make_shared<Controller::UpdateKeyTask>(t_->executor(), c->rpc.get(), &c->arg.session_info(),
                                                          c->arg.key(), &c->arg.data(), expected, false,
                                                          c->result.mutable_value_at_server(), Done(c)));
    Run(run);
    return c;
  }
  // Runs the same task class as an update, with is_delete set and both the data and
  // value_at_server null. A delete refused as stale can thus tell the server's version in its
  // error detail but has no field for the server's value.
  std::shared_ptr<DeleteCall> Delete(const std::string& key, int64_t expected, int64_t session_id = 1) {
    auto c = NewCall<DeleteCall>(session_id, "DeleteKey");
    c->arg.set_key(key);
    c->arg.set_expected_version(expected);
    t_->Queue(std::make_shared<Controller::UpdateKeyTask>(t_->executor(), c->rpc.get(), &c->arg.session_info(),
                                                          c->arg.key(), nullptr, expected, true, nullptr, Done(c)));
    Run(true);
    return c;
  }
  std::shared_ptr<LookupCall> Lookup(const std::string& key, int64_t session_id = 1) {
    auto c = NewCall<LookupCall>(session_id, "LookupKey");
    c->arg.set_key(key);
    return Send<Controller::LookupKeyTask>(c);
  }
  // The session and the request id together identify the watch; the same session may watch one key
  // under several ids.
  std::shared_ptr<WatchCall> Watch(const std::string& key, int64_t request_id, int64_t session_id = 1) {
    auto c = NewCall<WatchCall>(session_id, "WatchKey");
    c->arg.set_key(key);
    c->arg.set_request_id(request_id);
    return Send<Controller::WatchKeyTask>(c);
  }
  // The result message is not handed to the task, so the error code and its detail are all there
  // is to check. The session id is passed beside the session info because the task also has to
  // work without an RPC.
  std::shared_ptr<CancelCall> Cancel(const std::string& key, int64_t request_id, int64_t session_id = 1) {
    auto c = NewCall<CancelCall>(session_id, "CancelWatchKey");
    c->arg.set_key(key);
    c->arg.set_request_id(request_id);
    t_->Queue(std::make_shared<Controller::CancelWatchKeyTask>(t_->executor(), c->arg.key(), request_id, session_id,
                                                               c->rpc.get(), &c->arg.session_info(), Done(c)));
    Run(true);
    return c;
  }
  std::shared_ptr<IncrementCall> Increment(const std::string& key, int64_t incr, int64_t session_id = 1) {
    auto c = NewCall<IncrementCall>(session_id, "AtomicIncrement");
    c->arg.set_key(key);
    c->arg.set_incr(incr);
    return Send<Controller::AtomicIncrementTask>(c);
  }
  // Without a floor the operation's argument stays unset, which is how a test builds an ill-formed
  // request. The request always comes from session 1.
  std::shared_ptr<TransformCall> Transform(const std::string& key, std::optional<int64_t> floor,
                                           TransformKeyOperation::Type type =
                                               TransformKeyOperation::kSetGreaterThanOrEqualTo) {
    auto c = NewCall<TransformCall>(1, "TransformKey");
    c->arg.set_key(key);
    c->arg.set_operation_type(type);
    if (floor) c->arg.mutable_set_greater_than_or_equal_to_arg()->set_floor(*floor);
    return Send<Controller::TransformKeyTask>(c);
  }

  // Stores a key record: `value` absent for a deleted key.
  void PutKey(const std::string& key, int64_t version, std::optional<std::string> value) {
    // Writes the record directly, so no version rule applies and nobody is notified. The new
    // record has no watchers, which is why tests store a key before they watch it.
    auto v = std::make_shared<DbValue>();
    v->mutable_key_record()->set_key(key);
    v->mutable_key_record()->set_version(version);
    // A value left unset means deleted, while an empty string would be a live key with an empty
    // value. The tests tell the two apart with has_value.
    if (value) v->mutable_key_record()->set_value(*value);
    t_->Put(DbUtils::GetDbKeyForKeyRecord(key), v);
  }
  // No result means that no record exists at all. A deleted key, or one that has only been
  // watched, still has a record and is returned without a value.
  std::optional<KeyRecord> Key(const std::string& key) {
    auto v = t_->Lookup(DbUtils::GetDbKeyForKeyRecord(key));
    if (!v) return std::nullopt;
    return v->key_record();
  }
  // The session's record must exist, as the look-up is dereferenced at once.
  SessionRecord Session(int64_t session_id) {
    return t_->Lookup(DbUtils::GetDbKeyForSessionRecord(session_id))->session_record();
  }
  // Changes a copy of the stored record, so that the session's other fields survive and the object
  // returned by the look-up is left as it is. The tenant goes into the session record because the
  // tasks take it from there and not from the request.
  void SetTenant(int64_t session_id, const std::string& tenant) {
    auto v = std::make_shared<DbValue>(*t_->Lookup(DbUtils::GetDbKeyForSessionRecord(session_id)));
    v->mutable_session_record()->set_tenant_id(tenant);
    t_->Put(DbUtils::GetDbKeyForSessionRecord(session_id), v);
  }
  // The key-watch notifications queued to a session, oldest first.
  std::vector<stub::ClientNotification::KeyWatchNotification> KeyNotifications(int64_t session_id) {
    std::vector<stub::ClientNotification::KeyWatchNotification> out;
    const SessionRecord session = Session(session_id);
    // The session holds references, each with its own request id and the id of a notification
    // record that several watches may share. The request id is therefore filled into a copy of the
    // notification, and two watches of one change give two entries that differ in that id.
    for (const auto& ref : session.unacked_queued_notification_vec()) {
      auto v = t_->Lookup(DbUtils::GetDbKeyForActiveNotificationRecord(ref.active_notification_record_id()));
      EXPECT_TRUE(v);
      // The expectation above has already reported the missing record; skipping it keeps the
      // remaining notifications checkable and avoids using a null pointer.
      if (!v) continue;
      auto n = v->active_notification_record().client_notification().key_watch_notification();
      n.set_request_id(ref.request_id());
      out.push_back(n);
    }
    return out;
  }

  // A fresh server with session 1.
  void Reset() {
    // SetUp has to follow, because the new controller's store has neither the format record nor
    // session 1. Tests that loop over cases or seeds call this so that one round cannot see the
    // keys of another.
    NewController();
    SetUp();
  }

  // Declared before the controller so that it is destroyed after it, the order NewController also
  // keeps.
  std::unique_ptr<tarvex::testing::ScopedTempDir> dir_;
  std::unique_ptr<TaskTestController> t_;
};

// The parameter is what file_log() returns: false for the in-memory log, true for the file log.
// The names become the suffixes of the test names.
INSTANTIATE_TEST_SUITE_P(Logs, KeyTasksTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "FileLog" : "MemoryLog";
                         });

// The state of key k before the request: no record, a record at version 3 with the value "old", or
// a record at version 3 without value.
enum class Start { kNeverWritten, kLive, kDeleted };

// One request and what it must leave behind. The marker for a missing record is -2 because -1 is a
// real version, the one of a placeholder record. An empty value_at_server means the field is
// expected to be empty, while an unset one is not checked.
struct VersionCase {
  const char* name;
  Start start;
  bool is_delete;
  int64_t expected;
  ErrorProto::Type error;
  int64_t version_after;  // -2: no record
  std::optional<std::string> value_after;
  const char* detail;
  std::optional<std::string> value_at_server;  // for a refused update
};

// A change needs the exact current version and adds one to it, so an update expecting 3 leaves 4
// and a creation expecting -1 leaves 0. A deleted key keeps counting: it can be written again with
// 3 but not with -1. A delete looks for a value before it compares versions, so deleting a deleted
// key answers kNonExistent even with the right version.
TEST_P(KeyTasksTest, VersionRulesOfUpdateAndDelete) {
  const VersionCase cases[] = {
      {"create", Start::kNeverWritten, false, -1, ErrorProto::kNoError, 0, "new", "", std::nullopt},
      {"create with a version", Start::kNeverWritten, false, 0, ErrorProto::kStale, -2, std::nullopt,
       "CAS Error on key k. Version passed by client: 0, Version at server: -1", ""},
      {"update live", Start::kLive, false, 3, ErrorProto::kNoError, 4, "new", "", std::nullopt},
      {"update live, old version", Start::kLive, false, 2, ErrorProto::kStale, 3, "old",
       "CAS Error on key k. Version passed by client: 2, Version at server: 3", "old"},
      {"resurrect", Start::kDeleted, false, 3, ErrorProto::kNoError, 4, "new", "", std::nullopt},
      {"update deleted, old version", Start::kDeleted, false, -1, ErrorProto::kStale, 3, std::nullopt,
       "CAS Error on key k. Version passed by client: -1, Version at server: 3", ""},
      {"delete never written", Start::kNeverWritten, true, -1, ErrorProto::kNonExistent, -2, std::nullopt,
       "Key k is deleted, or doesn't exist.", std::nullopt},
      {"delete deleted", Start::kDeleted, true, 3, ErrorProto::kNonExistent, 3, std::nullopt,
       "Key k is deleted, or doesn't exist.", std::nullopt},
      {"delete live", Start::kLive, true, 3, ErrorProto::kNoError, 4, std::nullopt, "", std::nullopt},
      {"delete live, old version", Start::kLive, true, 1, ErrorProto::kStale, 3, "old",
       "CAS Error on key k. Version passed by client: 1, Version at server: 3", std::nullopt},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    if (c.start == Start::kLive) PutKey("k", 3, "old");
    if (c.start == Start::kDeleted) PutKey("k", 3, std::nullopt);

    // The two branches have calls of different types, so what both share is copied into these
    // locals and checked once below.
    net::ProtoRpc::Ptr rpc;
    std::string value_at_server;
    bool answered = false;
    if (c.is_delete) {
      auto call = Delete("k", c.expected);
      rpc = call->rpc;
      answered = call->answered;
      // Of the outcomes in the table only kStale is expected to carry a result beside the error;
      // success and kNonExistent do not.
      EXPECT_EQ(call->with_result(), c.error == ErrorProto::kStale);
    } else {
      auto call = Update("k", "new", c.expected);
      rpc = call->rpc;
      answered = call->answered;
      value_at_server = call->result.value_at_server();
      EXPECT_EQ(call->with_result(), c.error == ErrorProto::kStale);
      if (c.value_at_server) {
        EXPECT_EQ(value_at_server, *c.value_at_server);
      }
    }
    EXPECT_TRUE(answered);
    EXPECT_EQ(rpc->response().AppError(), c.error);
    EXPECT_EQ(rpc->response().ErrorDetail(), c.detail);
    const std::optional<KeyRecord> record = Key("k");
    if (c.version_after == -2) {
      // A request refused on a key never written must not leave a record behind, not even an empty
      // one.
      EXPECT_FALSE(record);
      continue;
    }
    ASSERT_TRUE(record);
    EXPECT_EQ(record->version(), c.version_after);
    // Presence is compared apart from the content, so that an empty value in place of a missing
    // one would be noticed.
    EXPECT_EQ(record->has_value(), c.value_after.has_value());
    if (c.value_after) {
      EXPECT_EQ(record->value(), *c.value_after);
    }
  }
}

// Both updates expect -1. The first makes version 0, and the second, running in the same batch,
// has to see this although it is not yet durable: it is refused as stale and gets "one" as the
// server's value.
TEST_P(KeyTasksTest, SecondUpdateOfOneBatchSeesTheFirst) {
  auto first = Update("k", "one", -1, 1, /*run=*/false);
  auto second = Update("k", "two", -1, 1, /*run=*/false);
  const int64_t batches = t_->batches_done();
  t_->RunUntilIdle();
  // Proves that the two tasks shared a batch. Without this check the test would pass just as well
  // with two batches, where the second update simply reads what the first has stored.
  EXPECT_EQ(t_->batches_done(), batches + 1);
  EXPECT_EQ(first->error(), ErrorProto::kNoError);
  EXPECT_EQ(second->error(), ErrorProto::kStale);
  EXPECT_EQ(second->result.value_at_server(), "one");
  EXPECT_EQ(Key("k")->value(), "one");
}

// Only the in-memory store can be held.
class KeyTasksMemoryLogTest : public KeyTasksTest {};
// The subclass needs its own instantiation, which leaves out the file log.
INSTANTIATE_TEST_SUITE_P(Logs, KeyTasksMemoryLogTest, ::testing::Values(false),
                         [](const ::testing::TestParamInfo<bool>&) { return "MemoryLog"; });

// The update helper has already run the executor until idle, so the missing answer means that it
// waits for the held write and not that the task has yet to run. The answer may come only after
// the release and another run.
TEST_P(KeyTasksMemoryLogTest, NoAnswerBeforeTheBatchIsDurable) {
  t_->store()->set_hold(true);
  auto update = Update("k", "v", -1);
  EXPECT_FALSE(update->answered);
  t_->store()->set_hold(false);
  t_->store()->ReleaseAll();
  t_->RunUntilIdle();
  EXPECT_TRUE(update->answered);
  EXPECT_EQ(update->error(), ErrorProto::kNoError);
}

// A watch on a key without record creates a placeholder at version -1, which leaves the version
// rules as they were: the first update still expects -1. The update makes version 0 and the delete
// version 1, and with two watches each change queues two notifications, four in all.
TEST_P(KeyTasksTest, WatchesOfANeverWrittenKeySeeEveryChange) {
  auto watch = Watch("k", 5);
  EXPECT_EQ(watch->error(), ErrorProto::kNoError);
  EXPECT_EQ(watch->result.current_version(), -1);
  EXPECT_FALSE(watch->result.has_data());
  // The record exists now, unlike that of a key never written, yet a look-up answers the same for
  // both: kNonExistent with version -1.
  ASSERT_TRUE(Key("k"));
  EXPECT_EQ(Key("k")->version(), -1);
  EXPECT_EQ(Key("k")->watchers_size(), 1);
  ASSERT_EQ(Session(1).resources_size(), 1);
  EXPECT_EQ(Session(1).resources(0).type(), SessionRecord::RegisteredRequest::kKeyWatch);
  EXPECT_EQ(Session(1).resources(0).entity_name(), "k");

  auto lookup = Lookup("k");
  EXPECT_EQ(lookup->error(), ErrorProto::kNonExistent);
  EXPECT_EQ(lookup->result.current_version(), -1);

  // A second watch of the session under another id doubles the notifications.
  EXPECT_EQ(Watch("k", 6)->error(), ErrorProto::kNoError);
  EXPECT_EQ(Update("k", "v0", -1)->error(), ErrorProto::kNoError);
  EXPECT_EQ(Delete("k", 0)->error(), ErrorProto::kNoError);

  const auto notifications = KeyNotifications(1);
  // Ordered by change and then by watch: entries 0 and 1 are the update for ids 5 and 6, entries 2
  // and 3 the delete. The delete's notification carries the new version and no value.
  ASSERT_EQ(notifications.size(), 4u);
  EXPECT_EQ(notifications[0].request_id(), 5);
  EXPECT_EQ(notifications[1].request_id(), 6);
  EXPECT_EQ(notifications[0].version(), 0);
  EXPECT_EQ(notifications[0].value(), "v0");
  EXPECT_EQ(notifications[2].version(), 1);
  EXPECT_FALSE(notifications[2].has_value());
  // One shared record per change.
  EXPECT_EQ(Session(1).unacked_queued_notification_vec(0).active_notification_record_id(),
            Session(1).unacked_queued_notification_vec(1).active_notification_record_id());
}

// The watched placeholder is at version -1. The update expects 3 and is stale; the delete names
// the right version but finds no value. Both fail in different ways, and neither may queue
// anything.
TEST_P(KeyTasksTest, FailedRequestsNotifyNobody) {
  Watch("k", 5);
  Update("k", "v", 3);
  Delete("k", -1);
  EXPECT_EQ(Session(1).unacked_queued_notification_vec_size(), 0);
}

// The same session and request id again is an error, but the answer still carries the current
// version and value, so a client repeating a request gets the state it asked for. Neither the key
// nor the session record gains a second entry.
TEST_P(KeyTasksTest, DuplicateWatchAnswersTheCurrentState) {
  PutKey("k", 2, "v2");
  EXPECT_EQ(Watch("k", 5)->error(), ErrorProto::kNoError);
  auto again = Watch("k", 5);
  EXPECT_EQ(again->error(), ErrorProto::kNotificationIdAlreadyExists);
  EXPECT_EQ(again->detail(), "Watch with app request id 5 already exists.");
  EXPECT_TRUE(again->with_result());
  EXPECT_EQ(again->result.current_version(), 2);
  EXPECT_EQ(again->result.data(), "v2");
  EXPECT_EQ(Key("k")->watchers_size(), 1);
  EXPECT_EQ(Session(1).resources_size(), 1);
}

// A cancel touches the watcher in the key record and the matching resource in the session record,
// and both must stay in step. The key's version and value do not change, so a cancel is not a
// change that watchers hear of.
TEST_P(KeyTasksTest, CancelRemovesOnlyTheWatch) {
  PutKey("k", 2, "v2");
  Watch("k", 5);
  Watch("k", 6);
  auto unknown = Cancel("k", 7);
  EXPECT_EQ(unknown->error(), ErrorProto::kRequestIdNotFound);
  EXPECT_EQ(unknown->detail(), "Watch with app request id 7 not found.");
  EXPECT_FALSE(unknown->with_result());
  // A key without record gives the same error as an unknown id, not kNonExistent.
  EXPECT_EQ(Cancel("nokey", 5)->error(), ErrorProto::kRequestIdNotFound);

  EXPECT_EQ(Cancel("k", 5)->error(), ErrorProto::kNoError);
  EXPECT_EQ(Cancel("k", 5)->error(), ErrorProto::kRequestIdNotFound);
  const KeyRecord record = *Key("k");
  EXPECT_EQ(record.version(), 2);
  EXPECT_EQ(record.value(), "v2");
  ASSERT_EQ(record.watchers_size(), 1);
  EXPECT_EQ(record.watchers(0).request_id(), 6);
  ASSERT_EQ(Session(1).resources_size(), 1);
  EXPECT_EQ(Session(1).resources(0).request_id(), 6);
  // The id is free again.
  EXPECT_EQ(Watch("k", 5)->error(), ErrorProto::kNoError);
  // The record stays without watchers.
  Cancel("k", 5);
  Cancel("k", 6);
  EXPECT_EQ(Key("k")->watchers_size(), 0);
  EXPECT_EQ(Key("k")->value(), "v2");
}

// The task gets no RPC, no session info and no callback, so there is no answer to check and the
// outcome is read from the records. The watch is registered first because this form of the task
// requires it to exist.
TEST_P(KeyTasksTest, InternalCancelOfSessionExpiry) {
  Watch("k", 5);
  t_->Queue(std::make_shared<Controller::CancelWatchKeyTask>(t_->executor(), "k", 5, 1, nullptr, nullptr, nullptr));
  t_->RunUntilIdle();
  EXPECT_EQ(Key("k")->watchers_size(), 0);
  EXPECT_EQ(Session(1).resources_size(), 0);
}

// The version of a deleted key is what a client needs to create it again: "gone" answers 4, the
// version an update would have to expect. A key without record answers -1, which serves the same
// purpose.
TEST_P(KeyTasksTest, LookupAnswersVersionAlsoForADeletedKey) {
  PutKey("live", 7, "v7");
  PutKey("gone", 4, std::nullopt);
  auto live = Lookup("live");
  EXPECT_EQ(live->error(), ErrorProto::kNoError);
  EXPECT_EQ(live->result.current_version(), 7);
  EXPECT_EQ(live->result.data(), "v7");
  auto gone = Lookup("gone");
  EXPECT_EQ(gone->error(), ErrorProto::kNonExistent);
  EXPECT_EQ(gone->detail(), "Key gone is deleted, or doesn't exist.");
  EXPECT_TRUE(gone->with_result());
  EXPECT_EQ(gone->result.current_version(), 4);
  EXPECT_FALSE(gone->result.has_data());
  EXPECT_EQ(Lookup("never")->result.current_version(), -1);
}

// The steps share one store and run in order, so those on "c" build on each other: 0 + 5 = 5, then
// 3, then 3 again. Adding 0 still makes a new version. The largest value plus 1 wraps to the
// smallest, and a deleted key counts from 0 while its version goes on from 6 to 7. A value that is
// not eight bytes long is refused and kept.
TEST_P(KeyTasksTest, AtomicIncrement) {
  struct Step {
    const char* key;
    int64_t incr;
    ErrorProto::Type error;
    int64_t result;
    int64_t version;
  };
  PutKey("max", 0, Counter(std::numeric_limits<int64_t>::max()));
  PutKey("short", 2, std::string(4, 'x'));
  PutKey("deleted", 6, std::nullopt);
  const Step steps[] = {
      {"c", 5, ErrorProto::kNoError, 5, 0},
      {"c", -2, ErrorProto::kNoError, 3, 1},
      {"c", 0, ErrorProto::kNoError, 3, 2},
      {"max", 1, ErrorProto::kNoError, std::numeric_limits<int64_t>::min(), 1},
      {"deleted", 2, ErrorProto::kNoError, 2, 7},
      {"short", 1, ErrorProto::kCriticalError, 0, 2},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.key) + " += " + std::to_string(s.incr));
    auto call = Increment(s.key, s.incr);
    EXPECT_EQ(call->error(), s.error);
    // Checked before failed steps are skipped, so that the refused increment is also shown to
    // leave the version at 2.
    EXPECT_EQ(Key(s.key)->version(), s.version);
    if (s.error != ErrorProto::kNoError) continue;
    EXPECT_EQ(call->result.result(), s.result);
    EXPECT_EQ(Key(s.key)->value(), Counter(s.result));
  }
  EXPECT_EQ(Increment("short", 1)->detail(), "Key: short's value size: 4 is not sizeof(int64) = 8 bytes");
  EXPECT_EQ(Key("short")->value(), std::string(4, 'x'));
}

// The floor is 10: 7 is raised to 10, 12 stays, and a key without value ends at 10. The stored
// keys go from version 3 to 4, the one at 12 included, and the new key starts at 0.
TEST_P(KeyTasksTest, TransformRaisesToTheFloor) {
  PutKey("seven", 3, Counter(7));
  PutKey("twelve", 3, Counter(12));
  PutKey("deleted", 3, std::nullopt);
  // Only this key is watched, and its value is already above the floor, so the single notification
  // expected below must come from a change that leaves the value as it was.
  Watch("twelve", 9);
  struct Step {
    const char* key;
    int64_t stored;
  };
  for (const Step& s : {Step{"seven", 10}, Step{"twelve", 12}, Step{"deleted", 10}, Step{"new", 10}}) {
    SCOPED_TRACE(s.key);
    auto call = Transform(s.key, 10);
    EXPECT_EQ(call->error(), ErrorProto::kNoError);
    EXPECT_EQ(call->result.set_greater_than_or_equal_to_res().result(), s.stored);
    EXPECT_EQ(Key(s.key)->value(), Counter(s.stored));
    EXPECT_EQ(Key(s.key)->version(), std::string(s.key) == "new" ? 0 : 4);
  }
  // An unchanged value still makes a change: a new version and a notification.
  ASSERT_EQ(KeyNotifications(1).size(), 1u);
  EXPECT_EQ(KeyNotifications(1)[0].version(), 4);

  auto ill_formed = Transform("other", std::nullopt);
  EXPECT_EQ(ill_formed->error(), ErrorProto::kCriticalError);
  EXPECT_EQ(ill_formed->detail(), "TransformKeyArg is ill formed: set_greater_than_or_equal_to_arg is empty.");
  EXPECT_FALSE(Key("other"));
  // Operation types the server does not carry out are answered as an unimplemented method, unlike
  // the ill-formed argument above, which is a critical error. In both cases no record is created.
  for (auto type : {TransformKeyOperation::kUnknown, TransformKeyOperation::kThrowNotImplementedError}) {
    auto unknown = Transform("other", 10, type);
    EXPECT_EQ(unknown->error(), ErrorProto::kMethodError);
    EXPECT_EQ(unknown->detail(), "Method: TransformKey not implemented");
  }
  EXPECT_FALSE(Key("other"));
}

// The test leaves the contention limit at the flag's default, and the split into eleven admitted
// updates and one refused depends on it. The updates are queued without running so that they are
// outstanding together.
TEST_P(KeyTasksTest, ContendedKeyIsAnsweredRetryAtQueueing) {
  gflags::FlagSaver flags;
  FLAGS_zentor_server_update_key_task_retry_flag = true;
  std::vector<std::shared_ptr<UpdateCall>> calls;
  // Update i expects i - 1, the version its predecessor leaves, so the whole row could succeed in
  // one batch. The last one would match too, which makes its kRetry a matter of contention and not
  // of a stale version.
  for (int i = 0; i < 12; ++i) calls.push_back(Update("hot", "v" + std::to_string(i), i - 1, 1, /*run=*/false));
  // Outstanding updates are counted per key, so a crowded key must not hold up another one.
  auto other_key = Update("cold", "v", -1, 1, /*run=*/false);
  t_->RunUntilIdle();
  for (int i = 0; i < 11; ++i) EXPECT_EQ(calls[i]->error(), ErrorProto::kNoError) << i;
  EXPECT_EQ(calls[11]->error(), ErrorProto::kRetry);
  EXPECT_EQ(calls[11]->detail(), "Too much contention on the key.");
  EXPECT_TRUE(calls[11]->answered);
  EXPECT_EQ(other_key->error(), ErrorProto::kNoError);
  // The eleven admitted updates make versions 0 to 10; the refused one adds none.
  EXPECT_EQ(Key("hot")->version(), 10);
  // Entries must vanish once their updates are done; otherwise the map would keep growing with the
  // keys ever updated, and later updates could be refused for ones long answered.
  EXPECT_TRUE(t_->executor()->key_update_contention_counts()->empty());
  // Once they are answered, updates are admitted again.
  EXPECT_EQ(Update("hot", "again", 10)->error(), ErrorProto::kNoError);
}

TEST_P(KeyTasksTest, TenantOfTheSessionRecordMayReadButNotWrite) {
  gflags::FlagSaver flags;
  PutKey("k", 0, Counter(1));
  t_->AddSession(2);
  SetTenant(2, "t1");
  for (bool obfuscation : {true, false}) {
    SCOPED_TRACE(obfuscation);
    FLAGS_enable_key_data_obfuscation = obfuscation;
    auto update = Update("k", "v", 0, 2);
    EXPECT_EQ(update->error(), ErrorProto::kUnauthorized);
    EXPECT_EQ(update->detail(), "Tenant's Zentor client is not authorized to update any key. (Tenant: t1)");
    EXPECT_FALSE(update->with_result());
    EXPECT_EQ(Delete("k", 0, 2)->error(), ErrorProto::kUnauthorized);
    EXPECT_EQ(Increment("k", 1, 2)->error(), ErrorProto::kUnauthorized);
    EXPECT_EQ(Watch("k", 3, 2)->error(), ErrorProto::kNoError);
    // Frees request id 3, so that the second round's watch is not answered as a duplicate.
    Cancel("k", 3, 2);
    EXPECT_EQ(Lookup("k", 2)->error(), ErrorProto::kNoError);
  }
  // The loop ended with the switch off, and the clipped values checked at the end need it on.
  FLAGS_enable_key_data_obfuscation = true;
  // Six refused writes, three in each round, have left the key at its first version.
  EXPECT_EQ(Key("k")->version(), 0);

  // The request's own tenant id counts for nothing.
  auto claimed = NewCall<UpdateCall>(1, "UpdateKey");
  claimed->arg.mutable_session_info()->set_tenant_id("t1");
  claimed->arg.set_key("k");
  claimed->arg.set_data("v");
  claimed->result.mutable_value_at_server();
  // Built by hand because the update helper has no way to set the tenant in the request. Session 1
  // has no tenant in its record, so the update is accepted and leaves "v" at version 1, the value
  // the clipping checks below read.
  t_->Queue(std::make_shared<Controller::UpdateKeyTask>(
      t_->executor(), claimed->rpc.get(), &claimed->arg.session_info(), "k", &claimed->arg.data(), 0, false,
      claimed->result.mutable_value_at_server(), [] {}));
  t_->RunUntilIdle();
  EXPECT_EQ(claimed->error(), ErrorProto::kNoError);

  // Values read by the tenant's session are clipped for its tenant.
  FLAGS_zentor_key_whitelist_for_tenants_iregex = "^shared_";
  // The key "k" does not match the pattern, so the tenant's session reads an empty value without
  // an error, from the look-up as well as from the watch. Session 1 still reads the whole value.
  auto lookup = Lookup("k", 2);
  EXPECT_EQ(lookup->error(), ErrorProto::kNoError);
  EXPECT_EQ(lookup->result.data(), "");
  EXPECT_EQ(Watch("k", 4, 2)->result.data(), "");
  EXPECT_EQ(Lookup("k", 1)->result.data(), "v");
}

// The small limits make the borders exact: a name of 33 bytes and a value of 17 are refused, while
// 32 and 16 pass in the last update. The details are compared too, as they show which rule refused
// the request.
TEST_P(KeyTasksTest, BadKeyNamesAndValuesAreRefusedBeforeTheLog) {
  gflags::FlagSaver flags;
  FLAGS_zentor_server_max_key_value_bytes = 16;
  FLAGS_zentor_server_max_key_name_bytes = 32;
  struct BadCase {
    const char* name;
    std::string key;
    std::string value;
    std::string detail;
  };
  const BadCase cases[] = {
      {"empty name", "", "v", "Key name is empty."},
      {"long name", std::string(33, 'n'), "v", "Key name of 33 bytes is longer than the limit of 32 bytes."},
      {"reserved name", Controller::DbWrapper::GetKeyForQuorumReader(), "v",
       "Key _zentor_inl_quorum_read is reserved for the server."},
      {"large value", "k", std::string(17, 'x'), "Value of key k has 17 bytes, more than the limit of 16 bytes."},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto update = Update(c.key, c.value, -1);
    EXPECT_EQ(update->error(), ErrorProto::kCriticalError);
    EXPECT_EQ(update->detail(), c.detail);
    // Here the name is fine and only the value is too large. The requests below carry no value and
    // would succeed on this key, so the case ends with the update.
    if (c.key == "k") {
      EXPECT_FALSE(Key(c.key));
      continue;
    }
    EXPECT_EQ(Watch(c.key, 5)->error(), ErrorProto::kCriticalError);
    EXPECT_EQ(Increment(c.key, 1)->error(), ErrorProto::kCriticalError);
    EXPECT_EQ(Transform(c.key, 1)->error(), ErrorProto::kCriticalError);
    // A refused watch must not leave a resource in the session that has no watcher in a key
    // record.
    EXPECT_EQ(Session(1).resources_size(), 0);
    // Only the server's own quorum-read record is under the reserved name.
    const std::optional<KeyRecord> record = Key(c.key);
    if (c.key == Controller::DbWrapper::GetKeyForQuorumReader()) {
      ASSERT_TRUE(record);
      EXPECT_EQ(record->value(), "dummy_value");
      EXPECT_EQ(record->watchers_size(), 0);
    } else {
      EXPECT_FALSE(record);
    }
  }
  // Beside a read in one batch (which rewrites the reserved key) too.
  auto lookup = NewCall<LookupCall>(1, "LookupKey");
  // The look-up is queued but not run, so the watch that follows is taken into the same batch; its
  // helper runs both.
  lookup->arg.set_key("k");
  t_->Queue(std::make_shared<Controller::LookupKeyTask>(t_->executor(), lookup->rpc.get(), &lookup->arg,
                                                         &lookup->result, [] {}));
  EXPECT_EQ(Watch(Controller::DbWrapper::GetKeyForQuorumReader(), 9)->error(), ErrorProto::kCriticalError);
  EXPECT_EQ(Session(1).resources_size(), 0);
  // At the limits.
  EXPECT_EQ(Update(std::string(32, 'n'), std::string(16, 'x'), -1)->error(), ErrorProto::kNoError);
}

// With the switches on, some calls are answered as if the method did not exist. The fixed random
// seed makes the choice repeatable; the test asks only that both outcomes occur and not for an
// exact share.
TEST_P(KeyTasksTest, TestSwitchesAnswerMethodErrorForHalfTheCalls) {
  gflags::FlagSaver flags;
  FLAGS_zentor_server_test_atomic_increment_rpc_not_implemented = true;
  FLAGS_zentor_server_test_transform_key_rpc_not_implemented = true;
  *t_->controller()->random() = ACMRandom(7);
  int64_t increments = 0;
  int64_t refused = 0;
  for (int i = 0; i < 40; ++i) {
    // Odd rounds increment and even ones raise the floor, both on the same key. A call that is
    // carried out makes a version even if the value stays the same, so the count named increments
    // covers both kinds.
    const net::ProtoRpc::Ptr rpc = i % 2 ? Increment("c", 1)->rpc : Transform("c", i)->rpc;
    if (rpc->response().AppError() == ErrorProto::kMethodError) {
      EXPECT_EQ(rpc->response().ErrorDetail(),
                std::string("Method: ") + (i % 2 ? "AtomicIncrement" : "TransformKey") + " not implemented");
      ++refused;
    } else {
      EXPECT_EQ(rpc->response().AppError(), ErrorProto::kNoError);
      ++increments;
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(increments, 0);
  // Only the calls that ran made a version.
  EXPECT_EQ(Key("c")->version(), increments - 1);
}

// Seeded runs of mixed requests from three sessions, cut into batches at
// random, against a model of the key store; the database's invariant checks
// run after every batch.
TEST_P(KeyTasksTest, SeededMixAgainstAModel) {
  // What the model knows of one key. The record flag is kept apart from the version because a
  // watched placeholder and a key never written both stand at -1; once set it stays, as neither a
  // delete nor a cancel removes the record.
  struct ModelKey {
    int64_t version = -1;
    std::optional<std::string> value;
    std::set<std::pair<int64_t, int64_t>> watches;
    bool record = false;
  };
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Reset();
    t_->AddSession(2);
    t_->AddSession(3);
    std::mt19937 rng(seed);
    // Takes the remainder of the raw generator output, whose sequence the standard fixes for a
    // given seed. The standard distributions may differ between libraries, and a failing seed
    // would then not repeat elsewhere.
    auto pick = [&rng](int n) { return static_cast<int>(rng() % n); };
    std::map<std::string, ModelKey> model;
    // The error is a function because the answer exists only after the batch has run. The lambda
    // holds the call's shared pointer and so keeps the messages alive until settle has read it.
    struct Expect {
      std::function<int32_t()> error;
      ErrorProto::Type want;
      std::string what;
    };
    std::vector<Expect> pending;
    // Runs what is queued and compares it with the expectations noted at queueing. The model moves
    // ahead as each request is queued, so the test relies on tasks taking effect in queueing
    // order, within a batch and across batches.
    auto settle = [&] {
      t_->RunUntilIdle();
      for (const Expect& e : pending) EXPECT_EQ(e.error(), e.want) << e.what;
      pending.clear();
    };
    for (int step = 0; step < 300; ++step) {
      const std::string key = "k" + std::to_string(pick(3));
      const int64_t session = 1 + pick(3);
      // Creates the model entry for any key touched, even by a request that writes nothing; the
      // final comparison then also checks that such a key has no record.
      ModelKey& m = model[key];
      const bool live = m.value.has_value();
      // Copied now because later steps may change the model before this request is checked.
      const int64_t version = m.version;
      const std::string what = "step " + std::to_string(step) + " key " + key;
      switch (pick(5)) {
        case 0: {  // update, usually with the right version
          // Three times out of four the current version. Otherwise it is one or two higher, so 2
          // becomes 3 or 4, and can never match by accident.
          const int64_t expected = pick(4) ? version : version + 1 + pick(2);
          const std::string data = "v" + std::to_string(step);
          auto c = Update(key, data, expected, session, /*run=*/false);
          const bool ok = expected == version;
          if (ok) {
            m.version = version + 1;
            m.value = data;
            m.record = true;
          }
          pending.push_back({[c] { return c->error(); }, ok ? ErrorProto::kNoError : ErrorProto::kStale, what});
          break;
        }
        case 1: {  // delete
          const int64_t expected = pick(3) ? version : version + 1;
          // Built here because the helper for deletes runs the executor at once, which would end
          // the batch. The watch, cancel and look-up below are built directly for the same reason.
          auto c = NewCall<DeleteCall>(session, "DeleteKey");
          c->arg.set_key(key);
          t_->Queue(std::make_shared<Controller::UpdateKeyTask>(t_->executor(), c->rpc.get(),
                                                                 &c->arg.session_info(), key, nullptr, expected,
                                                                 true, nullptr, Done(c)));
          // A missing value decides before the version does, so the expected version matters only
          // for a live key.
          ErrorProto::Type want = ErrorProto::kNonExistent;
          if (live) want = expected == version ? ErrorProto::kNoError : ErrorProto::kStale;
          if (want == ErrorProto::kNoError) {
            m.version = version + 1;
            m.value.reset();
          }
          pending.push_back({[c] { return c->error(); }, want, what});
          break;
        }
        case 2: {  // watch
          const int64_t request_id = 1 + pick(2);
          auto c = NewCall<WatchCall>(session, "WatchKey");
          c->arg.set_key(key);
          c->arg.set_request_id(request_id);
          t_->Queue(std::make_shared<Controller::WatchKeyTask>(t_->executor(), c->rpc.get(), &c->arg, &c->result,
                                                                Done(c)));
          // The insertion fails for a watch the model already has, which is exactly the case the
          // server must answer as a duplicate.
          const bool added = m.watches.insert({session, request_id}).second;
          m.record = true;
          // A wrong version is turned into -1, which equals neither wanted error, so one
          // comparison covers both. The version is checked for duplicates as well, since they too
          // are answered with the current state.
          pending.push_back({[c, version] { return c->result.current_version() == version ? c->error() : -1; },
                             added ? ErrorProto::kNoError : ErrorProto::kNotificationIdAlreadyExists, what});
          break;
        }
        case 3: {  // cancel
          const int64_t request_id = 1 + pick(2);
          auto c = NewCall<CancelCall>(session, "CancelWatchKey");
          t_->Queue(std::make_shared<Controller::CancelWatchKeyTask>(t_->executor(), key, request_id, session,
                                                                      c->rpc.get(), &c->arg.session_info(), Done(c)));
          // The erase count tells whether the watch existed. The record flag stays untouched,
          // since a key record outlives its watchers.
          const bool removed = m.watches.erase({session, request_id}) > 0;
          pending.push_back(
              {[c] { return c->error(); }, removed ? ErrorProto::kNoError : ErrorProto::kRequestIdNotFound, what});
          break;
        }
        default: {  // look-up
          auto c = NewCall<LookupCall>(session, "LookupKey");
          c->arg.set_key(key);
          t_->Queue(std::make_shared<Controller::LookupKeyTask>(t_->executor(), c->rpc.get(), &c->arg, &c->result,
                                                                 Done(c)));
          // The value at the time of queueing, since a later write in the same batch must not show
          // in this answer.
          const std::optional<std::string> value = m.value;
          pending.push_back({[c, version, value] {
                               // A missing value has to be reported as missing and not as empty,
                               // so presence is compared before content.
                               const bool same = c->result.current_version() == version &&
                                                 c->result.has_data() == value.has_value() &&
                                                 (!value || c->result.data() == *value);
                               return same ? c->error() : -1;
                             },
                             live ? ErrorProto::kNoError : ErrorProto::kNonExistent, what});
          break;
        }
      }
      // Settling after about one step in four makes batches of varying length, from a single task
      // to long runs in which requests on one key meet.
      if (pick(4) == 0) settle();
    }
    // Answers whatever the last steps left queued, so that the stored records match the model
    // before they are compared.
    settle();
    for (const auto& [key, m] : model) {
      const std::optional<KeyRecord> record = Key(key);
      ASSERT_EQ(record.has_value(), m.record) << key;
      if (!record) continue;
      EXPECT_EQ(record->version(), m.version) << key;
      EXPECT_EQ(record->has_value(), m.value.has_value()) << key;
      // Collected into a set because the model does not keep the order of the watchers.
      std::set<std::pair<int64_t, int64_t>> watches;
      for (const auto& w : record->watchers()) watches.insert({w.session_id(), w.request_id()});
      EXPECT_EQ(watches, m.watches) << key;
    }
  }
}

// The road of a key-watch notification to the client: queued by the change,
// handed to the session's held keep-alive once written, replaced while
// unsent by the next change of the same watch, dropped when acknowledged.
TEST_P(KeyTasksTest, WatchNotificationsReachTheHeldKeepAlive) {
  // Sessions the tracker knows (session 1 of the fixture is only a record).
  auto establish = [this](int64_t session_id, const std::string& tenant) {
    // The requested session id is only a proposal here: the id from the result is returned, and
    // the rest of the test uses that one.
    auto c = std::make_shared<Call<stub::EstablishSessionArg, stub::EstablishSessionResult>>();
    c->arg.set_session_id(session_id);
    c->rpc = t_->MakeRpc();
    c->arg.set_master_incarnation_id(t_->controller()->master_incarnation_id());
    c->arg.set_client_name("watcher");
    c->arg.set_tenant_id(tenant);
    t_->Queue(std::make_shared<Controller::EstablishSessionTask>(t_->executor(), c->rpc.get(), &c->arg,
                                                                  &c->result, Done(c)));
    t_->RunUntilIdle();
    EXPECT_EQ(c->error(), ErrorProto::kNoError);
    return c->result.session_id();
  };
  // Owned by a shared pointer that the callback also holds, because the context has raw pointers
  // to the messages and the call may stay open after the helper returns. Zero answers means that
  // the call is being held.
  struct KeepAlive {
    net::ProtoRpc::Ptr rpc;
    stub::KeepAliveArg arg;
    stub::KeepAliveResult result;
    int answers = 0;
  };
  // Sends one keep-alive that acknowledges notifications up to the given id, 0 for none. It is
  // answered within this run if something is waiting for the session; otherwise it stays held, for
  // at most the 20 seconds asked for.
  auto keep_alive = [this](int64_t session_id, int64_t ack) {
    auto k = std::make_shared<KeepAlive>();
    k->rpc = t_->MakeRpc();
    *k->arg.mutable_session_info() = t_->MakeSessionInfo(session_id);
    k->arg.set_highest_processed_notification_id(ack);
    k->arg.set_max_keepalive_hold_time_ms(20000);
    auto context = std::make_shared<Controller::KeepAliveRpcContext>();
    context->protorpc = k->rpc.get();
    context->arg = &k->arg;
    context->result = &k->result;
    context->done_cb = [k] { ++k->answers; };
    t_->Queue(std::make_shared<Controller::KeepAliveTask>(t_->executor(), context));
    t_->RunUntilIdle();
    return k;
  };
  gflags::FlagSaver flags;
  FLAGS_zentor_key_whitelist_for_tenants_iregex = "^shared_";
  const int64_t s = establish(11, "");
  const int64_t tenant = establish(12, "t1");
  ASSERT_EQ(Watch("k", 5, s)->error(), ErrorProto::kNoError);
  ASSERT_EQ(Watch("k", 6, tenant)->error(), ErrorProto::kNoError);

  // Both calls are held before the change, so the update itself has to wake them; no further
  // keep-alive is sent in between.
  auto held = keep_alive(s, 0);
  auto tenant_held = keep_alive(tenant, 0);
  EXPECT_EQ(held->answers, 0);
  ASSERT_EQ(Update("k", "v0", -1, s)->error(), ErrorProto::kNoError);
  ASSERT_EQ(held->answers, 1);
  ASSERT_EQ(held->result.client_notifications_size(), 1);
  const stub::ClientNotification& first = held->result.client_notifications(0);
  EXPECT_EQ(first.notification_id(), 1);
  EXPECT_EQ(first.key_watch_notification().request_id(), 5);
  EXPECT_EQ(first.key_watch_notification().version(), 0);
  EXPECT_EQ(first.key_watch_notification().value(), "v0");
  // The tenant's session gets the change with the value clipped for it.
  ASSERT_EQ(tenant_held->answers, 1);
  ASSERT_EQ(tenant_held->result.client_notifications_size(), 1);
  EXPECT_EQ(tenant_held->result.client_notifications(0).key_watch_notification().request_id(), 6);
  EXPECT_EQ(tenant_held->result.client_notifications(0).key_watch_notification().value(), "");

  // Two changes while no call is held: the second replaces the first.
  Update("k", "v1", 0, s);
  Update("k", "v2", 1, s);
  // The two updates make versions 1 and 2 while nothing is held. Acknowledging 1 drops the
  // notification already delivered, and the one left carries version 2 under id 2, so the client
  // sees the latest state and not the step between.
  auto next = keep_alive(s, 1);
  ASSERT_EQ(next->answers, 1);
  ASSERT_EQ(next->result.client_notifications_size(), 1);
  EXPECT_EQ(next->result.client_notifications(0).notification_id(), 2);
  EXPECT_EQ(next->result.client_notifications(0).key_watch_notification().version(), 2);
  EXPECT_EQ(next->result.client_notifications(0).key_watch_notification().value(), "v2");

  // Acknowledged by both sessions, every shared record is gone.
  keep_alive(s, 2);
  // The tenant's session has also received id 1 and has one more waiting, so 2 acknowledges
  // everything queued for it. A shared record can go only when the last session referring to it
  // has acknowledged.
  keep_alive(tenant, 2);
  EXPECT_EQ(Session(s).unacked_queued_notification_vec_size(), 0);
  EXPECT_EQ(Session(tenant).unacked_queued_notification_vec_size(), 0);
  // The generator's current value bounds the ids handed out so far, so going from 1 up to it
  // covers every notification record the test can have created.
  const int64_t last_id =
      t_->Lookup(DbUtils::GetDbKeyForActiveNotificationRecordIdGenerator())->active_notification_record_id_generator();
  for (int64_t id = 1; id <= last_id; ++id) {
    EXPECT_FALSE(t_->Lookup(DbUtils::GetDbKeyForActiveNotificationRecord(id))) << id;
  }
}

// Needs no controller, as the function works on two serialized configurations alone. The ordinary
// changes, a new cluster name and a user name, have to be readable in the text, while the
// passwords are replaced by the mask.
TEST(ClusterConfigChangeTextTest, SecretsAreMasked) {
  configs::ClusterConfigProto before;
  before.set_cluster_id(1);
  before.set_cluster_incarnation_id(1);
  before.set_cluster_name("c1");
  before.mutable_smtp_server()->set_server("smtp");
  before.mutable_smtp_server()->set_port(25);
  before.mutable_smtp_server()->set_password("old-secret");
  configs::ClusterConfigProto after = before;
  after.set_cluster_name("c2");
  after.mutable_smtp_server()->set_password("new-secret");
  // A node added as a whole checks that masking also reaches secrets nested in a new message, not
  // just a password that differs between two existing ones.
  configs::ClusterConfigProto::Node* node = after.add_node_vec();
  node->set_id(4);
  node->set_node_incarnation_id(1);
  node->mutable_ipmi_user()->set_username("admin");
  node->mutable_ipmi_user()->set_password("ipmi-secret");

  const std::string text = ClusterConfigChangeText(before.SerializeAsString(), after.SerializeAsString());
  EXPECT_NE(text.find("c2"), std::string::npos) << text;
  EXPECT_NE(text.find("admin"), std::string::npos) << text;
  EXPECT_NE(text.find("****"), std::string::npos) << text;
  // The old password counts as much as the new one, since a change text could show both sides.
  for (const char* secret : {"old-secret", "new-secret", "ipmi-secret"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
  }
  // Equal configurations and a value that does not parse both give an empty text, so an empty
  // result alone does not prove that nothing changed.
  EXPECT_EQ(ClusterConfigChangeText(before.SerializeAsString(), before.SerializeAsString()), "");
  EXPECT_EQ(ClusterConfigChangeText("not a config", after.SerializeAsString()), "");
}

}  // namespace
}  // namespace tarvex::zentor::server
