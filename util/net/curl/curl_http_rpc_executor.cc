/*
 * Runs HTTP exchanges one after another on a libcurl easy handle that lives as long as the
 * executor. Setup writes the lasting options, such as TLS, connection limits and response
 * callbacks; Execute then takes each exchange through Configure, curl_easy_perform, Finalize and
 * Reset. During the transfer the header, body and progress callbacks reach the executor through
 * its registered this pointer, and curl_rpc_ ties them to the current exchange. Body bytes gather
 * in response_body_ and reach the response only if the transfer succeeds. Options persist on the
 * reused handle, so Reset undoes the URL, timeout, header, body and method settings.
 */
#include "util/net/curl/curl_http_rpc_executor.h"

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <utility>

#include "util/net/curl/curl_http_rpc_headers.h"
#include "util/net/openssl_utils.h"

// Applies when the client's connect_timeout_msecs is below 1.
DEFINE_int32(curl_http_connection_timeout_msecs, 20000,
             "Time out for curl http connections in milliseconds.");
// Applies when a request's own timeout is exactly 0; a negative one means no bound instead.
DEFINE_int32(curl_http_request_timeout_msecs, 10000,
             "Time out for curl http requests in milliseconds.");
DEFINE_string(curl_http_request_user_agent, "libcurl-agent/1.0",
              "User agent to specify in the curl request.");
// Read in Configure for each exchange, so a change takes effect from the next one.
DEFINE_bool(curl_http_verbose, false, "Set curl option to print verbose debugging output");
// Shortens only the log line; the response keeps the full message. A negative value counts as 0.
DEFINE_int64(curl_http_max_logged_rpc_status_message_bytes, 512,
             "The maximum number of characters logged of a failed RPC's status message.");

