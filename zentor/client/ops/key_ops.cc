/*
 * Carries out the client's key reads, writes and watches by turning each call into an operation
 * that sends an RPC. The Client methods at the end check the arguments, bind the caller's callback
 * to the callback thread, then create and start the operation. FillArg builds the request from the
 * operation's members, and OnAnswer turns the reply into the callback's arguments and calls Finish
 * last. Watches differ: their callback sits in the notification registry under the watch id, so it
 * outlives the operation that sets the watch up. Updates also share stale_update_counts in the
 * client, which slows down writers that keep losing on one key.
 */
#include "zentor/client/ops/key_ops.h"

#include <algorithm>

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/thread/module.h"
#include "zentor/base/error.h"
#include "zentor/base/utils.h"
#include "zentor/client/key_watch_dedup_manager.h"
#include "zentor/client/notification_registry.h"
#include "zentor/client/ops/registered_requests.h"

// Read each time an UpdateKeyOp is constructed, so a change affects later updates only.
DEFINE_bool(zentor_client_disable_key_blacklist, false, "Disables blacklisting of unused keys.");
// When set, kStale answers are neither delayed nor counted, and a successful update leaves the
// key's count as it is.
DEFINE_bool(zentor_client_disable_stale_update_callback_delay, false,
            "To disable delaying delivery of callback on repeat kStale error on key update.");
// Caps the upper end of the random delay, in milliseconds. With the default of 1000 the cap is
// reached at the 20th kStale in a row for a key, since the bound grows by 50 each time.
DEFINE_int64(zentor_client_key_update_max_callback_delay_ms, 1000,
             "Maximum delay for key update callback. This flag gets exercised during time of "
             "update contention on a shared key.");
DEFINE_bool(zentor_client_inject_cas_errors, false,
            "Flag to inject CAS errors during update key operations. This is used to catch "
            "flakiness in user code.");

