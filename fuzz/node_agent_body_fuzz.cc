// Node-agent request bodies from a peer: the first JSON value of an HTTP
// body into request records holding every body form (lists, maps, records
// by value and by reference, schema messages, enumerations by number and
// codes by name), then written and read again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pellix/server/common/cluster.rec.h"
#include "pellix/server/common/http_body.h"
#include "util/record/json.h"

namespace {

template <class T>
void RoundTrip(std::string_view body) {
  T rec;
  if (pellix::server::common::UnmarshalHttp(body, &rec)) return;
  std::string once, err;
  if (!record::ToJson(rec, &once, &err)) return;
  T again;
  if (pellix::server::common::UnmarshalHttp(std::string_view(once), &again)) std::abort();
  std::string twice;
  if (!record::ToJson(again, &twice, &err) || twice != once) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  RoundTrip<pellix::server::common::ClusterBringupReq>(body);
  RoundTrip<pellix::server::common::ClusterExpandReq>(body);
  pellix::server::common::CloudClusterCreateResp resp;
  std::string err;
  record::FromJson(body, &resp, &err);
  return 0;
}
