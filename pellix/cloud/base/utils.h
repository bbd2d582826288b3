// Readers of a finished HTTP exchange shared by the REST-based connectors.

#ifndef PELLIX_CLOUD_BASE_UTILS_H_
#define PELLIX_CLOUD_BASE_UTILS_H_

#include <memory>
#include <string>

#include "util/net/curl/curl_http_rpc.h"

namespace tarvex::pellix::cloud {

extern const std::string kSelflink;
extern const std::string kOperations;

// The response body as text; empty (with a warning) when there is none.
std::string FetchResponseStr(std::shared_ptr<const util::net::CurlHttpRpc> rpc);

// The id of a long-running operation: the text after "operations/" in the
// body's "selfLink"; empty when there is none.
std::string FetchOperationIdStr(std::shared_ptr<const util::net::CurlHttpRpc> rpc);

}  // namespace tarvex::pellix::cloud

#endif  // PELLIX_CLOUD_BASE_UTILS_H_