namespace tarvex::util::net {

namespace {

int64_t NowMsecs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// libcurl's verbose trace, on standard error as libcurl writes it ("* "
// notes, "> " sent and "< " received header lines), with the values of
// credential headers masked: libcurl's own writer would show them. Bodies
// and TLS records are left out, as libcurl leaves them out.
int VerboseTraceCallback(CURL*, curl_infotype type, char* data, size_t size, void*) {
  const char* prefix = nullptr;
  switch (type) {
    case CURLINFO_TEXT:
      prefix = "* ";
      break;
    case CURLINFO_HEADER_IN:
      prefix = "< ";
      break;
    case CURLINFO_HEADER_OUT:
      prefix = "> ";
      break;
    default:
      return 0;
  }
  // The data is not null-terminated, so its length has to come from size. Informational text is
  // not made of header lines and is passed on as it is.
  const std::string text = type == CURLINFO_TEXT
                               ? std::string(data, size)
                               : curl::RedactCredentialHeaderLines(std::string_view(data, size));
  std::string out;
  size_t start = 0;
  // One call can carry several lines, as libcurl hands over the whole request head at once, so
  // each gets its own prefix: "A: 1\r\nB: 2\r\n" sent becomes "> A: 1\r\n> B: 2\r\n".
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    out += prefix;
    out.append(text, start, end - start);
    start = end;
  }
  if (!out.empty() && out.back() != '\n') out += '\n';
  fwrite(out.data(), 1, out.size(), stderr);
  return 0;
}

// The casts matter because isspace is undefined for negative char values. A string of nothing but
// white space gives an empty result.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// libcurl calls this once per header line, including the line ending and the blank line that
// closes the headers. Returning anything but the byte count received ends the transfer. With
// redirects, each response brings its own status line, so the last one decides the status that
// Finalize sees.
size_t ResponseHeaderCallback(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<CurlHttpRpcExecutor*>(user);
  const size_t n = size * count;
  const std::string line(data, n);
  VLOG(5) << "Received header: " << curl::RedactCredentialHeaderLines(line);
  CurlHttpRpc::Response* response = ex->curl_rpc()->response().get();
  if (curl::IsHttpStatusHeader(line)) {
    int code = 0;
    if (!curl::ExtractHttpStatus(line, &code)) return n + 1;  // aborts as a write error
    VLOG(10) << "Received status code: " << code;
    if (CurlHttpRpc::Response::IsHttpStatusCodeError(code) && ex->log_failures()) {
      LOG(ERROR) << "Curl RPC: " << ex->curl_rpc()->rpc_id() << " failed. HTTP "
                 << " status code: " << code;
    }
    response->set_http_status(code);
    response->set_status_code(CurlHttpRpc::Response::ConvertHttpStatusToStatusCode(code));
    return n;
  }
  std::vector<std::string> pieces;
  size_t pos = 0;
  while (pos <= line.size()) {
    size_t colon = line.find(':', pos);
    if (colon == std::string::npos) colon = line.size();
    const std::string piece = Trim(line.substr(pos, colon - pos));
    if (!piece.empty()) pieces.push_back(piece);
    pos = colon + 1;
  }
  // The blank end line yields no pieces and a header without a value yields one, so neither is
  // stored.
  if (pieces.size() >= 2) {
    std::string value = pieces[1];
    for (size_t i = 2; i < pieces.size(); ++i) value += ":" + pieces[i];
    response->SetHeaderField(pieces[0], value);
  }
  return n;
}

size_t ResponseBodyCallback(char* data, size_t size, size_t count, void* user) {
  const size_t n = size * count;
  VLOG(10) << "Received " << n << " bytes of data.";
  // Returning 0 for a non-empty chunk makes libcurl stop with a write error, which Finalize tells
  // apart from other write errors by response_too_large_.
  return static_cast<CurlHttpRpcExecutor*>(user)->WriteResponseBody(data, n) ? n : 0;
}

size_t RequestContentCallback(char* dst, size_t size, size_t count, void* user) {
  return static_cast<CurlHttpRpcExecutor*>(user)->ReadRequestBody(dst, size * count);
}

// libcurl calls this far more often than the user callback should run, so calls are held back
// until more than progress_interval_msecs has passed since the last one. The user callback's
// result goes straight to libcurl, where 0 means carry on and an ordinary nonzero value aborts the
// transfer.
int ProgressCallback(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                     curl_off_t ulnow) {
  auto* ex = static_cast<CurlHttpRpcExecutor*>(user);
  if (!ex->curl_rpc()) return 0;
  CurlHttpRpc::Request* req = ex->curl_rpc()->request().get();
  const int64_t now = NowMsecs();
  if (now - req->last_progress_msecs() > req->progress_interval_msecs() && req->progress_cb()) {
    req->set_last_progress_msecs(now);
    return req->progress_cb()(dltotal, dlnow, ultotal, ulnow);
  }
  return 0;
}

// Loads the client certificate and key from the PKCS#12 file straight into the SSL_CTX libcurl is
// about to use. The file is opened again on each call, and any failure returns
// CURLE_SSL_CERTPROBLEM, which Finalize maps to kSSLCertificateError.
CURLcode SSLCtxCallback(CURL* handle, void* ssl_ctx, void* user) {
  const auto* params = static_cast<const CurlHttpClientInterface::Params*>(user);
  FILE* f = fopen(params->client_pkcs12_file.c_str(), "rb");
  if (!f) {
    LOG(ERROR) << "Error while opening file pkcs12 :" << params->client_pkcs12_file
               << " , err: " << errno;
    return CURLE_SSL_CERTPROBLEM;
  }
  PKCS12* p12 = d2i_PKCS12_fp(f, nullptr);
  fclose(f);
  if (!p12) {
    LOG(ERROR) << "Unable to open pkcs12 (d2i_PKCS12), returning SSL cert " << "problem.";
    return CURLE_SSL_CERTPROBLEM;
  }
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  // An empty password is passed as null, meaning that none was given.
  const char* pass =
      params->client_key_password.empty() ? nullptr : params->client_key_password.c_str();
  CURLcode rc = CURLE_OK;
  RSA* rsa = nullptr;
  // The last argument is null, so further certificates in the file are not returned and only the
  // client's own one is installed.
  if (!PKCS12_parse(p12, pass, &key, &cert, nullptr)) {
    LOG(ERROR) << "Error parsing PKCS#12 cert (PKCS12_parse), returning SSL "
               << "cert problem.";
    rc = CURLE_SSL_CERTPROBLEM;
  } else if (!cert) {
    LOG(ERROR) << "Client X509 certificate is null, returning SSL cert " << "problem.";
    rc = CURLE_SSL_CERTPROBLEM;
  } else if (!key) {
    LOG(ERROR) << "Client key is null, return SSL cert problem.";
    rc = CURLE_SSL_CERTPROBLEM;
  } else if (SSL_CTX_use_certificate(static_cast<SSL_CTX*>(ssl_ctx), cert) != 1) {
    LOG(ERROR) << "Unable to use client X509 certificate, returning SSL cert " << "problem.";
    rc = CURLE_SSL_CERTPROBLEM;
  } else {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // Only RSA keys work here: for another key type this returns null and the handshake is
    // refused. On success it returns an additional reference, to be released separately from key.
    rsa = EVP_PKEY_get1_RSA(key);
    if (!rsa) {
      LOG(ERROR) << "Client RSA key is null, return SSL cert problem.";
      rc = CURLE_SSL_CERTPROBLEM;
    } else if (SSL_CTX_use_RSAPrivateKey(static_cast<SSL_CTX*>(ssl_ctx), rsa) != 1) {
      LOG(ERROR) << "Unable to use client RSA key, returning SSL cert problem.";
      rc = CURLE_SSL_CERTPROBLEM;
    }
#pragma GCC diagnostic pop
  }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  // The SSL_CTX holds its own references to what it accepted, so the local ones are released on
  // success and failure alike.
  if (rsa) RSA_free(rsa);
#pragma GCC diagnostic pop
  if (cert) X509_free(cert);
  if (key) EVP_PKEY_free(key);
  PKCS12_free(p12);
  return rc;
}

// Usable only inside members, since it names curl_handle_. LOG_IF evaluates its condition every
// time, so the option is set even when nothing is logged; a failure ends the process.
#define CURL_SET_OR_DIE(opt, val, msg) \
  LOG_IF(FATAL, curl_easy_setopt(curl_handle_, opt, val) != CURLE_OK) << msg

}  // namespace

