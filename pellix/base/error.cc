#include "pellix/base/error.h"

#include <glog/logging.h>

#include <utility>

namespace tarvex::pellix::base {

Error::Error(ErrorProto::Type type, std::string detail) {
  set_type(type);
  set_error_detail(std::move(detail));
}

std::string Error::ToString(ErrorProto::Type type) {
  return ToString(static_cast<int>(type));
}

std::string Error::ToString(int type) {
  const google::protobuf::EnumValueDescriptor* value =
      ErrorProto::Type_descriptor()->FindValueByNumber(type);
  return value ? value->name() : std::string();
}

std::string Error::ToString() const {
  if (type() == kNoError) return ToString(type());
  return "[" + ToString(type()) + "]: " + error_detail();
}

void Error::CheckOk() const {
  if (type() != kNoError) {
    LOG(FATAL) << "Check failed: type() == kNoError " << ToString();
  }
}

}  // namespace tarvex::pellix::base
