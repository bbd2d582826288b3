// A page of views from the management service, the largest v2 record the
// CLI reads: decode, encode again and decode that, and the log masker over
// the same text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "quelby/restApi/v2/models/models.rec.h"
#include "util/record/json.h"

namespace m = quelby::restApi::v2::models;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  record::MaskJsonSecrets(text);
  m::GetViewsResult page;
  std::string err;
  if (!record::FromJson(text, &page, &err)) return 0;
  std::string once;
  if (!record::ToJson(page, &once, &err)) return 0;
  // What we wrote reads back and writes the same bytes.
  m::GetViewsResult again;
  if (!record::FromJson(once, &again, &err)) std::abort();
  std::string twice;
  if (!record::ToJson(again, &twice, &err) || twice != once) std::abort();
  return 0;
}
