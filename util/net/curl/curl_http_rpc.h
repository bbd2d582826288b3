#pragma once

// One HTTP exchange of the curl client: the request a caller fills in, the response the
// client fills in, and the hand-over to the client that created it.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "open_util/base/zero_copy_buffer.h"
#include "open_util/net/transport_endpoint.h"

namespace tarvex::util::net {

class CurlHttpClientInterface;

enum TypeProto {
  kNone = 0,
  kDelete = 1,
  kGet = 2,
  kHead = 3,
  kPatch = 4,
  kPost = 5,
  kPut = 6,
};

enum RpcStatusProto {
  kResponseParsed = 1,
  kConnectionError = 2,
  kTimeout = 3,
  kSSLCertificateError = 4,
  kSSLHandshakeError = 5,
  kHostResolutionError = 6,
  kResponseMalformed = 7,
};

enum HttpStatusCodeProto {
  kContinue = 100,
  kOk = 200,
  kCreated = 201,
  kAccepted = 202,
  kNoContent = 204,
  kPartialContent = 206,
  kResumeIncomplete = 308,
  kBadRequest = 400,
  kUnauthorized = 401,
  kForbidden = 403,
  kNotFound = 404,
  kMethodNotAllowed = 405,
  kRequestTimeout = 408,
  kRequestConflict = 409,
  kGone = 410,
  kLengthRequired = 411,
  kRequestEntityTooLarge = 413,
  kRangeNotSatisfiable = 416,
  kUnprocessableEntity = 422,
  kTooManyRequests = 429,
  kVersionNotSupported = 450,
  kInternalServerError = 500,
  kNotImplemented = 501,
  kBadGateway = 502,
  kServiceUnavailable = 503,
  kGatewayTimeout = 504,
  kHttpVersionNotSupported = 505,
  kUnknown = 600,
};

std::ostream& operator<<(std::ostream& os, RpcStatusProto s);
std::ostream& operator<<(std::ostream& os, HttpStatusCodeProto s);

// Orders header names without regard to letter case.
struct HeaderNameLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

class CurlHttpRpc : public std::enable_shared_from_this<CurlHttpRpc> {
 public:
  using Ptr = std::shared_ptr<CurlHttpRpc>;
  using Type = TypeProto;
  using HeaderMap = std::map<std::string, std::vector<std::string>, HeaderNameLess>;

  static const char* const kHeaderNameAccept;
  static const char* const kHeaderNameAuthorization;
  static const char* const kHeaderNameContentEncoding;
  static const char* const kHeaderNameContentLanguage;
  static const char* const kHeaderNameContentLength;
  static const char* const kHeaderNameContentMD5;
  static const char* const kHeaderNameContentRange;
  static const char* const kHeaderNameContentType;
  static const char* const kHeaderNameCookie;
  static const char* const kHeaderNameSetCookie;
  static const char* const kHeaderNamePrefer;
  static const char* const kHeaderNameDate;
  static const char* const kHeaderNameExpect;
  static const char* const kHeaderNameHost;
  static const char* const kHeaderNameIfMatch;
  static const char* const kHeaderNameIfModifiedSince;
  static const char* const kHeaderNameIfNoneMatch;
  static const char* const kHeaderNameIfUnmodifiedSince;
  static const char* const kHeaderNameLastModified;
  static const char* const kHeaderNameLocation;
  static const char* const kHeaderNameMetadata;
  static const char* const kHeaderNameRange;
  static const char* const kHeaderNameTransferEncoding;
  static const char* const kHeaderNameUserAgent;
  static const char* const kHeaderNameXAuthToken;
  static const char* const kHeaderNameXHTTPMethod;
  static const char* const kHeaderNameXHTTPMethodDelete;
  static const char* const kHeaderNameXHTTPMethodPatch;
  static const char* const kHeaderNameXHTTPMethodMerge;
  static const char* const kHeaderContenTypeHtml;
  static const char* const kHeaderContenTypeJson;
  static const char* const kHeaderContenTypeText;
  static const char* const kHeaderContenTypeFormUrlEncoded;
  static const char* const kHeaderContentTypeTextCsv;
  static const char* const kHeaderContentTypeMultipartMixed;
  static const char* const kHeaderContentTypeMultipartRelated;
  static const char* const kHeaderContentTypeOctetStream;
  static const char* const kHeaderContentTypeProtobuf;
  static const char* const kHeaderContentTypeXml;
  static const char* const kHeaderContentTypeZip;
  static const char* const kHeaderContentTypeMergeJson;
  static const char* const kHeaderContentTypeTextXml;
  static const char* const kHeaderContentTypeImagePng;

