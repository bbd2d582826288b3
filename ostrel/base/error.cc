/*
 * Builds the storage service's error values and translates the errors of neighbouring services
 * into them. Map-reduce and tenant-gateway types go through tables indexed by the foreign number,
 * with Lookup() supplying a fallback outside the table; cloud and key-management failures collapse
 * to a few types chosen by two flags. Catalogued errors ask the message catalog for their text
 * first and use the caller's text when it returns nothing. FromTrevanError() takes that route when
 * its source carries a GUID.
 */
#include "ostrel/base/error.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <map>

#include "hollin/mr/base/error.pb.h"
#include "open_util/base/string_util.h"
#include "trevan/base/error.h"
#include "util/message_catalog/message_catalog.h"
#include "vantor/base/error.h"

DEFINE_bool(ostrel_enable_kms_error, true,
            "If enabled we will pass kKMSError instead of kRetry to higher layers.");
// When off, even failures that IsRetryable() rejects, such as kFsError, reach the higher layers as
// kRetry.
DEFINE_bool(ostrel_enable_cloud_chunk_repo_error, true,
            "If enabled, we will pass kCloudError instead of kRetry to higher layer for the error "
            "comes from CloudChunkRepo.");

namespace tarvex::ostrel {

namespace {

using E = ErrorProto;

// Map-reduce type (index) to ours; numbers past the end are kInvalid.
constexpr E::Type kFromHollin[] = {
    E::kNoError,       E::kTransportError, E::kTimeout,       E::kRetry,          E::kStale,
    E::kRetry,         E::kInvalid,        E::kCanceled,      E::kNotSupported,   E::kPermissionDenied,
    E::kNonExistent,   E::kNotSupported,   E::kOutOfSpace,    E::kFsError,        E::kFsError,
    E::kAlreadyExists, E::kInternalError,  E::kRejected,
};

// Tenant-gateway type (index) to ours; numbers past the end are kTrevanError.
constexpr E::Type kFromTrevan[] = {
    E::kNoError,          E::kTransportError,    E::kTimeout,         E::kStale,
    E::kNonExistent,      E::kRetry,             E::kTrevanError,     E::kTrevanError,
    E::kTrevanError,      E::kTrevanError,       E::kInternalError,   E::kKerberosInternal,
    E::kUnknownUser,      E::kIncorrectPassword, E::kAdNotReachable,  E::kPermissionDenied,
    E::kAlreadyExists,    E::kInvalid,           E::kNotSupported,    E::kMoreProcessingRequired,
    E::kNoAdServices,     E::kLdapError,         E::kNoneMapped,      E::kSomeNotMapped,
    E::kWinbindError,     E::kLogonFailure,
};

// N is deduced from the array, so the bound follows the table when entries are added. kFromHollin
// has 18 entries: 17 gives kRejected, 18 gives the fallback.
template <size_t N>
E::Type Lookup(const E::Type (&table)[N], int type, E::Type otherwise) {
  return type >= 0 && static_cast<size_t>(type) < N ? table[type] : otherwise;
}

}  // namespace

Error::Error(Type type, std::string detail) {
  proto_.set_type(type);
  proto_.set_error_detail(std::move(detail));
}

Error::Error(std::string message_guid, Type type, std::string detail, const ArgMap& args) {
  proto_.set_type(type);
  std::string formatted = GetFormattedErrorStringFromCatalog(message_guid, args);
  if (!formatted.empty()) {
    proto_.set_error_detail(std::move(formatted));
  } else {
    // An empty GUID gives an empty prefix, which matches any detail and leaves it unchanged. For
    // GUID 9-9-9, "d" becomes "[9-9-9] d", and a detail that already starts that way is kept.
    const std::string prefix = message_guid.empty() ? "" : "[" + message_guid + "] ";
    proto_.set_error_detail(detail.compare(0, prefix.size(), prefix) == 0 ? std::move(detail)
                                                                           : prefix + detail);
  }
  // The mutable accessor creates the submessage, so it is called only when there is something to
  // store. Without GUID and arguments the error has no detailed message at all.
  if (!message_guid.empty()) mutable_detailed_error_msg()->set_message_guid(message_guid);
  // The map is unordered, so the order of the stored arguments is unspecified.
  for (const auto& [name, value] : args) {
    util::MessageArgument* a = mutable_detailed_error_msg()->add_message_args_vec();
    a->set_arg_name(name);
    a->set_arg_value(value);
  }
}

bool Error::IsRetryable(int type) {
  return type == E::kTransportError || type == E::kTimeout || type == E::kRetry;
}

// Not the opposite of IsRetryable(): kInvalid, for one, is false in both.
bool Error::IsNonRetriableError(Type type) { return type == E::kCloudError || type == E::kKMSError; }

const std::string& Error::ToString(int type) {
  // Static because callers receive a reference, and ToStaticCString() a bare pointer, that must
  // outlive the call.
  static const std::string kNone;
  const auto* value = ErrorProto_Type_descriptor()->FindValueByNumber(type);
  return value ? value->name() : kNone;
}

std::string Error::ToString() const {
  // Any detail text is dropped for kNoError.
  if (type() == E::kNoError) return "kNoError";
  return StringPrintf("[%s]: %s", ToStaticCString(proto_.type()), error_detail().c_str());
}

void Error::CheckOk() const {
  if (type() != E::kNoError) LOG(FATAL) << "Check failed: type() == kNoError " << ToString();
}

Error Error::FromHollinError(const hollin::mr::ErrorProto& error) {
  return Error(Lookup(kFromHollin, error.type(), E::kInvalid), error.error_detail());
}

Error::Type Error::FromCloudChunkRepoError(Type type) {
  // Must come first, or success would turn into kCloudError or kRetry below.
  if (type == E::kNoError) return E::kNoError;
  if (!FLAGS_ostrel_enable_cloud_chunk_repo_error || IsRetryable(type)) return E::kRetry;
  return E::kCloudError;
}

Error Error::FromVantorError(const vantor::Error& error) {
  if (error.type() == vantor::ErrorProto::kNoError) return Error(E::kNoError, error.error_msg());
  // The source type is lost in the conversion, so the text keeps it: a kTimeout with "m" becomes
  // "[kTimeout]: m".
  return Error(FLAGS_ostrel_enable_kms_error ? E::kKMSError : E::kRetry, error.ToString());
}

Error Error::FromTrevanError(const trevan::Error& error) {
  const Type type = Lookup(kFromTrevan, error.proto().type(), E::kTrevanError);
  // The text is the name of the gateway's type, not its error detail, which is not carried over. A
  // number without a name gives an empty text.
  std::string text = type == E::kNoError ? "" : trevan::Error::ToString(error.proto().type());
  const util::MessageProto& msg = error.detailed_error_msg();
  if (msg.message_guid().empty()) return Error(type, std::move(text));
  ArgMap args;
  // If an argument name occurs twice, the later value wins.
  for (const auto& a : msg.message_args_vec()) args[a.arg_name()] = a.arg_value();
  return Error(msg.message_guid(), type, std::move(text), args);
}

std::string Error::GetFormattedErrorStringFromCatalog(std::string message_guid,
                                                      const ArgMap& args) {
  return util::GetFormattedErrorStringFromCatalog(message_guid, args);
}

std::string Error::GetShortErrorStringFromCatalog(const std::string& message_guid) {
  return util::GetShortErrorStringFromCatalog(message_guid);
}

}  // namespace tarvex::ostrel
