// Schema-message JSON from a peer, in both bindings: decode, encode again
// and decode that; the text form and the binary form of whatever was read.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "pellix/base/tamble.pb.h"
#include "pellix/cloud/base/credentials.pb.h"
#include "quelby/base/quelby_proxy.pb.h"
#include "util/proto/json.h"
#include "util/proto/text.h"
#include "util/proto/wire.h"

namespace {

// Invalid UTF-8 is written as "\ufffd" (as Go does), so such input does not
// come back byte for byte; it is still read and written, only not compared.
bool ValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = s[i];
    size_t n;
    uint32_t cp, min;
    if (c < 0x80) { n = 1; cp = c; min = 0; }
    else if ((c >> 5) == 6) { n = 2; cp = c & 0x1f; min = 0x80; }
    else if ((c >> 4) == 14) { n = 3; cp = c & 0x0f; min = 0x800; }
    else if ((c >> 3) == 30) { n = 4; cp = c & 0x07; min = 0x10000; }
    else return false;
    if (i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      const unsigned char d = s[i + k];
      if ((d & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3f);
    }
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp < 0xe000)) return false;
    i += n;
  }
  return true;
}

void RoundTrip(std::string_view text, google::protobuf::Message* m) {
  if (util::proto::UnmarshalJson(text, m)) return;
  util::proto::CompactText(*m);
  auto [bytes, werr] = util::proto::Marshal(*m);
  auto [once, err] = util::proto::MarshalJson(*m, {.unnamed_as_number = true});
  if (err) std::abort();
  // What we wrote reads back and writes the same bytes.
  std::unique_ptr<google::protobuf::Message> again(m->New());
  if (util::proto::UnmarshalJson(once, again.get())) std::abort();
  auto [twice, err2] = util::proto::MarshalJson(*again, {.unnamed_as_number = true});
  if (err2 || (twice != once && ValidUtf8(text))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  tarvex::pellix::cloud::Credentials creds;
  RoundTrip(text, &creds);
  tarvex::quelby::proxy::GetNfsConnectionsResult nfs;
  RoundTrip(text, &nfs);
  tarvex::pellix::base::Port port;
  RoundTrip(text, &port);
  return 0;
}
