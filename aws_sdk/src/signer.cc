/*
 * Signs HTTP requests with AWS Signature Version 4, either in an authorization header
 * (SignRequest) or in the query string (PresignRequest). Both reduce the request to a canonical
 * text, hash it together with the time and scope, and sign the result with a key derived from the
 * secret. Whatever is to be signed must be on the request before BuildCanonical runs, and the
 * signature itself is added last. The header accessors at the end store names in lower case, which
 * the canonical form depends on.
 */
#include <algorithm>
#include <cctype>
#include <istream>
#include <sstream>
#include <vector>

#include "aws/core/auth/AWSAuthSigner.h"
#include "aws/core/auth/AWSCredentialsProvider.h"
#include "aws/core/http/HttpClient.h"
#include "aws/core/utils/HashingUtils.h"
#include "aws/core/utils/StringUtils.h"

namespace Aws {
namespace Client {

namespace {

using Utils::ByteBuffer;
using Utils::HashingUtils;

const char kUnsignedPayload[] = "UNSIGNED-PAYLOAD";
const char kAlgorithm[] = "AWS4-HMAC-SHA256";

// Leaves out headers that the transport or a proxy may add or change, since signing them could
// make the server compute another signature. Names must already be in lower case, because the
// comparison is exact.
bool IsUnsignedHeader(const std::string& name) {
  static const char* const kSkip[] = {"authorization", "user-agent", "expect", "connection",
                                      "keep-alive", "proxy-authenticate", "proxy-authorization",
                                      "te", "trailer", "transfer-encoding", "upgrade",
                                      "x-amzn-trace-id"};
  for (const char* s : kSkip) {
    if (name == s) return true;
  }
  return false;
}

// Encodes a path but keeps its separators. A '%' already present is encoded again, so "/a%20b"
// becomes "/a%2520b", the double encoding that Signature Version 4 expects from services other
// than S3.
std::string EncodeKeepSlash(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// Normalizes an encoded query string into its canonical form: each key and value
// decoded and re-encoded, pairs sorted.
std::string CanonicalQuery(const std::string& query) {
  // Empty parts are dropped and a key without '=' gets an empty value, so "b=2&&a" becomes
  // "a=&b=2".
  std::vector<std::pair<std::string, std::string>> pairs;
  size_t pos = 0;
  while (pos <= query.size() && !query.empty()) {
    size_t amp = query.find('&', pos);
    if (amp == std::string::npos) amp = query.size();
    const std::string part = query.substr(pos, amp - pos);
    if (!part.empty()) {
      const size_t eq = part.find('=');
      std::string k = eq == std::string::npos ? part : part.substr(0, eq);
      std::string v = eq == std::string::npos ? "" : part.substr(eq + 1);
      // '+' is a literal plus in our encoded queries; decode only %XX.
      auto decode = [](const std::string& s) {
        std::string out;
        for (size_t i = 0; i < s.size(); ++i) {
          // An incomplete or non-hex escape is kept as plain text, and its '%' is then encoded:
          // "%zz" ends up as "%25zz".
          if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
              std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
            i += 2;
          } else {
            out.push_back(s[i]);
          }
        }
        return out;
      };
      pairs.emplace_back(Utils::StringUtils::URLEncode(decode(k)),
                         Utils::StringUtils::URLEncode(decode(v)));
    }
    pos = amp + 1;
    if (amp == query.size()) break;
  }
  // Sorting comes after encoding because the canonical order is that of the encoded text. Equal
  // keys are ordered by value.
  std::sort(pairs.begin(), pairs.end());
  std::string out;
  for (const auto& p : pairs) {
    if (!out.empty()) out += "&";
    out += p.first + "=" + p.second;
  }
  return out;
}

// Drops outer white space and turns each inner run of spaces and tabs into one space, so " a \t b
// " becomes "a b". The space is written only when a further character follows.
std::string TrimSquash(const std::string& v) {
  std::string out;
  bool space = false;
  for (char c : Utils::StringUtils::Trim(v)) {
    if (c == ' ' || c == '\t') {
      space = true;
      continue;
    }
    if (space && !out.empty()) out.push_back(' ');
    space = false;
    out.push_back(c);
  }
  return out;
}

// A body stream, when set, takes precedence over the string body, as it does when the request is
// sent.
std::string HashBody(const Http::HttpRequest& request) {
  if (const auto& s = request.GetBodyStream()) {
    std::ostringstream buf;
    // A stream already read to its end has flags set that would make tellg fail, so they are
    // cleared first. After hashing, the flags are cleared again and the position restored, so that
    // the same bytes can still be sent.
    s->clear();
    const auto start = s->tellg();
    buf << s->rdbuf();
    s->clear();
    s->seekg(start);
    return HashingUtils::HexEncode(HashingUtils::CalculateSHA256(buf.str()));
  }
  return HashingUtils::HexEncode(HashingUtils::CalculateSHA256(request.GetBody()));
}

// Each HMAC result keys the next one, so the final key is good for only one date, region and
// service. These must equal the parts of the credential scope, or the server derives a different
// key.
ByteBuffer SigningKey(const std::string& secret, const std::string& date,
                      const std::string& region, const std::string& service) {
  ByteBuffer k = HashingUtils::CalculateSHA256HMAC(date, ByteBuffer("AWS4" + secret));
  k = HashingUtils::CalculateSHA256HMAC(region, k);
  k = HashingUtils::CalculateSHA256HMAC(service, k);
  return HashingUtils::CalculateSHA256HMAC("aws4_request", k);
}

}  // namespace

AWSAuthV4Signer::AWSAuthV4Signer(std::shared_ptr<Auth::AWSCredentialsProvider> credentials,
                                 std::string serviceName, std::string region,
                                 PayloadSigningPolicy policy, bool urlEscapePath)
    : credentials_(std::move(credentials)),
      service_(std::move(serviceName)),
      region_(std::move(region)),
      policy_(policy),
      url_escape_path_(urlEscapePath) {}

namespace {

struct Canonical {
  std::string request;
  std::string signed_headers;
};

// Produces the method, path, query, header lines, signed header names and payload hash, separated
// by newlines. Each header line ends in its own newline, so the extra one after the block leaves
// the blank line the format requires. The list of names is built in the same loop and so matches
// the header lines exactly.
Canonical BuildCanonical(const Http::HttpRequest& request, bool escape_path,
                         const std::string& payload_hash) {
  Canonical c;
  std::string headers;
  for (const auto& [name, value] : request.GetHeaders()) {  // sorted, lower case
    if (IsUnsignedHeader(name)) continue;
    headers += name + ":" + TrimSquash(value) + "\n";
    if (!c.signed_headers.empty()) c.signed_headers += ";";
    c.signed_headers += name;
  }
  const std::string path =
      escape_path ? EncodeKeepSlash(request.GetUri().GetPath()) : request.GetUri().GetPath();
  c.request = std::string(Http::HttpMethodName(request.GetMethod())) + "\n" + path + "\n" +
              CanonicalQuery(request.GetUri().GetQueryString()) + "\n" + headers + "\n" +
              c.signed_headers + "\n" + payload_hash;
  return c;
}

}  // namespace

bool AWSAuthV4Signer::SignRequest(Http::HttpRequest& request, int64_t now_ms, bool signBody,
                                  Trace* trace, std::string* failure) const {
  // One local set of credentials serves the whole signature, so the key ID, secret and token
  // belong together even if the provider refreshes meanwhile.
  const Auth::AWSCredentials creds = credentials_->GetAWSCredentials();
  if (creds.GetAWSAccessKeyId().empty()) {
    const std::string cause = credentials_->GetFailure();
    if (failure) *failure = cause;
    // Without a key ID, a provider that reports a failure makes signing fail. One that reports
    // none lets the request go out unsigned, with true returned.
    return cause.empty();  // else anonymous
  }
  // The timestamp and the date in the scope come from the same instant, so they cannot disagree
  // around midnight.
  const Utils::DateTime now(now_ms);
  const std::string amz_date = now.ToGmtString(Utils::DateFormat::ISO_8601_BASIC);
  const std::string date = now.ToGmtDateStamp();
  request.DeleteHeader("authorization");
  // The host, date, token and content hash headers are set before BuildCanonical so that the
  // signature covers them.
  request.SetHeaderValue("host", request.GetUri().GetHostHeader());
  request.SetHeaderValue("x-amz-date", amz_date);
  if (!creds.GetSessionToken().empty()) {
    request.SetHeaderValue("x-amz-security-token", creds.GetSessionToken());
  }
  std::string payload_hash;
  if (signBody) {
    payload_hash = HashBody(request);
    if (service_ == "s3") request.SetHeaderValue("x-amz-content-sha256", payload_hash);
  } else {
    // The literal marker takes the place of a hash, and the header tells the server that the body
    // is not covered by the signature.
    payload_hash = kUnsignedPayload;
    request.SetHeaderValue("x-amz-content-sha256", payload_hash);
  }
  const Canonical c = BuildCanonical(request, url_escape_path_, payload_hash);
  const std::string scope = date + "/" + region_ + "/" + service_ + "/aws4_request";
  const std::string to_sign =
      std::string(kAlgorithm) + "\n" + amz_date + "\n" + scope + "\n" +
      HashingUtils::HexEncode(HashingUtils::CalculateSHA256(c.request));
  const std::string signature = HashingUtils::HexEncode(HashingUtils::CalculateSHA256HMAC(
      to_sign, SigningKey(creds.GetAWSSecretKey(), date, region_, service_)));
  request.SetHeaderValue("authorization", std::string(kAlgorithm) +
                                              " Credential=" + creds.GetAWSAccessKeyId() + "/" +
                                              scope + ", SignedHeaders=" + c.signed_headers +
                                              ", Signature=" + signature);
  if (trace) *trace = Trace{c.request, to_sign, signature};
  return true;
}

bool AWSAuthV4Signer::PresignRequest(Http::HttpRequest& request, int64_t now_ms,
                                     long long expirationSecs, Trace* trace) const {
  const Auth::AWSCredentials creds = credentials_->GetAWSCredentials();
  // Unlike SignRequest, this has no anonymous case: a missing key ID is simply a failure.
  if (creds.GetAWSAccessKeyId().empty()) return false;
  const Utils::DateTime now(now_ms);
  const std::string amz_date = now.ToGmtString(Utils::DateFormat::ISO_8601_BASIC);
  const std::string date = now.ToGmtDateStamp();
  const std::string scope = date + "/" + region_ + "/" + service_ + "/aws4_request";
  request.SetHeaderValue("host", request.GetUri().GetHostHeader());
  // The names are needed before BuildCanonical runs, because their list is itself a signed query
  // parameter. The filter here must stay the same as the one there, or the list would not match
  // the signed headers.
  std::string signed_headers;
  for (const auto& h : request.GetHeaders()) {
    if (IsUnsignedHeader(h.first)) continue;
    if (!signed_headers.empty()) signed_headers += ";";
    signed_headers += h.first;
  }
  Http::URI& uri = request.GetUri();
  uri.AddQueryStringParameter("X-Amz-Algorithm", kAlgorithm);
  uri.AddQueryStringParameter("X-Amz-Credential", creds.GetAWSAccessKeyId() + "/" + scope);
  uri.AddQueryStringParameter("X-Amz-Date", amz_date);
  uri.AddQueryStringParameter("X-Amz-Expires", std::to_string(expirationSecs));
  if (!creds.GetSessionToken().empty()) {
    uri.AddQueryStringParameter("X-Amz-Security-Token", creds.GetSessionToken());
  }
  uri.AddQueryStringParameter("X-Amz-SignedHeaders", signed_headers);
  // For S3, whoever uses the URL supplies the body later, so it is marked as unsigned. Other
  // services get the hash of the body the request holds now.
  const std::string payload_hash = service_ == "s3" ? kUnsignedPayload : HashBody(request);
  const Canonical c = BuildCanonical(request, url_escape_path_, payload_hash);
  const std::string to_sign =
      std::string(kAlgorithm) + "\n" + amz_date + "\n" + scope + "\n" +
      HashingUtils::HexEncode(HashingUtils::CalculateSHA256(c.request));
  const std::string signature = HashingUtils::HexEncode(HashingUtils::CalculateSHA256HMAC(
      to_sign, SigningKey(creds.GetAWSSecretKey(), date, region_, service_)));
  // Added after signing, since the signature cannot cover itself. Changing other query parameters
  // after this point would invalidate it.
  uri.AddQueryStringParameter("X-Amz-Signature", signature);
  if (trace) *trace = Trace{c.request, to_sign, signature};
  return true;
}

}  // namespace Client

namespace Http {

// Lower-casing the name makes lookups ignore case and lets a second call replace the earlier value
// instead of adding another header.
void HttpRequest::SetHeaderValue(const std::string& name, const std::string& value) {
  headers_[Utils::StringUtils::ToLower(name)] = value;
}

bool HttpRequest::HasHeader(const std::string& name) const {
  return headers_.count(Utils::StringUtils::ToLower(name)) > 0;
}

std::string HttpRequest::GetHeaderValue(const std::string& name) const {
  auto it = headers_.find(Utils::StringUtils::ToLower(name));
  return it == headers_.end() ? std::string() : it->second;
}

void HttpRequest::DeleteHeader(const std::string& name) {
  headers_.erase(Utils::StringUtils::ToLower(name));
}

}  // namespace Http
}  // namespace Aws
