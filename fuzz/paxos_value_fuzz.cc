// Paxos values, views and acceptor records as a peer sends them: the bytes
// as an encoded value (4-byte big-endian header length, header, payload), as
// a view, as an accepted-values record (as a pull result carries it) and as
// the write-ahead log's bulk value. What decodes must encode back to bytes
// that decode to the same parts.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <google/protobuf/stubs/logging.h>

#include "open_util/storage/write_ahead_log.h"
#include "zentor/server/paxos/WAL_paxos.h"
#include "zentor/server/paxos/acceptor/acceptor.h"
#include "zentor/server/paxos/base/paxos_utils.h"

// Hands one shared buffer to four decoders in turn; a rejection by one does not stop the next.
// Whatever the first three accept is encoded, decoded again and compared part by part, and a
// difference aborts. A view is only printed and queried. Logging is turned down to fatal messages
// beforehand, for glog and protobuf alike.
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
    // A rejection has to explain itself. This can be tested only here, where reason is still
    // fresh: the later decoders reuse the string without clearing it.
    if (reason.empty()) abort();
  } else {
    if (!value->header || !value->client_value || !value->header->has_value_type()) abort();
    const auto again = PaxosUtils::TryParsePaxosValue(PaxosUtils::SerializePaxosValue(value), &reason);
    // The second decode is compared with the first, not with the input, because protobuf lets one
    // header be encoded in several ways. The partial form serializes even when required fields are
    // unset.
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

  using Unit = tarvex::zentor::server_paxos::WALPaxos::EncapsulatedRecordStoreOp;
  if (const auto entries = Unit::UnpackBulkRecord(record)) {
    // An accepted bulk record holds at least one entry; input without entries must be refused
    // instead.
    if (entries->empty()) abort();
    auto bulk = std::make_shared<ZeroCopyBuffer>(0);
    for (const auto& [is_checkpoint, bytes] : *entries) {
      tarvex::storage::WriteAheadLog::RecordStoreOp op;
      op.is_checkpoint = is_checkpoint;
      op.record = bytes->MakeClone(int64_t{0}, int64_t{-1});
      const auto entry = Unit::SerializeOpForBulkData(op);
      // Entries go back to back in their decoded order, which lets the loop below match them by
      // index.
      bulk->Append(*entry, 0, -1);
    }
    const auto again = Unit::UnpackBulkRecord(bulk);
    // The equal count also keeps that loop within both lists.
    if (!again || again->size() != entries->size()) abort();
    for (size_t i = 0; i < entries->size(); ++i) {
      if ((*again)[i].first != (*entries)[i].first ||
          (*again)[i].second->ToString() != (*entries)[i].second->ToString()) {
        abort();
      }
    }
  }

  const auto view = PaxosUtils::TryParseViewInfo(record, &reason);
  if (view) {
    PaxosUtils::ViewInfoToStr(*view);
    // The id comes from the view itself, and either answer is accepted.
    PaxosUtils::BelongsToView(view->spare_node_id(), view);
  }
  return 0;
}