  class Message {
   public:
    explicit Message(CurlHttpRpc* rpc) : rpc_(rpc) {}
    virtual ~Message() = default;
    virtual std::string ToString() const;

    // Appends value to the header's list (names compare without case).
    void SetHeaderField(const std::string& name, const std::string& value);
    // The last value of the header into *value (when not null).
    bool GetHeaderField(const std::string& name, std::string* value = nullptr) const;
    const std::vector<std::string>* GetHeaderFields(const std::string& name) const;
    const HeaderMap& headers() const { return headers_; }

    void set_body_zcbuf(ZeroCopyBuffer::PtrConst body) { body_zcbuf_ = std::move(body); }
    const ZeroCopyBuffer::PtrConst& body_zcbuf() const { return body_zcbuf_; }
    const std::string& version() const { return version_; }
    void set_version(std::string v) { version_ = std::move(v); }
    // Supplies the next piece of a request body: called with a resume function when the
    // current piece has been sent.
    using MoreBodyCb = std::function<void(std::function<void()>)>;
    void set_more_body_cb(MoreBodyCb cb) { more_body_cb_ = std::move(cb); }
    const MoreBodyCb& more_body_cb() const { return more_body_cb_; }
    CurlHttpRpc* rpc() const { return rpc_; }

   protected:
    CurlHttpRpc* rpc_;
    std::string version_ = "1.1";
    HeaderMap headers_;
    ZeroCopyBuffer::PtrConst body_zcbuf_;
    MoreBodyCb more_body_cb_;
  };

  class Request : public Message {
   public:
    explicit Request(CurlHttpRpc* rpc) : Message(rpc) {}
    ~Request() override;
    std::string ToString() const override;

    void SetAccessCredentials(std::string username, std::string password);
    // The body of a PUT read from a file.
    void SetFileToUpload(const std::string& file_path);
    void Send(std::function<void()> done_cb, int timeout_msecs);

    const std::string& url() const { return url_; }
    void set_url(std::string url) { url_ = std::move(url); }
    int64_t timeout_msecs() const { return timeout_msecs_; }
    void set_timeout_msecs(int64_t t) { timeout_msecs_ = t; }
    const std::string& username() const { return username_; }
    const std::string& password() const { return password_; }
    FILE* upload_file_handle() const { return upload_file_handle_; }
    int64_t upload_file_size() const { return upload_file_size_; }
    int64_t max_send_bytes_per_sec() const { return max_send_bytes_per_sec_; }
    void set_max_send_bytes_per_sec(int64_t v) { max_send_bytes_per_sec_ = v; }
    int64_t max_recv_bytes_per_sec() const { return max_recv_bytes_per_sec_; }
    void set_max_recv_bytes_per_sec(int64_t v) { max_recv_bytes_per_sec_ = v; }
    using SendFunc = std::function<void(std::shared_ptr<CurlHttpRpc>)>;
    void set_send_func(SendFunc f) { send_func_ = std::move(f); }
    // SOCKS5 proxy (host names resolved by the proxy); null means none.
    const std::shared_ptr<const tarvex::net::TransportEndpoint>& socks_proxy() const {
      return socks_proxy_;
    }
    void set_socks_proxy(std::shared_ptr<const tarvex::net::TransportEndpoint> p) {
      socks_proxy_ = std::move(p);
    }
    const std::string& proxy_credentials() const { return proxy_credentials_; }
    void set_proxy_credentials(std::string c) { proxy_credentials_ = std::move(c); }
    bool disable_dns_cache() const { return disable_dns_cache_; }
    void set_disable_dns_cache(bool v) { disable_dns_cache_ = v; }
    using ProgressCb = std::function<int(int64_t, int64_t, int64_t, int64_t)>;
    const ProgressCb& progress_cb() const { return progress_cb_; }
    void set_progress_cb(ProgressCb cb) { progress_cb_ = std::move(cb); }
    int64_t progress_interval_msecs() const { return progress_interval_msecs_; }
    void set_progress_interval_msecs(int64_t v) { progress_interval_msecs_ = v; }
    int64_t last_progress_msecs() const { return last_progress_msecs_; }
    void set_last_progress_msecs(int64_t v) { last_progress_msecs_ = v; }

