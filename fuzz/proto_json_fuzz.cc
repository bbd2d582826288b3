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
  // Invalid UTF-8 is read as U+FFFD (as Go reads it), so that holds for it too.
  if (err2 || twice != once) std::abort();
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
