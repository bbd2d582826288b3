// Paxos values, views and acceptor records as a peer sends them: the bytes
// as an encoded value (4-byte big-endian header length, header, payload), as
// a view, and as an accepted-values record (as a pull result carries it).
// What decodes must encode back to bytes that decode to the same parts.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <google/protobuf/stubs/logging.h>

#include "zentor/server/paxos/acceptor/acceptor.h"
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

  using InstanceState = tarvex::zentor::server_paxos::acceptor::Acceptor::InstanceState;
  if (const auto state = InstanceState::TryDeSerializer(record, &reason)) {
    const auto again = InstanceState::TryDeSerializer(InstanceState::Serializer(state), &reason);
    if (!again || again->header.SerializePartialAsString() != state->header.SerializePartialAsString() ||
        again->serialized_paxos_value->ToString() != state->serialized_paxos_value->ToString()) {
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
