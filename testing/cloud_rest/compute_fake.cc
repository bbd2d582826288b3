#include "testing/cloud_rest/compute_fake.h"

#include <sstream>

namespace tarvex::testing {
namespace {

std::string Compact(const Json::Value& v) {
  Json::StreamWriterBuilder w;
  w["indentation"] = "";
  return Json::writeString(w, v);
}

}  // namespace

std::unique_ptr<CloudRestFake> StartComputeFake(std::string* why) {
  return CloudRestFake::Start(why, "compute_server.py");
}

bool ComputeConfig(CloudRestFake* fake, int reads_per_state, int page_size) {
  Json::Value c(Json::objectValue);
  c["reads_per_state"] = reads_per_state;
  c["page_size"] = page_size;
  return fake->Control("POST", "/compute/config", Compact(c), nullptr);
}

bool ComputePut(CloudRestFake* fake, const std::string& collection, const Json::Value& item) {
  Json::Value p(Json::objectValue);
  p["path"] = collection;
  p["item"] = item;
  return fake->Control("POST", "/compute/put", Compact(p), nullptr);
}

bool ComputeAuth(CloudRestFake* fake, const std::string& public_key_pem, const std::string& aud,
                 const std::string& iss, const std::string& scope) {
  Json::Value a(Json::objectValue);
  a["public_key_pem"] = public_key_pem;
  a["aud"] = aud;
  a["iss"] = iss;
  a["scope"] = scope;
  return fake->Control("POST", "/compute/auth", Compact(a), nullptr);
}

bool ComputeExpireToken(CloudRestFake* fake) {
  return fake->Control("POST", "/compute/expire_token", "{}", nullptr);
}

Json::Value ComputeDump(CloudRestFake* fake) {
  std::string text;
  Json::Value v(Json::objectValue);
  if (!fake->Control("GET", "/compute/dump", "", &text)) return v;
  Json::CharReaderBuilder b;
  std::string errors;
  std::istringstream is(text);
  Json::parseFromStream(b, is, &v, &errors);
  return v;
}

}  // namespace tarvex::testing
