// The frame of our own TLS 1.3 ProtoRpc transports: a 17-byte header (version
// 1, the request id big-endian, the payload size big-endian, the magic
// DD BC AA FF) before each ProtoRpc frame, and the reader that cuts a
// decrypted stream back into (request id, payload) pairs.
#pragma once

#include <cstdint>
#include <tuple>

#include "open_util/base/zero_copy_buffer.h"

namespace tarvex::net {

class FizzTransportCommon {
 public:
  static constexpr int kHeaderSize = 17;
  static constexpr uint8_t kVersion = 1;
  static constexpr uint8_t kMagic[4] = {0xDD, 0xBC, 0xAA, 0xFF};

  // The header and the payload as one buffer to write; the payload's bytes
  // are shared, not copied. The payload must not be null.
  static ZeroCopyBuffer::Ptr ConstructIOBufForWritingToWire(int64_t rpc_id,
                                                           const ZeroCopyBuffer::PtrConst& payload);
};

// Not thread-safe: its owner serialises the calls.
class PayloadExtractor {
 public:
  // (request id, payload, error): id -1 and a null payload when none is
  // complete; error once the stream is broken.
  using Result = std::tuple<int64_t, ZeroCopyBuffer::Ptr, bool>;

  PayloadExtractor() = default;

  // Takes received bytes and parses the next header when it is complete.
  void Append(ZeroCopyBuffer&& received);
  // Parses at most one header.
  void ProcessAccumulatedZcbuf();
  // Call after each Append until a result has no payload or the error flag.
  // With skip_oversized, a frame over --sunrpc_max_message_size is skipped
  // unread and reported once as its id with a null payload.
  Result ExtractNextRpc();
  // A reader of responses skips oversized frames (their calls fail); a
  // reader of requests treats them as a broken stream (the default).
  void set_skip_oversized(bool skip) { skip_oversized_ = skip; }

  bool broken() const { return broken_; }
  int64_t accumulated_bytes() const { return zcbuf_.size(); }

 private:
  ZeroCopyBuffer zcbuf_;
  int64_t pending_rpc_id_ = -1;
  uint32_t pending_payload_size_ = 0xFFFFFFFFu;
  bool broken_ = false;
  bool skip_oversized_ = false;
  // Bytes of the pending oversized frame still to be skipped.
  bool skipping_ = false;
  int64_t skip_left_ = 0;
};

}  // namespace tarvex::net
