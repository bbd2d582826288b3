// The coordination-service members of configs::ClusterConfig: load, write,
// delete and watch the cluster configuration stored as one key's value.
// They live here, beside the client they call, so that configs/ includes
// nothing of the floor above it.
#include <glog/logging.h>

#include "configs/cluster_config.h"
#include "open_util/base/zero_copy_buffer_proto.h"
#include "zentor/base/error.h"
#include "zentor/client/client_interface.h"

namespace tarvex::configs {

namespace {

using zentor::ErrorProto;
using Buffer = std::shared_ptr<const ZeroCopyBuffer>;

// The stored message, or null (logged) when the bytes do not parse.
std::shared_ptr<ClusterConfigProto> Decode(const std::string& key, const Buffer& value) {
  // Parses into a new message, so a failure leaves no half-filled object with the caller.
  auto proto = std::make_shared<ClusterConfigProto>();
  if (proto->ParseFromZeroCopyStream(value->MakeProtoParser().get())) return proto;
  LOG(ERROR) << "The value of key " << key << " (" << value->size()
             << " bytes) is no cluster configuration; taking it as absent.";
  return nullptr;
}

}  // namespace

// Calls done_cb once per answer: a lookup error is passed on with a null object, a value that does
// not parse becomes kNonExistent, and a good one arrives as a new object carrying the stored
// version.
void ClusterConfig::LoadFromZentor(zentor::client::ClientInterface* client, const std::string& key,
                                   std::function<void(zentor::ErrorProto_Type, Ptr)> done_cb) {
  // The key is copied into the callback because the answer may come after this call has returned.
  client->LookupKey(key, [key, done_cb = std::move(done_cb)](zentor::ErrorProto_Type err,
                                                              Buffer value, int64_t version) {
    if (err != ErrorProto::kNoError) {
      done_cb(err, nullptr);
      return;
    }
    auto proto = Decode(key, value);
    if (!proto) {
      done_cb(ErrorProto::kNonExistent, nullptr);
      return;
    }
    done_cb(ErrorProto::kNoError, std::make_shared<ClusterConfig>(key, std::move(proto), version));
  });
}

void ClusterConfig::LoadFromZentor(zentor::client::ClientInterface* client, ZentorDoneCb done_cb) {
  // Shared by the two callbacks below: it stays true for as long as the inner one has not run.
  auto pending = std::make_shared<bool>(true);
  std::function<void(zentor::ErrorProto_Type, Buffer, int64_t)> inner =
      [this, done_cb, pending](zentor::ErrorProto_Type err, Buffer value, int64_t version) {
        *pending = false;
        ZentorLookupCompleted(done_cb, err, value, version);
      };
  // The inner callback uses this, so the muter has to wrap it before it is moved into the lookup;
  // once the object is gone, calling it does nothing.
  callback_muter_.Wrap(&inner);
  // Captures no this and keeps its own done_cb, so it can still answer after the object's
  // destruction.
  client->LookupKey(zentor_key_, [done_cb = std::move(done_cb), pending, inner = std::move(inner)](
                                     zentor::ErrorProto_Type err, Buffer value, int64_t version) {
    inner(err, value, version);
    // False means that the inner callback ran and has handled done_cb; going on would answer the
    // caller twice.
    if (!*pending) return;
    LOG(ERROR) << "Cluster config object was destroyed even before  lookup done callback is "
                  "called.";
    done_cb(ErrorProto::kRetry);
  });
}

void ClusterConfig::ZentorLookupCompleted(const ZentorDoneCb& done_cb, zentor::ErrorProto_Type err,
                                          const Buffer& value, int64_t version) {
  // Any other lookup error ends the process here.
  CHECK(err == ErrorProto::kNoError || err == ErrorProto::kNonExistent)
      << "err == zentor::Error::kNonExistent";
  // Taken before the value is looked at, so the version follows the store even when the answer is
  // kNonExistent and the old message stays. For a missing key it becomes -1.
  zentor_version_ = version;
  std::shared_ptr<ClusterConfigProto> proto;
  if (err == ErrorProto::kNoError) proto = Decode(zentor_key_, value);
  if (!proto) {
    done_cb(ErrorProto::kNonExistent);
    return;
  }
  cluster_config_proto_ = std::move(proto);
  std::string refusal;
  // The new message must already be in place, as neither call is handed it. The second check runs
  // only if the indexes were built, and a refusal from either ends the process, so kNoError is
  // reported only for a message that passed both.
  if (BuildIndexes(&refusal)) CheckWalAndCapacity(&refusal);
  if (!refusal.empty()) LOG(FATAL) << refusal;
  done_cb(ErrorProto::kNoError);
}

void ClusterConfig::WriteToZentor(zentor::client::ClientInterface* client, ZentorDoneCb done_cb,
                                  bool writer_writes_unique_data) const {
  // An object made from a watch notification may have no message and cannot be written.
  CHECK(cluster_config_proto_);
  auto zcbuf = std::make_shared<ZeroCopyBuffer>(0);
  CHECK(cluster_config_proto_->SerializeToZeroCopyStream(zcbuf->MakeProtoSerializer().get()));
  // The object carries the version the write is to create, so the store is expected to be one
  // behind: version 0 expects -1, no key yet, and version 1 expects 0.
  client->UpdateKey(zentor_key_, zcbuf, zentor_version_ - 1, std::move(done_cb),
                    writer_writes_unique_data
                        ? zentor::client::ClientInterface::kWriterWritesUniqueData
                        : zentor::client::ClientInterface::kDefault);
}

void ClusterConfig::DeleteFromZentor(zentor::client::ClientInterface* client,
                                     ZentorDoneCb done_cb) const {
  // Unlike a write, a delete names the object's own version, the one now stored.
  client->DeleteKey(zentor_key_, zentor_version_, std::move(done_cb));
}

int64_t ClusterConfig::WatchZentor(zentor::client::ClientInterface* client,
                                   std::function<void(PtrConst)> cb, std::string key,
                                   int64_t known_version) {
  // A separate copy is needed because key is moved into the callback within the same call, and the
  // order in which arguments are evaluated is not fixed.
  const std::string watched = key;
  return client->WatchKey(
      watched, known_version,
      [cb = std::move(cb), key = std::move(key)](Buffer value, int64_t version) {
        ZentorWatchNotification(cb, key, value, version);
      },
      false);
}

void ClusterConfig::ZentorWatchNotification(const std::function<void(PtrConst)>& cb,
                                            const std::string& key, const Buffer& value,
                                            int64_t version) {
  // A null value means the key holds none; Decode dereferences its argument, so it is not called
  // then.
  std::shared_ptr<ClusterConfigProto> proto = value ? Decode(key, value) : nullptr;
  // The watcher gets an object in every case, and has to check it for a null message.
  cb(std::make_shared<ClusterConfig>(key, std::move(proto), version));
}

void ClusterConfig::CancelZentorWatch(zentor::client::ClientInterface* client, int64_t watch_id) {
  client->CancelWatchKey(watch_id);
}

}  // namespace tarvex::configs
