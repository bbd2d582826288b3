// A stored cluster configuration from the coordination service (the wire
// form): the validating entry builds every index and must answer a refusal
// text or nothing, never end the process. The first byte picks the wire or
// the text form.
#include <cstdint>
#include <memory>
#include <string>

#include <google/protobuf/text_format.h>

#include "configs/cluster_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  auto proto = std::make_shared<tarvex::configs::ClusterConfigProto>();
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    google::protobuf::TextFormat::Parser parser;
    parser.AllowPartialMessage(true);
    if (!parser.ParseFromString(input, proto.get())) return 0;
  } else if (!proto->ParsePartialFromString(input)) {
    return 0;
  }
  tarvex::configs::ClusterConfig::Validate(proto, data[0] >> 1);
  return 0;
}
