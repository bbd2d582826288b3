#include "quelby/cli/adapter/quelby_service.h"

#include "glog/glog.h"
#include "pellix/base/pellix.pb.h"

namespace quelby::cli::adapter {

QuelbyService::QuelbyService(std::string base_url, std::string v2_base_url, HttpClient* client)
    : BaseUrl(std::move(base_url)), V2BaseUrl(std::move(v2_base_url)), Client(client) {
  pellixUris.emplace();
  const std::string tail = "/v2";
  if (V2BaseUrl.size() >= tail.size() && V2BaseUrl.compare(V2BaseUrl.size() - tail.size(), tail.size(), tail) == 0)
    QuelbyUrl = V2BaseUrl.substr(0, V2BaseUrl.size() - tail.size());
  else
    QuelbyUrl = V2BaseUrl;
}

std::string QuelbyService::V2BelowBase(const std::string& builderText) const {
  const std::string head = "/v2/";
  return V2(builderText.compare(0, head.size(), head) == 0 ? builderText.substr(head.size()) : builderText);
}

std::string QuelbyService::buildUrlWithPellixUri(const std::string& uri) const {
  return BaseUrl + pellixUris->base_uri() + uri;
}

std::string QuelbyService::buildUrlWithPellixUriV2(const std::string& uri) const {
  return BaseUrl + pellixUris->base_uri() + "/" + pellixUris->api_version2() + uri;
}

std::string QuelbyService::buildUrlForZentor(const std::string& uri) const {
  return BaseUrl + zentorUris.BaseUri.value_or("/zentor") + "/" + uri;
}

namespace {

bool Encode(const record::TypeInfo* t, const void* body, std::string* params, MaybeError* err) {
  if (!t || !body) return true;
  std::string e;
  if (!record::EncodeJson(*t, body, params, &e)) {
    *err = server::utils::MakeCommandError(e, ErrorCode::kAppError);
    return false;
  }
  return true;
}

}  // namespace

MaybeError QuelbyService::CallDecodeInto(const std::string& url, const std::string& verb,
                                         const record::TypeInfo* body_t, const void* body,
                                         const record::TypeInfo* out_t, void* out) const {
  std::string params;
  MaybeError err;
  if (!Encode(body_t, body, &params, &err)) return err;
  auto [reply, call_err] = server::utils::Call(Client, url, verb, params);
  if (call_err) return call_err;
  std::string derr;
  if (!record::DecodeJson(reply, *out_t, out, &derr)) {
    glog::Errorf("Error:%v while unmarshalling server response", derr);
    return server::utils::MakeCommandError(derr, ErrorCode::kServerError, 0);
  }
  return std::nullopt;
}

MaybeError QuelbyService::CallNoResult(const std::string& url, const std::string& verb,
                                       const record::TypeInfo* body_t, const void* body) const {
  std::string params;
  MaybeError err;
  if (!Encode(body_t, body, &params, &err)) return err;
  return server::utils::Call(Client, url, verb, params).second;
}

Result<pub::SessionUser> QuelbyService::VerifyOtpCode(const pub::VerifyOtpCodeParams& params) {
  return JsonCall<pub::SessionUser>(V1Public("verify-otp"), "POST", &params);
}

MaybeError QuelbyService::SendEmailOtp() {
  return server::utils::MakeJsonHttpCall<pub::SessionUser, pub::SessionUser>(Client, V2("send-email-otp"), "POST",
                                                                              nullptr, nullptr);
}

Result<pub::User> QuelbyService::UpdateUser(const pub::User* user) {
  if (!user || !user->UserParameters.Username)
    return {nullptr, server::utils::MakeCommandError("Invalid request.", ErrorCode::kAppError)};
  return CallAndDecode<pub::User>(V1Public("users"), "PUT", user);
}

std::string JoinPathValue(const std::string& url, const std::string& value) {
  if (value == "." || value == "..") return url + "/" + (value == "." ? "%2E" : "%2E%2E");
  return url + "/" + record::PathEscape(value);
}

std::string WithQuery(const std::string& url, const std::string& query) { return url + "?" + query; }

Result<pellix::server::CloudClusterCreateResp> QuelbyService::CreateCloudCluster(
    const pellix::server::CloudClusterCreateReq* req) {
  return JsonCall<pellix::server::CloudClusterCreateResp>(buildUrlWithPellixUri(pellixUris->cloud_cluster_create_uri()), "POST",
                                                          req);
}

Result<pellix::server::ClusterStatusResp> QuelbyService::GetClusterStatus() {
  return JsonCall<pellix::server::ClusterStatusResp, pub::SessionUser>(buildUrlWithPellixUri(pellixUris->cluster_status_uri()),
                                                                       "GET", nullptr);
}

}  // namespace quelby::cli::adapter