void InitializeCurl() {
  // Executors may be constructed on several threads at once; call_once makes the others wait until
  // the first has finished initializing.
  static std::once_flag once;
  std::call_once(once, [] {
    ::tarvex::net::OpenSSLUtils::Init();
    curl_global_init(CURL_GLOBAL_NOTHING);
  });
}

// Keeps the params pointer without copying what it points to, so the parameters must outlive the
// executor.
CurlHttpRpcExecutor::CurlHttpRpcExecutor(const CurlHttpClientInterface::Params* params,
                                         int64_t executor_id)
    : params_(params), executor_id_(executor_id) {
  Setup();
}

CurlHttpRpcExecutor::~CurlHttpRpcExecutor() {
  // The handle goes first because it may still point to the header list freed on the next line.
  if (curl_handle_) curl_easy_cleanup(curl_handle_);
  if (headers_) curl_slist_free_all(headers_);
}

void CurlHttpRpcExecutor::Setup() {
  InitializeCurl();
  if (curl_handle_) return;
  VLOG(2) << "Setting up the curl handle...";
  curl_handle_ = curl_easy_init();
  LOG_IF(FATAL, !curl_handle_) << "Failed to initialize curl.";
  // Without this libcurl may use signals for name lookup timeouts, which does not work in a
  // program with several threads.
  CURL_SET_OR_DIE(CURLOPT_NOSIGNAL, 1L, "Failed to set NOSIGNAL option.");
  LOG_IF(FATAL, curl_easy_setopt(curl_handle_, CURLOPT_HEADERFUNCTION, ResponseHeaderCallback) !=
                        CURLE_OK ||
                    curl_easy_setopt(curl_handle_, CURLOPT_HEADERDATA, this) != CURLE_OK)
      << "Failed to set response header callback option.";
  LOG_IF(FATAL, curl_easy_setopt(curl_handle_, CURLOPT_WRITEFUNCTION, ResponseBodyCallback) !=
                        CURLE_OK ||
                    curl_easy_setopt(curl_handle_, CURLOPT_WRITEDATA, this) != CURLE_OK)
      << "Failed to set response body callback option.";
  // libcurl keeps this pointer and writes to it during transfers, so the buffer is a member that
  // lives as long as the handle.
  CURL_SET_OR_DIE(CURLOPT_ERRORBUFFER, error_buffer_, "Failed to set error buffer option.");
  bool ssl_ok = true;
  if (params_->ssl_verify) {
    VLOG(2) << "SSL verification enabled.";
    ssl_ok = curl_easy_setopt(curl_handle_, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    // A certificate file takes precedence over a directory. With neither, libcurl keeps its
    // built-in certificate locations.
    if (ssl_ok && !params_->ca_cert_file.empty()) {
      LOG(INFO) << "Using SSL certificate: " << params_->ca_cert_file;
      ssl_ok = curl_easy_setopt(curl_handle_, CURLOPT_CAINFO, params_->ca_cert_file.c_str()) ==
               CURLE_OK;
    } else if (ssl_ok && !params_->ca_cert_dir.empty()) {
      LOG(INFO) << "Using SSL certificate dir: " << params_->ca_cert_dir;
      ssl_ok = curl_easy_setopt(curl_handle_, CURLOPT_CAPATH, params_->ca_cert_dir.c_str()) ==
               CURLE_OK;
    }
  } else {
    VLOG(2) << "SSL verification disabled.";
    ssl_ok = curl_easy_setopt(curl_handle_, CURLOPT_SSL_VERIFYPEER, 0L) == CURLE_OK &&
             curl_easy_setopt(curl_handle_, CURLOPT_SSL_VERIFYHOST, 0L) == CURLE_OK;
  }
  LOG_IF(FATAL, !ssl_ok) << "Failed to set the SSL options.";
  // Values below 1 fall back to the flag, as libcurl would read 0 as its own default connect
  // timeout rather than as no limit.
  const long connect_ms = params_->connect_timeout_msecs >= 1
                              ? static_cast<long>(params_->connect_timeout_msecs)
                              : static_cast<long>(FLAGS_curl_http_connection_timeout_msecs);
  CURL_SET_OR_DIE(CURLOPT_CONNECTTIMEOUT_MS, connect_ms, "Failed to set the timeout option.");
  if (!params_->reuse_connections) {
    CURL_SET_OR_DIE(CURLOPT_FORBID_REUSE, 1L, "Failed to set the forbid reuse option.");
  }
  // Ends a transfer that stays below 1 byte per second for the given time. libcurl counts whole
  // seconds here, so the milliseconds are rounded up: 1500 gives 2499 / 1000 = 2, and 1 gives 1000
  // / 1000 = 1, never 0, which would switch the check off.
  if (params_->low_speed_timeout_msecs > 0) {
    CURL_SET_OR_DIE(CURLOPT_LOW_SPEED_LIMIT, 1L, "Failed to set the low speed limit.");
    CURL_SET_OR_DIE(CURLOPT_LOW_SPEED_TIME,
                    static_cast<long>(std::max<int64_t>(1, (params_->low_speed_timeout_msecs + 999) / 1000)),
                    "Failed to set the low speed time.");
  }
  bool client_ok = true;
  // A PKCS#12 file wins over a PEM pair. It is not read here: libcurl calls SSLCtxCallback when it
  // sets up a TLS connection and passes it params_. The PEM branch needs both file names; with
  // just one, no client certificate is configured.
  if (!params_->client_pkcs12_file.empty()) {
    client_ok = curl_easy_setopt(curl_handle_, CURLOPT_SSLCERTTYPE, "PEM") == CURLE_OK &&
                curl_easy_setopt(curl_handle_, CURLOPT_SSLKEYTYPE, "PEM") == CURLE_OK &&
                curl_easy_setopt(curl_handle_, CURLOPT_SSL_CTX_FUNCTION, SSLCtxCallback) ==
                    CURLE_OK &&
                curl_easy_setopt(curl_handle_, CURLOPT_SSL_CTX_DATA, params_) == CURLE_OK;
  } else if (!params_->client_cert_file.empty() && !params_->client_key_file.empty()) {
    curl_easy_setopt(curl_handle_, CURLOPT_SSLCERTTYPE, "PEM");
    curl_easy_setopt(curl_handle_, CURLOPT_SSLKEYTYPE, "PEM");
    client_ok =
        curl_easy_setopt(curl_handle_, CURLOPT_SSLCERT, params_->client_cert_file.c_str()) ==
            CURLE_OK &&
        curl_easy_setopt(curl_handle_, CURLOPT_SSLKEY, params_->client_key_file.c_str()) ==
            CURLE_OK &&
        curl_easy_setopt(curl_handle_, CURLOPT_KEYPASSWD, params_->client_key_password.c_str()) ==
            CURLE_OK;
  }
  LOG_IF(FATAL, !client_ok) << "Failed to set the client side SSL options.";
  if (params_->follow_redirects) {
    CURL_SET_OR_DIE(CURLOPT_FOLLOWLOCATION, 1L, "Failed to set the redirect URL option.");
  }
}

// Turns the request's value into libcurl's terms, where 0 means no limit: -1 gives 0, 0 gives the
// flag's value (10000 by default) and 2500 stays 2500. It reads curl_rpc_, so it can be called
// only between Configure and Reset.
int64_t CurlHttpRpcExecutor::GetRequestTimeoutMsecs() const {
  const int64_t t = curl_rpc_->request()->timeout_msecs();
  if (t < 0) return 0;  // no bound
  return t > 0 ? t : FLAGS_curl_http_request_timeout_msecs;
}

void CurlHttpRpcExecutor::ClearHeaders() {
  if (headers_) curl_slist_free_all(headers_);
  headers_ = nullptr;
}

// Called with true from Configure and with false from Reset. The clearing call looks at the same
// request again to know which options to undo, so curl_rpc_ must still be set and the request's
// type, body, user name and password unchanged in between.
void CurlHttpRpcExecutor::UpdateRequestMethodOption(bool set) {
  CHECK(curl_rpc_);
  const CurlHttpRpc::Request& req = *curl_rpc_->request();
  const bool has_body = req.body_zcbuf() != nullptr || req.upload_file_handle() != nullptr;
  bool ok = true;
  // After the first failure the remaining options are skipped, and the single check at the end
  // reports it. The value goes through C varargs, so callers must pass the exact type libcurl
  // expects: long, curl_off_t or a pointer.
  auto opt = [&](CURLoption o, auto v) {
    if (ok) ok = curl_easy_setopt(curl_handle_, o, v) == CURLE_OK;
  };
  const char* none = nullptr;
  // Back to a plain GET first: clearing the post fields of the previous
  // exchange leaves the handle set to POST, which would read a body from
  // the default reader for a DELETE.
  if (set) opt(CURLOPT_HTTPGET, 1L);
  switch (curl_rpc_->type()) {
    case kDelete:
      opt(CURLOPT_CUSTOMREQUEST, set ? "DELETE" : none);
      break;
    case kGet:
      opt(CURLOPT_HTTPGET, set ? 1L : 0L);
      opt(CURLOPT_MAX_RECV_SPEED_LARGE,
          static_cast<curl_off_t>(set ? req.max_recv_bytes_per_sec() : 0));
      break;
    case kHead:
      opt(CURLOPT_NOBODY, set ? 1L : 0L);
      break;
    case kPatch:
      opt(CURLOPT_UPLOAD, set ? 1L : 0L);
      opt(CURLOPT_CUSTOMREQUEST, set ? "PATCH" : none);
      if (has_body) opt(CURLOPT_UPLOAD, set ? 1L : 0L);
      break;
    case kPost:
      opt(CURLOPT_POST, set ? 1L : 0L);
      break;
    case kPut:
      // This option changes only the method name in the request line; it is the upload option
      // below that makes libcurl send a body. A PUT without a body source therefore goes out
      // without one.
      opt(CURLOPT_CUSTOMREQUEST, set ? "PUT" : none);
      opt(CURLOPT_MAX_SEND_SPEED_LARGE,
          static_cast<curl_off_t>(set ? req.max_send_bytes_per_sec() : 0));
      if (has_body) opt(CURLOPT_UPLOAD, set ? 1L : 0L);
      break;
    default:
      break;
  }
  // Sixty seconds is libcurl's own default, restored here when the request does not disable the
  // cache.
  opt(CURLOPT_DNS_CACHE_TIMEOUT, (set && req.disable_dns_cache()) ? 0L : 60L);
  if (!req.username().empty()) opt(CURLOPT_USERNAME, set ? req.username().c_str() : none);
  if (!req.password().empty()) opt(CURLOPT_PASSWORD, set ? req.password().c_str() : none);
  LOG_IF(FATAL, !ok) << (set ? "Failed to set the request method option."
                             : "Failed to clear the request method option.");
}

void CurlHttpRpcExecutor::Configure(const std::shared_ptr<CurlHttpRpc>& rpc) {
  CHECK(curl_handle_);
  // Must come before the steps below: UpdateRequestMethodOption, GetRequestTimeoutMsecs and the
  // transfer callbacks all read the exchange from this member.
  curl_rpc_ = rpc;
  UpdateRequestMethodOption(true);
  ClearHeaders();
  const CurlHttpRpc::Request& req = *rpc->request();
  if (!req.GetHeaderField(CurlHttpRpc::kHeaderNameUserAgent)) {
    VLOG(2) << "Adding the user agent : " << FLAGS_curl_http_request_user_agent;
    // curl_slist_append copies the string, so the temporary may go away after the call.
    headers_ = curl_slist_append(
        headers_, (std::string(CurlHttpRpc::kHeaderNameUserAgent) + ": " +
                   FLAGS_curl_http_request_user_agent).c_str());
  }
  // Just the last value of each name is sent; a name with no values is left out.
  for (const auto& [name, values] : req.headers()) {
    if (values.empty()) continue;
    const std::string line = name + ": " + values.back();
    // Credentials stay out of the log.
    VLOG(5) << "Adding the request header: "
            << (curl::IsCredentialHeader(name) ? name + ": <redacted>" : line);
    headers_ = curl_slist_append(headers_, line.c_str());
  }
  // libcurl stores the pointer, not a copy of the list, so headers_ has to stay allocated until
  // the transfer is over. Reset frees it.
  CURL_SET_OR_DIE(CURLOPT_HTTPHEADER, headers_, "Failed to set HTTP header option.");
  // Set on every use: the handle is reused and the flag may change.
  curl_easy_setopt(curl_handle_, CURLOPT_DEBUGFUNCTION, VerboseTraceCallback);
  curl_easy_setopt(curl_handle_, CURLOPT_VERBOSE, FLAGS_curl_http_verbose ? 1L : 0L);
  if (req.body_zcbuf()) {
    CHECK(rpc->type() == CurlHttpRpc::Type::kPost || rpc->type() == CurlHttpRpc::Type::kPatch ||
          rpc->type() == CurlHttpRpc::Type::kPut);
    VLOG(2) << "Setting the request body options";
    // POST takes its length from the first option, while uploads such as PUT and PATCH take it
    // from the second, so both are set.
    const long size = static_cast<long>(req.body_zcbuf()->size());
    LOG_IF(FATAL, curl_easy_setopt(curl_handle_, CURLOPT_POSTFIELDSIZE, size) != CURLE_OK ||
                      curl_easy_setopt(curl_handle_, CURLOPT_INFILESIZE, size) != CURLE_OK)
        << "Failed to set the post field options.";
    // During the transfer libcurl asks RequestContentCallback for bytes, which passes the call on
    // to ReadRequestBody of this executor.
    LOG_IF(FATAL, curl_easy_setopt(curl_handle_, CURLOPT_READDATA, this) != CURLE_OK ||
                      curl_easy_setopt(curl_handle_, CURLOPT_READFUNCTION,
                                       RequestContentCallback) != CURLE_OK)
        << "Failed to setup the read request body callback.";
  }
  if (!req.body_zcbuf() && !req.upload_file_handle() &&
      (rpc->type() == kPost || rpc->type() == kPatch)) {
    // No body source: an empty body, never libcurl's default reader (standard input).
    LOG_IF(FATAL, curl_easy_setopt(curl_handle_, CURLOPT_POSTFIELDSIZE, 0L) != CURLE_OK ||
                      curl_easy_setopt(curl_handle_, CURLOPT_POSTFIELDS, "") != CURLE_OK)
        << "Failed to set the post field options.";
  }
  // No read function is set for a file: libcurl's default reader calls fread on the handle given
  // as READDATA. Reset brings that default back after an exchange with a buffer body.
  if (req.upload_file_handle()) {
    CHECK(rpc->type() == CurlHttpRpc::Type::kPut);
    LOG_IF(FATAL, curl_easy_setopt(curl_handle_, CURLOPT_INFILESIZE,
                                   static_cast<long>(req.upload_file_size())) != CURLE_OK ||
                      curl_easy_setopt(curl_handle_, CURLOPT_READDATA,
                                       req.upload_file_handle()) != CURLE_OK)
        << "Failed to set the upload file options.";
  }
  CURL_SET_OR_DIE(CURLOPT_TIMEOUT_MS, static_cast<long>(GetRequestTimeoutMsecs()),
                  "Failed to set the timeout for the request.");
  CURL_SET_OR_DIE(CURLOPT_URL, req.url().c_str(), "Failed to set the URL option.");
  // A proxy on the request takes precedence over the one in the client's parameters. With neither,
  // the options are still written, since the reused handle would otherwise keep the proxy of an
  // earlier exchange.
  if (req.socks_proxy()) {
    // With the socks5h scheme the proxy resolves the target's host name, not this machine.
    const std::string proxy = "socks5h://" + req.socks_proxy()->ToString();
    curl_easy_setopt(curl_handle_, CURLOPT_PROXY, proxy.c_str());
    if (!req.proxy_credentials().empty()) {
      curl_easy_setopt(curl_handle_, CURLOPT_PROXYUSERPWD, req.proxy_credentials().c_str());
    }
  } else if (!params_->proxy_host.empty()) {
    if (curl_easy_setopt(curl_handle_, CURLOPT_PROXY, params_->proxy_host.c_str()) == CURLE_OK &&
        curl_easy_setopt(curl_handle_, CURLOPT_PROXYPORT,
                         static_cast<long>(params_->proxy_port)) == CURLE_OK &&
        !params_->proxy_username.empty() && !params_->proxy_password.empty()) {
      const std::string up = params_->proxy_username + ":" + params_->proxy_password;
      if (curl_easy_setopt(curl_handle_, CURLOPT_PROXYUSERPWD, up.c_str()) == CURLE_OK) {
        // Lets libcurl choose between Basic and Digest according to what the proxy offers.
        curl_easy_setopt(curl_handle_, CURLOPT_PROXYAUTH,
                         static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
      }
    }
  } else {
    curl_easy_setopt(curl_handle_, CURLOPT_PROXY, "");
    curl_easy_setopt(curl_handle_, CURLOPT_PROXYUSERPWD, "");
  }
  if (req.progress_cb()) {
    LOG_IF(FATAL, curl_easy_setopt(curl_handle_, CURLOPT_XFERINFOFUNCTION, ProgressCallback) !=
                      CURLE_OK)
        << "Failed to set the progress function option.";
    LOG_IF(FATAL, curl_easy_setopt(curl_handle_, CURLOPT_XFERINFODATA, this) != CURLE_OK)
        << "Failed to set the progress data option.";
    // libcurl leaves the progress function uncalled unless this option is turned off.
    LOG_IF(FATAL, curl_easy_setopt(curl_handle_, CURLOPT_NOPROGRESS, 0L) != CURLE_OK)
        << "Failed to set the no progress option.";
  }
}

// Copies the next part of the body into libcurl's buffer. The accessor is created on the first
// read and keeps the position between calls. Returning 0 tells libcurl that the body is complete.
size_t CurlHttpRpcExecutor::ReadRequestBody(char* dst, size_t len) {
  const ZeroCopyBuffer::PtrConst zc_buf = curl_rpc_->request()->body_zcbuf();
  CHECK(zc_buf);
  if (!request_body_accessor_) {
    request_body_accessor_ = std::make_shared<ZeroCopyBuffer::Accessor>(zc_buf.get());
  }
  const int64_t remaining = zc_buf->size() - request_body_accessor_->Tell();
  if (remaining == 0) {
    const CurlHttpRpc::Message::MoreBodyCb more = curl_rpc_->request()->more_body_cb();
    if (more) {
      // Dropped before asking for more, so that the next read builds a new accessor over the
      // buffer the request holds by then.
      request_body_accessor_.reset();
      // A resume while the callback still runs continues at once; a later one un-pauses.
      auto state = std::make_shared<std::atomic<int>>(0);  // 0 inside, 1 resumed, 2 paused
      CURL* handle = curl_handle_;
      // The two exchanges on state decide who continues. If the callback resumes at once, it moves
      // 0 to 1, the exchange below fails and reading goes on directly. If it resumes later, state
      // is already 2, its own exchange fails and it un-pauses the handle.
      more([handle, state] {
        int expected = 0;
        if (!state->compare_exchange_strong(expected, 1)) curl_easy_pause(handle, CURLPAUSE_CONT);
      });
      int expected = 0;
      if (state->compare_exchange_strong(expected, 2)) return CURL_READFUNC_PAUSE;
      // Starts over with the new data; if that is empty as well, the callback is asked again.
      return ReadRequestBody(dst, len);
    }
    return 0;
  }
  const int64_t offset = request_body_accessor_->Tell();
  // With 100000 bytes left and a buffer of 65536, this call copies 65536 and the next one 34464.
  const int64_t n = std::min<int64_t>(static_cast<int64_t>(len), remaining);
  request_body_accessor_->CopyToBuffer(dst, n);
  VLOG(10) << "Copied bytes " << n << " from the offset: " << offset;
  return static_cast<size_t>(n);
}

bool CurlHttpRpcExecutor::WriteResponseBody(const char* data, size_t len) {
  if (!response_body_) response_body_ = std::make_shared<ZeroCopyBuffer>();
  // The check comes before the insert, so the stored body never exceeds a positive limit. With a
  // limit of 1000 and 900 bytes held, a chunk of 100 is accepted and one of 101 is refused whole.
  // A limit of 0 or less means none.
  if (params_->max_response_bytes > 0 &&
      response_body_->size() + static_cast<int64_t>(len) > params_->max_response_bytes) {
    response_too_large_ = true;
    return false;
  }
  response_body_->Insert(response_body_->size(), data, static_cast<int64_t>(len));
  return true;
}

// Translates libcurl's result into the exchange's status and response. It first empties the
// per-transfer members, so that neither body data nor a read position carries over to the next
// exchange.
void CurlHttpRpcExecutor::Finalize(CURLcode result) {
  request_body_accessor_.reset();
  std::shared_ptr<ZeroCopyBuffer> body = std::move(response_body_);
  response_body_.reset();
  const bool too_large = std::exchange(response_too_large_, false);
  CurlHttpRpc::Response* response = curl_rpc_->response().get();
  // Checked first, because libcurl reports the refused chunk as a plain write error and the
  // general mapping below would lose the real reason.
  if (result != CURLE_OK && too_large) {
    curl_rpc_->set_status(kResponseMalformed);
    response->set_status_code(kUnknown);
    response->set_status_msg("The response body exceeds the limit of " +
                             std::to_string(params_->max_response_bytes) + " bytes");
    LOG_IF(ERROR, params_->log_failures) << "Executing the curl RPC: " << curl_rpc_->rpc_id() << " failed: "
               << response->status_msg();
    return;
  }
  // An HTTP error such as 404 also arrives here, since the transfer itself worked. The exchange
  // then counts as parsed, and the failure shows in the status code set by ResponseHeaderCallback,
  // with the body as its message.
  if (result == CURLE_OK) {
    curl_rpc_->set_status(kResponseParsed);
    response->set_body_zcbuf(body);
    if (CurlHttpRpc::Response::IsHttpStatusCodeError(response->http_status())) {
      if (response->http_status() <= 0) response->set_status_code(kUnknown);
      // The body is null if the server sent no body bytes.
      if (body) response->set_status_msg(body->ToString());
      LOG_IF(ERROR, params_->log_failures) << "Executing the curl RPC: " << curl_rpc_->rpc_id()
                 << " failed with error: " << 0 << ", status msg: "
                 << response->status_msg().substr(
                        0, static_cast<size_t>(
                               std::max<int64_t>(0,
                                                 FLAGS_curl_http_max_logged_rpc_status_message_bytes)));
    }
    return;
  }
  // Results without a case below keep this pair. A case may replace one half only:
  // CURLE_OPERATION_TIMEDOUT keeps kTimeout and changes just the code. A partly received body is
  // discarded on this path.
  RpcStatusProto status = kTimeout;
  HttpStatusCodeProto code = kUnknown;
  switch (result) {
    case CURLE_UNSUPPORTED_PROTOCOL: code = kHttpVersionNotSupported; break;
    case CURLE_URL_MALFORMAT: code = kBadRequest; break;
    case CURLE_COULDNT_RESOLVE_HOST: status = kHostResolutionError; break;
    case CURLE_COULDNT_CONNECT: status = kConnectionError; code = kBadRequest; break;
    case CURLE_OPERATION_TIMEDOUT: code = kRequestTimeout; break;
    case CURLE_SSL_CONNECT_ERROR: status = kSSLHandshakeError; break;
    case CURLE_GOT_NOTHING: status = kResponseMalformed; break;
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION: status = kSSLCertificateError; break;
    default: break;
  }
  curl_rpc_->set_status(status);
  response->set_status_code(code);
  response->set_status_msg(curl_easy_strerror(result));
  LOG_IF(ERROR, params_->log_failures) << "Executing the curl RPC: " << curl_rpc_->rpc_id() << " failed with error: "
             << static_cast<int>(result) << ", status msg: " << response->status_msg();
}

// The flags say which body source Configure set up, and so which options need undoing. Here -1 is
// libcurl's value for an unknown size, and a null read function restores its default reader.
void CurlHttpRpcExecutor::Reset(bool had_body, bool had_file) {
  const char* none = nullptr;
  LOG_IF(FATAL, curl_easy_setopt(curl_handle_, CURLOPT_URL, none) != CURLE_OK)
      << "Failed to clear the URL option.";
  LOG_IF(FATAL, curl_easy_setopt(curl_handle_, CURLOPT_TIMEOUT_MS, 0L) != CURLE_OK)
      << "Failed to clear the timeout option.";
  if (had_body) {
    LOG_IF(FATAL, curl_easy_setopt(curl_handle_, CURLOPT_POSTFIELDSIZE, -1L) != CURLE_OK ||
                      curl_easy_setopt(curl_handle_, CURLOPT_INFILESIZE, -1L) != CURLE_OK ||
                      curl_easy_setopt(curl_handle_, CURLOPT_READDATA, nullptr) != CURLE_OK ||
                      curl_easy_setopt(curl_handle_, CURLOPT_READFUNCTION, nullptr) != CURLE_OK)
        << "Failed to clear the post fields option.";
  }
  if (had_file) {
    LOG_IF(FATAL, curl_easy_setopt(curl_handle_, CURLOPT_INFILESIZE, -1L) != CURLE_OK ||
                      curl_easy_setopt(curl_handle_, CURLOPT_READDATA, nullptr) != CURLE_OK)
        << "Failed to clear the upload file options.";
  }
  if (!had_body && !had_file) {
    const char* none = nullptr;
    LOG_IF(FATAL, curl_easy_setopt(curl_handle_, CURLOPT_POSTFIELDS, none) != CURLE_OK ||
                      curl_easy_setopt(curl_handle_, CURLOPT_POSTFIELDSIZE, -1L) != CURLE_OK)
        << "Failed to clear the post fields option.";
  }
  ClearHeaders();
  LOG_IF(FATAL, curl_easy_setopt(curl_handle_, CURLOPT_HTTPHEADER, nullptr) != CURLE_OK)
      << "Failed to clear the http header option.";
  // Needs the exchange to know what to clear, so curl_rpc_ is released only afterwards.
  UpdateRequestMethodOption(false);
  curl_rpc_.reset();
}

void CurlHttpRpcExecutor::Execute(const std::shared_ptr<CurlHttpRpc>& rpc) {
  Configure(rpc);
  const bool had_body = rpc->request()->body_zcbuf() != nullptr;
  const bool had_file = rpc->request()->upload_file_handle() != nullptr;
  // Resets the handle on leaving the function. That has to happen after the timing check below,
  // because GetRequestTimeoutMsecs still reads curl_rpc_, which Reset releases.
  struct Guard {
    CurlHttpRpcExecutor* ex;
    bool body, file;
    ~Guard() { ex->Reset(body, file); }
  } guard{this, had_body, had_file};
  const int64_t start = NowMsecs();
  Finalize(curl_easy_perform(curl_handle_));
  const int64_t expected = GetRequestTimeoutMsecs();
  const int64_t elapsed = NowMsecs() - start;
  // An expected time of 0 means no bound, so no warning is due.
  if (expected > 0 && elapsed > expected) {
    LOG(WARNING) << "Curl RPC: " << rpc->rpc_id() << " is expected to " << "take: " << expected
                 << " ms, but it took: " << elapsed << " ms.";
  }
}

}  // namespace tarvex::util::net
