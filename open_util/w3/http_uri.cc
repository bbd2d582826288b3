/*
 * Turns URI text into scheme, host, port, path, query parameters and fragment, and builds text
 * from them again. Reset splits the text with one regular expression, cuts the authority and the
 * query into smaller parts, and percent-decodes each part only after the splitting, so an encoded
 * delimiter such as %26 stays data. ToString goes the other way, encoding each part with the table
 * row of its component. The parsing helpers report failure by returning false with a reason, which
 * Reset hands to the caller.
 */
#include "open_util/w3/http_uri.h"

#include <array>
#include <cstdlib>
#include <exception>
#include <string_view>

#include <boost/regex.hpp>

#include "open_util/base/string_util.h"

namespace tarvex::w3 {

namespace {

// The component a text is encoded for: a row of the encoding table.
enum UriComponent { kScheme = 0, kHost = 1, kUnused = 2, kPath = 3, kQuery = 4, kFragment = 5 };

// Per component, the bytes written percent-encoded.
using EncodeTable = std::array<std::array<bool, 256>, 6>;

// The reserved characters of RFC 3986, then space and %.
constexpr std::string_view kReserved = "!*'();:@&=+$,/?#[]";

EncodeTable BuildEncodeTable() {
  EncodeTable table{};
  for (auto& row : table) {
    // The cast matters here and at the other table lookups: char may be signed, and a byte above
    // 127 would then give a negative index.
    for (char c : kReserved) row[static_cast<unsigned char>(c)] = true;
    row[' '] = true;
    row['%'] = true;
  }
  // Works by exception: each row starts with the full set, and the calls below clear what a
  // component may carry as is. They must therefore run after the loop above.
  auto keep = [&table](UriComponent component, std::string_view chars) {
    for (char c : chars) table[component][static_cast<unsigned char>(c)] = false;
  };
  keep(kScheme, "+");
  keep(kHost, ":[]");
  keep(kPath, "!$&'()*+,;=@/");
  // "&", "=" and "+" stay flagged for the query. A value "a&b" is written "a%26b", so
  // ParseQueryParameters does not split it when the text is read back.
  keep(kQuery, "/?");
  keep(kFragment, "/?");
  return table;
}

const EncodeTable& Table() {
  // Built on the first call and shared afterwards; the language makes this initialisation run once
  // even with several threads.
  static const EncodeTable table = BuildEncodeTable();
  return table;
}

// RFC 3986, Appendix B: 2 scheme, 4 authority, 5 path, 7 query, 9 fragment.
const boost::regex& UriRegex() {
  static const boost::regex re("^(([^:/?#]+):)?(//([^/?#]*))?([^?#]*)(\\?([^#]*))?(#(.*))?",
                               boost::regex::extended);
  return re;
}

// Each byte flagged in the component's row becomes "%" and two lowercase
// hexadecimal digits.
std::string Escape(UriComponent component, const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto& row = Table()[component];
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (row[byte]) {
      out += '%';
      // High four bits first: a space is 0x20, giving digits 2 and 0, hence "%20".
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// Decodes percent escapes into '*out' ('text' and '*out' may be the same
// string); on failure '*out' holds the reason. "+" stays "+".
bool Unescape(const std::string& text, std::string* out) {
  // Collected apart from '*out' because the two arguments may be one string, which is still being
  // read in the loop.
  std::string decoded;
  decoded.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    // Both digits must exist: in "%41" the index i + 2 is 2 and the size 3, which passes, while
    // "%4" stops here.
    if (i + 2 >= text.size()) {
      *out = "Reached end of string while decoding.";
      return false;
    }
    // strtol's reading: white space skipped, a sign taken, stops at the
    // first character that is not a digit.
    const char digits[3] = {text[i + 1], text[i + 2], '\0'};
    const auto byte = static_cast<unsigned char>(std::strtol(digits, nullptr, 16) & 0xff);
    // Zero means either that strtol found no digits, as in "%zz", or that the text was "%00"; both
    // are refused.
    if (byte == 0) {
      *out = "Invalid percent encoded value - " + text.substr(i, 3);
      return false;
    }
    decoded += static_cast<char>(byte);
    i += 2;
  }
  *out = std::move(decoded);
  return true;
}

// The part of a match group; empty when the group did not take part.
std::string Group(const boost::smatch& match, int group) {
  // An absent part and an empty one look the same to the caller: "/x?" and "/x" both yield an
  // empty query.
  return match[group].matched ? match[group].str() : std::string();
}

// A null 'error' is allowed and drops the reason.
void SetError(std::string* error, const std::string& reason) {
  if (error) *error = reason;
}

}  // namespace

void HttpUri::Clear() { *this = HttpUri(); }

// Works on local variables throughout and assigns the members only once every part has been
// accepted, so a failed call leaves the object as it was.
bool HttpUri::Reset(const std::string& text, std::string* error) {
  boost::smatch match;
  bool matched = false;
  try {
    matched = boost::regex_match(text, match, UriRegex());
  } catch (const std::exception&) {
    // Boost gives up on texts too complex for its limits.
    matched = false;
  }
  if (!matched) {
    SetError(error, "Failed to match regular expression");
    return false;
  }
  const std::string scheme_text = Group(match, 2);
  const std::string authority = Group(match, 4);
  std::string path = Group(match, 5);
  const std::string query = Group(match, 7);
  std::string fragment = Group(match, 9);

  std::string scheme;
  if (!scheme_text.empty() && !Unescape(scheme_text, &scheme)) {
    SetError(error, scheme);
    return false;
  }
  std::string host;
  std::string port_text;
  uint16_t port_number = 0;
  if (!authority.empty()) {
    if (!ParseHostAndPort(authority, 0, authority.size(), &host, &port_text)) {
      // After a failure 'host' holds the reason, not a host; the same holds for the strings given
      // to Unescape.
      SetError(error, host);
      return false;
    }
    if (!port_text.empty()) {
      // Decoding comes before the number is read, so "%38%30" counts as port 80.
      if (!Unescape(port_text, &port_text)) {
        SetError(error, port_text);
        return false;
      }
      // A port above 65535 is refused like any other bad number.
      if (!ToInteger<uint16_t>(port_text.c_str(), &port_number, 10)) {
        SetError(error, "Port is not a valid number.");
        return false;
      }
    }
    if (!Unescape(host, &host)) {
      SetError(error, host);
      return false;
    }
  }
  if (!path.empty() && !Unescape(path, &path)) {
    SetError(error, path);
    return false;
  }
  QueryParameters params;
  // An empty query must not reach the parser, which would add one entry with an empty key, and
  // ToString would then write "?=".
  if (!query.empty()) {
    std::string reason;
    if (!ParseQueryParameters(query, 0, query.size(), &params, &reason)) {
      if (error) *error += reason;
      return false;
    }
  }
  if (!fragment.empty() && !Unescape(fragment, &fragment)) {
    SetError(error, fragment);
    return false;
  }

  if (!scheme_text.empty()) scheme_ = scheme == "http" ? Scheme::kHttp : Scheme::kHttps;
  host_ = std::move(host);
  if (!port_text.empty()) {
    port_ = port_number;
  } else {
    // Reached with no port or with a bare colon, as in "a.com:". The default depends on scheme_,
    // so scheme_ has to be assigned first.
    port_ = scheme_ == Scheme::kHttps ? 443 : 80;
  }
  path_ = std::move(path);
  query_params_ = std::move(params);
  fragment_ = std::move(fragment);
  return true;
}

bool HttpUri::IsRelative() const {
  if (host_.empty()) return true;
  return !path_.empty() && path_[0] != '/';
}

std::string HttpUri::ToString() const {
  std::string out;
  // A relative URI is written without scheme, host and port, starting at its path.
  if (!IsRelative()) {
    out += scheme_ == Scheme::kHttps ? "https://" : "http://";
    out += Escape(kHost, host_);
    const uint16_t default_port = scheme_ == Scheme::kHttps ? 443 : 80;
    // The port appears only when it differs from the scheme's default: 443 is left out for https,
    // but 80 is written.
    if (port_ != default_port) out += ":" + std::to_string(port_);
  }
  if (!path_.empty()) out += Escape(kPath, path_);
  if (!query_params_.empty()) {
    out += '?';
    bool first = true;
    for (const auto& [key, value] : query_params_) {
      if (!first) out += '&';
      first = false;
      out += Escape(kQuery, key);
      // The "=" is written even for an empty value, so a query "b" comes back as "b=".
      out += '=';
      out += Escape(kQuery, value);
    }
  }
  if (!fragment_.empty()) out += "#" + Escape(kFragment, fragment_);
  return out;
}

// Splits text[begin, end) into host and port without decoding either. The port is left empty when
// there is none, and on failure '*host' carries the reason.
bool HttpUri::ParseHostAndPort(const std::string& text, size_t begin, size_t end,
                               std::string* host, std::string* port) {
  port->clear();
  if (end > text.size()) end = text.size();
  if (begin >= end) {
    host->clear();
    return true;
  }
  size_t open = std::string::npos;
  size_t close = std::string::npos;
  size_t colon = std::string::npos;
  for (size_t i = begin; i < end; ++i) {
    if (text[i] == '[') {
      if (open != std::string::npos) {
        *host = "More than one occurence of [ is not allowed.";
        return false;
      }
      open = i;
    } else if (text[i] == ']') {
      if (close != std::string::npos) {
        *host = "More than one occurence of ] is not allowed.";
        return false;
      }
      close = i;
    } else if (text[i] == ':') {
      // Later colons overwrite earlier ones, so the last one is kept.
      colon = i;
    }
  }
  const bool brackets = open != std::string::npos;
  if (brackets != (close != std::string::npos)) {
    *host = "Bad Ipv6 address. Square braces do not match.";
    return false;
  }
  const size_t host_begin = brackets ? open + 1 : begin;
  size_t host_end = brackets ? close : end;
  // A colon inside the brackets belongs to the address. In "[::1]:80" the close is at 4 and the
  // last colon at 5, so the host is "::1" and the port "80"; in "[::1]" the last colon is at 2 and
  // no port is taken.
  if (colon != std::string::npos && (!brackets || colon > close)) {
    *port = text.substr(colon + 1, end - colon - 1);
    host_end = brackets ? colon - 1 : colon;
  }
  // "]" ahead of "[": the braces do not pair up either.
  if (host_end < host_begin) {
    port->clear();
    *host = "Bad Ipv6 address. Square braces do not match.";
    return false;
  }
  *host = text.substr(host_begin, host_end - host_begin);
  return true;
}

// Pairs are added as they are parsed, so after a failure '*params' still holds those before the
// bad one.
bool HttpUri::ParseQueryParameters(const std::string& text, size_t begin, size_t end,
                                   QueryParameters* params, std::string* error) {
  if (end > text.size()) end = text.size();
  // Keeps end - begin from wrapping around when the range is reversed or starts past the text.
  if (begin > end) begin = end;
  const std::string_view query(text.data() + begin, end - begin);
  size_t start = 0;
  while (true) {
    const size_t amp = query.find('&', start);
    const std::string_view piece =
        query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    const size_t eq = piece.find('=');
    if (eq != std::string_view::npos && piece.find('=', eq + 1) != std::string_view::npos) {
      SetError(error, "More than one '=' symbol in key value pair.");
      return false;
    }
    std::string key;
    // Without "=", eq is npos and substr takes the whole piece: "a=1&b" gives "a" with "1" and "b"
    // with an empty value.
    if (!Unescape(std::string(piece.substr(0, eq)), &key)) {
      SetError(error, key);
      return false;
    }
    std::string value;
    if (eq != std::string_view::npos && !Unescape(std::string(piece.substr(eq + 1)), &value)) {
      SetError(error, value);
      return false;
    }
    params->emplace(std::move(key), std::move(value));
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return true;
}

// Takes the decoded key. An empty result can mean a missing key or an empty value.
std::string HttpUri::GetParam(const std::string& key) const {
  auto it = query_params_.find(key);
  return it == query_params_.end() ? std::string() : it->second;
}

}  // namespace tarvex::w3
