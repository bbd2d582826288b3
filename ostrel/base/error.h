// The storage service's error value: an ErrorProto (type, detail text and
// an optional catalogued message) with its tests, text form and the
// conversions from the errors of the map-reduce, key-management and
// tenant-gateway services and of the cloud chunk repository.
//
// Generated messages are final, so the value holds its ErrorProto
// (util::ErrorMessageHolder). A plain value: one writer at a time, any number of readers;
// the static operations read only constant tables and two flags and may run
// on any thread.
#pragma once

#include <string>
#include <unordered_map>
#include <utility>

#include <gflags/gflags_declare.h>

#include "ostrel/base/error.pb.h"
#include "util/message_catalog/error_message_holder.h"

DECLARE_bool(ostrel_enable_kms_error);
DECLARE_bool(ostrel_enable_cloud_chunk_repo_error);

namespace tarvex::hollin::mr {
class ErrorProto;
}
namespace tarvex::vantor {
class Error;
}
namespace tarvex::trevan {
class Error;
}

namespace tarvex::ostrel {

class Error : public util::ErrorMessageHolder<ErrorProto> {
 public:
  using ArgMap = std::unordered_map<std::string, std::string>;

  Error() = default;
  // Both fields are set, even for kNoError or an empty text.
  Error(Type type, std::string detail);
  // A catalogued error: the detail is the catalog's text for the GUID when
  // it has one, else 'detail' with a "[guid] " prefix (not doubled).
  Error(std::string message_guid, Type type, std::string detail, const ArgMap& args);
  explicit Error(ErrorProto proto) : ErrorMessageHolder(std::move(proto)) {}

  static bool IsRetryable(Type type) { return IsRetryable(static_cast<int>(type)); }
  static bool IsRetryable(int type);
  bool IsRetryable() const { return IsRetryable(proto_.type()); }
  // kCloudError and kKMSError.
  static bool IsNonRetriableError(Type type);

  // The value's name; "" for a number that is no value.
  static const std::string& ToString(Type type) { return ToString(static_cast<int>(type)); }
  static const std::string& ToString(int type);
  static const char* ToStaticCString(int type) { return ToString(type).c_str(); }
  // "kNoError", or "[<type>]: <detail>".
  std::string ToString() const;
  // Ends the process unless the type is kNoError.
  void CheckOk() const;

  static Error FromHollinError(const hollin::mr::ErrorProto& error);
  static Type FromCloudChunkRepoError(Type type);
  static Error FromVantorError(const vantor::Error& error);
  static Error FromTrevanError(const trevan::Error& error);

  static std::string GetFormattedErrorStringFromCatalog(std::string message_guid,
                                                        const ArgMap& args);
  static std::string GetShortErrorStringFromCatalog(const std::string& message_guid);

};

}  // namespace tarvex::ostrel
