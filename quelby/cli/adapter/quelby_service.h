// The management client: one method per cluster operation, each one REST
// call through the call layer, returning its result and a CommandError that
// is empty on success. Commands see it only as QuelbyServicer. The methods
// come from the table methods.yaml (see methods.gen.h); the helpers below are
// what the generated methods call.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "quelby/cli/adapter/methods.gen.h"
#include "quelby/cli/adapter/service_types.h"
#include "util/proto/record_message.h"
#include "util/record/json.h"
#include "util/record/query.h"

namespace tarvex::pellix::base {
class PellixUrisProto;
}

namespace quelby::cli::adapter {

// Coordination-service URIs; unset fields read as defaults.
struct ZentorUris {
  std::optional<std::string> BaseUri;  // "/zentor"
};

// A request body: a record and its type, nothing, or JSON null.
struct Body {
  const record::TypeInfo* type = nullptr;
  const void* value = nullptr;
  bool null = false;
};
template <class T>
Body BodyOf(const T& v) {
  return {record::TypeOf<T>(), &v};
}
// A null pointer sends no body.
template <class T>
Body BodyOf(const T* v) {
  return v ? BodyOf(*v) : Body{};
}
// An absent optional record is sent as null.
template <class T>
Body BodyOf(const std::optional<T>& v) {
  return v ? BodyOf(*v) : Body{nullptr, nullptr, true};
}

// A body made already.
inline Body BodyOf(const Body& b) { return b; }
// A null pointer sends JSON null.
template <class T>
Body OrNull(const T* v) {
  return v ? BodyOf(*v) : Body{nullptr, nullptr, true};
}

// A list sent as a JSON array: [] when empty, never null.
template <class T>
record::Slice<T> ArrayOf(const std::vector<T>& v) {
  record::Slice<T> s(v.begin(), v.end());
  s.MakeNonNil();
  return s;
}

// Copies a request parameter into its URL builder.
template <class T>
void CopyParam(record::Slice<T>* to, const std::vector<T>& from) {
  to->assign(from.begin(), from.end());
  if (from.empty()) to->SetNil();
}
template <class T>
void CopyParam(std::optional<T>* to, const std::optional<T>& from) {
  *to = from;
}

// What a row says of its call beyond URL, verb and records.
struct RowOptions {
  // A body the encoder refuses: the line logged first (%v the encoder's
  // text; none when null), the code and the text put before the message.
  const char* encode_log = nullptr;
  ErrorCode encode_code = ErrorCode::kAppError;
  const char* encode_prefix = "";
  // A reply that does not decode (shape S): the error line (none when
  // null) and the text around the decoder's message.
  const char* decode_log = "Error:%v while unmarshalling server response";
  const char* decode_prefix = "";
  const char* decode_suffix = "";
  // The reply carries a secret: log lines show it masked or not at all.
  bool secret_reply = false;
  // Sent through CallWithSetHeaders with Content-Type application/json.
  bool json_header = false;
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

  QUELBY_SERVICE_METHODS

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

  // Shape S: sends the body with Call and decodes the reply into *out (a
  // JSON null leaves it as it is); a reply that does not decode is
  // kServerError with the decoder's text and no status. Shape N is the
  // same without a result (out_t null): the reply is not read.
  MaybeError SendAndDecode(const std::string& url, const char* verb, const Body& body,
                           const record::TypeInfo* out_t, void* out, const RowOptions& opts) const;
  // Shape S's call alone: the reply's text in *reply.
  MaybeError SendForReply(const std::string& url, const char* verb, const Body& body, const RowOptions& opts,
                          std::string* reply) const;
  // Shape S's failure for a reply that does not decode (derr the
  // decoder's text), its line logged.
  static MaybeError DecodeFailure(const RowOptions& opts, const std::string& derr);
  // Shape P: Call with an empty body; the reply is not read.
  MaybeError SendPlain(const std::string& url, const char* verb) const;
  // Shape R: MakeHttpCall; the reply's bytes are dropped.
  MaybeError SendRaw(const std::string& url, const char* verb, const Body& body) const;
  // As SendRaw with a body already in JSON text.
  MaybeError SendRawText(const std::string& url, const char* verb, const std::string& json) const;
  // Shape J: MakeJsonHttpCall; an empty reply leaves *out as it is.
  MaybeError SendJson(const std::string& url, const char* verb, const Body& body, const record::TypeInfo* out_t,
                      void* out, const RowOptions& opts) const;

  // Shape S into a new record, null for a JSON null reply.
  template <class Resp>
  Result<Resp> CallAndDecode(const std::string& url, const char* verb, const Body& body = {}) const {
    record::Ptr<Resp> out;
    if (MaybeError err = SendAndDecode(url, verb, body, record::TypeOf<record::Ptr<Resp>>(), &out, RowOptions{}))
      return {nullptr, std::move(err)};
    return {std::move(out), std::nullopt};
  }
};

// The request that makes set service flags take effect: the service's name,
// the first flag only, Clear unless that flag has a value.
data::ServiceFlagRequest getUpdateGflagNowReqFromPellixReq(const pub::UpdateGflagParameters& params);

// A value joined to a URL as one more path segment, percent-encoded so it
// cannot add segments, a query or a fragment.
std::string JoinPathValue(const std::string& url, const std::string& value);
// url + "?" + query (the "?" also when the query is empty).
std::string WithQuery(const std::string& url, const std::string& query);

}  // namespace quelby::cli::adapter
