// Paxos values and views as a peer sends them: the bytes as an encoded value
// (4-byte big-endian header length, header, payload) and as a view. A value
// that decodes must encode back to bytes that decode to the same header and
// payload.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <google/protobuf/stubs/logging.h>

#include "zentor/server/paxos/base/paxos_utils.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FLAGS_minloglevel = 3;
  google::protobuf::SetLogHandler(nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tarvex::ZeroCopyBuffer;
  using tarvex::zentor::server_paxos::PaxosUtils;
  const ZeroCopyBuffer::PtrConst record =
      ZeroCopyBuffer::FromString(std::string(reinterpret_cast<const char*>(data), size));

  std::string reason;
  const auto value = PaxosUtils::TryParsePaxosValue(record, &reason);
  if (!value) {
    if (reason.empty()) abort();
  } else {
    if (!value->header || !value->client_value || !value->header->has_value_type()) abort();
    const auto again = PaxosUtils::TryParsePaxosValue(PaxosUtils::SerializePaxosValue(value), &reason);
    if (!again || again->header->SerializePartialAsString() != value->header->SerializePartialAsString() ||
        again->client_value->ToString() != value->client_value->ToString()) {
      abort();
    }
  }

  const auto view = PaxosUtils::TryParseViewInfo(record, &reason);
  if (view) {
    PaxosUtils::ViewInfoToStr(*view);
    PaxosUtils::BelongsToView(view->spare_node_id(), view);
  }
  return 0;
}
