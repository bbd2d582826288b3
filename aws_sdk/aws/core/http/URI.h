#pragma once

#include <cstdint>
#include <string>

#include "aws/core/http/HttpTypes.h"

namespace Aws {
namespace Http {

// An absolute URI: scheme, authority (host), port, path and encoded query string.
class URI {
 public:
  URI() = default;
  explicit URI(const std::string& text);

  Scheme GetScheme() const { return scheme_; }
  void SetScheme(Scheme s);
  const std::string& GetAuthority() const { return authority_; }
  void SetAuthority(const std::string& a) { authority_ = a; }
  uint16_t GetPort() const { return port_; }
  void SetPort(uint16_t p) { port_ = p; }
  // The path as it goes on the wire (already percent-encoded).
  const std::string& GetPath() const { return path_; }
  void SetPath(const std::string& p) { path_ = p.empty() ? "/" : p; }
  // The query without '?', already percent-encoded.
  const std::string& GetQueryString() const { return query_; }
  void SetQueryString(const std::string& q);
  void AddQueryStringParameter(const std::string& key, const std::string& value);
  std::string GetURIString(bool include_query = true) const;
  // "host" or "host:port" when the port is not the scheme's default.
  std::string GetHostHeader() const;

 private:
  Scheme scheme_ = Scheme::HTTPS;
  std::string authority_;
  uint16_t port_ = 443;
  std::string path_ = "/";
  std::string query_;
};

}  // namespace Http
}  // namespace Aws