   private:
    std::string url_;
    int64_t timeout_msecs_ = 0;
    std::string username_;
    std::string password_;
    FILE* upload_file_handle_ = nullptr;
    int64_t upload_file_size_ = -1;
    int64_t max_send_bytes_per_sec_ = 0;
    int64_t max_recv_bytes_per_sec_ = 0;
    SendFunc send_func_;
    std::shared_ptr<const tarvex::net::TransportEndpoint> socks_proxy_;
    std::string proxy_credentials_;
    bool disable_dns_cache_ = false;
    ProgressCb progress_cb_;
    int64_t progress_interval_msecs_ = 0;
    int64_t last_progress_msecs_ = 0;
  };

  class Response : public Message {
   public:
    explicit Response(CurlHttpRpc* rpc) : Message(rpc) {}
    std::string ToString() const override;

    static HttpStatusCodeProto ConvertHttpStatusToStatusCode(int status);
    static bool IsHttpStatusCodeError(int status);
    static const char* StatusCodeToString(HttpStatusCodeProto code);

    HttpStatusCodeProto status_code() const { return status_code_; }
    void set_status_code(HttpStatusCodeProto c) { status_code_ = c; }
    const std::string& status_msg() const { return status_msg_; }
    void set_status_msg(std::string m) { status_msg_ = std::move(m); }
    int32_t http_status() const { return http_status_; }
    void set_http_status(int32_t s) { http_status_ = s; }

   private:
    HttpStatusCodeProto status_code_ = kUnknown;
    std::string status_msg_;
    int32_t http_status_ = -1;
  };

  explicit CurlHttpRpc(int64_t rpc_id);
  CurlHttpRpc(const CurlHttpRpc&) = delete;
  CurlHttpRpc& operator=(const CurlHttpRpc&) = delete;

  void SendRequest(std::function<void()> done_cb, int timeout_msecs) {
    request_->Send(std::move(done_cb), timeout_msecs);
  }

  static const char* RequestTypeToString(TypeProto type);
  static const char* StatusToString(RpcStatusProto status);

  int64_t rpc_id() const { return rpc_id_; }
  RpcStatusProto status() const { return status_; }
  void set_status(RpcStatusProto s) { status_ = s; }
  TypeProto type() const { return type_; }
  void set_type(TypeProto t) { type_ = t; }
  const std::shared_ptr<Request>& request() const { return request_; }
  const std::shared_ptr<Response>& response() const { return response_; }
  const std::weak_ptr<CurlHttpClientInterface>& client() const { return client_; }
  void set_client(std::weak_ptr<CurlHttpClientInterface> c) { client_ = std::move(c); }

 private:
  int64_t rpc_id_;
  RpcStatusProto status_ = static_cast<RpcStatusProto>(0);
  std::weak_ptr<CurlHttpClientInterface> client_;
  std::shared_ptr<Request> request_;
  std::shared_ptr<Response> response_;
  TypeProto type_ = kNone;
};

}  // namespace tarvex::util::net
