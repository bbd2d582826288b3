// The key-management service's error value: a type and a text over its
// ErrorProto, with the conversion of a finished ProtoRpc call.
//
// Generated messages are final, so the value holds its ErrorProto. A plain
// value: one writer at a time, any number of readers.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "vantor/base/error.pb.h"

namespace tarvex::net {
class ProtoRpc;
}

namespace tarvex::vantor {

class Error {
 public:
  using Type = ErrorProto::Type;

  Error() = default;
  // Both fields are set.
  Error(Type type, std::string text) {
    proto_.set_type(type);
    proto_.set_error_msg(std::move(text));
  }
  explicit Error(ErrorProto proto) : proto_(std::move(proto)) {}

  // The type's name; ends the process for a number outside 0 to 20.
  static const char* ToString(Type type);
  // "kNoError", or "[<type>]: <text>".
  std::string ToString() const;
  // Ends the process unless the type is kNoError.
  void CheckOk() const;

  // The key-management type and detail text of a finished call; logs the
  // failure. 'retry', when set, is called at most once, on this thread, for
  // a timeout or a transport failure: true turns either into kRetry.
  static std::pair<Type, std::string> ProtoRpcErrorConverter(const net::ProtoRpc* rpc,
                                                            const std::function<bool()>& retry);

  Type type() const { return static_cast<Type>(proto_.type()); }
  const std::string& error_msg() const { return proto_.error_msg(); }
  const ErrorProto& proto() const { return proto_; }
  ErrorProto* mutable_proto() { return &proto_; }

 private:
  ErrorProto proto_;
};

}  // namespace tarvex::vantor