namespace tarvex::zentor::client {

namespace {

// Caller callbacks are queued on the client's callback thread, never run
// inline, and muted with it.
constexpr thread::WrapOptions kCallerWrap{false, false, true};

// The bytes are copied because the source string belongs to the RPC result, while the buffer goes
// to a caller's callback that may run after the result is gone.
ClientInterface::Buffer CopyBytes(const std::string& bytes) {
  auto buf = std::make_shared<ZeroCopyBuffer>(0);
  buf->Append(std::string(bytes));
  return buf;
}

// The length of -1 asks for the whole buffer. The result is a fresh string, so each call costs a
// full copy of the value.
std::string AllBytes(const ClientInterface::Buffer& value) { return value->MakeAccessor()->FetchString(-1); }

// Key names that no client of this process may write; made once by the
// module initialiser below and never freed.
const std::unordered_set<std::string>* blacklisted_keys = nullptr;

}  // namespace

// The set is reached through a plain pointer and stays allocated, so no static destructor can take
// it away from a thread that is still running at process exit.
REGISTER_MODULE_INITIALIZER(zentor_client_ops_key_ops, {
  blacklisted_keys = new std::unordered_set<std::string>{"cluster_create_status", "wendle_cluster_config",
                                                         "wendle_table_metadata"};
});

// The program initialisation has run the initialiser already; a process
// that never runs the initialisers (a test) gets the set on first use.
const std::unordered_set<std::string>& BlacklistedKeys() {
  // Has to come before the dereference: the pointer is null until the initialiser's body has run.
  ModuleInitializer_zentor_client_ops_key_ops();
  return *blacklisted_keys;
}

// ---- UpdateKeyOp

Client::UpdateKeyOp::UpdateKeyOp(BaseOp::Context::PtrConst context, Client* owner, std::string key,
                                 ClientInterface::Buffer value, int64_t expected_version,
                                 std::function<void(ErrorProto::Type)> done_cb,
                                 bool writer_writes_unique_data)
    : RpcOp(std::move(context), owner),
      key_(std::move(key)),
      value_(std::move(value)),
      expected_version(expected_version),
      done_cb_(std::move(done_cb)),
      writer_writes_unique_data(writer_writes_unique_data) {
  // The checks read the members because the parameters have already been moved from. A null value
  // is refused here, but a non-null buffer with no bytes in it passes.
  CHECK(!key_.empty());
  CHECK(value_);
  CHECK(done_cb_);
  if (!FLAGS_zentor_client_disable_key_blacklist) {
    // Writing a listed key is treated as a programming error and ends the process; the caller gets
    // no error code. UpdateKeyInl returns earlier for oversized values and tenant clients, so
    // those calls never reach this check.
    CHECK(!BlacklistedKeys().count(key_)) << "Cannot write to a blacklisted "
                                           << "key " << key_;
  }
}

// The value is copied into the request and value_ is kept, because OnAnswer may still have to
// compare it with what the server holds.
void Client::UpdateKeyOp::FillArg(Arg* arg) {
  if (mem_tracer_) mem_tracer_->PrintfHelper(false, 0, "Updating key: %s", key_.c_str());
  arg->set_key(key_);
  arg->set_expected_version(expected_version);
  arg->set_data(AllBytes(value_));
}

// The count covers all updates of the key through this client, not just this operation, and is
// raised before use. The first kStale gives a bound of 50 and a delay drawn between 25 and 50 ms;
// the fourth gives 200 and a delay between 100 and 200. With the default cap the thirtieth would
// give 1500, is cut to 1000, and waits between 500 and 1000. The random part keeps competing
// writers from coming back in step.
int32_t Client::UpdateKeyOp::StaleUpdateDelayMsecs() {
  if (FLAGS_zentor_client_disable_stale_update_callback_delay) return 0;
  const int32_t n = ++owner_->stale_update_counts[key_];
  if (n <= 0) return 0;
  // The product is formed in 64 bits so that a large count cannot overflow before the cap is
  // applied; the capped result is then narrowed.
  const int32_t bound = static_cast<int32_t>(
      std::min<int64_t>(int64_t{50} * n, FLAGS_zentor_client_key_update_max_callback_delay_ms));
  const int32_t delay = owner_->random_.Uniform(bound / 2, bound);
  RefreshOperationId();
  TracePrintf(false, "Delaying op done callback by %d ms", delay);
  return delay;
}

// Only success and a lost version comparison are expected here; any other code ends the process. A
// success clears the key's count, so the next kStale starts again from the shortest delay.
void Client::UpdateKeyOp::OnAnswer(ErrorType error, const std::shared_ptr<std::string>& detail,
                                   const std::shared_ptr<Result>& result) {
  CHECK(error == ErrorProto::kNoError || error == ErrorProto::kStale)
      << "Unexpected error encountered " << Error::ToString(error, detail);
  int32_t delay_msecs = 0;
  if (error == ErrorProto::kStale) {
    // An attempt can be applied at the server while its answer is lost; the retry then fails the
    // version comparison against the writer's own update. If the writer's data is unique, finding
    // the same bytes at the server shows that its write went through, so success is reported.
    // Without that promise another writer could have stored equal bytes, and kStale has to stand.
    // This path answers at once and does not touch the key's count.
    if (writer_writes_unique_data && result->has_value_at_server() &&
        result->value_at_server() == AllBytes(value_)) {
      LOG(INFO) << "Returning kNoError even when a kStale is encountered "
                << "because writer_writes_unique_data is used, and the value "
                << "matches.";
      done_cb_(ErrorProto::kNoError);
      Finish();
      return;
    }
    delay_msecs = StaleUpdateDelayMsecs();
  } else if (!FLAGS_zentor_client_disable_stale_update_callback_delay) {
    owner_->stale_update_counts.erase(key_);
  }
  // The answer is queued even when the delay is 0. The closure uses this, so it has to go through
  // Wrap, which mutes it if the operation ends first. Finish follows the callback because done_cb_
  // is a member of the operation.
  runner()->Add(Wrap([this, error] {
                  done_cb_(error);
                  Finish();
                }),
                delay_msecs);
}

// ---- LookupKeyOp

Client::LookupKeyOp::LookupKeyOp(BaseOp::Context::PtrConst context, Client* owner, std::string key,
                                 DoneCb done_cb, bool wait_for_session)
    : RpcOp(std::move(context), owner, wait_for_session),
      key_(std::move(key)),
      done_cb_(std::move(done_cb)) {
  CHECK(!key_.empty());
  CHECK(done_cb_);
}

void Client::LookupKeyOp::FillArg(Arg* arg) { arg->set_key(key_); }

// A missing key is a normal answer: the callback gets kNonExistent, a null buffer and the version
// from the result. A key with an empty value gives kNoError and a non-null buffer instead, so
// callers can tell the two apart.
void Client::LookupKeyOp::OnAnswer(ErrorType error, const std::shared_ptr<std::string>& detail,
                                   const std::shared_ptr<Result>& result) {
  if (error != ErrorProto::kNoError && error != ErrorProto::kNonExistent) {
    LOG(FATAL) << "Unexpected error encountered " << Error::ToString(error, detail);
  }
  ClientInterface::Buffer value;
  if (error == ErrorProto::kNoError) {
    // A successful look-up must carry the data field, even if it is empty; otherwise an absent
    // value would be passed on as an empty one.
    CHECK(result->has_data());
    value = CopyBytes(result->data());
  }
  done_cb_(error, value, result->current_version());
  Finish();
}

// ---- DeleteKeyOp

Client::DeleteKeyOp::DeleteKeyOp(BaseOp::Context::PtrConst context, Client* owner, std::string key,
                                 int64_t expected_version,
                                 std::function<void(ErrorProto::Type)> done_cb)
    : RpcOp(std::move(context), owner),
      key_(std::move(key)),
      expected_version(expected_version),
      done_cb_(std::move(done_cb)) {
  CHECK(!key_.empty());
  CHECK(done_cb_);
}

void Client::DeleteKeyOp::FillArg(Arg* arg) {
  arg->set_key(key_);
  arg->set_expected_version(expected_version);
}

// The four listed outcomes go to the caller unchanged, so deleting a key that does not exist
// reports kNonExistent. Unlike an update, a kStale delete is answered without delay and is not
// counted.
void Client::DeleteKeyOp::OnAnswer(ErrorType error, const std::shared_ptr<std::string>& detail,
                                   const std::shared_ptr<Result>& /*result*/) {
  switch (error) {
    case ErrorProto::kNoError:
    case ErrorProto::kNonExistent:
    case ErrorProto::kUnauthorized:
      break;
    case ErrorProto::kStale:
      VLOG(1) << "Delete key failed for key : " << key_ << " " << Error::ToString(error, detail);
      break;
    default:
      LOG(FATAL) << "Unexpected error encountered. " << Error::ToString(error, detail);
  }
  done_cb_(error);
  Finish();
}

// ---- AtomicIncrementOp

Client::AtomicIncrementOp::AtomicIncrementOp(BaseOp::Context::PtrConst context, Client* owner,
                                             std::string key, int64_t incr,
                                             std::function<void(int64_t)> done_cb)
    : RpcOp(std::move(context), owner),
      key_(std::move(key)),
      incr(incr),
      done_cb_(std::move(done_cb)) {
  CHECK(!key_.empty());
  CHECK(done_cb_);
}

void Client::AtomicIncrementOp::FillArg(Arg* arg) {
  arg->set_key(key_);
  arg->set_incr(incr);
}

void Client::AtomicIncrementOp::OnAnswer(ErrorType error,
                                         const std::shared_ptr<std::string>& detail,
                                         const std::shared_ptr<Result>& result) {
  if (error == ErrorProto::kNoError) {
    VLOG(1) << "AtomicIncrement Key: " << key_ << " succeeded";
    CHECK(result->has_result());
    done_cb_(result->result());
  } else if (error == ErrorProto::kMethodError) {
    VLOG(1) << "AtomicIncrement key: " << key_ << " got kMethodError";
    // The qualified name calls the base class version directly. A plain call would go to
    // Client::AtomicIncrement, send the same RPC and get kMethodError again. The callback is
    // handed over, so this operation does not call it; it is already bound to the callback thread
    // by Client::AtomicIncrement.
    owner_->ClientInterface::AtomicIncrement(key_, incr, done_cb_);
  } else {
    LOG(FATAL) << "Unexpected error encountered " << Error::ToString(error, detail);
  }
  Finish();
}

// ---- TransformKeyOp

Client::TransformKeyOp::TransformKeyOp(BaseOp::Context::PtrConst context, Client* owner,
                                       std::string key, TransformKeyOperation::Type operation,
                                       ClientInterface::Buffer params,
                                       std::function<void(ClientInterface::Buffer)> done_cb)
    : RpcOp(std::move(context), owner),
      key_(std::move(key)),
      operation_(operation),
      params_(std::move(params)),
      done_cb_(std::move(done_cb)) {
  CHECK(!key_.empty());
  CHECK(params_);
  CHECK(done_cb_);
}

// One operation type is supported; any other ends the process while the request is being built,
// before it is sent. The parameter buffer holds an encoded integer, which is unpacked into the
// typed floor field.
void Client::TransformKeyOp::FillArg(Arg* arg) {
  if (operation_ != TransformKeyOperation::kSetGreaterThanOrEqualTo) {
    LOG(FATAL) << "Invalid operation for TransformKey: "
               << TransformKeyOperation::Type_Name(operation_);
  }
  int64_t floor = 0;
  Utils::ExtractInt64(params_, &floor);
  arg->set_key(key_);
  arg->set_operation_type(operation_);
  arg->mutable_set_greater_than_or_equal_to_arg()->set_floor(floor);
}

void Client::TransformKeyOp::OnAnswer(ErrorType error, const std::shared_ptr<std::string>& detail,
                                      const std::shared_ptr<Result>& result) {
  const std::string name = TransformKeyOperation::Type_Name(operation_);
  if (error == ErrorProto::kNoError) {
    VLOG(1) << "TransformKey Key: " << key_ << " with operation: " << name << " succeeded";
    CHECK(result->has_set_greater_than_or_equal_to_res());
    // The server returns a plain integer, but the callback takes a buffer, so the number is
    // encoded with StoreInt64. Callers have to decode it as an integer, not read it as text.
    auto value = std::make_shared<ZeroCopyBuffer>(0);
    Utils::StoreInt64(result->set_greater_than_or_equal_to_res().result(), value);
    done_cb_(value);
  } else if (error == ErrorProto::kMethodError) {
    VLOG(1) << "TransformKey key: " << key_ << " got kMethodError";
    // Qualified for the same reason as in AtomicIncrementOp: the base class version must run, not
    // the override that created this operation. The original params_ are passed on, not the
    // decoded floor.
    owner_->ClientInterface::TransformKey(key_, operation_, params_, done_cb_);
  } else {
    LOG(FATAL) << "Unexpected error encountered " << Error::ToString(error, detail);
  }
  Finish();
}

// ---- WatchKeyOp

Client::WatchKeyOp::WatchKeyOp(BaseOp::Context::PtrConst context, Client* owner, int64_t watch_id,
                               std::string key, int64_t known_version, bool deliver_current_value)
    : RpcOp(std::move(context), owner),
      watch_id(watch_id),
      key_(std::move(key)),
      known_version_(known_version),
      deliver_current_value(deliver_current_value) {
  CHECK(!key_.empty());
  CHECK_GT(watch_id, 0);
}

// The known version is not sent. The server reports its current version and the comparison is made
// in OnAnswer.
void Client::WatchKeyOp::FillArg(Arg* arg) {
  arg->set_key(key_);
  arg->set_request_id(watch_id);
}

// An id the server already knows counts as success, since an earlier attempt may have set the
// watch while its answer was lost. The version check below still runs in that case, so a value the
// caller has not seen is delivered either way.
void Client::WatchKeyOp::OnAnswer(ErrorType error, const std::shared_ptr<std::string>& detail,
                                  const std::shared_ptr<Result>& result) {
  if (error != ErrorProto::kNoError && error != ErrorProto::kNotificationIdAlreadyExists) {
    LOG(FATAL) << "Unexpected error received for watchkey rpc. " << Error::ToString(error, detail);
  }
  if (error == ErrorProto::kNotificationIdAlreadyExists) {
    LOG(INFO) << "Watch we are trying to establish is already present at the "
              << "server. This is rare, and can happen when there are retries.";
  }
  const int64_t known_version = known_version_;
  // Versions are expected only to grow, so a known version above the server's means the caller's
  // state does not belong to this data, and the process stops.
  CHECK_LE(known_version_, result->current_version())
      << "Known version for the key " << key_ << " version: " << known_version << " can never be "
      << "greater than the version of the key in zentor " << result->current_version();
  // Closes the gap between the caller's last read and the start of the watch. With known version 5
  // and server version 7, the current value is delivered at once with version 7; with 5 and 5,
  // nothing is delivered unless deliver_current_value is set. A result without data is delivered
  // as a null buffer.
  if (deliver_current_value || result->current_version() != known_version_) {
    ClientInterface::Buffer value = result->has_data() ? CopyBytes(result->data()) : nullptr;
    LOG(INFO) << "Delivering watch key notification at the time of establishing "
              << "watch. Key: " << key_ << ". Version: " << result->current_version();
    owner_->notification_registry_->DeliverWatchKeyNotification(
        watch_id, key_, std::move(value), result->current_version(), false);
  }
  Finish();
}

// ---- CancelWatchKeyOp

Client::CancelWatchKeyOp::CancelWatchKeyOp(BaseOp::Context::PtrConst context, Client* owner,
                                           std::string key, int64_t watch_id)
    : RpcOp(std::move(context), owner), key_(std::move(key)), watch_id_(watch_id) {
  CHECK(!key_.empty());
  CHECK_GT(watch_id_, 0);
}

void Client::CancelWatchKeyOp::FillArg(Arg* arg) {
  arg->set_key(key_);
  arg->set_request_id(watch_id_);
}

// Cancelling is idempotent: a retry may find that an earlier attempt already removed the watch, so
// kRequestIdNotFound ends the operation like a success.
void Client::CancelWatchKeyOp::OnAnswer(ErrorType error,
                                        const std::shared_ptr<std::string>& detail,
                                        const std::shared_ptr<Result>& /*result*/) {
  if (error != ErrorProto::kNoError && error != ErrorProto::kRequestIdNotFound) {
    LOG(FATAL) << "Unexpected error: " << Error::ToString(error, detail);
  }
  if (error == ErrorProto::kRequestIdNotFound) {
    LOG(INFO) << "Watch that we are trying to cancel not found in the server."
              << " This is rare, and can only happen when there are retries. "
              << "Watch Id: " << watch_id_;
  }
  Finish();
}

// ---- The Client's key and watch methods

void Client::UpdateKeyInl(const std::string& key, Buffer value, int64_t expected_version,
                          ErrorCb done_cb, CASMode mode) {
  CHECK(!key.empty());
  CHECK(done_cb);
  CHECK(value);
  // Done before the early exits below, so that those answers too are queued on the callback thread
  // and never run inside the caller's own call.
  cb_runner_->Wrap(&done_cb, kCallerWrap);
  // A value of exactly the limit is still accepted. A larger one is answered with kStale without
  // an RPC, so the caller cannot tell it from a lost race except through the log.
  if (value->size() > FLAGS_zentor_client_max_key_size_bytes) {
    LOG(ERROR) << "key size is too large : " << value->size()
               << " Injecting a CAS error. If this is expected, "
                  "setFLAGS_zentor_client_max_key_size_bytes to override.";
    done_cb(ErrorProto::kStale);
    return;
  }
  // A client with a tenant id may not update any key. The refusal is made locally and nothing is
  // sent.
  if (!params_.tenant_id.empty()) {
    LOG(ERROR) << "Tenant's Zentor client is not authorized to update any key. (Tenant: "
               << params_.tenant_id << ")";
    done_cb(ErrorProto::kUnauthorized);
    return;
  }
  auto op = NewRpcOp<UpdateKeyOp>(key, std::move(value),
                                          expected_version, std::move(done_cb),
                                          mode == kWriterWritesUniqueData);
  op->Start(nullptr, true, op);
}

void Client::LookupKey(const std::string& key, LookupKeyCb done_cb) {
  CHECK(!key.empty());
  CHECK(done_cb);
  cb_runner_->Wrap(&done_cb, kCallerWrap);
  auto op = NewRpcOp<LookupKeyOp>(key, std::move(done_cb));
  op->Start(nullptr, true, op);
}

void Client::DeleteKey(const std::string& key, int64_t expected_version, ErrorCb done_cb) {
  CHECK(!key.empty());
  CHECK(done_cb);
  cb_runner_->Wrap(&done_cb, kCallerWrap);
  auto op =
      NewRpcOp<DeleteKeyOp>(key, expected_version, std::move(done_cb));
  op->Start(nullptr, true, op);
}

void Client::AtomicIncrement(const std::string& key, int64_t incr,
                             std::function<void(int64_t)> done_cb) {
  CHECK(!key.empty());
  CHECK(done_cb);
  // The limit applies to this one key and only upwards: an increment equal to it passes, and so
  // does a negative one. The check runs before the operation is created, so nothing has been sent
  // when it fails.
  if (key == params_.node_config_proto->zentor_metadata_id_key()) {
    CHECK_LE(incr, FLAGS_zentor_client_max_atomic_increment_for_metadata_id)
        << "Atomic increment for metadata_id key: " << key << " incr: " << incr
        << " is greater than max accepted value: "
        << FLAGS_zentor_client_max_atomic_increment_for_metadata_id;
  }
  cb_runner_->Wrap(&done_cb, kCallerWrap);
  auto op = NewRpcOp<AtomicIncrementOp>(key, incr, std::move(done_cb));
  op->Start(nullptr, true, op);
}

// A null params is caught by the operation's constructor, and an unsupported operation type only
// later, in FillArg.
void Client::TransformKey(const std::string& key, TransformKeyOperation::Type operation,
                          Buffer params, std::function<void(Buffer)> done_cb) {
  CHECK(!key.empty());
  CHECK(done_cb);
  cb_runner_->Wrap(&done_cb, kCallerWrap);
  auto op = NewRpcOp<TransformKeyOp>(key, operation, std::move(params),
                                             std::move(done_cb));
  op->Start(nullptr, true, op);
}

// The returned id is what CancelWatchKey expects. The server watch is set up asynchronously, so it
// may not exist yet when this returns, and the first notification can arrive before the caller has
// stored the id.
int64_t Client::WatchKey(const std::string& key, int64_t known_version, KeyNotifyCb notify_cb,
                         bool deliver_current_value) {
  CHECK(!key.empty());
  CHECK(notify_cb);
  cb_runner_->Wrap(&notify_cb, kCallerWrap);
  // The id comes with a callback that releases its lock. Both branches below pass that callback
  // on, because the id stays locked until it has been called.
  auto [watch_id, watch_id_lock_release_cb] = notification_registry_->ReserveRequestId();
  CHECK_GT(watch_id, 0);
  CHECK(watch_id_lock_release_cb);
  if (key_watch_dedup_manager_) {
    key_watch_dedup_manager_->WatchKey(key, known_version, std::move(notify_cb),
                                       deliver_current_value, watch_id,
                                       std::move(watch_id_lock_release_cb));
  } else {
    WatchKeyInl(key, known_version, std::move(notify_cb), deliver_current_value, watch_id,
                std::move(watch_id_lock_release_cb));
  }
  LOG(INFO) << "Created watch on key " << key << " using known version " << known_version
            << ". Watch id: " << watch_id;
  return watch_id;
}

// Has to take the same branch as WatchKey did, since the two paths are handled by different
// objects.
void Client::CancelWatchKey(int64_t watch_id) {
  if (key_watch_dedup_manager_) {
    key_watch_dedup_manager_->CancelWatchKey(watch_id);
  } else {
    CancelWatchKeyInl(watch_id);
  }
}

void Client::WatchKeyInl(const std::string& key, int64_t known_version, KeyNotifyCb notify_cb,
                         bool deliver_current_value, int64_t watch_id,
                         DoneCb watch_id_lock_release_cb) {
  auto state = std::make_shared<NotificationRegistry::RequestState>();
  state->entity_name = key;
  state->key_watch_cb = std::move(notify_cb);
  // The state must be registered before the operation starts: OnAnswer may deliver the current
  // value through the registry under this id, and it needs the callback to be there.
  notification_registry_->SetNotification(watch_id, std::move(state));
  auto op = NewRpcOp<WatchKeyOp>(watch_id, key, known_version,
                                         deliver_current_value);
  op->Start(std::move(watch_id_lock_release_cb), true, op);
}

void Client::CancelWatchKeyInl(int64_t watch_id) {
  LOG(INFO) << "Cancelling watch with id " << watch_id;
  CancelRegistered<CancelWatchKeyOp>(watch_id);
}

}  // namespace tarvex::zentor::client
