// The coordination client as every user holds it: one session with the
// coordination service (keys with compare-and-set and watches, locks,
// liveness namespaces, op clocks), its construction parameters and the
// helpers that turn an endpoint text into a started client.
//
// Threads: every operation may be called from any thread. None runs its
// callback inside the call; callbacks run on the client's own threads (the
// operation's comment in client.h says which). Request callbacks run one at
// a time on one callback thread: a callback that waits for the callback of
// another request waits for ever. Once the client is destroyed
// no callback it handed out runs: the destructor mutes them and waits for
// those still running on other threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <gflags/gflags_declare.h>

#include "configs/node_config.pb.h"
#include "open_util/base/zero_copy_buffer.h"
#include "open_util/net/ip6_address.h"
#include "open_util/net/transport_endpoint.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/event_driver.h"
#include "open_util/thread/spin_lock.h"
#include "util/base/op_clock.pb.h"
#include "zentor/base/common.pb.h"
#include "zentor/base/error.pb.h"
#include "zentor/client/cluster_config_validation.h"
#include "zentor/client/update_key_validator.h"

DECLARE_bool(zentor_use_in_memory_impl);
DECLARE_string(zentor_endpt);
DECLARE_bool(zentor_use_hammer_client);

namespace tarvex::zentor::client {

class ClientInterface {
 public:
  using Ptr = std::shared_ptr<ClientInterface>;
  using ErrorType = ErrorProto::Type;
  // A value or notification payload; null means "no value".
  using Buffer = ZeroCopyBuffer::PtrConst;
  // Checks an update of one key before it is sent (update_key_validator.h):
  // an empty answer accepts it; any other text refuses it, and the update's
  // caller gets kUnauthorized with nothing sent.
  using UpdateKeyValidator = client::UpdateKeyValidator;

  using DoneCb = std::function<void()>;
  using ErrorCb = std::function<void(ErrorType)>;
  using LookupKeyCb = std::function<void(ErrorType, Buffer value, int64_t version)>;
  using KeyNotifyCb = std::function<void(Buffer value, int64_t version)>;
  using SessionSet = std::unordered_set<int64_t>;
  using HealthySessionsCb = std::function<void(ErrorType, SessionSet)>;
  using LivenessNotifyCb =
      std::function<void(int64_t constituent_id, int64_t session_id, Buffer data, bool is_alive)>;
  using LiveList = std::shared_ptr<std::vector<std::tuple<int64_t, int64_t, Buffer>>>;
  using FetchLiveCb = std::function<void(int64_t next_cookie, LiveList)>;
  using HealthCb = std::function<void(int64_t session_id, Buffer data, bool is_alive)>;
  using StatsCb = std::function<void(std::vector<std::shared_ptr<ConstituentStatsProto>>)>;
  using LockAcquiredCb = std::function<void(int64_t request_id, int64_t sequencer)>;
  using LockReleaseRequestCb = std::function<void(int64_t request_id)>;
  using HolderList = std::shared_ptr<std::vector<std::tuple<int64_t, int64_t, int64_t, Buffer>>>;
  using FetchLockHoldersCb = std::function<void(HolderList, bool is_exclusive)>;
  using LockNotifyCb = std::function<void(int64_t constituent_id, int64_t session_id,
                                          int64_t sequencer, Buffer data, bool is_exclusive,
                                          bool is_acquired)>;
  using OpClockList = std::shared_ptr<std::vector<OpClock>>;
  using FetchOpClocksCb = std::function<void(int64_t next_cookie, OpClockList)>;

  // The last argument of AcquireLock.
  struct LockPriorityParam {
    std::string avoid_holder_of_lock;
    LockPriority::PriorityType priority_type = LockPriority::kNoPriority;
    bool can_crash = false;
  };

  // The last argument of UpdateKey: a plain compare-and-set, or one whose
  // writer declares that no other writer writes the same bytes to the key.
  enum CASMode : int32_t {
    kDefault = 0,
    kWriterWritesUniqueData = 1,
  };

  // Construction parameters, copied into the client. The session callbacks
  // (established, expiry, establishment error) run on the client's own
  // component: one that waits there for a request's answer waits for ever.
  struct Params {
    Params();

    std::shared_ptr<thread::EventDriver> ed;
    std::shared_ptr<configs::NodeConfigProto> node_config_proto;
    std::function<void(int64_t session_id)> session_established_cb;
    int32_t client_healthz_port = 0;
    std::shared_ptr<net::Ip6Address> endpoint_ip;
    int64_t override_session_id = -1;
    // Set: a lost session calls it instead of ending the process.
    std::function<void(int64_t session_id)> session_expiry_cb;
    // Set: a failed session establishment calls it instead of ending the
    // process.
    std::function<void()> session_establishment_error_cb;
    int64_t session_setup_timeout_secs = 30;
    int64_t simulated_session_establishment_delay_secs = 0;
    bool check_cluster_config_membership = true;
    std::string client_name_prefix;
    std::function<void(std::shared_ptr<const net::TcpEndpoint>)> mastership_change_callback;
    std::shared_ptr<const net::TcpEndpoint> force_master_endpoint;
    int64_t node_id = 0;
    std::string tenant_id;
  };

  explicit ClientInterface(const Params& params);
  virtual ~ClientInterface();
  ClientInterface(const ClientInterface&) = delete;
  ClientInterface& operator=(const ClientInterface&) = delete;

