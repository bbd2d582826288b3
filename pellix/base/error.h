// Error value reported by every asynchronous cloud operation.

#ifndef PELLIX_BASE_ERROR_H_
#define PELLIX_BASE_ERROR_H_

#include <memory>
#include <string>
#include <utility>

#include "pellix/base/error.pb.h"

namespace tarvex::util::net {
class CurlHttpRpc;
}  // namespace tarvex::util::net

namespace tarvex::pellix::base {

// Generated messages are final in this protobuf version, so the message is
// held rather than derived from; the accessors forward to it.
class Error {
 public:
  using Type = ErrorProto::Type;
  static constexpr Type kNoError = ErrorProto::kNoError;

  Error() = default;
  explicit Error(const ErrorProto& proto) : proto_(proto) {}
  // Sets both fields and marks them present, also for kNoError and "".
  Error(ErrorProto::Type type, std::string detail);

  // The declared name of 'type'; empty for a number that names no value.
  static std::string ToString(ErrorProto::Type type);
  static std::string ToString(int type);

  // "kNoError" on success, else "[<name>]: <detail>".
  std::string ToString() const;

  // Fatal unless the type is kNoError.
  void CheckOk() const;

  // The error type that a finished HTTP exchange stands for.
  static ErrorProto::Type FromCurlHttpRpc(std::shared_ptr<const util::net::CurlHttpRpc> rpc);

  bool ok() const { return type() == kNoError; }

  Type type() const { return proto_.type(); }
  bool has_type() const { return proto_.has_type(); }
  void set_type(Type type) { proto_.set_type(type); }
  const std::string& error_detail() const { return proto_.error_detail(); }
  bool has_error_detail() const { return proto_.has_error_detail(); }
  void set_error_detail(std::string detail) { proto_.set_error_detail(std::move(detail)); }

  const ErrorProto& proto() const { return proto_; }
  ErrorProto* mutable_proto() { return &proto_; }
  operator const ErrorProto&() const { return proto_; }

 private:
  ErrorProto proto_;
};

}  // namespace tarvex::pellix::base

#endif  // PELLIX_BASE_ERROR_H_
