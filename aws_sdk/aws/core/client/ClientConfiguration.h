#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "aws/core/http/HttpTypes.h"

namespace Aws {
namespace Utils {
namespace Threading {
class Executor;
}
}  // namespace Utils
namespace Http {
class HttpClient;
}
namespace Client {

class RetryStrategy;

// Settings of one service client.
struct ClientConfiguration {
  ClientConfiguration();

  std::string userAgent;
  Http::Scheme scheme = Http::Scheme::HTTPS;
  std::string region = "us-east-1";
  // "host[:port]" or "http(s)://host[:port]": every request goes there instead of the
  // resolved endpoint; S3 then addresses buckets by path. Defaults from the environment
  // variable AWS_ENDPOINT_URL when set.
  std::string endpointOverride;
  unsigned maxConnections = 25;
  long connectTimeoutMs = 1000;
  // No progress for this long ends a transfer.
  long requestTimeoutMs = 3000;
  // The whole exchange, however slowly it progresses, ends after this long
  // (0: no such bound).
  long httpRequestTimeoutMs = 300000;
  // A response body larger than this fails the call (0: no cap).
  int64_t maxResponseBytes = int64_t{64} << 20;
  std::shared_ptr<RetryStrategy> retryStrategy;
  std::shared_ptr<Utils::Threading::Executor> executor;
  Http::Scheme proxyScheme = Http::Scheme::HTTP;
  std::string proxyHost;
  unsigned proxyPort = 0;
  std::string proxyUserName;
  std::string proxyPassword;
  bool verifySSL = true;
  std::string caPath;
  std::string caFile;
  // Transport used instead of the built-in curl client (tests, other transports).
  std::shared_ptr<Http::HttpClient> httpClient;
  // Clock used for signing, milliseconds since the epoch (tests pin it).
  std::function<int64_t()> clock;
};

}  // namespace Client
}  // namespace Aws
