#include "open_util/net/protorpc.h"

#include <arpa/inet.h>
#include <glog/logging.h>

#include "open_util/base/monotonic_time.h"
#include "open_util/base/walltime.h"

DEFINE_int32(binary_log_protorpc_verbosity, 0,
             "Flag that determines the max verbosity for calls to the global binary logger by "
             "the component protorpc.");
DEFINE_int32(protorpc_client_server_max_time_diff_msecs, 5000,
             "The maximum time difference in milliseconds between the rpc client and the "
             "server.");
DEFINE_bool(protorpc_enable_progress_notification, true,
            "If set to true, ProtoRpc will enable progress notifications for RPCs.");
DEFINE_int32(protorpc_override_request_timeout_msecs, -1,
             "Flag to override timeouts for all rpc requests in a process. Disabled when set <= "
             "0");
DEFINE_int32(protorpc_log_retried_rpc_arg_frequency, 0,
             "If greater than zero, log the arg for RPC after every these many retries.");
DEFINE_bool(protorpc_enable_sliced_rpc_encryption, true,
            "Flag to enable the slice internode encryption feature.");
DEFINE_int32(protorpc_sliced_rpc_min_size_bytes, 262144,
             "If protorpc_enable_sliced_rpc_encryption is true, then rpc packets > "
             "protorpc_sliced_rpc_min_size_bytes are sliced into 1 or more slices during "
             "encryption.");

