// Writes the coordination service's acknowledgements of entities marked for
// removal into the cluster configuration: reads the configuration from its
// key, lets the caller's update function mark acknowledgements in it, and,
// when that changed anything, writes it back with a compare-and-set on the
// version read. A write that another writer overtook (kStale) starts over at
// once from a fresh read, as often as it happens; the update function must
// be idempotent (a bit already set stays set).
//
// Other failures end the op without a write, with error() set to the
// coordination error and a log line: a lookup that fails (the key absent),
// a stored value that does not parse as a cluster configuration, and an
// update the client refuses (its cluster-configuration validator). The
// in-server client starts a new op on every cluster-configuration
// notification, so the acknowledgement is tried again then.
//
// Threads: create and Start from any thread; every step runs on the
// context's closure runner (the client's completions are posted there).
// Lifetime: a started op holds itself alive until it finishes: until its
// start runs through its done callback, then through its pending client
// call (a client destroyed with the call outstanding frees it). Its destructor mutes the op's callback muter and
// waits for any of its callbacks running on another thread; a muted
// completion does nothing.
#ifndef ZENTOR_SERVER_ACK_FOR_REMOVAL_OP_H_
#define ZENTOR_SERVER_ACK_FOR_REMOVAL_OP_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "configs/cluster_config.pb.h"
#include "open_util/base/zero_copy_buffer.h"
#include "open_util/misc/base_op.h"
#include "open_util/thread/callback_muter.h"
#include "zentor/base/error.pb.h"
#include "zentor/client/client_interface.h"

namespace tarvex::zentor::server {

class AckForRemovalOp : public misc::BaseOp {
 public:
  using Ptr = std::shared_ptr<AckForRemovalOp>;
  // Marks acknowledgements in the configuration; true when it changed it.
  using UpdateFn = std::function<bool(const std::shared_ptr<configs::ClusterConfigProto>&)>;

  // 'client' is not owned and must outlive the op; 'key' is the cluster
  // configuration's key (the node configuration's cluster_config_key).
  static Ptr CreatePtr(const Context::PtrConst& context, client::ClientInterface* client, std::string key,
                       UpdateFn update_fn);

  ~AckForRemovalOp() override;

  // Starts the op (inline when the runner allows) with no done callback.
  // The op holds itself until it finishes, so the caller may drop it.
  void Start();

 private:
  AckForRemovalOp(const Context::PtrConst& context, client::ClientInterface* client, std::string key,
                  UpdateFn update_fn);

  void StartImpl() override;
  void ZentorLookupCompleted(ErrorProto::Type error, ZeroCopyBuffer::PtrConst value, int64_t version);
  void UpdateDoneCb(ErrorProto::Type error);
  // Finishes without writing after a failure.
  void Fail(ErrorProto::Type error);

  client::ClientInterface* const client_;
  const std::string key_;
  UpdateFn update_fn_;
  thread::CallbackMuter callback_muter_;
};

}  // namespace tarvex::zentor::server

#endif  // ZENTOR_SERVER_ACK_FOR_REMOVAL_OP_H_
