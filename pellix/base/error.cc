#include "pellix/base/error.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <utility>

#include "open_util/misc/mem_tracer.h"
#include "open_util/thread/module.h"
#include "util/net/curl/curl_http_rpc.h"

DEFINE_int32(mem_tracer_pellix_verbosity, 0, "MemTracer verbosity flag for component name");

namespace tarvex::pellix::base {

namespace {
bool pellix_trace_component_created = false;
}  // namespace

// The cloud layer's trace component, made once at start-up.
REGISTER_MODULE_INITIALIZER(pellix_base_error, {
  pellix_trace_component_created = ::tarvex::misc::MemTracer::CreateComponent(
      "pellix", {1, 10, 100, 1000, 10000}, &FLAGS_mem_tracer_pellix_verbosity, true);
  CHECK(pellix_trace_component_created) << "MemTracer component pellix";
});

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
