#include "aws/core/Aws.h"

#include <curl/curl.h>
#include <libxml/parser.h>

#include <mutex>

namespace Aws {

namespace {
std::mutex g_mu;
int g_users = 0;
}  // namespace

void InitAPI(const SDKOptions& options) {
  std::lock_guard<std::mutex> l(g_mu);
  if (g_users++ == 0) {
    curl_global_init(CURL_GLOBAL_ALL);
    xmlInitParser();
  }
}

void ShutdownAPI(const SDKOptions& options) {
  std::lock_guard<std::mutex> l(g_mu);
  if (g_users > 0) --g_users;
  // libcurl and libxml2 stay set up: clients may still live in static objects.
}

}  // namespace Aws
