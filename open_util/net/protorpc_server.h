// Server side of ProtoRpc: takes request frames from its transports, runs
// the exported service's method and sends the response frame back.
#pragma once

#include <google/protobuf/service.h>

#include <atomic>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "open_util/base/aes_encryptor_interface.h"
#include "open_util/base/zero_copy_buffer.h"
#include "open_util/net/protorpc.h"
#include "open_util/net/protorpc_encryption_slicer.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/closure_runner.h"
#include "open_util/thread/spin_lock.h"

DECLARE_bool(protorpc_server_track_memory_usage);
DECLARE_bool(protorpc_server_allow_missing_required_fields_in_result);
DECLARE_bool(protorpc_server_fatal_on_uncompress_failures);
DECLARE_bool(protorpc_enable_oom_debug);
DECLARE_int64(protorpc_server_duplicate_request_window_msecs);
DECLARE_int64(protorpc_server_duplicate_request_cache_max_bytes);

namespace tarvex::net {

class TcpConnectionHandle;

class ProtoRpcServer {
 public:
  using Ptr = std::shared_ptr<ProtoRpcServer>;
  using ResponseSender = std::function<void(ZeroCopyBuffer::Ptr response, std::function<void()> done)>;

  class RpcFilterInterface {
   public:
    virtual bool IsApiAllowed(const std::string& service_name,
                              const std::string& method_name) const = 0;
    virtual ~RpcFilterInterface() = default;
  };

  using RequestHandler =
      std::function<void(ZeroCopyBuffer::Ptr request, std::shared_ptr<const TcpConnectionHandle>,
                         ResponseSender, const RpcFilterInterface*)>;

  class Transport {
   public:
    using Ptr = std::shared_ptr<Transport>;
    virtual ~Transport() = default;
    virtual bool IsLocalClient() = 0;
    virtual uint16_t ListenPort() const = 0;
    virtual void RegisterRequestHandler(RequestHandler handler) = 0;
  };

  using KeyLookupFn = std::function<void(const std::string& key_locator,
                                         std::function<void(AESEncryptorInterface::Ptr)>)>;
  using AuthTokenValidator = std::function<void(
      const std::string& token, std::function<void(bool valid, std::shared_ptr<std::string>)>)>;

  struct UsageBytes {
    int64_t request_bytes = 0;
    int64_t max_request_bytes = 0;
    int64_t response_bytes = 0;
    int64_t max_response_bytes = 0;
  };

  ProtoRpcServer(std::vector<Transport::Ptr> transports,
                 std::shared_ptr<thread::ClosureRunner> compression_encryption_runner = nullptr,
                 std::shared_ptr<thread::ClosureRunner> request_runner = nullptr,
                 KeyLookupFn key_lookup_fn = nullptr, bool require_encryption_key = false,
                 AuthTokenValidator auth_token_validator = nullptr);
  ProtoRpcServer(Transport::Ptr transport,
                 std::shared_ptr<thread::ClosureRunner> compression_encryption_runner = nullptr,
                 std::shared_ptr<thread::ClosureRunner> request_runner = nullptr,
                 KeyLookupFn key_lookup_fn = nullptr, bool require_encryption_key = false,
                 AuthTokenValidator auth_token_validator = nullptr);
  ~ProtoRpcServer();

  void AddTransport(Transport::Ptr transport);
  // Duplicate requests (the same call id, service and method, re-sent after
  // a connection loss or a time-out) are not run again while 'msecs' > 0: a
  // duplicate of a call still running gets that call's response when it is
  // ready, one of a call answered less than 'msecs' ago gets the same
  // response again. Duplicates are recognised after authentication.
  // Defaults to --protorpc_server_duplicate_request_window_msecs; call before
  // requests arrive.
  void set_duplicate_request_window_msecs(int64_t msecs) { duplicate_window_msecs_ = msecs; }
  void ExportService(std::shared_ptr<google::protobuf::Service> service,
                     thread::CallbackMuter* muter = nullptr, KeyLookupFn key_lookup = nullptr);
  void UnexportService(const std::string& full_name);
  std::vector<uint16_t> GetListenPorts() const;
  std::unordered_map<std::string, UsageBytes> method_to_usage_bytes_map() const;
  std::unordered_map<std::string, std::unordered_map<std::string, int64_t>> active_rpc_count_map()
      const;