namespace tarvex::net {

namespace {

// Gives make_shared access to the protected constructor.
class DerivedProtoRpc : public ProtoRpc {
 public:
  explicit DerivedProtoRpc(bool is_server) : ProtoRpc(is_server) {}
};

}  // namespace

// ---------------------------------------------------------------------------
// Request.

ProtoRpc::Request::~Request() {
  if (owns_arg_) delete arg_;
}

std::string ProtoRpc::Request::GetProtoRpcIdString() const {
  const ProtoRpcId& id = header_.protorpc_id();
  return "(" + std::to_string(id.incarnation_id()) + ", " + std::to_string(id.request_id()) + ")";
}

void ProtoRpc::Request::SetTimeoutMsecs(int32_t msecs) {
  header_.set_timeout_msecs(FLAGS_protorpc_override_request_timeout_msecs > 0
                                ? FLAGS_protorpc_override_request_timeout_msecs
                                : msecs);
}

int64_t ProtoRpc::Request::DeadlineUsecs() const {
  if (TimeoutMsecs() <= 0) return -1;
  const int64_t base =
      owner_->is_server_ ? server_recv_time_usecs_ : header_.client_send_time_usecs();
  return base + static_cast<int64_t>(TimeoutMsecs()) * 1000;
}

bool ProtoRpc::Request::HasTimedOut(int64_t now_usecs) const {
  const int64_t deadline = DeadlineUsecs();
  if (deadline <= 0) return false;
  if (now_usecs <= 0 && owner_->is_server_ && server_recv_monotonic_usecs_ > 0) {
    return MonotonicTime::NowUsecs() - server_recv_monotonic_usecs_ >=
           static_cast<int64_t>(TimeoutMsecs()) * 1000;
  }
  const int64_t now = now_usecs > 0 ? now_usecs : WallTime::NowUsecs();
  return now >= deadline;
}

bool ProtoRpc::Request::HasPotentiallyTimedOut(int64_t now_usecs) const {
  if (TimeoutMsecs() < 0) return false;
  const int64_t now = now_usecs > 0 ? now_usecs : WallTime::NowUsecs();
  const int64_t d = std::max(FLAGS_protorpc_client_server_max_time_diff_msecs, 0);
  return header_.client_send_time_usecs() + static_cast<int64_t>(TimeoutMsecs()) * 1000 <=
         now + d * 1000;
}

void ProtoRpc::Request::SetMinProgressNotificationIntervalSecs(int32_t secs) {
  if (secs != header_.min_progress_notification_interval_secs()) {
    header_.set_min_progress_notification_interval_secs(secs);
  }
}

void ProtoRpc::Request::EnableEncryption(AESEncryptorInterface::Ptr encryptor,
                                         std::string key_locator) {
  header_.set_encryption_key_locator(std::move(key_locator));
  encryptor_ = std::move(encryptor);
}

void ProtoRpc::Request::SetSenderIpInfo(std::string ip, int64_t epoch) {
  header_.mutable_sender_ip_info()->set_ip(std::move(ip));
  header_.mutable_sender_ip_info()->set_epoch(epoch);
}

// ---------------------------------------------------------------------------
// Response.

ProtoRpc::Response::~Response() {
  if (owns_result_) delete result_proto_;
}

const char* ProtoRpc::Response::StatusString(int status) {
  switch (status) {
    case ProtoRpcStatus::kNoError:
      return "kNoError";
    case ProtoRpcStatus::kTimeout:
      return "kTimeout";
    case ProtoRpcStatus::kTransportError:
      return "kTransportError";
    case ProtoRpcStatus::kServiceError:
      return "kServiceError";
    case ProtoRpcStatus::kMethodError:
      return "kMethodError";
    case ProtoRpcStatus::kAppError:
      return "kAppError";
  }
  return nullptr;
}

void ProtoRpc::Response::SetMethodErrorReason(ProtoRpcStatus::MethodErrorReason reason) {
  header_.set_method_error_reason(reason);
  header_.set_status(ProtoRpcStatus::kMethodError);
}

void ProtoRpc::Response::SetAppError(int32_t code) {
  header_.set_app_error(code);
  header_.set_status(ProtoRpcStatus::kAppError);
}

void ProtoRpc::Response::ClearError() {
  header_.clear_status();
  header_.clear_app_error();
  header_.clear_error_detail();
  header_.clear_method_error_reason();
}

bool ProtoRpc::Response::IsSizeLimitError() const {
  if (Status() != ProtoRpcStatus::kTransportError) return false;
  const std::string& e = header_.error_detail();
  return e == kProtoRpcRequestTooLargeError || e == kProtoRpcServerRefusedLargeRequestError ||
         e == kProtoRpcResponseTooLargeError;
}

// ---------------------------------------------------------------------------
// Call.

ProtoRpc::Ptr ProtoRpc::CreatePtr(bool is_server) {
  Ptr rpc = std::make_shared<DerivedProtoRpc>(is_server);
  rpc->self_ = rpc;
  return rpc;
}

ProtoRpc::ProtoRpc(bool is_server)
    : is_server_(is_server),
      request_(std::make_shared<Request>(this)),
      response_(std::make_shared<Response>(this)) {}

ProtoRpc::~ProtoRpc() { delete done_; }

void ProtoRpc::Reset() {
  CHECK(!is_server_);
  request_ = std::make_shared<Request>(this);
  response_ = std::make_shared<Response>(this);
  delete done_;
  done_ = nullptr;
}

bool ProtoRpc::Failed() const {
  CHECK(!is_server_);
  return response_->Status() != ProtoRpcStatus::kNoError;
}

std::string ProtoRpc::ErrorText() const {
  CHECK(!is_server_);
  return response_->ErrorDetail();
}

void ProtoRpc::StartCancel() { CHECK(!is_server_); }

void ProtoRpc::SetFailed(const std::string& reason) {
  CHECK(is_server_);
  response_->SetStatus(ProtoRpcStatus::kMethodError);
  response_->SetErrorDetail(reason);
}

bool ProtoRpc::IsCanceled() const {
  CHECK(is_server_);
  return false;
}

void ProtoRpc::NotifyOnCancel(google::protobuf::Closure*) {
  CHECK(is_server_);
  LOG(FATAL) << "Operation not supported";
}

int32_t ProtoRpc::GetMethodTimeoutMsecs(const google::protobuf::MethodDescriptor* method) {
  if (method->options().HasExtension(timeout_msecs)) {
    return method->options().GetExtension(timeout_msecs);
  }
  if (method->service()->options().HasExtension(default_timeout_msecs)) {
    return method->service()->options().GetExtension(default_timeout_msecs);
  }
  LOG(FATAL) << "Default value for timeout is expected in the service definition in the proto "
                "file";
  return -1;
}

int32_t ProtoRpc::GetMethodTimeoutMsecs(const google::protobuf::ServiceDescriptor* service,
                                        const std::string& method_name) {
  const google::protobuf::MethodDescriptor* method = service->FindMethodByName(method_name);
  CHECK(method) << method_name;
  return GetMethodTimeoutMsecs(method);
}

ZeroCopyBuffer::Ptr ProtoRpc::MakeFrame(const google::protobuf::Message& header) {
  std::string bytes;
  CHECK(header.SerializeToString(&bytes)) << header.InitializationErrorString();
  const uint32_t be = htonl(static_cast<uint32_t>(bytes.size()));
  auto frame = std::make_shared<ZeroCopyBuffer>(0);
  frame->Append(std::string(reinterpret_cast<const char*>(&be), 4));
  frame->Append(std::move(bytes));
  return frame;
}

int ProtoRpc::ParseFrameHeader(ZeroCopyBuffer* frame, google::protobuf::Message* header) {
  if (frame->size() < 4) return 1;
  uint32_t be = 0;
  frame->CopyToBuffer(&be, 0, 4);
  const int32_t len = static_cast<int32_t>(ntohl(be));
  frame->Erase(0, 4);
  if (len < 0) return 2;
  if (len > frame->size()) return 3;
  std::string bytes(len, '\0');
  if (len > 0) frame->CopyToBuffer(bytes.data(), 0, len);
  frame->Erase(0, len);
  if (!header->ParseFromString(bytes)) return 4;
  return 0;
}

}  // namespace tarvex::net
