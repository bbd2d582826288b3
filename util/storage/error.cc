/*
 * Builds storage error values and translates them to and from other error forms: errno numbers,
 * the durrik_util error message and the outcome of an RPC. Codes without a counterpart generally
 * end up as kInvalid, while a type number outside the enum or an RPC status above the known range
 * stops the process. Catalogued errors take their text from the message catalog by GUID and also
 * carry the GUID and arguments in a nested message.
 */
#include "util/storage/error.h"

#include <glog/logging.h>

#include <cerrno>
#include <cstring>

#include "open_util/net/protorpc.h"
#include "open_util/net/transport_endpoint.h"
#include "util/message_catalog/message_catalog.h"

namespace tarvex::storage {

Error::Error(Type type, std::string detail) {
  set_type(type);
  set_error_detail(std::move(detail));
}

Error::Error(const std::string& guid, Type type, const std::string& detail, const ArgMap& args) {
  set_type(type);
  const std::string formatted = GetFormattedErrorStringFromCatalog(guid, args);
  if (!formatted.empty()) {
    set_error_detail(formatted);
  } else {
    const std::string prefix = guid.empty() ? "" : "[" + guid + "] ";
    // Adds the prefix once: for GUID 9-9-9, "plain" becomes "[9-9-9] plain", while a detail that
    // already starts with "[9-9-9] " is kept. An empty GUID gives an empty prefix, which matches
    // any detail and leaves it unchanged.
    set_error_detail(detail.compare(0, prefix.size(), prefix) == 0 ? detail : prefix + detail);
  }
  // Created even for an empty GUID, so has_detailed_error_msg() is true for errors built this way.
  util::MessageProto* msg = mutable_detailed_error_msg();
  if (!guid.empty()) msg->set_message_guid(guid);
  // Arguments are recorded whether or not the template uses them, in name order because ArgMap is
  // sorted.
  for (const auto& [name, value] : args) {
    util::MessageArgument* a = msg->add_message_args_vec();
    a->set_arg_name(name);
    a->set_arg_value(value);
  }
  msg->set_short_message_string(GetShortErrorStringFromCatalog(guid));
}

const char* Error::ToString(Type type) {
  // Checked first because protobuf yields an empty name for an unknown number, which would hide
  // the bad value. The returned pointer outlives the call, as generated enum names are static
  // strings.
  if (!ErrorProto_Type_IsValid(type)) LOG(FATAL) << "Unknown error " << static_cast<int>(type);
  return ErrorProto_Type_Name(type).c_str();
}

std::string Error::ToString() const {
  if (type() == kNoError) return "kNoError";
  return "[" + std::string(ToString(type())) + "]: " + error_detail();
}

void Error::CheckOk() const { CHECK_EQ(type(), kNoError) << ToString(); }

// Lossy: ENOENT and ENOTDIR share one type, and EAGAIN falls into kInvalid. Code that wants to
// retry must ask IsRetryableError while it still has the number.
ErrorProto::Type ErrorTypeFromErrorNo(int errnum) {
  switch (errnum) {
    case ENOENT:
    case ENOTDIR:
      return ErrorProto::kNonExistent;
    case E2BIG:
      return ErrorProto::kSizeExceededSystemLimit;
    case EACCES:
      return ErrorProto::kPermissionDenied;
    case ERANGE:
      return ErrorProto::kBufferTooSmall;
    case ENAMETOOLONG:
      return ErrorProto::kNameTooLong;
    case ENODATA:
      return ErrorProto::kAttrNonExistent;
    case EOPNOTSUPP:
      return ErrorProto::kNotSupported;
    default:
      return ErrorProto::kInvalid;
  }
}

Error ErrorFromErrorNo(int errnum, const std::string& text) {
  // Zero means success: the text is dropped and no detail is set.
  if (errnum == 0) {
    Error e;
    e.set_type(ErrorProto::kNoError);
    return e;
  }
  char buf[128];
  buf[0] = '\0';
  // The GNU form returns the text, which may or may not be `buf`.
  const char* msg = strerror_r(errnum, buf, sizeof(buf));
  std::string sys = msg ? msg : "";
  if (sys.empty()) sys = "Error number " + std::to_string(errnum);
  return Error(ErrorTypeFromErrorNo(errnum), text + ": " + sys);
}

bool IsRetryableError(int errnum) { return errnum == EAGAIN; }

ErrorProto::Type Error::FromSmbErrorType(durrik_util::ErrorProto::Type type) {
  using A = durrik_util::ErrorProto;
  // The cast relies on both enums numbering this range alike. Beyond kAttrNonExistent types are
  // matched by name, so a value inserted within the range on one side would silently change
  // meanings.
  if (type >= A::kNoError && type <= A::kAttrNonExistent) return static_cast<Type>(type);
  switch (type) {
    case A::kAlreadyExists:
      return kAlreadyExists;
    case A::kCannotDelete:
      // No type of the same name is used here, and ToSmbErrorType turns kFsError into kInvalid, so
      // this one does not survive a round trip.
      return kFsError;
    case A::kPathNotCovered:
      return kPathNotCovered;
    case A::kStoppedOnSymlink:
      return kStoppedOnSymlink;
    case A::kExpectedError:
      return kExpectedError;
    case A::kResourceBusy:
      return kResourceBusy;
    case A::kSharingViolation:
      return kSharingViolation;
    default:
      return kInvalid;
  }
}

// Maps fewer types than the opposite direction: kResourceBusy and kSharingViolation, for instance,
// come out as kInvalid.
durrik_util::ErrorProto::Type Error::ToSmbErrorType(Type type) {
  using A = durrik_util::ErrorProto;
  if (type >= kNoError && type <= kAttrNonExistent) return static_cast<A::Type>(type);
  switch (type) {
    case kAlreadyExists:
      return A::kAlreadyExists;
    case kPathNotCovered:
      return A::kPathNotCovered;
    case kStoppedOnSymlink:
      return A::kStoppedOnSymlink;
    case kExpectedError:
      return A::kExpectedError;
    default:
      return A::kInvalid;
  }
}

Error Error::FromSmbError(const durrik_util::ErrorProto& error) {
  Error out;
  out.set_type(FromSmbErrorType(error.type()));
  // Copied only when present, so an unset detail stays unset and does not turn into an empty one.
  if (error.has_error_detail()) out.set_error_detail(error.error_detail());
  return out;
}

durrik_util::ErrorProto Error::ToSmbError(const Error& error) {
  durrik_util::ErrorProto out;
  out.set_type(ToSmbErrorType(error.type()));
  if (error.has_error_detail()) out.set_error_detail(error.error_detail());
  return out;
}

std::pair<ErrorProto::Type, std::string> Error::ProtoRpcErrorConverter(
    const net::ProtoRpc* rpc, bool transport_error_is_retry) {
  const auto& resp = rpc->response();
  const int status = resp.Status();
  // Success leaves before any logging or connection lookup, and ignores a detail the response may
  // carry.
  if (status == net::ProtoRpcStatus::kNoError) return {kNoError, ""};
  const std::string detail = resp.HasErrorDetail() ? resp.ErrorDetail() : "";
  if (status > 5) LOG(FATAL) << "Unrecognized status " << status;
  Type type = kInvalid;
  switch (status) {
    case net::ProtoRpcStatus::kTimeout:
      type = kTimeout;
      break;
    case net::ProtoRpcStatus::kTransportError:
      type = transport_error_is_retry ? kRetry : kTransportError;
      break;
    case net::ProtoRpcStatus::kServiceError:
      LOG(ERROR) << "Endpoint reported that service is not implemented"
                 << (detail.empty() ? "" : ", detail: " + detail);
      // A caller that repeats on kRetry will try again when the service is missing; a missing
      // method is reported as kNotSupported instead.
      type = kRetry;
      break;
    case net::ProtoRpcStatus::kMethodError:
      LOG(ERROR) << "Endpoint reported that method is not implemented"
                 << (detail.empty() ? "" : ", detail: " + detail);
      type = kNotSupported;
      break;
    case net::ProtoRpcStatus::kAppError: {
      const int code = resp.AppError();
      // An application error carrying code kNoError contradicts itself, so it becomes kInvalid and
      // a failed call is not mistaken for success. Numbers outside the enum, such as 25, end the
      // same way.
      type = (code != kNoError && ErrorProto_Type_IsValid(code)) ? static_cast<Type>(code)
                                                                 : kInvalid;
      break;
    }
  }
  const std::string endpoint =
      rpc->connection() ? rpc->connection()->remote_endpoint()->ToString() : "self";
  LOG(WARNING) << "RPC to endpoint=" << endpoint << " service=" << rpc->request().GetServiceName()
               << " method=" << rpc->request().GetMethodName()
               << " returned error=" << ToString(type);
  return {type, detail};
}

std::string Error::GetShortErrorStringFromCatalog(const std::string& guid) {
  return util::GetShortErrorStringFromCatalog(guid);
}

std::string Error::GetFormattedErrorStringFromCatalog(const std::string& guid,
                                                      const ArgMap& args) {
  return util::GetFormattedErrorStringFromCatalog(guid, args, "error_msg()");
}

}  // namespace tarvex::storage
