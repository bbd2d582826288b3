#pragma once

#include <string>

#include "trevan/base/error.pb.h"

namespace tarvex::trevan {

// The tenant-gateway error value over its message (generated messages
// cannot be derived from, so the value holds one).
class Error {
 public:
  using Type = ErrorProto::Type;
  static constexpr Type kNoError = ErrorProto::kNoError;
  static constexpr Type kTransportError = ErrorProto::kTransportError;
  static constexpr Type kTimeout = ErrorProto::kTimeout;
  static constexpr Type kStale = ErrorProto::kStale;
  static constexpr Type kNonExistent = ErrorProto::kNonExistent;
  static constexpr Type kRetry = ErrorProto::kRetry;
  static constexpr Type kNotImplemented = ErrorProto::kNotImplemented;
  static constexpr Type kIOError = ErrorProto::kIOError;
  static constexpr Type kUnknownError = ErrorProto::kUnknownError;
  static constexpr Type kInvalidRequest = ErrorProto::kInvalidRequest;
  static constexpr Type kInternalError = ErrorProto::kInternalError;
  static constexpr Type kKerberosInternal = ErrorProto::kKerberosInternal;
  static constexpr Type kUnknownUser = ErrorProto::kUnknownUser;
  static constexpr Type kIncorrectPassword = ErrorProto::kIncorrectPassword;
  static constexpr Type kAdNotReachable = ErrorProto::kAdNotReachable;
  static constexpr Type kPermissionDenied = ErrorProto::kPermissionDenied;
  static constexpr Type kAlreadyExists = ErrorProto::kAlreadyExists;
  static constexpr Type kInvalid = ErrorProto::kInvalid;
  static constexpr Type kNotSupported = ErrorProto::kNotSupported;
  static constexpr Type kMoreProcessingRequired = ErrorProto::kMoreProcessingRequired;
  static constexpr Type kNoAdServices = ErrorProto::kNoAdServices;
  static constexpr Type kLdapError = ErrorProto::kLdapError;
  static constexpr Type kNoneMapped = ErrorProto::kNoneMapped;
  static constexpr Type kSomeNotMapped = ErrorProto::kSomeNotMapped;
  static constexpr Type kWinbindError = ErrorProto::kWinbindError;
  static constexpr Type kLogonFailure = ErrorProto::kLogonFailure;
  static constexpr Type kCASError = ErrorProto::kCASError;
  static constexpr Type kSkipped = ErrorProto::kSkipped;
  static constexpr Type kTrevanDisconnected = ErrorProto::kTrevanDisconnected;
  static constexpr Type kBrokerSocksServerNoFreeListenPorts = ErrorProto::kBrokerSocksServerNoFreeListenPorts;
  static constexpr Type kRejected = ErrorProto::kRejected;
  static constexpr Type kDuplicate = ErrorProto::kDuplicate;

  Error() = default;
  Error(Type type, std::string detail) {
    proto_.set_type(type);
    proto_.set_error_detail(std::move(detail));
  }
  explicit Error(ErrorProto proto) : proto_(std::move(proto)) {}

  Type type() const { return static_cast<Type>(proto_.type()); }
  const std::string& error_detail() const { return proto_.error_detail(); }
  bool has_detailed_error_msg() const { return proto_.has_detailed_error_msg(); }
  const util::MessageProto& detailed_error_msg() const { return proto_.detailed_error_msg(); }
  util::MessageProto* mutable_detailed_error_msg() { return proto_.mutable_detailed_error_msg(); }
  const ErrorProto& proto() const { return proto_; }

  // "kNoError", or "[<type>]: <detail>".
  std::string ToString() const {
    if (type() == kNoError) return "kNoError";
    return "[" + ErrorProto_Type_Name(type()) + "]: " + error_detail();
  }

 private:
  ErrorProto proto_;
};

}  // namespace tarvex::trevan
