/*
 * Brackets IPv6 literals for URLs, letting inet_pton decide what is an address.
 */
#include "util/utils/hostfmt/host_for_url.h"

#include <arpa/inet.h>

namespace util::utils {

std::string PrepareIpForUrlFormatting(std::string_view host) {
  std::string h(host);
  in_addr v4;
  if (h.find(':') == std::string::npos && inet_pton(AF_INET, h.c_str(), &v4) == 1) return h;
  std::string bare = h;
  // Brackets are removed only for the check; "[node-a]" fails it and returns unchanged.
  if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
  in6_addr v6;
  if (inet_pton(AF_INET6, bare.c_str(), &v6) == 1) return "[" + bare + "]";
  return h;
}

}  // namespace util::utils
