/*
 * Gives storage code one error value that wraps a protobuf message, together with the conversions
 * that create it or carry it across a boundary. Callers construct an Error directly, from a
 * catalog GUID or from an errno, test type(), and print it with ToString. The conversions are
 * static members or free functions and keep no state in the class.
 */
#pragma once

// The storage utilities' error value: a type, a detail text and optionally
// a catalogued user-facing message.

#include <map>
#include <string>
#include <utility>

#include "durrik_util/base/error.pb.h"
#include "util/message_catalog/error_message_holder.h"
#include "util/storage/error.pb.h"

namespace tarvex::net {
// A declaration is enough, since this header uses the RPC as a pointer; including error.h does not
// pull in the RPC headers.
class ProtoRpc;
}
namespace tarvex::trevan {
// Taken by value below, which a declaration permits with an incomplete type; the definition and
// its callers need the full one.
class Error;
}

namespace tarvex::storage {

// The value holds its message (generated messages cannot be derived from)
// and offers the message's accessors.
class Error : public util::ErrorMessageHolder<ErrorProto> {
 public:
  using ArgMap = std::map<std::string, std::string>;
  // Aliases that let callers write Error::kRetry without naming the generated message. An enum
  // value added to the proto needs a line here to be reachable the same way.
  static constexpr Type kNoError = ErrorProto::kNoError;
  static constexpr Type kTransportError = ErrorProto::kTransportError;
  static constexpr Type kTimeout = ErrorProto::kTimeout;
  static constexpr Type kRetry = ErrorProto::kRetry;
  static constexpr Type kCancelled = ErrorProto::kCancelled;
  static constexpr Type kNonExistent = ErrorProto::kNonExistent;
  static constexpr Type kNotDirectory = ErrorProto::kNotDirectory;
  static constexpr Type kNameTooLong = ErrorProto::kNameTooLong;
  static constexpr Type kPermissionDenied = ErrorProto::kPermissionDenied;
  static constexpr Type kInvalid = ErrorProto::kInvalid;
  static constexpr Type kNotSupported = ErrorProto::kNotSupported;
  static constexpr Type kBufferTooSmall = ErrorProto::kBufferTooSmall;
  static constexpr Type kSizeExceededSystemLimit = ErrorProto::kSizeExceededSystemLimit;
  static constexpr Type kAttrNonExistent = ErrorProto::kAttrNonExistent;
  static constexpr Type kWindowsSystemError = ErrorProto::kWindowsSystemError;
  static constexpr Type kStale = ErrorProto::kStale;
  static constexpr Type kAlreadyExists = ErrorProto::kAlreadyExists;
  static constexpr Type kClusterMismatchError = ErrorProto::kClusterMismatchError;
  static constexpr Type kFsError = ErrorProto::kFsError;
  static constexpr Type kPathNotCovered = ErrorProto::kPathNotCovered;
  static constexpr Type kFetchChildrenError = ErrorProto::kFetchChildrenError;
  static constexpr Type kSkipped = ErrorProto::kSkipped;
  static constexpr Type kVMwareFsError = ErrorProto::kVMwareFsError;
  static constexpr Type kResourceBusy = ErrorProto::kResourceBusy;
  static constexpr Type kStoppedOnSymlink = ErrorProto::kStoppedOnSymlink;
  static constexpr Type kEOF = ErrorProto::kEOF;
  static constexpr Type kExpectedError = ErrorProto::kExpectedError;
  static constexpr Type kSharingViolation = ErrorProto::kSharingViolation;
  static constexpr Type kVosEOF = ErrorProto::kVosEOF;
  static constexpr Type kVosFailure = ErrorProto::kVosFailure;
  static constexpr Type kVosIgnoreOffset = ErrorProto::kVosIgnoreOffset;
  static constexpr Type kInternalError = ErrorProto::kInternalError;

  // Sets no field. Code that means success sets kNoError explicitly, as ErrorFromErrorNo does.
  Error() = default;
  Error(Type type, std::string detail);
  // A catalogued error: the detail is the formatted catalog text when the
  // GUID has a template, else the given detail prefixed with "[guid] ".
  Error(const std::string& message_guid, Type type, const std::string& detail, const ArgMap& args);
  // Declaring the destructor suppresses the implicit move operations, so std::move on an Error
  // copies it.
  virtual ~Error() = default;

  // Stops the process for a number outside the enum, so check values from the wire first. The
  // caller does not own the returned text.
  static const char* ToString(Type type);
  std::string ToString() const;
  // Stops the process with the error's text unless the type is kNoError.
  void CheckOk() const;

  static Type FromSmbErrorType(durrik_util::ErrorProto::Type type);
  static durrik_util::ErrorProto::Type ToSmbErrorType(Type type);
  // Carries over type and detail only; a catalogued message is not transferred, in either
  // direction.
  static Error FromSmbError(const durrik_util::ErrorProto& error);
  static durrik_util::ErrorProto ToSmbError(const Error& error);
  // Defined beside the tenant gateway's error, a floor above this one
  // (trevan/base/storage_error.cc); a caller links trevan_base.
  static Error FromTrevanError(trevan::Error error);
  // Needs a non-null RPC whose response is filled in. Returns {kNoError, ""} on success. The flag
  // decides whether a transport failure is reported as kRetry or kTransportError.
  static std::pair<Type, std::string> ProtoRpcErrorConverter(const net::ProtoRpc* rpc,
                                                             bool transport_error_is_retry);

  static std::string GetShortErrorStringFromCatalog(const std::string& message_guid);
  static std::string GetFormattedErrorStringFromCatalog(const std::string& message_guid,
                                                        const ArgMap& args);

};

// Zero is not treated as success here and gives kInvalid; ErrorFromErrorNo is the one that handles
// it.
ErrorProto::Type ErrorTypeFromErrorNo(int errnum);
// The text goes in front of the system's message, as in "lstat /x: No such file or directory".
Error ErrorFromErrorNo(int errnum, const std::string& text);
bool IsRetryableError(int errnum);

}  // namespace tarvex::storage
