#include "pellix/base/error.h"

#include <glog/logging.h>

#include <utility>

#include "util/net/curl/curl_http_rpc.h"

namespace tarvex::pellix::base {

Error::Error(ErrorProto::Type type, std::string detail) {
  set_type(type);
  set_error_detail(std::move(detail));
}

std::string Error::ToString(ErrorProto::Type type) {
  return ToString(static_cast<int>(type));
}

std::string Error::ToString(int type) {
  const google::protobuf::EnumValueDescriptor* value =
      ErrorProto::Type_descriptor()->FindValueByNumber(type);
  return value ? value->name() : std::string();
}

std::string Error::ToString() const {
  if (type() == kNoError) return ToString(type());
  return "[" + ToString(type()) + "]: " + error_detail();
}

void Error::CheckOk() const {
  if (type() != kNoError) {
    LOG(FATAL) << "Check failed: type() == kNoError " << ToString();
  }
}

ErrorProto::Type Error::FromCurlHttpRpc(std::shared_ptr<const util::net::CurlHttpRpc> rpc) {
  namespace net = util::net;
  switch (rpc->status()) {
    case net::kTimeout:
      return ErrorProto::kTimeout;
    case net::kSSLCertificateError:
      return ErrorProto::kSSLCertificateError;
    case net::kResponseParsed:
      break;
    default:
      return ErrorProto::kTransportError;
  }
  switch (rpc->response()->status_code()) {
    case net::kOk:
    case net::kCreated:
    case net::kAccepted:
    case net::kNoContent:
    case net::kPartialContent:
      return ErrorProto::kNoError;
    case net::kResumeIncomplete:
      return ErrorProto::kResumeIncomplete;
    case net::kBadRequest:
    case net::kUnauthorized:
    case net::kForbidden:
      return ErrorProto::kPermissionDenied;
    case net::kNotFound:
      return ErrorProto::kNonExistent;
    case net::kRequestTimeout:
    case net::kGatewayTimeout:
      return ErrorProto::kTimeout;
    case net::kRequestConflict:
      return ErrorProto::kAlreadyExists;
    case net::kTooManyRequests:
    case net::kInternalServerError:
    case net::kBadGateway:
    case net::kServiceUnavailable:
      return ErrorProto::kRetry;
    default:
      return ErrorProto::kInvalidRequest;
  }
}

}  // namespace tarvex::pellix::base
