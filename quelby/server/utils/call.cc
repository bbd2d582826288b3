/*
 * Builds service URLs, sends HTTP requests through a caller's HttpClient, and assembles multipart
 * form bodies. MakeJsonHttpCall and MakeHttpCall encode a record to JSON and hand it to Call;
 * CallWithSetHeaders sends a given body and headers and also returns the reply's headers and
 * status. Rejected URLs, transport errors and replies alike pass through HandleResponse, which
 * gives callers one form of body and error. Request and reply bodies are masked before they are
 * logged.
 */
#include "quelby/server/utils/call.h"

#include <arpa/inet.h>
#include <openssl/rand.h>

#include "glog/glog.h"
#include "util/record/json.h"
#include "util/utils/hostfmt/host_for_url.h"

namespace quelby::server::utils {

static std::string Scheme(bool secure) { return secure ? "https" : "http"; }

// The endpoint is appended as it is and must bring its own leading slash, whereas BuildBaseUrl
// puts the slash before the version itself.
std::string BuildAuthUrl(bool secure, const std::string& host, const std::string& port, const std::string& endpoint) {
  return Scheme(secure) + "://" + util::utils::PrepareIpForUrlFormatting(host) + ":" + port + endpoint;
}

std::string BuildBaseUrl(bool secure, const std::string& host, const std::string& port, const std::string& version) {
  return Scheme(secure) + "://" + util::utils::PrepareIpForUrlFormatting(host) + ":" + port + "/quelbyservices/api/" + version;
}

std::string BuildV2BaseUrl(bool secure, const std::string& host, const std::string& port) {
  return Scheme(secure) + "://" + util::utils::PrepareIpForUrlFormatting(host) + ":" + port + "/v2";
}

namespace {

// A null client is a programming error, not a failed call: glog::Fatal ends the process, so the
// callers need no check afterwards.
void RequireClient(HttpClient* client) {
  if (!client) glog::Fatal("HTTP client cannot be nil.");
}

std::string PathAndQuery(const std::string& url) {
  size_t p = url.find("://");
  size_t slash = url.find('/', p == std::string::npos ? 0 : p + 3);
  return slash == std::string::npos ? "/" : url.substr(slash);
}

bool ValidUrl(const std::string& url, std::string* err) {
  size_t p = url.find("://");
  // The scheme must be present and not empty, so both "host/path" and "://host" are refused.
  if (p == std::string::npos || p == 0) {
    *err = "parse \"" + url + "\": missing protocol scheme";
    return false;
  }
  // The bytes are read as unsigned because a signed char would make those from 0x80 up negative,
  // and UTF-8 text would then be refused as control characters.
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7f) {
      *err = "parse \"" + url + "\": net/url: invalid control character in URL";
      return false;
    }
  }
  return true;
}

}  // namespace

std::string DumpRequestMasked(const HttpRequest& req) {
  std::string out = req.method + " " + PathAndQuery(req.url) + " HTTP/1.1\r\nHost: " + UrlHostKey(req.url) + "\r\n";
  for (auto& [k, v] : req.headers) {
    // The name is put into canonical form before the comparison, so "cookie" or "AUTHORIZATION"
    // from a caller is masked as well.
    std::string name = CanonicalHeaderKey(k);
    out += name + ": " + ((name == "Cookie" || name == "Authorization") ? "****" : v) + "\r\n";
  }
  out += "\r\n";
  if (req.body) out += record::MaskJsonSecrets(*req.body);
  return out;
}

std::string MaskedRecordJson(const record::TypeInfo& t, const void* request) {
  std::string out, err;
  record::EncodeOptions opts;
  // Masks twice: first by what the record's type says about its fields, then by MaskJsonSecrets on
  // the resulting text. An encoding error gives a placeholder, so logging cannot make a call fail.
  opts.mask_secrets = true;
  if (!record::EncodeJson(t, request, &out, &err, opts)) return "<request not shown: " + err + ">";
  return record::MaskJsonSecrets(out);
}

