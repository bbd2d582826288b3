// The byte layouts in which Paxos values, int64 keys, proposal ids and views
// are kept in buffers and durable maps, the order of proposals, membership
// of a view, and the text forms used in logs.
//
// The layouts are persisted and must not change:
//   value:    4-byte big-endian header length N, N bytes of the encoded
//             PaxosValueHeader, then the payload to the end of the buffer;
//   int64:    8 bytes, little-endian two's complement;
//   proposal: the ProposalId message, nothing else;
//   view:     the ViewDescriptor message, nothing else.
//
// The Parse functions end the process on bytes that do not decode: they are
// for data this node wrote itself. Bytes from a peer go through the Try
// forms, which answer null and say why. Every function is free of shared
// state and may be called from any thread; buffers passed in are only read,
// and payloads share their blocks with the buffer they came from.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "open_util/base/zero_copy_buffer.h"
#include "zentor/server/paxos/base/paxos.pb.h"
#include "zentor/server/paxos/paxos_controller_interface.h"

namespace tarvex::zentor::server_paxos {

class PaxosUtils {
 public:
  using PaxosValue = PaxosControllerInterface::PaxosValue;

  // Size of the big-endian header length in front of every value.
  static constexpr int64_t kValueHeaderLengthBytes = 4;

  static ZeroCopyBuffer::Ptr SerializePaxosValue(const std::shared_ptr<const PaxosValue>& paxos_value);
  static std::shared_ptr<PaxosValue> ParsePaxosValue(const ZeroCopyBuffer::PtrConst& record);
  // As ParsePaxosValue, for bytes from outside: null with *reason filled
  // (when given) instead of ending the process.
  static std::shared_ptr<PaxosValue> TryParsePaxosValue(const ZeroCopyBuffer::PtrConst& record,
                                                        std::string* reason);

  static ZeroCopyBuffer::Ptr Int64Serializer(int64_t value);
  static int64_t Int64DeSerializer(const ZeroCopyBuffer::PtrConst& zcbuf);

  static ZeroCopyBuffer::Ptr SerializeProposalId(const std::shared_ptr<const ProposalId>& proposal);
  static std::shared_ptr<ProposalId> ParseProposalId(const ZeroCopyBuffer::PtrConst& zcbuf);

  static ZeroCopyBuffer::Ptr SerializeViewInfo(const std::shared_ptr<const ViewDescriptor>& view_info);
  static std::shared_ptr<ViewDescriptor> ParseViewInfo(const ZeroCopyBuffer::PtrConst& zcbuf);
  // As ParseViewInfo, for bytes from outside: null with *reason filled.
  static std::shared_ptr<ViewDescriptor> TryParseViewInfo(const ZeroCopyBuffer::PtrConst& zcbuf,
                                                          std::string* reason);

  // -1, 0 or 1 as a is below, equal to or above b: local_num first, then
  // node_id.
  static int ProposalCmp(const ProposalId& a, const ProposalId& b);
  // Whether node_id is one of the view's members; the spare is not one.
  static bool BelongsToView(int64_t node_id, const std::shared_ptr<const ViewDescriptor>& view_info);

  // "[a, b]".
  static std::string PrintPair(int64_t a, int64_t b);
  static std::string ProposalToStr(const ProposalId& proposal);
  // The chosen range only: "[min, max]".
  static std::string InstanceRangeToStr(const InstanceRange& range);
  // "None" without members, else "[1, 2, 3, spare 4]" (or "[1, 2, 3, ]").
  static std::string ViewInfoToStr(const ViewDescriptor& view_info);

  static bool DirExists(const std::string& dir_name);
  // Creates the last component of the path (mode 0755) unless it exists;
  // a failure ends the process.
  static void MaybeCreateDir(const std::string& dir_name);
};

}  // namespace tarvex::zentor::server_paxos
