// The HTTP transport of the generated clients: made from a host, a base
// path and schemes, it builds each request from the operation description
// and its params, sends it through a sender (the libcurl client by
// default) and hands the answer to the operation's reader.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "util/net/http_client.h"
#include "util/openapi/openapi.h"

namespace openapi {

// One request as it goes out.
struct HttpCall {
  std::string method;
  std::string url;  // scheme, host, base path, filled path and query
  std::string path;  // the filled path (base path included), as sent
  std::string query;  // without "?", empty when none
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;  // JSON plus "\n"
  std::chrono::milliseconds timeout{0};  // the whole exchange
};

// Sends a call; true with the answer, false with the transport error's text.
using Sender = std::function<bool(const HttpCall& call, ::tarvex::util::net::HttpResponse* resp,
                                  std::string* err)>;

// A sender over an HttpClient (kept alive by the sender).
Sender HttpClientSender(std::shared_ptr<::tarvex::util::net::HttpClient> client);

// TLS settings of the default sender.
struct TlsOptions {
  // Verification is on unless asked off; the system's authorities are
  // trusted unless ca_file names others.
  bool insecure_skip_verify = false;
  std::string ca_file;
};

class Runtime : public Transport {
 public:
  // Sends through a libcurl client with the TLS settings.
  Runtime(std::string host, std::string base_path, std::vector<std::string> schemes, TlsOptions tls = {});
  Runtime(std::string host, std::string base_path, std::vector<std::string> schemes, Sender sender);

  Result Submit(const ClientOperation& op) override;

  const std::string& host() const { return host_; }
  const std::string& base_path() const { return base_path_; }
  const std::vector<std::string>& schemes() const { return schemes_; }

  // The query text of the values: names sorted, names and values escaped
  // as URL query components, "name=value" joined with "&".
  static std::string EncodeQuery(const std::map<std::string, std::vector<std::string>>& values);

 private:
  std::string host_;
  std::string base_path_;
  std::vector<std::string> schemes_;
  Sender sender_;
};

}  // namespace openapi