std::pair<std::string, MaybeError> Call(HttpClient* client, const std::string& url, const std::string& method,
                                        const std::string& params, const CallLog& log) {
  RequireClient(client);
  // A caller that knows more about the request can supply its loggable form in log.request, which
  // then replaces params in this line; what is sent stays params.
  if (auto v = glog::V(2))
    v.Infof("REST Call: %s, %s, Params=%s.", method, url,
            log.request ? record::MaskJsonSecrets(*log.request) : record::MaskJsonSecrets(params));
  HttpRequest req{method, url, {}, std::nullopt};
  // GET sends no body: params appears in the log line above but does not become part of the
  // request.
  if (method == "GET") {
  } else if (method == "POST") {
    req.body = params;
    req.headers.push_back({"Content-Type", "application/json"});
  } else if (method == "PUT" || method == "PATCH" || method == "DELETE") {
    // These methods send the body without a Content-Type header; POST alone sets one here.
    req.body = params;
  } else {
    // An unknown method ends the process before anything is sent, so method must be one of the
    // five names, in capitals.
    glog::Fatalf("Unsupported Http method=%s", method);
  }
  std::string build_err;
  if (!ValidUrl(url, &build_err)) {
    glog::Errorf("NewRequest Error:%v with url=%s, method=%s request.", build_err, url, method);
    return HandleResponse(nullptr, &build_err);
  }
  HttpResponse resp;
  std::string err;
  if (!client->Do(req, &resp, &err)) {
    glog::Errorf("Client.Do Error:%v after making %v request.", err, method + " " + url);
    return HandleResponse(nullptr, &err);
  }
  return HandleResponse(&resp, nullptr);
}

CallResult CallWithSetHeaders(HttpClient* client, const std::string& url, const std::string& method,
                              const std::optional<std::string>& body,
                              const std::map<std::string, std::string>& headers) {
  RequireClient(client);
  if (auto v = glog::V(2)) v.Infof("REST Call: %s, %s.", method, url);
  CallResult out;
  std::string build_err;
  if (!ValidUrl(url, &build_err)) {
    glog::Errorf("NewRequest Error:%v with url=%s, method=%s request.", build_err, url, method);
    auto [b, e] = HandleResponse(nullptr, &build_err);
    out.body = b;
    out.error = e;
    return out;
  }
  // Unlike Call, this takes any method, and the body is sent exactly when the caller gives one,
  // whatever the method.
  HttpRequest req{method, url, {}, body};
  for (auto& [k, v] : headers) req.headers.push_back({CanonicalHeaderKey(k), v});
  if (auto v = glog::V(3)) v.Infof("%s", DumpRequestMasked(req));
  HttpResponse resp;
  std::string err;
  if (!client->Do(req, &resp, &err)) {
    glog::Errorf("Client.Do Error:%v after making %v request.", err, PathAndQuery(url));
    auto [b, e] = HandleResponse(nullptr, &err);
    out.body = b;
    out.error = e;
    return out;
  }
  auto [b, e] = HandleResponse(&resp, nullptr);
  // Headers and status are filled in only when a reply arrived; after the two early returns they
  // keep their initial values.
  out.headers = resp.headers;
  out.body = b;
  out.error = e;
  out.status_code = resp.status_code;
  return out;
}

