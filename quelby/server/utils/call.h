// The call layer every request of quelby_cli goes through: URL builders and
// the Call / CallWithSetHeaders / MakeJsonHttpCall / MakeHttpCall operations,
// with masked debug logging.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "quelby/server/utils/errors.h"
#include "util/net/http_client.h"

namespace quelby::server::utils {

std::string BuildAuthUrl(bool secure, const std::string& host, const std::string& port, const std::string& endpoint);
std::string BuildBaseUrl(bool secure, const std::string& host, const std::string& port, const std::string& version);
std::string BuildV2BaseUrl(bool secure, const std::string& host, const std::string& port);

// What a call's log lines show of its bodies. `request`, when set, stands
// in the log for the body sent (a form with the record's secret fields
// masked); a reply marked secret is left out of every log line.
struct CallLog {
  std::optional<std::string> request;
  bool secret_reply = false;
};

// params is JSON text: the body of POST (with Content-Type application/json),
// PUT, PATCH and DELETE (without one); GET sends no body.
std::pair<std::string, MaybeError> Call(HttpClient* client, const std::string& url, const std::string& method,
                                        const std::string& params, const CallLog& log = {});

// The JSON of a record for the log: its secret fields masked, then
// every member whose name reads as a secret.
std::string MaskedRecordJson(const record::TypeInfo& t, const void* request);

struct CallResult {
  std::optional<HttpHeaders> headers;  // none when no response came
  std::string body;
  MaybeError error;
  int status_code = 503;
};
CallResult CallWithSetHeaders(HttpClient* client, const std::string& url, const std::string& method,
                              const std::optional<std::string>& body,
                              const std::map<std::string, std::string>& headers);

// request/response may be null (no body sent / nothing decoded).
MaybeError MakeJsonHttpCall(HttpClient* client, const std::string& url, const std::string& method,
                            const record::TypeInfo* req_type, const void* request,
                            const record::TypeInfo* resp_type, void* response, const CallLog& log = {});

template <class Req, class Resp>
MaybeError MakeJsonHttpCall(HttpClient* client, const std::string& url, const std::string& method,
                            const Req* request, Resp* response) {
  return MakeJsonHttpCall(client, url, method, request ? record::TypeOf<Req>() : nullptr, request,
                          response ? record::TypeOf<Resp>() : nullptr, response);
}

// As MakeJsonHttpCall, but the raw body is appended to *out.
MaybeError MakeHttpCall(HttpClient* client, const std::string& url, const std::string& method,
                        const record::TypeInfo* req_type, const void* request, std::string* out);

bool HttpHeaderHasGzipEncoding(const HttpHeaders* headers);

// A multipart/form-data body with a random boundary.
class MultipartBody {
 public:
  MultipartBody();
  void AddField(const std::string& name, const std::string& value);
  void AddFile(const std::string& field, const std::string& filename, const std::string& content);
  std::string ContentType() const;
  std::string Finish();  // the whole body
  // For a body streamed in pieces: the head of a file part whose content
  // follows it, what is written so far, and the closing boundary line.
  void AddFileHead(const std::string& field, const std::string& filename);
  const std::string& Written() const { return body_; }
  std::string Closing() const { return "\r\n--" + boundary_ + "--\r\n"; }
  const std::string& Boundary() const { return boundary_; }

 private:
  std::string boundary_;
  std::string body_;
};

// Request line, headers and body as sent, with Cookie/Authorization values
// and secret JSON members masked (the verbosity-3 request dump).
std::string DumpRequestMasked(const HttpRequest& req);

}  // namespace quelby::server::utils
