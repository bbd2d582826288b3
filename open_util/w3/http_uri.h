// A request URI in parsed form: scheme, host, port, path, query parameters
// and fragment, each held percent-decoded. `Reset` parses a text (absolute or
// relative), `ToString` prints it with every component percent-encoded in its
// own character set.
//
// A plain copyable value without locking. The tables that parsing and
// printing share are built once and only read afterwards, so different
// objects may be used on different threads at the same time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace tarvex::w3 {

class HttpUri {
 public:
  enum class Scheme : int32_t { kHttp = 0, kHttps = 1 };
  // Decoded key to decoded value; iteration order is the map's own.
  using QueryParameters = std::unordered_map<std::string, std::string>;

  // Scheme http, port 80, everything else empty.
  HttpUri() = default;

  // Back to the constructor's state.
  void Clear();

  // Parses 'text' into this object. On failure returns false, leaves the
  // object unchanged and, when 'error' is not null, writes the reason there.
  // Without a scheme in the text the scheme stays as it was; without a port
  // the port is the scheme's default (80 or 443).
  bool Reset(const std::string& text, std::string* error = nullptr);

  // True without a host, or with a host and a non-empty path that does not
  // begin with "/".
  bool IsRelative() const;

  // The text form: "http://" or "https://", host and a non-default port for
  // a URI that is not relative, then path, "?" with the key=value pairs
  // joined by "&", and "#" with the fragment.
  std::string ToString() const;

  // Reads host and port from the authority text[begin, end): an IPv6 host
  // stands in brackets, which are not part of the host; the port is the text
  // after the last ":" (after the "]" with brackets), empty when none. On
  // failure the reason is written into '*host'.
  static bool ParseHostAndPort(const std::string& text, size_t begin, size_t end,
                               std::string* host, std::string* port);

  // Adds the decoded pairs of the query text[begin, end) (without the "?")
  // to 'params'; of a key given more than once the first value stays. On
  // failure writes the reason into '*error' when it is not null.
  static bool ParseQueryParameters(const std::string& text, size_t begin, size_t end,
                                   QueryParameters* params, std::string* error);

  Scheme scheme() const { return scheme_; }
  void set_scheme(Scheme scheme) { scheme_ = scheme; }
  const std::string& host() const { return host_; }
  void set_host(const std::string& host) { host_ = host; }
  uint16_t port() const { return port_; }
  void set_port(uint16_t port) { port_ = port; }
  const std::string& path() const { return path_; }
  void set_path(const std::string& path) { path_ = path; }
  const QueryParameters& query_params() const { return query_params_; }
  QueryParameters* mutable_query_params() { return &query_params_; }
  const std::string& fragment() const { return fragment_; }
  void set_fragment(const std::string& fragment) { fragment_ = fragment; }

  // Whether the query has the key, whatever its value.
  bool HasParam(const std::string& key) const { return query_params_.count(key) > 0; }
  // The key's value; empty when the query does not have it.
  std::string GetParam(const std::string& key) const;

 private:
  Scheme scheme_ = Scheme::kHttp;
  std::string host_;
  uint16_t port_ = 80;
  std::string path_;
  QueryParameters query_params_;
  std::string fragment_;
};

}  // namespace tarvex::w3