MaybeError MakeJsonHttpCall(HttpClient* client, const std::string& url, const std::string& method,
                            const record::TypeInfo* req_type, const void* request,
                            const record::TypeInfo* resp_type, void* response, const CallLog& log) {
  std::string params;
  CallLog call_log = log;
  if (req_type && request) {
    std::string err;
    if (!record::EncodeJson(*req_type, request, &params, &err)) return MakeCommandError(err, ErrorCode::kAppError);
    // The masked form costs a second encoding, so it is made only when the log level will show it
    // and the caller has not supplied one.
    if (!call_log.request && glog::V(2)) call_log.request = MaskedRecordJson(*req_type, request);
  }
  auto [body, error] = Call(client, url, method, params, call_log);
  if (error) {
    if (auto v = glog::V(2)) v.Infof("Error while making a request%s", error->Message);
    return error;
  }
  // An empty reply counts as success and leaves response as the caller set it, so a caller that
  // needs to tell the difference must initialise it.
  if (!resp_type || !response || body.empty()) return std::nullopt;
  std::string err;
  // Decoding comes before logging because a secret reply may be shown only as its decoded, masked
  // record. If it can't be decoded, the log gets no more than its size in bytes.
  bool decoded = record::DecodeJson(body, *resp_type, response, &err);
  if (auto v = glog::V(2)) {
    // A secret reply is shown as its record with the secret fields masked.
    if (!log.secret_reply) v.Infof("%s", record::MaskJsonSecrets(body));
    else if (decoded) v.Infof("%s", MaskedRecordJson(*resp_type, response));
  }
  if (!decoded) {
    glog::Errorf("Error:%v while unmarshalling server response: %s", err,
                 log.secret_reply ? "<" + std::to_string(body.size()) + " bytes not shown>"
                                  : record::MaskJsonSecrets(body));
    // The request itself succeeded but the reply was unreadable, so this is reported as a server
    // error with status 500; a request that can't be encoded is an application error and is not
    // sent.
    return MakeCommandError(err, ErrorCode::kServerError, 500);
  }
  return std::nullopt;
}

MaybeError MakeHttpCall(HttpClient* client, const std::string& url, const std::string& method,
                        const record::TypeInfo* req_type, const void* request, std::string* out) {
  std::string params;
  if (req_type && request) {
    std::string err;
    if (!record::EncodeJson(*req_type, request, &params, &err)) return MakeCommandError(err, ErrorCode::kAppError);
  }
  auto [body, error] = Call(client, url, method, params);
  if (error) return error;
  // Appends to what out already holds; on an error out is left untouched.
  out->append(body);
  return std::nullopt;
}

bool HttpHeaderHasGzipEncoding(const HttpHeaders* headers) {
  if (!headers) return false;
  auto it = headers->find("Content-Encoding");
  if (it == headers->end()) return false;
  for (auto& v : it->second)
    if (v == "gzip") return true;
  return false;
}

// The boundary must not occur inside a part, hence 30 random bytes, written as 60 hex digits.
MultipartBody::MultipartBody() {
  unsigned char rnd[30];
  RAND_bytes(rnd, sizeof rnd);
  static const char kHex[] = "0123456789abcdef";
  for (unsigned char c : rnd) {
    // High half first, then the low half: the byte 0xa7 gives "a7".
    boundary_ += kHex[c >> 4];
    boundary_ += kHex[c & 15];
  }
}

static std::string EscapeQuotes(const std::string& s) {
  std::string out;
  for (char c : s) {
    // A bare quote would end the quoted name early, so a"b is written as a\"b, and a backslash is
    // doubled.
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

void MultipartBody::AddField(const std::string& name, const std::string& value) {
  // The line break before a delimiter belongs to the delimiter, not to the value before it. The
  // first part has nothing before it and so starts directly with the two hyphens.
  body_ += (body_.empty() ? "--" : "\r\n--") + boundary_ + "\r\n";
  body_ += "Content-Disposition: form-data; name=\"" + EscapeQuotes(name) + "\"\r\n\r\n" + value;
}

void MultipartBody::AddFile(const std::string& field, const std::string& filename, const std::string& content) {
  body_ += (body_.empty() ? "--" : "\r\n--") + boundary_ + "\r\n";
  body_ += "Content-Disposition: form-data; name=\"" + EscapeQuotes(field) + "\"; filename=\"" +
           EscapeQuotes(filename) + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content;
}

// With empty content the body ends right after the blank line that closes the part's headers,
// which is where the file's bytes belong.
void MultipartBody::AddFileHead(const std::string& field, const std::string& filename) { AddFile(field, filename, ""); }

// The header and the body must come from the same object, since the receiver splits the body by
// the boundary named here.
std::string MultipartBody::ContentType() const { return "multipart/form-data; boundary=" + boundary_; }

// Returns a copy with the closing delimiter, marked by the two hyphens after the boundary. body_
// is not changed, so calling it again gives the same text.
std::string MultipartBody::Finish() { return body_ + "\r\n--" + boundary_ + "--\r\n"; }

}  // namespace quelby::server::utils
