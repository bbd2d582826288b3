// The management client: one method per cluster operation, each one REST
// call through the call layer, returning its result and a CommandError that
// is empty on success. Commands see it only as QuelbyServicer.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "pellix/server/records/cluster.rec.h"
#include "quelby/server/data/public/users.rec.h"
#include "quelby/server/utils/call.h"
#include "util/proto/record_message.h"
#include "util/record/json.h"
#include "util/record/query.h"

namespace tarvex::pellix::base {
class PellixUrisProto;
}

namespace quelby::cli::adapter {

using server::utils::CommandError;
using server::utils::ErrorCode;
using server::utils::HttpClient;
using server::utils::MaybeError;
namespace pub = server::data::public_;

template <class T>
using Result = std::pair<record::Ptr<T>, MaybeError>;

// Coordination-service URIs; unset fields read as defaults.
struct ZentorUris {
  std::optional<std::string> BaseUri;  // "/zentor"
};

class QuelbyServicer {
 public:
  virtual ~QuelbyServicer() = default;

  // POST v1 public "verify-otp"; the session user of the answer.
  virtual Result<pub::SessionUser> VerifyOtpCode(const pub::VerifyOtpCodeParams& params) = 0;
  // POST v2 "send-email-otp" without body; the answer is not read.
  virtual MaybeError SendEmailOtp() = 0;
  // PUT v1 public "users" with the whole user record.
  virtual Result<pub::User> UpdateUser(const pub::User* user) = 0;
  // POST node agent "/cluster/cloud_create".
  virtual Result<pellix::server::CloudClusterCreateResp> CreateCloudCluster(
      const pellix::server::CloudClusterCreateReq* req) = 0;
  // GET node agent "/cluster/status"; an empty reply is an all-empty record.
  virtual Result<pellix::server::ClusterStatusResp> GetClusterStatus() = 0;
};

class QuelbyService : public QuelbyServicer {
 public:
  QuelbyService(std::string base_url, std::string v2_base_url, HttpClient* client);

  std::string BaseUrl;
  std::string V2BaseUrl;
  std::string QuelbyUrl;
  HttpClient* Client;
  ZentorUris zentorUris;
  // The node agent's paths; no field is set, so each reads its default.
  util::proto::MessagePtr<tarvex::pellix::base::PellixUrisProto> pellixUris;

  Result<pub::SessionUser> VerifyOtpCode(const pub::VerifyOtpCodeParams& params) override;
  MaybeError SendEmailOtp() override;
  Result<pub::User> UpdateUser(const pub::User* user) override;
  Result<pellix::server::CloudClusterCreateResp> CreateCloudCluster(
      const pellix::server::CloudClusterCreateReq* req) override;
  Result<pellix::server::ClusterStatusResp> GetClusterStatus() override;

  // The URL forms.
  std::string V1(const std::string& path) const { return BaseUrl + "/" + path; }
  std::string V1Public(const std::string& path) const { return BaseUrl + "/public/" + path; }
  std::string V2(const std::string& path) const { return V2BaseUrl + "/" + path; }
  // A v2 operation's URL from its URL builder, whose text (no base path
  // set) begins with "/v2/": the server root followed by the text.
  template <class Builder>
  std::string V2Built(const Builder& builder) const {
    return QuelbyUrl + builder.String();
  }
  // The same URL below the v2 base: a builder text's leading "/v2/" cut and
  // the rest joined to V2BaseUrl with "/".
  std::string V2BelowBase(const std::string& builderText) const;
  std::string buildUrlWithPellixUri(const std::string& uri) const;
  std::string buildUrlWithPellixUriV2(const std::string& uri) const;
  std::string buildUrlForZentor(const std::string& uri) const;

  // Shape D: send (body may be null), decode the reply into a new record.
  template <class Resp, class Req = pub::SessionUser>
  Result<Resp> CallAndDecode(const std::string& url, const std::string& verb, const Req* body = nullptr) const {
    return CallAndDecodeAs<Resp>(url, verb, body ? record::TypeOf<Req>() : nullptr, body);
  }
  template <class Resp>
  Result<Resp> CallAndDecodeAs(const std::string& url, const std::string& verb, const record::TypeInfo* body_t,
                               const void* body) const {
    record::Ptr<Resp> out;
    MaybeError err = CallDecodeInto(url, verb, body_t, body, record::TypeOf<record::Ptr<Resp>>(), &out);
    if (err) return {nullptr, err};
    return {std::move(out), std::nullopt};
  }
  // Shape J: MakeJsonHttpCall into a new record (left empty on an empty reply).
  template <class Resp, class Req>
  Result<Resp> JsonCall(const std::string& url, const std::string& verb, const Req* body) const {
    record::Ptr<Resp> out{Resp()};
    MaybeError err = server::utils::MakeJsonHttpCall(Client, url, verb, body ? record::TypeOf<Req>() : nullptr,
                                                     body, record::TypeOf<Resp>(), out.get());
    if (err) return {nullptr, err};
    return {std::move(out), std::nullopt};
  }
  // Shape N: send and return only the error.
  MaybeError CallNoResult(const std::string& url, const std::string& verb, const record::TypeInfo* body_t,
                          const void* body) const;

 private:
  MaybeError CallDecodeInto(const std::string& url, const std::string& verb, const record::TypeInfo* body_t,
                            const void* body, const record::TypeInfo* out_t, void* out) const;
};

// A value joined to a URL as one more path segment, percent-encoded so it
// cannot add segments, a query or a fragment.
std::string JoinPathValue(const std::string& url, const std::string& value);
// url + "?" + query (the "?" also when the query is empty).
std::string WithQuery(const std::string& url, const std::string& query);

}  // namespace quelby::cli::adapter
