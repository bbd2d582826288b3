/*
 * Classifies error types as retryable, turns errors into text and builds them from errno. Type
 * names come from the enum's descriptor; the text of a whole error is built on that lookup, and
 * the fatal check logs that same text.
 */
#include "trevan/base/error.h"

#include <glog/logging.h>

#include <algorithm>
#include <cerrno>

#include "open_util/base/string_util.h"
#include "util/message_catalog/message_catalog.h"

namespace tarvex::trevan {

const Error Error::kRetryableErrorArray[4] = {
    Error(kRetry, ""), Error(kTimeout, ""), Error(kTransportError, ""),
    Error(kTrevanDisconnected, "")};

// Scans an array that is built during static initialization, so static initializers in other files
// must not depend on it.
bool Error::IsRetryable(Type type) {
  return std::any_of(std::begin(kRetryableErrorArray), std::end(kRetryableErrorArray),
                     [type](const Error& e) { return e.type() == type; });
}

const std::string& Error::ToString(int type) {
  // Static, so that the returned reference, and the pointer ToStaticCString takes from it, stay
  // valid.
  static const std::string kNone;
  const auto* value = ErrorProto_Type_descriptor()->FindValueByNumber(type);
  return value ? value->name() : kNone;
}

std::string Error::ToString() const {
  if (type() == kNoError) return "kNoError";
  return StringPrintf("[%s]: %s", ToStaticCString(proto_.type()), error_detail().c_str());
}

void Error::CheckOk() const {
  if (type() != kNoError) LOG(FATAL) << "Check failed: type() == kNoError " << ToString();
}

Error Error::FromErrno(Type type, std::string text) {
  // Copied first, because formatting the text below may change errno.
  const int err = errno;
  if (err == 0) return Error();
  return Error(type, StringPrintf("%s failure. errno code: %d", text.c_str(), err));
}

std::string Error::GetFormattedErrorStringFromCatalog(
    std::string message_guid, const std::unordered_map<std::string, std::string>& args) {
  return util::GetFormattedErrorStringFromCatalog(message_guid, args);
}

}  // namespace tarvex::trevan
