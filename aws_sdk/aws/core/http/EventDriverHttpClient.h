#pragma once

#include <memory>

#include "aws/core/http/HttpClient.h"

namespace tarvex::util::net {
class CurlHttpClientInterface;
}

namespace Aws {
namespace Http {

// A transport over the tool's asynchronous curl client: each request becomes one exchange
// and the calling thread waits for its done callback. Do not call it from a worker of the
// event driver that runs the curl client's component.
std::shared_ptr<HttpClient> CreateEventDriverHttpClient(
    std::shared_ptr<tarvex::util::net::CurlHttpClientInterface> client, long requestTimeoutMs);

}  // namespace Http
}  // namespace Aws
