#pragma once

#include <map>
#include <memory>
#include <string>

#include "aws/core/http/URI.h"

namespace Aws {
namespace Client {
struct ClientConfiguration;
}
namespace Http {

// Header names are kept in lower case.
using HeaderValueCollection = std::map<std::string, std::string>;

class HttpRequest {
 public:
  HttpRequest(const URI& uri, HttpMethod method) : uri_(uri), method_(method) {}
  const URI& GetUri() const { return uri_; }
  URI& GetUri() { return uri_; }
  HttpMethod GetMethod() const { return method_; }
  void SetHeaderValue(const std::string& name, const std::string& value);
  bool HasHeader(const std::string& name) const;
  std::string GetHeaderValue(const std::string& name) const;
  void DeleteHeader(const std::string& name);
  const HeaderValueCollection& GetHeaders() const { return headers_; }
  // Body in memory, or a stream read once when sent.
  const std::string& GetBody() const { return body_; }
  void SetBody(std::string body) { body_ = std::move(body); }
  const std::shared_ptr<std::iostream>& GetBodyStream() const { return stream_; }
  void SetBodyStream(std::shared_ptr<std::iostream> s) { stream_ = std::move(s); }

 private:
  URI uri_;
  HttpMethod method_;
  HeaderValueCollection headers_;
  std::string body_;
  std::shared_ptr<std::iostream> stream_;
};

struct HttpResponse {
  // 0 when no answer arrived; then transport_error says why.
  int status = 0;
  HeaderValueCollection headers;
  std::string body;
  std::string transport_error;
  bool timed_out = false;
};

// Sends one request and waits for its answer.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual HttpResponse MakeRequest(const HttpRequest& request) const = 0;
};

// The built-in transport, set up from the client settings (time-outs, proxy, TLS
// verification and CA files): the tree's curl client (util/net/curl) with no event
// driver, so each request runs on the calling thread over a pooled handle.
std::shared_ptr<HttpClient> CreateCurlHttpClient(const Client::ClientConfiguration& config);

}  // namespace Http
}  // namespace Aws
