#pragma once

#include <string>
#include <unordered_map>
#include <utility>

#include "trevan/base/error.pb.h"
#include "util/message_catalog/error_message_holder.h"

namespace tarvex::trevan {

// The tenant-gateway error value over its message (generated messages
// cannot be derived from, so the value holds one). A plain value: one writer
// at a time, any number of readers.
class Error : public util::ErrorMessageHolder<ErrorProto> {
 public:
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

  // The retryable types, in this order.
  static const Error kRetryableErrorArray[4];

  Error() = default;
  // Both fields are set.
  Error(Type type, std::string detail) {
    proto_.set_type(type);
    proto_.set_error_detail(std::move(detail));
  }
  explicit Error(ErrorProto proto) : ErrorMessageHolder(std::move(proto)) {}

  static bool IsRetryable(Type type);
  bool IsRetryable() const { return IsRetryable(type()); }

  // The value's name; "" for a number that is no value.
  static const std::string& ToString(Type type) { return ToString(static_cast<int>(type)); }
  static const std::string& ToString(int type);
  static const char* ToStaticCString(int type) { return ToString(type).c_str(); }
  // "kNoError", or "[<type>]: <detail>".
  std::string ToString() const;
  // Ends the process unless the type is kNoError.
  void CheckOk() const;

  // 'type' with "<text> failure. errno code: <errno>"; a default value (no
  // field set) when errno is 0. Call on the thread that saw the failure.
  static Error FromErrno(Type type, std::string text);

  static std::string GetFormattedErrorStringFromCatalog(
      std::string message_guid, const std::unordered_map<std::string, std::string>& args);
};

}  // namespace tarvex::trevan
