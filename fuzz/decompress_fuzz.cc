// A compressed buffer from a peer, decompressed with the codec the first
// byte picks; with its high bit set the rest is compressed first and must
// come back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "open_util/base/compression_types.pb.h"
#include "open_util/base/zero_copy_buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string payload(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto type = static_cast<tarvex::CompressionProto_Type>(data[0] % 4);
  auto buf = tarvex::ZeroCopyBuffer::FromString(payload);
  if (data[0] & 0x80) {
    auto packed = buf->Compress(type);
    if (!packed) std::abort();
    auto back = packed->UnCompress(type);
    if (!back || back->ToString() != payload) std::abort();
    return 0;
  }
  auto out = buf->UnCompress(type);
  if (out) out->size();
  return 0;
}
