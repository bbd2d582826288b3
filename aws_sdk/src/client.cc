/*
 * Carries one service operation from a prepared call to a result or an error. The constructor
 * settles endpoint, addressing style, signer and transport; SetS3Options changes fields that calls
 * read without a lock, so it belongs before the first call. MakeCall builds the URL once, then
 * loops: it fills, signs and sends a new request, and a failure becomes an AWSError that the retry
 * strategy judges. ParseError and JsonReplyParses read the reply according to the service's
 * protocol.
 */
#include "aws/core/client/AWSClient.h"

#include <openssl/evp.h>

#include <chrono>
#include <thread>

#include "aws/core/client/RetryStrategy.h"
#include "aws/core/endpoint/EndpointResolver.h"
#include "aws/core/http/HttpClient.h"
#include "aws/core/internal/Codec.h"
#include "aws/core/utils/StringUtils.h"
#include "aws/core/utils/threading/Executor.h"

namespace Aws {
namespace Client {

namespace {

const char kDefaultUserAgent[] = "tarvex-aws/1.0";

// Decides whether a bucket can become a host label. A name with a dot or an upper-case letter is
// refused, so BuildUri leaves it in the path; a dot would add a label level that a wildcard
// certificate does not match.
bool IsDnsBucket(const std::string& b) {
  if (b.size() < 3 || b.size() > 63) return false;
  for (char c : b) {
    if (!(std::islower(static_cast<unsigned char>(c)) ||
          std::isdigit(static_cast<unsigned char>(c)) || c == '-')) {
      return false;
    }
  }
  return b.front() != '-' && b.back() != '-';
}

// AWS may quote the canonical request of a refused signature in its
// message, and with it the session token the request carried.
std::string WithoutSessionToken(std::string message, const Http::HttpRequest& request) {
  const std::string token = request.GetHeaderValue("x-amz-security-token");
  // An empty token would match at every position, and the loop below would never end.
  if (token.empty()) return message;
  for (size_t at = message.find(token); at != std::string::npos;
       at = message.find(token, at + 10)) {
    // The marker is 10 characters long, which is the step the loop adds before it searches again,
    // so inserted text is not scanned.
    message.replace(at, token.size(), "<redacted>");
  }
  return message;
}

// Depth-first search for the first element of that name.
Internal::XmlNode FindElement(const Internal::XmlNode& n, const char* name) {
  // A body that did not parse gives a null root; it comes back as null, and its Text() is empty.
  if (n.IsNull()) return n;
  if (n.Name() == name) return n;
  for (Internal::XmlNode c = n.FirstChild(); !c.IsNull(); c = c.NextSibling()) {
    Internal::XmlNode f = FindElement(c, name);
    if (!f.IsNull()) return f;
  }
  return Internal::XmlNode();
}

// Reduces a qualified error type to its bare name. The colon is cut first because the part after
// it may hold a '#': "ns#SlowDown:x#1" becomes "ns#SlowDown", then "SlowDown". With the '#' first,
// the result would be "1".
std::string StripErrorType(std::string name) {
  const size_t colon = name.find(':');
  if (colon != std::string::npos) name = name.substr(0, colon);
  const size_t hash = name.rfind('#');
  if (hash != std::string::npos) name = name.substr(hash + 1);
  return name;
}

}  // namespace

// The environment only supplies starting values: a field the caller assigns afterwards wins. A
// variable that is set but empty counts as unset.
ClientConfiguration::ClientConfiguration() {
  if (const char* v = std::getenv("AWS_ENDPOINT_URL"); v && *v) endpointOverride = v;
  if (const char* v = std::getenv("AWS_DEFAULT_REGION"); v && *v) region = v;
}

AWSClient::AWSClient(const ClientConfiguration& config, ServiceDescription service,
                     std::shared_ptr<Auth::AWSCredentialsProvider> credentials)
    : config_(config), service_(std::move(service)), credentials_(std::move(credentials)) {
  if (!credentials_) credentials_ = std::make_shared<Auth::DefaultAWSCredentialsProviderChain>();
  region_ = config_.region.empty() ? "us-east-1" : config_.region;
  s3_ = service_.endpointPrefix == "s3";
  // Stays the plain region with an endpoint override; otherwise the resolver may name another one.
  // It has to be final before the signer is built below.
  std::string signing_region = region_;
  if (!config_.endpointOverride.empty()) {
    endpoint_ = config_.endpointOverride;
    // An override may come without a scheme: "localhost:9000" gets the configured one in front.
    // Trailing slashes are dropped because BuildUri joins a path that starts with one.
    if (endpoint_.find("://") == std::string::npos) {
      endpoint_ = std::string(Http::SchemeName(config_.scheme)) + "://" + endpoint_;
    }
    while (!endpoint_.empty() && endpoint_.back() == '/') endpoint_.pop_back();
    path_style_ = true;
  } else {
    const Endpoint::ResolvedEndpoint ep = Endpoint::ResolveEndpoint(service_.endpointPrefix,
                                                                    region_);
    endpoint_ = std::string(Http::SchemeName(config_.scheme)) + "://" + ep.host;
    signing_region = ep.signing_region;
    path_style_ = !s3_;
  }
  http_ = config_.httpClient ? config_.httpClient : Http::CreateCurlHttpClient(config_);
  executor_ = config_.executor ? config_.executor
                               : std::make_shared<Utils::Threading::DefaultExecutor>();
  // Written back into config_, since MakeCall uses config_.retryStrategy without a null check.
  if (!config_.retryStrategy) config_.retryStrategy = std::make_shared<DefaultRetryStrategy>();
  signer_ = std::make_unique<AWSAuthV4Signer>(credentials_, service_.signingName, signing_region,
                                              AWSAuthV4Signer::PayloadSigningPolicy::Always,
                                              !s3_);
}

AWSClient::~AWSClient() {
  // Let pending calls of our own executor finish while every member still lives.
  executor_.reset();
}

void AWSClient::SetS3Options(AWSAuthV4Signer::PayloadSigningPolicy policy,
                             bool virtualAddressing) {
  payload_policy_ = policy;
  // With an endpoint override the bucket stays in the path whatever virtualAddressing says, as a
  // custom host need not resolve bucket subdomains.
  path_style_ = !config_.endpointOverride.empty() || !virtualAddressing;
}

// Milliseconds for signing. MakeCall asks again on every attempt, so a retry after a long delay
// does not carry an old signing time.
int64_t AWSClient::Now() const {
  if (config_.clock) return config_.clock();
  return Utils::DateTime::Now().Millis();
}

void AWSClient::SubmitAsync(std::function<void()> task) const {
  // Submit gets a copy, so a refused task is still intact and runs here, blocking the caller until
  // it is done.
  if (!executor_->Submit(task)) task();
}

Http::URI AWSClient::BuildUri(const Internal::OperationCall& call) const {
  Http::URI uri(endpoint_);
  // A bare "/" counts as no base path; otherwise the joined path would start with two slashes.
  std::string base_path = uri.GetPath() == "/" ? "" : uri.GetPath();
  std::string path = call.path;
  const std::string marker = "{bucket}";
  const size_t at = path.find(marker);
  if (at != std::string::npos) {
    const std::string rest = path.substr(at + marker.size());
    // With bucket "logs" and path "/{bucket}/a.txt", the host form puts "logs." before the
    // authority and leaves "//a.txt", which is shortened below. The path form gives "/logs/a.txt".
    if (!path_style_ && IsDnsBucket(call.bucket)) {
      uri.SetAuthority(call.bucket + "." + uri.GetAuthority());
      path = path.substr(0, at) + rest;
    } else {
      path = path.substr(0, at) + Internal::UriEncode(call.bucket, false) + rest;
    }
  }
  if (path.empty() || path[0] != '/') path = "/" + path;
  // "//key" when the bucket went to the host.
  while (path.size() > 1 && path[0] == '/' && path[1] == '/') path.erase(0, 1);
  uri.SetPath(base_path + path);
  std::string q;
  for (const auto& [k, v] : call.query) {
    if (!q.empty()) q += "&";
    q += Utils::StringUtils::URLEncode(k);
    if (!v.empty() || true) q += "=" + Utils::StringUtils::URLEncode(v);
  }
  uri.SetQueryString(q);
  return uri;
}

// Builds the error from whatever the reply offers: a name from header or body, else the status
// alone. The protocol picks the parser, but a body whose first non-blank character is '<' is read
// as XML even for JSON services.
AWSError<CoreErrors> AWSClient::ParseError(
    int status, const std::string& body,
    const std::map<std::string, std::string>& headers) const {
  std::string name, message, request_id;
  const std::string& proto = service_.protocol;
  const bool xml_body = !body.empty() && body.find_first_not_of(" \t\r\n") != std::string::npos &&
                        body[body.find_first_not_of(" \t\r\n")] == '<';
  if ((proto == "json" || proto == "rest-json") && !xml_body) {
    // The lookup needs lower-case header names, which the curl transport stores; a client passed
    // in the configuration has to do the same. A name found here takes precedence over the body.
    auto it = headers.find("x-amzn-errortype");
    if (it != headers.end()) name = StripErrorType(it->second);
    Json::Value j = Internal::ParseJson(body);
    // Looking up a key in a JSON value that is neither object nor null is an error in JsonCpp, so
    // arrays and plain strings are skipped.
    if (j.isObject()) {
      if (name.empty()) {
        for (const char* k : {"__type", "code", "Code"}) {
          if (j[k].isString()) {
            name = StripErrorType(j[k].asString());
            break;
          }
        }
      }
      for (const char* k : {"message", "Message", "errorMessage"}) {
        if (j[k].isString()) {
          message = j[k].asString();
          break;
        }
      }
    }
    auto rid = headers.find("x-amzn-requestid");
    if (rid != headers.end()) request_id = rid->second;
  } else {
    // XML errors, also from front ends of JSON services.
    Internal::XmlDocument doc = Internal::XmlDocument::Parse(body);
    Internal::XmlNode root = doc.Root();
    name = FindElement(root, "Code").Text();
    message = FindElement(root, "Message").Text();
    Internal::XmlNode rid = FindElement(root, "RequestId");
    // The second spelling is tried only when the first is absent.
    if (rid.IsNull()) rid = FindElement(root, "RequestID");
    request_id = rid.Text();
  }
  int type;
  // A name decides before the status. Without one, as after a HEAD request, 404 gives
  // RESOURCE_NOT_FOUND, and 503 has to be tested before the general 500 range. An unnamed 400 ends
  // as UNKNOWN.
  if (!name.empty()) {
    type = service_.mapError ? service_.mapError(name.c_str()) : CoreErrorForName(name.c_str());
  } else if (status == 404) {
    type = static_cast<int>(CoreErrors::RESOURCE_NOT_FOUND);
  } else if (status == 403) {
    type = static_cast<int>(CoreErrors::ACCESS_DENIED);
  } else if (status == 429) {
    type = static_cast<int>(CoreErrors::THROTTLING);
  } else if (status == 503) {
    type = static_cast<int>(CoreErrors::SERVICE_UNAVAILABLE);
  } else if (status >= 500) {
    type = static_cast<int>(CoreErrors::INTERNAL_FAILURE);
  } else {
    type = static_cast<int>(CoreErrors::UNKNOWN);
  }
  // The status can make an error retryable even if its name is unknown: a 500 or a 429 is enough.
  // A throttling name does the same for a 400.
  const bool retryable = IsRetryableCoreError(type) || IsThrottlingName(name.c_str()) ||
                         status >= 500 || status == 429;
  AWSError<CoreErrors> err(static_cast<CoreErrors>(type), name, message, retryable);
  err.SetResponseCode(status);
  err.SetRequestId(request_id);
  err.SetResponseHeaders(headers);
  return err;
}

// Returns false only for a body that should be JSON and does not parse. A blank body passes, as do
// replies of the XML protocols and rest-json replies whose content type does not mention json.
bool AWSClient::JsonReplyParses(const std::string& body,
                                const std::map<std::string, std::string>& headers) const {
  const std::string& proto = service_.protocol;
  if (body.find_first_not_of(" \t\r\n") == std::string::npos) return true;
  if (proto == "rest-json") {
    // Payloads of other kinds (blobs) travel in the same protocol.
    auto it = headers.find("content-type");
    if (it == headers.end() || it->second.find("json") == std::string::npos) return true;
  } else if (proto != "json") {
    return true;
  }
  Json::Value ignored;
  return Internal::ParseJson(body, &ignored);
}

Internal::CallOutcome AWSClient::MakeCall(const Internal::OperationCall& call) const {
  const Http::URI uri = BuildUri(call);
  std::streampos stream_start = 0;
  // The caller may hand over a stream that is already partly read; each attempt goes back to this
  // position, not to the beginning.
  if (call.bodyStream) stream_start = call.bodyStream->tellg();
  // The payload policy counts for S3 alone; unsignedPayload turns body signing off for any
  // service.
  const bool sign_body =
      !(call.unsignedPayload ||
        (s3_ && payload_policy_ == AWSAuthV4Signer::PayloadSigningPolicy::Never));
  // No bound of its own: only a return ends the loop, so the retry strategy must refuse at some
  // point. The first try is attempt 0.
  for (long attempt = 0;; ++attempt) {
    // Built anew each time, so that headers and signature of the previous attempt are not carried
    // over.
    Http::HttpRequest request(uri, call.method);
    for (const auto& [k, v] : call.headers) request.SetHeaderValue(k, v);
    request.SetHeaderValue("user-agent",
                           config_.userAgent.empty() ? kDefaultUserAgent : config_.userAgent);
    if (call.bodyStream) {
      // The last attempt may have left the stream in a failed state, in which seekg does nothing;
      // clear() has to come first.
      call.bodyStream->clear();
      call.bodyStream->seekg(stream_start);
      request.SetBodyStream(call.bodyStream);
    } else {
      request.SetBody(call.body);
    }
    // Needs the whole body in memory, so a stream gets no checksum. It is set before signing
    // because a later header would not be covered by the signature.
    if (call.contentMd5 && !call.bodyStream) {
      unsigned char md5[EVP_MAX_MD_SIZE];
      unsigned int len = 0;
      EVP_Digest(call.body.data(), call.body.size(), md5, &len, EVP_md5(), nullptr);
      request.SetHeaderValue("content-md5", Utils::HashingUtils::Base64Encode(
                                                std::string(reinterpret_cast<char*>(md5), len)));
    }
    std::string no_credentials;
    // Without credentials nothing is sent, and the strategy is not asked.
    if (!signer_->SignRequest(request, Now(), sign_body, nullptr, &no_credentials)) {
      return Internal::CallOutcome(AWSError<CoreErrors>(
          CoreErrors::MISSING_AUTHENTICATION_TOKEN, "MissingAuthenticationToken",
          no_credentials, false));
    }
    Http::HttpResponse response = http_->MakeRequest(request);
    AWSError<CoreErrors> error;
    // Status 0 means that no complete HTTP response arrived.
    if (response.status == 0) {
      error = AWSError<CoreErrors>(CoreErrors::NETWORK_CONNECTION, "",
                                   response.transport_error.empty()
                                       ? "Encountered network error when sending http request"
                                       : response.transport_error,
                                   true);
    } else if (response.status >= 200 && response.status < 300 &&
               !JsonReplyParses(response.body, response.headers)) {
      // A reply the decoder cannot read fails the call instead of passing
      // as an empty result.
      error = AWSError<CoreErrors>(CoreErrors::UNKNOWN, "InvalidResponse",
                                   "The response body is not valid JSON", false);
      error.SetResponseCode(response.status);
    } else if (response.status >= 200 && response.status < 300) {
      Internal::CallResult result;
      result.status = response.status;
      result.headers = std::move(response.headers);
      result.body = std::move(response.body);
      return Internal::CallOutcome(std::move(result));
    } else {
      error = ParseError(response.status, response.body, response.headers);
      // The text comes from the server and may repeat the token of this very request, so it is
      // masked before the error leaves this method.
      error.SetMessage(WithoutSessionToken(error.GetMessage(), request));
    }
    // Network failures, unreadable replies and service errors all meet here, each with its own
    // retryable flag.
    if (!config_.retryStrategy->ShouldRetry(error, attempt)) {
      return Internal::CallOutcome(std::move(error));
    }
    const long delay = config_.retryStrategy->CalculateDelayBeforeNextRetry(error, attempt);
    // Sleeps in the calling thread, which for SubmitAsync is a thread of the executor. A delay of
    // zero or less retries at once.
    if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  }
}

std::string AWSClient::GeneratePresignedUrl(const Http::URI& uri, Http::HttpMethod method,
                                            long long expirationInSeconds) const {
  Http::HttpRequest request(uri, method);
  // Only signs, sends nothing. The result goes into the request's own URI, so that is read back
  // instead of the argument; a failed signing gives an empty string.
  if (!signer_->PresignRequest(request, Now(), expirationInSeconds)) return {};
  return request.GetUri().GetURIString();
}

}  // namespace Client
}  // namespace Aws
