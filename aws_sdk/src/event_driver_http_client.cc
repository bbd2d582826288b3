// The AWS layer's transports, both on the tree's curl client: the built-in
// one (CreateCurlHttpClient) runs each exchange on the calling thread; the
// other hands it to a client the caller runs on an event driver.
#include "aws/core/http/EventDriverHttpClient.h"

#include <condition_variable>
#include <mutex>
#include <sstream>

#include "aws/core/client/ClientConfiguration.h"
#include "aws/core/http/HttpClient.h"
#include "aws/core/utils/StringUtils.h"
#include "util/net/curl/curl_http_client_interface.h"
#include "util/net/curl/curl_new_http_client.h"

namespace Aws {
namespace Http {

namespace {

namespace net = tarvex::util::net;

net::TypeProto ToType(HttpMethod m) {
  switch (m) {
    case HttpMethod::HTTP_GET: return net::kGet;
    case HttpMethod::HTTP_POST: return net::kPost;
    case HttpMethod::HTTP_DELETE: return net::kDelete;
    case HttpMethod::HTTP_PUT: return net::kPut;
    case HttpMethod::HTTP_HEAD: return net::kHead;
    case HttpMethod::HTTP_PATCH: return net::kPatch;
  }
  return net::kGet;
}

class EventDriverHttpClient : public HttpClient {
 public:
  EventDriverHttpClient(std::shared_ptr<net::CurlHttpClientInterface> client, long timeout_ms)
      : client_(std::move(client)), timeout_ms_(timeout_ms) {}

  HttpResponse MakeRequest(const HttpRequest& request) const override {
    std::shared_ptr<net::CurlHttpRpc> rpc = client_->CreateCurlHttpRpc();
    rpc->set_type(ToType(request.GetMethod()));
    rpc->request()->set_url(request.GetUri().GetURIString());
    bool has_type = false;
    for (const auto& [k, v] : request.GetHeaders()) {
      if (k == "content-type") has_type = true;
      rpc->request()->SetHeaderField(k, v);
    }
    // No implicit form content type, no 100-continue round trip.
    if (!has_type) rpc->request()->SetHeaderField("Content-Type", "");
    rpc->request()->SetHeaderField("Expect", "");
    std::string body = request.GetBody();
    if (const auto& s = request.GetBodyStream()) {
      std::ostringstream buf;
      buf << s->rdbuf();
      body = buf.str();
    }
    const net::TypeProto type = rpc->type();
    // An empty PUT still says "Content-Length: 0".
    if (type == net::kPost || type == net::kPut || type == net::kPatch) {
      rpc->request()->set_body_zcbuf(tarvex::ZeroCopyBuffer::FromString(std::move(body)));
    }
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    rpc->SendRequest(
        [&] {
          std::lock_guard<std::mutex> l(mu);
          done = true;
          cv.notify_all();
        },
        static_cast<int>(timeout_ms_));
    {
      std::unique_lock<std::mutex> l(mu);
      cv.wait(l, [&] { return done; });
    }
    HttpResponse out;
    const auto& response = *rpc->response();
    if (rpc->status() != net::kResponseParsed) {
      out.status = 0;
      // The client files unclassified failures under kTimeout too; a time-out
      // proper also reads kRequestTimeout.
      out.timed_out = rpc->status() == net::kTimeout && response.status_code() == net::kRequestTimeout;
      out.transport_error = response.status_msg().empty()
                                ? net::CurlHttpRpc::StatusToString(rpc->status())
                                : response.status_msg();
      return out;
    }
    out.status = response.http_status();
    for (const auto& [name, values] : response.headers()) {
      if (!values.empty()) out.headers[Utils::StringUtils::ToLower(name)] = values.back();
    }
    if (response.body_zcbuf()) out.body = response.body_zcbuf()->ToString();
    return out;
  }

 private:
  std::shared_ptr<net::CurlHttpClientInterface> client_;
  long timeout_ms_;
};

}  // namespace

std::shared_ptr<HttpClient> CreateCurlHttpClient(const Client::ClientConfiguration& config) {
  net::CurlHttpClientInterface::Params params;
  params.num_executors = -1;  // no event driver: each exchange runs on the caller's thread
  params.ssl_verify = config.verifySSL;
  params.ca_cert_file = config.caFile;
  params.ca_cert_dir = config.caPath;
  params.connect_timeout_msecs = config.connectTimeoutMs;
  params.low_speed_timeout_msecs = config.requestTimeoutMs > 0 ? config.requestTimeoutMs : 0;
  params.max_response_bytes = config.maxResponseBytes;
  // One connection per request, as the AWS layer always had: kept-alive
  // connections wait out delayed acknowledgements on some servers.
  params.reuse_connections = false;
  // The AWS layer reports failures itself; an expected error answer (a
  // missing stack, an existing profile) is no error of the transport.
  params.log_failures = false;
  if (!config.proxyHost.empty()) {
    params.proxy_host = std::string(SchemeName(config.proxyScheme)) + "://" + config.proxyHost;
    params.proxy_port = static_cast<int32_t>(config.proxyPort);
    params.proxy_username = config.proxyUserName;
    params.proxy_password = config.proxyPassword;
  }
  auto client = std::make_shared<net::CurlNewHttpClient>(nullptr, params);
  // httpRequestTimeoutMs bounds the whole exchange; 0 sets no bound.
  return std::make_shared<EventDriverHttpClient>(
      std::move(client), config.httpRequestTimeoutMs > 0 ? config.httpRequestTimeoutMs : -1);
}

std::shared_ptr<HttpClient> CreateEventDriverHttpClient(
    std::shared_ptr<tarvex::util::net::CurlHttpClientInterface> client, long requestTimeoutMs) {
  return std::make_shared<EventDriverHttpClient>(std::move(client), requestTimeoutMs);
}

}  // namespace Http
}  // namespace Aws
