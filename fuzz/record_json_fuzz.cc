// Record JSON from a peer: decode into a record of every field kind, encode
// it again, and decode that; also the log masker and the compactor.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "util/record/json.h"
#include "util/record/testdata/golden.rec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  record::MaskJsonSecrets(text);
  std::string compact, err;
  record::CompactJson(text, &compact, &err);
  record::testdata::Person p;
  if (!record::FromJson(text, &p, &err)) return 0;
  std::string once;
  if (!record::ToJson(p, &once, &err)) return 0;
  record::IndentJson(once);
  // What we wrote reads back and writes the same bytes.
  record::testdata::Person again;
  if (!record::FromJson(once, &again, &err)) std::abort();
  std::string twice;
  if (!record::ToJson(again, &twice, &err) || twice != once) std::abort();
  return 0;
}
