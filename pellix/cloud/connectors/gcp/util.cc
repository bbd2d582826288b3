/*
 * Turns values of the GCP connector into the text its requests and logs need: a mask from a range,
 * an object name from a file path, an object URL, and a request body with its metadata values
 * masked. The functions are independent of one another and keep no state. Masking works on a
 * parsed copy of the body, which is then written out again as compact JSON.
 */
#include "pellix/cloud/connectors/gcp/util.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/gcp/flags.h"
#include "util/base/json_data.h"
#include "util/base/json_util.h"
#include "util/misc/oauth2_utils.h"

namespace tarvex::pellix::cloud::gcp {

bool ConvertIpv4RangeToSubnetMask(const std::string& range, std::string* mask) {
  const std::vector<std::string> items = Split(range, "/", true, true);
  if (items.size() != 2 || items[1].empty() || items[1].size() > 2) return false;
  int prefix = 0;
  for (const char c : items[1]) {
    if (c < '0' || c > '9') return false;
    prefix = prefix * 10 + (c - '0');
  }
  if (prefix > 31) return false;
  // Prefix 20 gives ~0 << 12 = 0xfffff000, printed as 255.255.240.0. Prefix 0 is taken apart
  // because shifting a 32-bit value by 32 is undefined.
  const uint32_t bits = prefix == 0 ? 0 : ~uint32_t{0} << (32 - prefix);
  char text[16];
  snprintf(text, sizeof(text), "%lu.%lu.%lu.%lu", static_cast<unsigned long>(bits >> 24),
           static_cast<unsigned long>((bits >> 16) & 0xff),
           static_cast<unsigned long>((bits >> 8) & 0xff), static_cast<unsigned long>(bits & 0xff));
  *mask = text;
  return true;
}

std::string GetImageBlobName(const std::string& path) {
  const std::vector<std::string> items = Split(path, "/", true, true);
  if (items.empty()) return "";
  return "tarvex/gcp/images/" + items.back();
}

namespace {

void MaskItemValues(Json::Value* v) {
  if (v->isObject()) {
    if (v->isMember("key") && v->isMember("value")) (*v)["value"] = "*****";
    // Members are searched at any depth. An item masked just above now holds a string there, so
    // the walk ends at it.
    for (const std::string& name : v->getMemberNames()) MaskItemValues(&(*v)[name]);
  } else if (v->isArray()) {
    for (Json::Value& item : *v) MaskItemValues(&item);
  }
}

}  // namespace

std::string MaskedMetadataForLog(const std::string& body) {
  tarvex::JsonData data(body);
  if (!data.valid()) return std::to_string(body.size()) + " bytes";
  Json::Value doc = data.value();
  MaskItemValues(&doc);
  return tarvex::JsonUtil::ToCompactString(doc);
}

std::string StorageObjectUrl(const std::string& bucket, const std::string& object) {
  std::string path;
  size_t from = 0;
  for (;;) {
    const size_t slash = object.find('/', from);
    // After the last slash the count is npos - from, which substr cuts to the end of the name; a
    // trailing slash gives a last, empty segment.
    path += googleapis::client::EscapeForUrl(object.substr(from, slash - from));
    if (slash == std::string::npos) break;
    path += '/';
    from = slash + 1;
  }
  return ApiBase(FLAGS_pellix_cloud_gcp_storage_host) + "/" + bucket + "/" + path;
}

}  // namespace tarvex::pellix::cloud::gcp
