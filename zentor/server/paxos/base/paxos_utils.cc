/*
 * Converts Paxos values, int64 numbers, proposal ids and views to and from byte buffers, and
 * offers small helpers for comparing, printing and creating directories. A value is written as
 * header length, header and payload, and read back by checks that run from the outside in, so that
 * no length is used before it has been tested. The Try forms hold the decoding logic; the fatal
 * forms call them and end the process with the reason they give.
 */
#include "zentor/server/paxos/base/paxos_utils.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <glog/logging.h>

#include <cerrno>
#include <cstring>

#include "open_util/base/string_util.h"
#include "open_util/base/zero_copy_buffer_proto.h"

namespace tarvex::zentor::server_paxos {

namespace {

// Reads the buffer's first four bytes as a big-endian signed 32-bit number.
int32_t ReadBigEndian32(const ZeroCopyBuffer& zcbuf) {
  // The buffer must hold at least four bytes; TryParsePaxosValue tests the size before it calls
  // this.
  std::string scratch;
  const auto* p = reinterpret_cast<const uint8_t*>(zcbuf.MakeAccessor()->FetchData(4, &scratch));
  // Assembled unsigned, so that a first byte of 0x80 or more does not shift into a sign bit. The
  // bytes 80 00 00 00 then become -2147483648.
  const uint32_t v = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  return static_cast<int32_t>(v);
}

// The failure texts are those of the checks of the fatal forms.
std::string CmpFailure(const char* expr, int64_t lhs, int64_t rhs) {
  // Follows the wording of a failed glog comparison, for example "record->size() > 4 (0 vs. 4)".
  return StringPrintf("%s (%ld vs. %ld)", expr, lhs, rhs);
}

}  // namespace

// A missing value, header or payload ends the process; an empty payload is allowed.
ZeroCopyBuffer::Ptr PaxosUtils::SerializePaxosValue(const std::shared_ptr<const PaxosValue>& paxos_value) {
  CHECK(paxos_value);
  CHECK(paxos_value->header);
  CHECK(paxos_value->client_value);
  auto record = std::make_shared<ZeroCopyBuffer>();
  // The header goes first because its length is known only once it is encoded.
  paxos_value->header->SerializePartialToZeroCopyStream(record->MakeProtoSerializer().get());
  // Must be taken before the payload is appended, or the length would count the payload too. A
  // header of 6 bytes gives the prefix 00 00 00 06.
  const auto n = static_cast<uint32_t>(record->size());
  const uint8_t be[4] = {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                         static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
  record->Insert(0, be, sizeof(be));
  record->Append(*paxos_value->client_value, 0, -1);
  return record;
}

// Each check relies on the ones before it, and the first that fails supplies the reason.
std::shared_ptr<PaxosUtils::PaxosValue> PaxosUtils::TryParsePaxosValue(
    const ZeroCopyBuffer::PtrConst& record, std::string* reason) {
  std::string unused;
  // Gives the branches below a place to write to, so none of them has to test the pointer.
  if (!reason) reason = &unused;
  if (!record) {
    *reason = "record";
    return nullptr;
  }
  // Four bytes alone are refused too: a header has a required field and so cannot be empty.
  if (record->size() <= kValueHeaderLengthBytes) {
    *reason = CmpFailure("record->size() > 4", record->size(), kValueHeaderLengthBytes);
    return nullptr;
  }
  const int64_t hdr_size = ReadBigEndian32(*record);
  // A negative length has to be caught here, since it would pass the size test below and then be
  // used as a clone length.
  if (hdr_size < 0) {
    *reason = CmpFailure("hdr_size >= 0", hdr_size, 0);
    return nullptr;
  }
  // The sum is done in 64 bits, so even the largest length does not overflow: 2147483647 + 4 =
  // 2147483651. Equality is accepted and means an empty payload.
  if (record->size() < hdr_size + kValueHeaderLengthBytes) {
    *reason = CmpFailure("record->size() >= hdr_size + 4", record->size(), hdr_size + kValueHeaderLengthBytes);
    return nullptr;
  }
  auto header = std::make_shared<PaxosValueHeader>();
  // Cut to the header's exact range, because the parser reads to the end of its input and would
  // take payload bytes for fields.
  const ZeroCopyBuffer::Ptr hdr_zcbuf = record->MakeClone(kValueHeaderLengthBytes, hdr_size);
  // Fails on malformed bytes and also when a required field such as value_type is absent.
  if (!header->ParseFromZeroCopyStream(hdr_zcbuf->MakeProtoParser().get())) {
    *reason = "header->ParseFromZeroCopyStream(hdr_zcbuf->MakeProtoParser().get())";
    return nullptr;
  }
  auto value = std::make_shared<PaxosValue>();
  value->header = std::move(header);
  // With a 6-byte header the payload starts at offset 10. If nothing follows, the result is an
  // empty buffer, not a null one.
  value->client_value = record->MakeClone(kValueHeaderLengthBytes + hdr_size, -1);
  return value;
}

std::shared_ptr<PaxosUtils::PaxosValue> PaxosUtils::ParsePaxosValue(const ZeroCopyBuffer::PtrConst& record) {
  std::string reason;
  auto value = TryParsePaxosValue(record, &reason);
  // Imitates the text of a failed CHECK. The process ends here on null, so callers receive a
  // value.
  LOG_IF(FATAL, !value) << "Check failed: " << reason << " ";
  return value;
}

ZeroCopyBuffer::Ptr PaxosUtils::Int64Serializer(int64_t value) {
  const auto v = static_cast<uint64_t>(value);
  uint8_t le[8];
  // Shifting the unsigned value puts the lowest byte first whatever the byte order of the host:
  // 0x0102030405060708 is stored as 08 07 06 05 04 03 02 01.
  for (int i = 0; i < 8; ++i) le[i] = static_cast<uint8_t>(v >> (8 * i));
  auto zcbuf = std::make_shared<ZeroCopyBuffer>();
  zcbuf->Insert(0, le, sizeof(le));
  return zcbuf;
}

int64_t PaxosUtils::Int64DeSerializer(const ZeroCopyBuffer::PtrConst& zcbuf) {
  int64_t result = 0;
  // Guards the reads of p[0] to p[7] below; a buffer of 7 or 9 bytes ends the process.
  CHECK_EQ(zcbuf->size() * 1ULL, sizeof(result));
  std::string scratch;
  const auto* p = reinterpret_cast<const uint8_t*>(zcbuf->MakeAccessor()->FetchData(8, &scratch));
  uint64_t v = 0;
  // Starts at the last byte, which is the most significant, the reverse of Int64Serializer.
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  result = static_cast<int64_t>(v);
  return result;
}

ZeroCopyBuffer::Ptr PaxosUtils::SerializeProposalId(const std::shared_ptr<const ProposalId>& proposal) {
  auto zcbuf = std::make_shared<ZeroCopyBuffer>();
  // The partial form writes whatever is set without checking required fields, which is why the
  // bytes are parsed again below.
  proposal->SerializePartialToZeroCopyStream(zcbuf->MakeProtoSerializer().get());
  // Reads the bytes back: a proposal without its required fields is never
  // stored.
  ParseProposalId(zcbuf);
  return zcbuf;
}

std::shared_ptr<ProposalId> PaxosUtils::ParseProposalId(const ZeroCopyBuffer::PtrConst& zcbuf) {
  auto proposal = std::make_shared<ProposalId>();
  CHECK(proposal->ParseFromZeroCopyStream(zcbuf->MakeProtoParser().get()));
  return proposal;
}

ZeroCopyBuffer::Ptr PaxosUtils::SerializeViewInfo(const std::shared_ptr<const ViewDescriptor>& view_info) {
  auto zcbuf = std::make_shared<ZeroCopyBuffer>();
  // Nothing is read back here, so required fields such as target_view_size are enforced when the
  // bytes are parsed.
  view_info->SerializePartialToZeroCopyStream(zcbuf->MakeProtoSerializer().get());
  return zcbuf;
}

std::shared_ptr<ViewDescriptor> PaxosUtils::TryParseViewInfo(const ZeroCopyBuffer::PtrConst& zcbuf,
                                                             std::string* reason) {
  auto view_info = std::make_shared<ViewDescriptor>();
  // A null buffer and undecodable bytes share one reason text.
  if (!zcbuf || !view_info->ParseFromZeroCopyStream(zcbuf->MakeProtoParser().get())) {
    if (reason) *reason = "view_info->ParseFromZeroCopyStream(zcbuf->MakeProtoParser().get())";
    return nullptr;
  }
  return view_info;
}

std::shared_ptr<ViewDescriptor> PaxosUtils::ParseViewInfo(const ZeroCopyBuffer::PtrConst& zcbuf) {
  std::string reason;
  auto view_info = TryParseViewInfo(zcbuf, &reason);
  LOG_IF(FATAL, !view_info) << "Check failed: " << reason << " ";
  return view_info;
}

// Compares instead of subtracting, because the difference of INT64_MAX and INT64_MIN would
// overflow. local_num decides first: (5, 1) is above (4, 9), and (5, 1) is below (5, 2).
int PaxosUtils::ProposalCmp(const ProposalId& a, const ProposalId& b) {
  if (a.local_num() != b.local_num()) return a.local_num() > b.local_num() ? 1 : -1;
  if (a.node_id() != b.node_id()) return a.node_id() > b.node_id() ? 1 : -1;
  return 0;
}

bool PaxosUtils::BelongsToView(int64_t node_id, const std::shared_ptr<const ViewDescriptor>& view_info) {
  if (!view_info) return false;
  for (const int64_t id : view_info->node_ids()) {
    if (id == node_id) return true;
  }
  return false;
}

std::string PaxosUtils::PrintPair(int64_t a, int64_t b) { return StringPrintf("[%ld, %ld]", a, b); }

std::string PaxosUtils::ProposalToStr(const ProposalId& proposal) {
  return PrintPair(proposal.local_num(), proposal.node_id());
}

std::string PaxosUtils::InstanceRangeToStr(const InstanceRange& range) {
  return PrintPair(range.min_chosen_instance(), range.max_chosen_instance());
}

std::string PaxosUtils::ViewInfoToStr(const ViewDescriptor& view_info) {
  // Tested before the spare, so a view with a spare but no members still prints "None".
  if (view_info.node_ids_size() == 0) return "None";
  std::string out = "[";
  for (const int64_t id : view_info.node_ids()) out += StringPrintf("%ld, ", id);
  // Asks whether the field is set, not what it holds: a spare set to -1 prints "spare -1", an
  // unset one leaves "[1, 2, 3, ]".
  if (view_info.has_spare_node_id()) out += StringPrintf("spare %ld", view_info.spare_node_id());
  out += "]";
  return out;
}

bool PaxosUtils::DirExists(const std::string& dir_name) {
  // Opening fails for a missing path, for a plain file and for a directory this process may not
  // read; all of these answer false.
  DIR* dir = opendir(dir_name.c_str());
  if (!dir) return false;
  closedir(dir);
  return true;
}

void PaxosUtils::MaybeCreateDir(const std::string& dir_name) {
  if (DirExists(dir_name)) return;
  LOG(INFO) << "Creating directory " << dir_name;
  // Parents are not created, so a missing one ends the process, as does a plain file already at
  // the path. The umask may clear bits of 0755.
  CHECK(!mkdir(dir_name.c_str(), 0755)) << strerror(errno);
}

}  // namespace tarvex::zentor::server_paxos
