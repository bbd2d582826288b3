/*
 * Carries out one read-modify-write of the configuration key as a chain of asynchronous client
 * calls. StartImpl sends the look-up, ZentorLookupCompleted parses and edits the value and sends
 * the update, and UpdateDoneCb finishes, fails or goes back to StartImpl. No configuration is kept
 * in the op between rounds: the version read travels from the look-up's completion straight into
 * the update.
 */
#include "zentor/server/ack_for_removal_op.h"

#include <glog/logging.h>

#include <utility>

#include "open_util/base/zero_copy_buffer_proto.h"
#include "zentor/base/error.h"

namespace tarvex::zentor::server {

AckForRemovalOp::Ptr AckForRemovalOp::CreatePtr(const Context::PtrConst& context, client::ClientInterface* client,
                                                std::string key, UpdateFn update_fn) {
  return Ptr(new AckForRemovalOp(context, client, std::move(key), std::move(update_fn)));
}

// A null client or an empty update function ends the process here, since the later steps use both
// unchecked.
AckForRemovalOp::AckForRemovalOp(const Context::PtrConst& context, client::ClientInterface* client, std::string key,
                                 UpdateFn update_fn)
    : BaseOp(context, /*use_context_clock=*/true),
      client_(client),
      key_(std::move(key)),
      update_fn_(std::move(update_fn)) {
  CHECK(client_);
  CHECK(update_fn_);
}

// Muting comes before waiting; the other way round, a callback could still start after the wait.
// Both happen while the members that callbacks use still exist.
AckForRemovalOp::~AckForRemovalOp() {
  callback_muter_.MuteCallbacks();
  callback_muter_.WaitForCompletion(__FILE__, __LINE__);
}

void AckForRemovalOp::Start() {
  // The done callback holds the op until StartImpl runs (dropped at once
  // when the op's active set refuses the start).
  BaseOp::Start([self = shared_from_this()] {}, /*execute_inline_if_possible=*/true);
}

void AckForRemovalOp::StartImpl() {
  // From here on the pending completion holds the op: a client that drops
  // its callbacks (destroyed) frees it.
  done_cb_ = nullptr;
  auto self = std::static_pointer_cast<AckForRemovalOp>(shared_from_this());
  client::ClientInterface::LookupKeyCb done = [self](ErrorProto::Type error, ZeroCopyBuffer::PtrConst value,
                                                     int64_t version) {
    self->ZentorLookupCompleted(error, std::move(value), version);
  };
  // The muter wraps first and the runner second, so muting is checked when the completion runs on
  // the runner, not when the client hands it over. Without a runner the completion runs where the
  // client calls it.
  callback_muter_.Wrap(&done);
  if (runner_) runner_->Wrap(&done, thread::WrapOptions{.single_use = true});
  client_->LookupKey(key_, std::move(done));
}

void AckForRemovalOp::ZentorLookupCompleted(ErrorProto::Type error, ZeroCopyBuffer::PtrConst value,
                                            int64_t version) {
  if (error != ErrorProto::kNoError) {
    LOG(WARNING) << "Lookup of " << key_ << " to acknowledge components for removal failed: "
                 << Error::ToString(error) << "; nothing acknowledged.";
    Fail(error);
    return;
  }
  auto proto = std::make_shared<configs::ClusterConfigProto>();
  // A successful look-up without a value is treated like one that does not parse.
  if (!value || !proto->ParseFromZeroCopyStream(value->MakeProtoParser().get())) {
    // A damaged stored configuration must not end the server on every
    // notification; the acknowledgement waits for a readable one.
    LOG(ERROR) << "The value of " << key_ << " (version " << version
               << ") is not a cluster configuration; nothing acknowledged.";
    Fail(ErrorProto::kCriticalError);
    return;
  }
  // The function edits the parsed copy in place. On false the copy is dropped and the op ends with
  // no error set.
  if (!update_fn_(proto)) {
    Finish();
    return;
  }
  auto modified_zcbuf = std::make_shared<ZeroCopyBuffer>();
  CHECK(proto->SerializeToZeroCopyStream(
      modified_zcbuf->MakeProtoSerializer().get()));
  auto self = std::static_pointer_cast<AckForRemovalOp>(shared_from_this());
  client::ClientInterface::ErrorCb done = [self](ErrorProto::Type e) { self->UpdateDoneCb(e); };
  callback_muter_.Wrap(&done);
  if (runner_) runner_->Wrap(&done, thread::WrapOptions{.single_use = true});
  // The write applies only if the key is still at the version read. The last argument lets the
  // client report success when a stale answer shows its own data, as after a lost reply.
  client_->UpdateKey(key_, std::move(modified_zcbuf), version, std::move(done),
                     client::ClientInterface::kWriterWritesUniqueData);
}

void AckForRemovalOp::UpdateDoneCb(ErrorProto::Type error) {
  switch (error) {
    case ErrorProto::kNoError:
      Finish();
      return;
    case ErrorProto::kStale:
      LOG(INFO) << "Received kStale error while acking components for removal from zentor. Retrying.";
      // Two ops read version 4 and the first writes 5; the second gets kStale, reads 5, applies
      // its change to that copy and writes 6. Nothing limits the number of rounds.
      StartImpl();
      return;
    // A refusal by the client's validator (kUnauthorized) ends here too; reading again would not
    // help an update that breaks a rule.
    default:
      LOG(ERROR) << "Update of " << key_ << " acknowledging components for removal failed: "
                 << Error::ToString(error) << "; nothing acknowledged.";
      Fail(error);
      return;
  }
}

// The error is set before Finish, so whoever sees the op finished also sees why.
void AckForRemovalOp::Fail(ErrorProto::Type error) {
  error_ = error;
  Finish();
}

}  // namespace tarvex::zentor::server
