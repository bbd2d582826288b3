#include "testing/cloud_rest/compute_fake.h"

#include <sys/stat.h>

#include <cstdlib>
#include <sstream>

namespace tarvex::testing {
namespace {

std::string Compact(const Json::Value& v) {
  Json::StreamWriterBuilder w;
  w["indentation"] = "";
  return Json::writeString(w, v);
}

}  // namespace

std::string GcpApisDir() {
  const char* dir = std::getenv("TARVEX_GCP_APIS_DIR");
  if (dir) return dir;
  const char* build = std::getenv("TARVEX_BUILD_DIR");
  return std::string(build ? build : "build") + "/gcp_apis/node_modules";
}

namespace {

std::unique_ptr<CloudRestFake> StartChecking(std::string* why, const std::string& script) {
  struct stat st;
  const std::string compute = GcpApisDir() + "/@google-cloud/compute/build/protos/protos.json";
  if (stat(compute.c_str(), &st) != 0) {
    *why = "GCP API descriptions not installed at " + GcpApisDir() +
           " (scripts/test.sh installs them from testing/gcp_apis; npm needed)";
    return nullptr;
  }
  return CloudRestFake::Start(why, script);
}

}  // namespace

std::unique_ptr<CloudRestFake> StartComputeFake(std::string* why) {
  return StartChecking(why, "compute_server.py");
}

std::unique_ptr<CloudRestFake> StartGcpCheckFake(std::string* why) {
  return StartChecking(why, "gcp_check_server.py");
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

bool ComputeFail(CloudRestFake* fake, const std::string& kind, const std::string& where,
                 const std::string& code, const std::string& message) {
  Json::Value f(Json::objectValue);
  f["kind"] = kind;
  f["where"] = where;
  f["code"] = code;
  f["message"] = message;
  return fake->Control("POST", "/compute/fail", Compact(f), nullptr);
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
