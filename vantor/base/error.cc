#include "vantor/base/error.h"

#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "open_util/net/protorpc.h"
#include "open_util/net/transport_endpoint.h"

namespace tarvex::vantor {

namespace {

// By number; the enumeration declares them in another order.
constexpr const char* kNames[] = {
    "kNoError",          "kTimeout",          "kRetry",
    "kNotMaster",        "kNonExistentDisk",  "kNonExistentViewbox",
    "kInvalidRequest",   "kTransportError",   "kInternalError",
    "kDiskRotationAlreadyStarted", "kDiskRotationNotNeeded", "kNonExistent",
    "kAlreadyExists",    "kNonExistentVault", "kInOlderVersion",
    "kNonExistentCloudDomain", "kErrorCount", "kPermissionDenied",
    "kPellixError",      "kInvalid",          "kKmsNotFound",
};

std::string WithDetail(const char* line, const std::string& detail) {
  return detail.empty() ? line : std::string(line) + ", detail: " + detail;
}

}  // namespace

const char* Error::ToString(Type type) {
  const int n = static_cast<int>(type);
  if (n < 0 || n >= static_cast<int>(std::size(kNames))) LOG(FATAL) << "Unknown error " << n;
  return kNames[n];
}

std::string Error::ToString() const {
  if (type() == ErrorProto::kNoError) return "kNoError";
  return StringPrintf("[%s]: %s", ToString(type()), error_msg().c_str());
}

void Error::CheckOk() const {
  if (type() != ErrorProto::kNoError) {
    LOG(FATAL) << "Check failed: type() == kNoError (" << ToString(type()) << " vs. kNoError) "
               << ToString();
  }
}

std::pair<Error::Type, std::string> Error::ProtoRpcErrorConverter(
    const net::ProtoRpc* rpc, const std::function<bool()>& retry) {
  const auto& resp = rpc->response();
  const int status = resp.Status();
  if (status == net::ProtoRpcStatus::kNoError) return {ErrorProto::kNoError, ""};
  const std::string detail = resp.HasErrorDetail() ? resp.ErrorDetail() : "";
  Type type = ErrorProto::kInternalError;
  switch (status) {
    case net::ProtoRpcStatus::kTimeout:
      type = retry && retry() ? ErrorProto::kRetry : ErrorProto::kTimeout;
      break;
    case net::ProtoRpcStatus::kTransportError:
      type = retry && retry() ? ErrorProto::kRetry : ErrorProto::kTransportError;
      break;
    case net::ProtoRpcStatus::kServiceError:
      LOG(ERROR) << WithDetail("Peer reported that service is not implemented", detail);
      type = ErrorProto::kRetry;
      break;
    case net::ProtoRpcStatus::kMethodError:
      // The peer lacks the method: retrying cannot help.
      LOG(ERROR) << WithDetail("Peer reported that method is not implemented", detail);
      type = ErrorProto::kInternalError;
      break;
    case net::ProtoRpcStatus::kAppError: {
      const int code = resp.AppError();
      if (code >= 1 && code <= ErrorProto::Type_MAX) {
        type = static_cast<Type>(code);
      } else {
        LOG(ERROR) << "Peer sent application error " << code << ", no key-management error";
        type = ErrorProto::kInternalError;
      }
      break;
    }
    default:
      LOG(FATAL) << "Unrecognized status " << status;
  }
  const std::string peer =
      rpc->connection() ? rpc->connection()->remote_endpoint()->ToString() : "self";
  LOG(WARNING) << "RPC to peer=" << peer << " service=" << rpc->request().GetServiceName()
               << " method=" << rpc->request().GetMethodName()
               << " returned error=" << ToString(type) << ". " << detail;
  return {type, detail};
}

}  // namespace tarvex::vantor
