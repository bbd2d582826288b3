#include "util/net/curl/curl_http_rpc.h"

#include <glog/logging.h>
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>

#include "util/net/curl/curl_http_client_interface.h"

namespace tarvex::util::net {

const char* const CurlHttpRpc::kHeaderNameAccept = "Accept";
const char* const CurlHttpRpc::kHeaderNameAuthorization = "Authorization";
const char* const CurlHttpRpc::kHeaderNameContentEncoding = "Content-Encoding";
const char* const CurlHttpRpc::kHeaderNameContentLanguage = "Content-Language";
const char* const CurlHttpRpc::kHeaderNameContentLength = "Content-Length";
const char* const CurlHttpRpc::kHeaderNameContentMD5 = "Content-MD5";
const char* const CurlHttpRpc::kHeaderNameContentRange = "Content-Range";
const char* const CurlHttpRpc::kHeaderNameContentType = "Content-Type";
const char* const CurlHttpRpc::kHeaderNameCookie = "Cookie";
const char* const CurlHttpRpc::kHeaderNameSetCookie = "Set-Cookie";
const char* const CurlHttpRpc::kHeaderNamePrefer = "Prefer";
const char* const CurlHttpRpc::kHeaderNameDate = "Date";
const char* const CurlHttpRpc::kHeaderNameExpect = "Expect";
const char* const CurlHttpRpc::kHeaderNameHost = "Host";
const char* const CurlHttpRpc::kHeaderNameIfMatch = "If-Match";
const char* const CurlHttpRpc::kHeaderNameIfModifiedSince = "If-Modified-Since";
const char* const CurlHttpRpc::kHeaderNameIfNoneMatch = "If-None-Match";
const char* const CurlHttpRpc::kHeaderNameIfUnmodifiedSince = "If-Unmodified-Since";
const char* const CurlHttpRpc::kHeaderNameLastModified = "Last-Modified";
const char* const CurlHttpRpc::kHeaderNameLocation = "Location";
const char* const CurlHttpRpc::kHeaderNameMetadata = "Metadata";
const char* const CurlHttpRpc::kHeaderNameRange = "Range";
const char* const CurlHttpRpc::kHeaderNameTransferEncoding = "Transfer-Encoding";
const char* const CurlHttpRpc::kHeaderNameUserAgent = "User-Agent";
const char* const CurlHttpRpc::kHeaderNameXAuthToken = "X-Auth-Token";
const char* const CurlHttpRpc::kHeaderNameXHTTPMethod = "X-HTTP-Method";
const char* const CurlHttpRpc::kHeaderNameXHTTPMethodDelete = "DELETE";
const char* const CurlHttpRpc::kHeaderNameXHTTPMethodPatch = "PATCH";
const char* const CurlHttpRpc::kHeaderNameXHTTPMethodMerge = "MERGE";
const char* const CurlHttpRpc::kHeaderContenTypeHtml = "text/html";
const char* const CurlHttpRpc::kHeaderContenTypeJson = "application/json";
const char* const CurlHttpRpc::kHeaderContenTypeText = "text/plain";
const char* const CurlHttpRpc::kHeaderContenTypeFormUrlEncoded =
    "application/x-www-form-urlencoded";
const char* const CurlHttpRpc::kHeaderContentTypeTextCsv = "text/csv";
const char* const CurlHttpRpc::kHeaderContentTypeMultipartMixed = "multipart/mixed";
const char* const CurlHttpRpc::kHeaderContentTypeMultipartRelated = "multipart/related";
const char* const CurlHttpRpc::kHeaderContentTypeOctetStream = "application/octet-stream";
const char* const CurlHttpRpc::kHeaderContentTypeProtobuf = "application/protobuf";
const char* const CurlHttpRpc::kHeaderContentTypeXml = "application/xml";
const char* const CurlHttpRpc::kHeaderContentTypeZip = "application/zip";
const char* const CurlHttpRpc::kHeaderContentTypeMergeJson = "application/merge-patch+json";
const char* const CurlHttpRpc::kHeaderContentTypeTextXml = "text/xml";
const char* const CurlHttpRpc::kHeaderContentTypeImagePng = "image/png";

namespace {

struct CodeName {
  int code;
  const char* name;
};

const CodeName kStatusCodes[] = {
    {100, "kContinue"},
    {200, "kOk"},
    {201, "kCreated"},
    {202, "kAccepted"},
    {204, "kNoContent"},
    {206, "kPartialContent"},
    {308, "kResumeIncomplete"},
    {400, "kBadRequest"},
    {401, "kUnauthorized"},
    {403, "kForbidden"},
    {404, "kNotFound"},
    {405, "kMethodNotAllowed"},
    {408, "kRequestTimeout"},
    {409, "kRequestConflict"},
    {410, "kGone"},
    {411, "kLengthRequired"},
    {413, "kRequestEntityTooLarge"},
    {416, "kRangeNotSatisfiable"},
    {422, "kUnprocessableEntity"},
    {429, "kTooManyRequests"},
    {450, "kVersionNotSupported"},
    {500, "kInternalServerError"},
    {501, "kNotImplemented"},
    {502, "kBadGateway"},
    {503, "kServiceUnavailable"},
    {504, "kGatewayTimeout"},
    {505, "kHttpVersionNotSupported"},
    {600, "kUnknown"},
};

}  // namespace

std::ostream& operator<<(std::ostream& os, RpcStatusProto s) { return os << static_cast<int>(s); }
std::ostream& operator<<(std::ostream& os, HttpStatusCodeProto s) {
  return os << static_cast<int>(s);
}

bool HeaderNameLess::operator()(const std::string& a, const std::string& b) const {
  return strcasecmp(a.c_str(), b.c_str()) < 0;
}

CurlHttpRpc::CurlHttpRpc(int64_t rpc_id)
    : rpc_id_(rpc_id),
      request_(std::make_shared<Request>(this)),
      response_(std::make_shared<Response>(this)) {}

const char* CurlHttpRpc::RequestTypeToString(TypeProto type) {
  switch (type) {
    case kDelete: return "DELETE";
    case kGet: return "GET";
    case kHead: return "HEAD";
    case kPatch: return "PATCH";
    case kPost: return "POST";
    case kPut: return "PUT";
    default: return "UNKNOWN";
  }
}

const char* CurlHttpRpc::StatusToString(RpcStatusProto status) {
  switch (status) {
    case kResponseParsed: return "kResponseParsed";
    case kConnectionError: return "kConnectionError";
    case kTimeout: return "kTimeout";
    case kSSLCertificateError: return "kSSLCertificateError";
    case kSSLHandshakeError: return "kSSLHandshakeError";
    case kHostResolutionError: return "kHostResolutionError";
    case kResponseMalformed: return "kResponseMalformed";
    default: return "__UNKNOWN_STATUS__";
  }
}

// ---- Message ---------------------------------------------------------------------------

void CurlHttpRpc::Message::SetHeaderField(const std::string& name, const std::string& value) {
  headers_[name].push_back(value);  // an existing entry keeps the name first inserted
}

bool CurlHttpRpc::Message::GetHeaderField(const std::string& name, std::string* value) const {
  auto it = headers_.find(name);
  if (it == headers_.end() || it->second.empty()) return false;
  if (value) *value = it->second.back();
  return true;
}

const std::vector<std::string>* CurlHttpRpc::Message::GetHeaderFields(
    const std::string& name) const {
  auto it = headers_.find(name);
  return it == headers_.end() ? nullptr : &it->second;
}

std::string CurlHttpRpc::Message::ToString() const {
  std::string out = "{";
  bool first = true;
  for (const auto& [name, values] : headers_) {
    if (!first) out += ", ";
    first = false;
    std::string joined;
    for (size_t i = 0; i < values.size(); ++i) {
      if (i) joined += ", ";
      joined += values[i];
    }
    out += name + " : [" + joined + "]";
  }
  return out + "}";
}

// ---- Request ---------------------------------------------------------------------------

CurlHttpRpc::Request::~Request() {
  if (upload_file_handle_) fclose(upload_file_handle_);
}

std::string CurlHttpRpc::Request::ToString() const {
  return "Url: " + url_ + ", request headers: " + Message::ToString();
}

void CurlHttpRpc::Request::SetAccessCredentials(std::string username, std::string password) {
  username_ = std::move(username);
  password_ = std::move(password);
}

void CurlHttpRpc::Request::SetFileToUpload(const std::string& file_path) {
  CHECK(upload_file_handle_ == nullptr);
  struct stat st;
  if (stat(file_path.c_str(), &st) != 0) {
    LOG(FATAL) << "Error while stat'ing file " << file_path << ", err: " << errno;
  }
  FILE* f = fopen(file_path.c_str(), "rb");
  if (!f) LOG(FATAL) << "Error while opening file " << file_path << ", err: " << errno;
  upload_file_size_ = st.st_size;
  upload_file_handle_ = f;
}

void CurlHttpRpc::Request::Send(std::function<void()> done_cb, int timeout_msecs) {
  CHECK(send_func_);
  timeout_msecs_ = timeout_msecs;
  std::shared_ptr<CurlHttpClientInterface> client = rpc_->client().lock();
  if (!client) {
    LOG(INFO) << "As client is dead performing cleanup steps.";
    rpc_->set_status(kTimeout);
    rpc_->response()->set_status_code(kUnknown);
    done_cb();
    return;
  }
  // Registered first: the transfer may end before send_func_ returns.
  client->RegisterRpcCallback(rpc_->shared_from_this(), std::move(done_cb));
  send_func_(rpc_->shared_from_this());
}

// ---- Response --------------------------------------------------------------------------

std::string CurlHttpRpc::Response::ToString() const {
  return "Http status: " + std::to_string(http_status_) +
         ", curl status: " + std::to_string(static_cast<int>(status_code_)) +
         ", response headers: " + Message::ToString();
}

HttpStatusCodeProto CurlHttpRpc::Response::ConvertHttpStatusToStatusCode(int status) {
  for (const CodeName& c : kStatusCodes) {
    if (c.code == status && c.code != 600) return static_cast<HttpStatusCodeProto>(c.code);
  }
  LOG(ERROR) << "Unknown CurlHttpRpc Response StatusCode: " << status;
  return kUnknown;
}

bool CurlHttpRpc::Response::IsHttpStatusCodeError(int status) {
  if (status == 100 || status == 101) return false;
  if (status >= 200 && status <= 206) return false;
  if (status >= 301 && status <= 308) return false;
  return true;
}

const char* CurlHttpRpc::Response::StatusCodeToString(HttpStatusCodeProto code) {
  for (const CodeName& c : kStatusCodes) {
    if (c.code == static_cast<int>(code)) return c.name;
  }
  return "__UNKNOWN_STATUS__";
}

}  // namespace tarvex::util::net
