// The deployment tool's parameters file: JSON text read into documents and
// looked up as the tool does.
#include <cstdint>
#include <string>
#include <vector>

#include "util/base/json_data.h"
#include "util/base/json_util.h"

// Converts the same text twice, as a bare JSON value and as a JsonData document, then asks a valid
// document for six fixed keys under several types, so absent keys and type mismatches can both
// occur. Results are dropped; surviving the calls is the test.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  Json::Value v;
  if (tarvex::JsonUtil::ConvertStringToJSON(text, v)) tarvex::JsonUtil::ToCompactString(v);
  tarvex::JsonData d(text);
  if (!d.valid()) return 0;
  std::string s;
  int64_t n;
  bool b;
  std::vector<std::string> list;
  for (const char* key : {"cluster_name", "vms", "region", "count", "enabled", "tags"}) {
    d.IsMember(key);
    d.GetString(key, &s);
    d.GetInt64(key, &n);
    d.GetBool(key, &b);
    d.GetStringArray(key, list);
    tarvex::JsonData::CPtr arr;
    if (d.GetArray(key, arr) && arr) {
      tarvex::JsonData::CPtr e;
      // Visits at most four elements, fewer once At fails.
      for (uint16_t i = 0; i < 4 && arr->At(i, e); ++i) e->GetString("name", &s);
    }
  }
  return 0;
}
