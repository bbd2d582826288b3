// The HTTPS client of util/net/http_client.h under the names this
// directory's callers spell (quelby::server::utils::HttpClient, ...).
#pragma once

#include "util/net/http_client.h"

namespace quelby::server::utils {

// The HTTPS client's names, as this directory's callers spell them.
using ::tarvex::util::net::CanonicalHeaderKey;
using ::tarvex::util::net::Cookie;
using ::tarvex::util::net::HttpClient;
using ::tarvex::util::net::HttpClientOptions;
using ::tarvex::util::net::HttpHeaders;
using ::tarvex::util::net::HttpRequest;
using ::tarvex::util::net::HttpResponse;
using ::tarvex::util::net::HttpResult;
using ::tarvex::util::net::Jar;
using ::tarvex::util::net::kDefaultMaxResponseBytes;
using ::tarvex::util::net::LoadX509KeyPair;
using ::tarvex::util::net::UrlHostKey;

}  // namespace quelby::server::utils
