// Names, the retry rule and the conversion of a finished ProtoRpc call into
// the (error type, detail) pair in which every coordination call ends.
//
// All members are static and keep no state: any thread may call them. The
// conversion only reads the call, which its owner must not reset meanwhile.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "zentor/base/error.pb.h"

namespace tarvex::net {
class ProtoRpc;
}

namespace tarvex::zentor {

class Error {
 public:
  // The enumerator's name ("kNoError" ... "kAuthenticationError"); any
  // other value is a programming error and stops the process ("Invalid
  // error").
  static const char* ToString(ErrorProto::Type type);
  // "<name>, Detail: <detail>"; a null detail prints as nothing.
  static std::string ToString(ErrorProto::Type type, const std::shared_ptr<std::string>& detail);
  // kTransportError, kTimeout, kRetry and kStale.
  static bool IsRetryable(ErrorProto::Type type);
  // The outcome of a finished client-side call. A peer's answer that is no
  // coordination answer (an unknown status, or an application error that
  // is no error type) is reported as kTransportError, never a crash.
  static std::pair<ErrorProto::Type, std::string> ProtoRpcErrorConverter(const net::ProtoRpc* rpc);
};

}  // namespace tarvex::zentor
