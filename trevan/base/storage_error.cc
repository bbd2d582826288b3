// The storage error from a tenant-gateway error: declared with the storage
// error (util/storage/error.h), defined here so that util/ includes nothing
// of this tree.
#include <string>

#include "trevan/base/error.h"
#include "util/storage/error.h"

namespace tarvex::storage {

// Maps the type first, then builds the detail, then picks the constructor: an error with a message
// guid keeps its catalog message and arguments, others carry only type and detail.
Error Error::FromTrevanError(trevan::Error error) {
  using T = trevan::ErrorProto;
  Type type;
  switch (error.type()) {
    case T::kNoError:
      type = kNoError;
      break;
    case T::kTransportError:
    case T::kTrevanDisconnected:
      type = kTransportError;
      break;
    case T::kTimeout:
      type = kTimeout;
      break;
    case T::kStale:
      type = kStale;
      break;
    case T::kNonExistent:
      type = kNonExistent;
      break;
    case T::kRetry:
      type = kRetry;
      break;
    case T::kInternalError:
      type = kInternalError;
      break;
    case T::kAlreadyExists:
      type = kAlreadyExists;
      break;
    // Types without a case of their own, such as kPermissionDenied, become kInvalid.
    default:
      type = kInvalid;
  }
  // ToString already brackets the type, so a kTimeout error with detail "t" gives "[[kTimeout]:
  // t]".
  const std::string detail = type == kNoError ? "" : "[" + error.ToString() + "]";
  if (error.has_detailed_error_msg() && !error.detailed_error_msg().message_guid().empty()) {
    ArgMap args;
    for (const auto& a : error.detailed_error_msg().message_args_vec()) {
      // Assignment by name means that of two arguments with the same name the later one wins.
      args[a.arg_name()] = a.arg_value();
    }
    return Error(error.detailed_error_msg().message_guid(), type, detail, args);
  }
  return Error(type, detail);
}

}  // namespace tarvex::storage
