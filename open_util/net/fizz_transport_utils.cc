/*
 * Frames a payload for the wire and cuts a received stream back into payloads. On the reading side
 * Append stores the bytes and parses at most one header; ExtractNextRpc hands out that frame once
 * its payload is complete and parses the next header before it returns, so callers repeat it until
 * nothing comes. pending_rpc_id_ carries the state between the two: -1 means the next bytes are a
 * header, otherwise they belong to that frame's payload. Once broken_ is set, nothing more is
 * parsed.
 */
#include "open_util/net/fizz_transport_utils.h"

#include <algorithm>

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <cstring>
#include <limits>

DECLARE_int32(sunrpc_max_message_size);

namespace tarvex::net {

namespace {
// One flag per thread, not per extractor: a nested call on another extractor would trip the CHECK
// too.
thread_local bool ProcessAccumulatedZcbuf_reentry_preventer = false;
}  // namespace

ZeroCopyBuffer::Ptr FizzTransportCommon::ConstructIOBufForWritingToWire(
    int64_t rpc_id, const ZeroCopyBuffer::PtrConst& payload) {
  CHECK(payload) << "zcbuf";
  // Every accepted length fits the 32-bit field.
  CHECK_LT(FLAGS_sunrpc_max_message_size, std::numeric_limits<int32_t>::max());
  const uint64_t id = static_cast<uint64_t>(rpc_id);
  const uint32_t size = static_cast<uint32_t>(payload->size());
  char header[kHeaderSize];
  header[0] = static_cast<char>(kVersion);
  for (int i = 0; i < 8; ++i) header[1 + i] = static_cast<char>(id >> (56 - 8 * i));
  for (int i = 0; i < 4; ++i) header[9 + i] = static_cast<char>(size >> (24 - 8 * i));
  memcpy(header + 13, kMagic, 4);
  auto out = std::make_shared<ZeroCopyBuffer>();
  out->Append(std::string(header, kHeaderSize));
  out->Append(*payload);
  return out;
}

void PayloadExtractor::Append(ZeroCopyBuffer&& received) {
  zcbuf_.Append(std::move(received));
  ProcessAccumulatedZcbuf();
}

void PayloadExtractor::ProcessAccumulatedZcbuf() {
  CHECK(!ProcessAccumulatedZcbuf_reentry_preventer) << "Guard to prevent recursive call.";
  ProcessAccumulatedZcbuf_reentry_preventer = true;
  // Resets the flag on each of the returns below.
  struct Clear {
    ~Clear() { ProcessAccumulatedZcbuf_reentry_preventer = false; }
  } clear;
  if (broken_) return;
  if (pending_rpc_id_ == -1) {
    if (zcbuf_.size() < FizzTransportCommon::kHeaderSize) return;
    unsigned char h[FizzTransportCommon::kHeaderSize];
    zcbuf_.CopyToBuffer(h, 0, FizzTransportCommon::kHeaderSize);
    zcbuf_.Erase(0, FizzTransportCommon::kHeaderSize);
    if (h[0] != FizzTransportCommon::kVersion) {
      LOG(INFO) << "Fizz wire format version mismatch.";
      broken_ = true;
      return;
    }
    uint64_t id = 0;
    for (int i = 0; i < 8; ++i) id = (id << 8) | h[1 + i];
    uint32_t size = 0;
    for (int i = 0; i < 4; ++i) size = (size << 8) | h[9 + i];
    // Stored before the checks below; a bad header leaves both set, but broken_ is tested first
    // from then on.
    pending_rpc_id_ = static_cast<int64_t>(id);
    pending_payload_size_ = size;
    // Never from a conforming peer: writers send a payload and a
    // non-negative id. The stream is broken like any malformed header.
    if (size == 0) {
      LOG(INFO) << "Empty fizz frame payload.";
      broken_ = true;
      return;
    }
    if (memcmp(h + 13, FizzTransportCommon::kMagic, 4) != 0) {
      LOG(INFO) << "Magic number mismatch.";
      broken_ = true;
      return;
    }
    // Eight id bytes of 0xFF would give -1, the mark for no pending header.
    if (pending_rpc_id_ < 0) {
      LOG(INFO) << "Negative fizz frame request id " << pending_rpc_id_;
      broken_ = true;
      return;
    }
    if (size > static_cast<uint32_t>(FLAGS_sunrpc_max_message_size)) {
      LOG(ERROR) << "Payload too large " << size;
      if (!skip_oversized_) {
        broken_ = true;
        return;
      }
      skipping_ = true;
      skip_left_ = size;
    }
  }
  if (skipping_) {
    // Takes no more than the frame has left, so bytes of the next frame stay: with 5 left and 8
    // received, 3 remain for the next header.
    const int64_t n = std::min<int64_t>(skip_left_, zcbuf_.size());
    zcbuf_.Erase(0, n);
    skip_left_ -= n;
    return;
  }
  if (zcbuf_.size() < pending_payload_size_) {
    VLOG(4) << "Socket did not read enough payload. Expected: " << pending_payload_size_
            << " zcbuf size " << zcbuf_.size();
  } else {
    VLOG(4) << "Socket got enough payload. Expected: " << pending_payload_size_ << " zcbuf size "
            << zcbuf_.size();
  }
}

PayloadExtractor::Result PayloadExtractor::ExtractNextRpc() {
  if (broken_) return Result(-1, nullptr, true);
  if (skipping_) {
    if (skip_left_ > 0) return Result(-1, nullptr, false);
    const int64_t id = pending_rpc_id_;
    skipping_ = false;
    pending_rpc_id_ = -1;
    pending_payload_size_ = 0xFFFFFFFFu;
    ProcessAccumulatedZcbuf();
    return Result(id, nullptr, false);
  }
  if (pending_rpc_id_ >= 0 && zcbuf_.size() >= pending_payload_size_) {
    const int64_t id = pending_rpc_id_;
    ZeroCopyBuffer::Ptr payload = zcbuf_.Extract(0, pending_payload_size_);
    pending_rpc_id_ = -1;
    pending_payload_size_ = 0xFFFFFFFFu;
    // Parses the next header if it has already arrived, since no further Append may come to do so.
    // If that header is bad, this payload is still returned and the error shows on the next call.
    ProcessAccumulatedZcbuf();
    return Result(id, std::move(payload), false);
  }
  return Result(-1, nullptr, false);
}

}  // namespace tarvex::net