  // Parameters for the cluster at "host" or "host:port"; the empty text
  // means --zentor_endpt. An unresolvable host or a bad port is fatal.
  static Params GetParamsForEndpoint(const std::string& endpoint);
  // A started client; its session comes later. With
  // --zentor_use_in_memory_impl the process-wide in-process server is
  // started first and the client takes it as its master.
  static Ptr CreatePtr(Params params);
  // Registered by the in-process server's module
  // (zentor/client/qa/in_memory_zentor_client), which a program links to
  // use --zentor_use_in_memory_impl. Static-initialisation time.
  static bool SetInMemoryServerStarter(void (*starter)());
  // A started client for --zentor_endpt, returned once its session exists.
  // The argument is not read.
  static Ptr CreateZentorClient(const std::string& unused);

  // -1 before the session is established.
  virtual int64_t SessionId() const = 0;
  // Closes the own session and exits the process with status 0.
  virtual void GracefulExit() = 0;
  // Asks the master to expire a session, the own one or another's.
  virtual void CloseSession(int64_t session_id, DoneCb done_cb) = 0;
  virtual void FindHealthySessions(SessionSet sessions, HealthySessionsCb result_cb) = 0;
  // Compare-and-set write after the key's validator accepted it.
  virtual void UpdateKey(const std::string& key, Buffer value, int64_t expected_version,
                         ErrorCb done_cb, CASMode mode = kDefault);
  virtual void RegisterUpdateKeyValidator(const std::string& key, UpdateKeyValidator validator);
  virtual void LookupKey(const std::string& key, LookupKeyCb done_cb) = 0;
  virtual void DeleteKey(const std::string& key, int64_t expected_version, ErrorCb done_cb) = 0;
  virtual int64_t WatchKey(const std::string& key, int64_t known_version, KeyNotifyCb notify_cb,
                           bool deliver_current_value = true) = 0;
  virtual void CancelWatchKey(int64_t watch_id) = 0;
  virtual void AtomicIncrement(const std::string& key, int64_t increment,
                               std::function<void(int64_t)> callback);
  virtual void TransformKey(const std::string& key, TransformKeyOperation::Type operation,
                            Buffer parameter, std::function<void(Buffer)> callback);
  virtual void RegisterLiveness(const std::string& ns, int64_t constituent_id, Buffer data,
                                std::function<void(bool)> done_cb, bool is_reregister = false,
                                bool persist_constituent_stats = true) = 0;
  virtual int64_t WatchLiveness(const std::string& ns, LivenessNotifyCb notify_cb,
                                DoneCb done_cb) = 0;
  virtual void CancelWatchLiveness(int64_t watch_id) = 0;
  virtual void FetchLive(const std::string& ns, int64_t cookie, FetchLiveCb fetch_cb) = 0;
  virtual void LookupConstituentHealth(const std::string& ns, int64_t constituent_id,
                                       HealthCb done_cb) = 0;
  virtual void LookupConstituentStats(const std::string& ns, std::vector<int64_t> constituent_ids,
                                      StatsCb done_cb) = 0;
  virtual int64_t AcquireLock(int64_t constituent_id, bool is_exclusive,
                              const std::string& lock_name, bool force,
                              LockAcquiredCb acquired_cb, LockReleaseRequestCb release_request_cb,
                              Buffer data, bool persistent,
                              const LockPriorityParam& priority) = 0;
  virtual void ReleaseLock(int64_t request_id) = 0;
  virtual void FetchLockHolders(const std::string& lock_name, FetchLockHoldersCb fetch_cb) = 0;
  virtual int64_t WatchLock(const std::string& lock_name, LockNotifyCb notify_cb,
                            DoneCb done_cb) = 0;
  virtual void CancelWatchLock(int64_t watch_id) = 0;
  virtual void RecordLatestContiguousCompletedOpClock(const OpClock& op_clock, DoneCb done_cb) = 0;
  virtual void RemoveLatestContiguousCompletedOpClock(int64_t constituent_id) = 0;
  virtual void FetchLatestContiguousCompletedOpClocks(int64_t cookie,
                                                      FetchOpClocksCb fetch_cb) = 0;
  virtual void FetchCachedCompletedOpClocksOlderThan(int64_t cookie, int64_t age_secs,
                                                     FetchOpClocksCb fetch_cb) = 0;
  virtual std::shared_ptr<thread::EventDriver> ed() = 0;
  // The write itself, without validators.
  virtual void UpdateKeyInl(const std::string& key, Buffer value, int64_t expected_version,
                            ErrorCb done_cb, CASMode mode) = 0;

  // The keys that have a validator (tests).
  std::vector<std::string> ValidatedKeys() const;

  // The counter in 'current' (8 bytes, little-endian; null: none) raised to
  // at least the 8-byte floor in 'transformation_param', as a new buffer.
  static Buffer PerformSetGreaterThanOrEqualTo(const Buffer& current,
                                               const Buffer& transformation_param);

 protected:
  // gRPC credentials chosen by the client.
  std::string credentials_dir_;
  std::string cert_file_name_;
  std::string key_file_name_;
  // Wraps every callback handed to other components.
  thread::CallbackMuter callback_muter_;
  std::unordered_map<std::string, UpdateKeyValidator> update_key_validators_;
  mutable thread::SpinLock validator_lock_;
};

}  // namespace tarvex::zentor::client