 private:
  struct ServiceEntry {
    std::shared_ptr<google::protobuf::Service> service;
    thread::CallbackMuter* muter = nullptr;
    KeyLookupFn key_lookup;
  };
  struct Ctx;
  // One call id seen within the duplicate window.
  struct SeenRequest {
    bool answered = false;
    std::vector<ResponseSender> waiting;
    ZeroCopyBuffer::Ptr response;
    int64_t answered_usecs = 0;  // monotonic clock
  };

  void HandleRequest(const Transport::Ptr& transport, ZeroCopyBuffer::Ptr frame,
                     std::shared_ptr<const TcpConnectionHandle> conn, ResponseSender sender,
                     const RpcFilterInterface* filter);
  void HandleRequestAuthentication(const std::shared_ptr<Ctx>& ctx);
  // True when the request is a duplicate and was taken care of.
  bool HandledAsDuplicate(const std::shared_ptr<Ctx>& ctx);
  void RecordAnswer(const std::string& key, const std::shared_ptr<SeenRequest>& seen,
                    const ZeroCopyBuffer::Ptr& response);
  // Forgets answers older than the window or beyond the byte bound; holds
  // seen_lock_.
  void PruneSeenRequests(int64_t now_usecs);
  void HandleRequestCompressionAndEncryption(const std::shared_ptr<Ctx>& ctx);
  void HandleRemainingRequest(const std::shared_ptr<Ctx>& ctx, bool key_lookup_done);
  void HandleRemainingRequestAfterDecryption(const std::shared_ptr<Ctx>& ctx, bool uncompress,
                                             std::optional<AESEncryptorMode> mode);
  void SendResponse(const std::shared_ptr<Ctx>& ctx, int64_t invocation_usecs);
  void SendResponseAfterCompressionAndEncryption(const std::shared_ptr<Ctx>& ctx,
                                                 ZeroCopyBuffer::Ptr body);
  void RespondWithError(const std::shared_ptr<Ctx>& ctx, ProtoRpcStatus::Type status,
                        std::optional<ProtoRpcStatus::MethodErrorReason> reason,
                        const std::string& detail);
  void LogBinary(const std::shared_ptr<Ctx>& ctx, int64_t time_usecs,
                 const google::protobuf::Message& header, const google::protobuf::Message* body);

  thread::CallbackMuter callback_muter_;
  std::shared_ptr<thread::ClosureRunner> compression_encryption_runner_;
  std::shared_ptr<thread::ClosureRunner> request_runner_;
  std::atomic<int64_t> num_requests_received_{0};
  mutable thread::SpinLock lock_;
  std::list<Transport::Ptr> transports_;
  std::unordered_map<std::string, ServiceEntry> services_;
  mutable thread::SpinLock stats_lock_;
  std::unordered_map<std::string, UsageBytes> method_to_usage_bytes_map_;
  std::unordered_map<std::string, std::unordered_map<std::string, int64_t>> active_rpc_count_map_;
  KeyLookupFn key_lookup_fn_;
  const bool require_encryption_key_;
  AuthTokenValidator auth_token_validator_;
  std::shared_ptr<ProtoRPCEncryptionSlicer> encryption_slicer_;
  int64_t duplicate_window_msecs_;
  thread::SpinLock seen_lock_;
  std::unordered_map<std::string, std::shared_ptr<SeenRequest>> seen_requests_;
  // Answered entries in the order of their answers, and their bytes.
  std::deque<std::pair<std::string, std::shared_ptr<SeenRequest>>> answered_order_;
  int64_t answered_bytes_ = 0;
};

}  // namespace tarvex::net
