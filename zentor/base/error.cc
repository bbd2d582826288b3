#include "zentor/base/error.h"

#include <glog/logging.h>

#include "open_util/net/protorpc.h"
#include "open_util/net/transport_endpoint.h"

namespace tarvex::zentor {

const char* Error::ToString(ErrorProto::Type type) {
  // The generated names are the enumerators' own spelling.
  if (!ErrorProto::Type_IsValid(type)) LOG(FATAL) << "Invalid error";
  return ErrorProto::Type_Name(type).c_str();
}

std::string Error::ToString(ErrorProto::Type type, const std::shared_ptr<std::string>& detail) {
  std::string out = ToString(type);
  out += ", Detail: ";
  if (detail) out += *detail;
  return out;
}

bool Error::IsRetryable(ErrorProto::Type type) {
  switch (type) {
    case ErrorProto::kTransportError:
    case ErrorProto::kTimeout:
    case ErrorProto::kRetry:
    case ErrorProto::kStale:
      return true;
    default:
      return false;
  }
}

namespace {

std::string PeerText(const net::ProtoRpc& rpc) {
  const auto& conn = rpc.connection();
  if (!conn || !conn->remote_endpoint()) return "self";
  return conn->remote_endpoint()->ToString();
}

}  // namespace

std::pair<ErrorProto::Type, std::string> Error::ProtoRpcErrorConverter(const net::ProtoRpc* rpc) {
  CHECK(rpc);
  const net::ProtoRpc::Response& response = rpc->response();
  const net::ProtoRpcStatus::Type status = response.Status();
  if (status == net::ProtoRpcStatus::kNoError) return {ErrorProto::kNoError, std::string()};
  std::string detail = response.HasErrorDetail() ? response.ErrorDetail() : std::string();
  const std::string detail_suffix = detail.empty() ? std::string() : ", detail: " + detail;
  ErrorProto::Type type = ErrorProto::kTransportError;
  switch (status) {
    case net::ProtoRpcStatus::kTimeout:
      type = ErrorProto::kTimeout;
      break;
    case net::ProtoRpcStatus::kTransportError:
      type = ErrorProto::kTransportError;
      break;
    case net::ProtoRpcStatus::kServiceError:
      LOG(ERROR) << "Peer reported that service is not implemented" << detail_suffix;
      type = ErrorProto::kRetry;
      break;
    case net::ProtoRpcStatus::kMethodError:
      LOG(ERROR) << "Peer reported that method is not implemented" << detail_suffix;
      type = ErrorProto::kMethodError;
      break;
    case net::ProtoRpcStatus::kAppError: {
      const int32_t app_error = response.AppError();
      if (app_error != ErrorProto::kNoError && ErrorProto::Type_IsValid(app_error)) {
        type = static_cast<ErrorProto::Type>(app_error);
      } else {
        LOG(ERROR) << "Peer answered an application error that is no coordination error: "
                   << app_error << detail_suffix;
        detail = "Malformed answer: application error " + std::to_string(app_error) +
                 (detail.empty() ? std::string() : ". " + detail);
      }
      break;
    }
    default:
      LOG(ERROR) << "Peer answered an unknown ProtoRpc status " << static_cast<int>(status)
                 << detail_suffix;
      detail = "Malformed answer: ProtoRpc status " + std::to_string(static_cast<int>(status)) +
               (detail.empty() ? std::string() : ". " + detail);
      break;
  }
  LOG(INFO) << "RPC to peer=" << PeerText(*rpc) << " service=" << rpc->request().GetServiceName()
            << " method=" << rpc->request().GetMethodName() << " returned error=" << ToString(type)
            << ". " << detail;
  return {type, detail};
}

}  // namespace tarvex::zentor
