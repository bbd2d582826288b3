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

MaybeError QuelbyService::SendAndDecode(const std::string& url, const char* verb, const Body& body,
                                       const record::TypeInfo* out_t, void* out, const RowOptions& opts) const {
  std::string reply;
  if (MaybeError err = SendForReply(url, verb, body, opts, &reply)) return err;
  if (!out_t) return std::nullopt;
  std::string derr;
  if (!record::DecodeJson(reply, *out_t, out, &derr)) return DecodeFailure(opts, derr);
  return std::nullopt;
}

MaybeError QuelbyService::DecodeFailure(const RowOptions& opts, const std::string& derr) {
  if (opts.decode_log) glog::Errorf(opts.decode_log, derr);
  return server::utils::MakeCommandError(opts.decode_prefix + derr + opts.decode_suffix, ErrorCode::kServerError, 0);
}

MaybeError QuelbyService::SendForReply(const std::string& url, const char* verb, const Body& body,
                                      const RowOptions& opts, std::string* reply) const {
  std::string params;
  server::utils::CallLog log;
  if (body.null) {
    params = "null";
  } else if (body.type) {
    std::string err;
    if (!record::EncodeJson(*body.type, body.value, &params, &err)) {
      if (opts.encode_log) glog::Errorf(opts.encode_log, err);
      return server::utils::MakeCommandError(opts.encode_prefix + err, opts.encode_code);
    }
    if (glog::V(2)) log.request = server::utils::MaskedRecordJson(*body.type, body.value);
  }
  if (opts.json_header) {
    auto res = server::utils::CallWithSetHeaders(Client, url, verb, params,
                                                 {{"Content-Type", "application/json"}});
    if (res.error) return std::move(res.error);
    *reply = std::move(res.body);
  } else {
    auto [text, call_err] = server::utils::Call(Client, url, verb, params, log);
    if (call_err) return call_err;
    *reply = std::move(text);
  }
  return std::nullopt;
}

MaybeError QuelbyService::ListUsersEach(pub::UserQueryParameters params,
                                        const std::function<void(record::JsonListReader& users)>& each) {
  // ListUsers' call and failures.
  const RowOptions opts;
  std::string reply;
  if (MaybeError err = SendForReply(WithQuery(V1Public("users"), record::BuildQueryParams(params)), "GET", Body{},
                                    opts, &reply))
    return err;
  record::Slice<pub::User> holder;
  record::JsonListReader users(reply, *record::TypeOf<record::Slice<pub::User>>(), &holder);
  std::string derr;
  if (!users.Start(&derr)) return DecodeFailure(opts, derr);
  each(users);
  if (users.failed()) return DecodeFailure(opts, users.Error());
  return std::nullopt;
}

MaybeError QuelbyService::SendPlain(const std::string& url, const char* verb) const {
  return server::utils::Call(Client, url, verb, "").second;
}

MaybeError QuelbyService::SendRaw(const std::string& url, const char* verb, const Body& body) const {
  std::string dropped;
  return server::utils::MakeHttpCall(Client, url, verb, body.type, body.value, &dropped);
}

MaybeError QuelbyService::SendRawText(const std::string& url, const char* verb, const std::string& json) const {
  return server::utils::Call(Client, url, verb, json).second;
}

MaybeError QuelbyService::SendJson(const std::string& url, const char* verb, const Body& body,
                                   const record::TypeInfo* out_t, void* out, const RowOptions& opts) const {
  server::utils::CallLog log;
  log.secret_reply = opts.secret_reply;
  return server::utils::MakeJsonHttpCall(Client, url, verb, body.type, body.value, out_t, out, log);
}

Result<v2::RemoteStorageInfo> QuelbyService::UpdateRemoteStorage(int64_t id, const v2::RemoteStorageInfo& info) {
  const std::string url = V2("remote-storage") + "/" + std::to_string(id);
  std::string params, err;
  if (!record::ToJson(info, &params, &err)) {
    glog::Errorf("Error:%v while unmarshalling request.", err);
    return {nullptr, server::utils::MakeCommandError(err, ErrorCode::kServerError)};
  }
  auto out = server::utils::CallWithSetHeaders(Client, url, "PATCH", params, {{"Content-Type", "application/json"}});
  if (out.error) return {nullptr, std::move(out.error)};
  // A JSON null reply gives no record and no error.
  record::Ptr<v2::RemoteStorageInfo> reply;
  if (!record::FromJson(out.body, &reply, &err)) {
    glog::Error("Error while unmarshalling server response: " + err);
    return {nullptr, server::utils::MakeCommandError(err, ErrorCode::kServerError)};
  }
  return {std::move(reply), std::nullopt};
}

std::string JoinPathValue(const std::string& url, const std::string& value) {
  if (value == "." || value == "..") return url + "/" + (value == "." ? "%2E" : "%2E%2E");
  return url + "/" + record::PathEscape(value);
}

std::string WithQuery(const std::string& url, const std::string& query) { return url + "?" + query; }

}  // namespace quelby::cli::adapter
