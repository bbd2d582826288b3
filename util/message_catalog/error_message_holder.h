// The accessors that the error values of the services share. Generated
// messages are final, so an error value holds its ErrorProto (a type, a
// detail text and a catalogued MessageProto) through this base.
#pragma once

#include <string>
#include <utility>

#include "util/message_catalog/message_catalog.pb.h"

namespace tarvex::util {

template <typename Proto>
class ErrorMessageHolder {
 public:
  using Type = typename Proto::Type;

  Type type() const { return static_cast<Type>(proto_.type()); }
  void set_type(Type t) { proto_.set_type(t); }
  bool has_error_detail() const { return proto_.has_error_detail(); }
  const std::string& error_detail() const { return proto_.error_detail(); }
  void set_error_detail(std::string d) { proto_.set_error_detail(std::move(d)); }
  bool has_detailed_error_msg() const { return proto_.has_detailed_error_msg(); }
  const MessageProto& detailed_error_msg() const { return proto_.detailed_error_msg(); }
  MessageProto* mutable_detailed_error_msg() { return proto_.mutable_detailed_error_msg(); }
  const Proto& proto() const { return proto_; }
  Proto* mutable_proto() { return &proto_; }

 protected:
  ErrorMessageHolder() = default;
  explicit ErrorMessageHolder(Proto proto) : proto_(std::move(proto)) {}

  Proto proto_;
};

}  // namespace tarvex::util
