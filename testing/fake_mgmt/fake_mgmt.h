// A stand-in for the cluster's management service: an HTTPS server (or, when
// asked, a plain HTTP one) on loopback with a certificate made at start and
// an ephemeral port. It keeps
// users and sessions, serves login, logout, the one-time-password check, the
// e-mail code and the password change, and can be scripted per test (status,
// body, headers, delays, gzip). Every request is recorded. It never fetches
// anything itself.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testing/fake_mgmt/certs.h"

namespace fake_mgmt {

// Paths of the routes served by default.
inline constexpr char kLoginPath[] = "/login";
inline constexpr char kLogoutPath[] = "/logout";
inline constexpr char kVerifyOtpPath[] = "/quelbyservices/api/v1/public/verify-otp";
inline constexpr char kSendEmailOtpPath[] = "/v2/send-email-otp";
inline constexpr char kUsersPath[] = "/quelbyservices/api/v1/public/users";

struct RecordedRequest {
  std::string method;
  std::string path;   // without the query
  std::string target;  // path and query as sent, before percent-decoding
  std::string query;  // raw text after "?", empty when none
  std::vector<std::pair<std::string, std::string>> headers;  // as sent
  std::string body;  // raw bytes as sent (multipart and chunked ones too)
  // Size and SHA-256 (hex) of the whole body; a body above
  // Options::max_kept_body is only counted and hashed (body_kept false).
  uint64_t body_size = 0;
  std::string body_sha256;
  bool body_kept = true;
  std::string client_cert_cn;  // common name of a verified client certificate
  // First value of a header (names compared without case), or empty.
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
};

// One scripted answer.
struct Reply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;  // extra headers (Set-Cookie, ...)
  std::chrono::milliseconds delay{0};       // before the status line and headers
  std::chrono::milliseconds body_delay{0};  // after the headers, before the body
  bool gzip = false;  // send body gzip-compressed with Content-Encoding: gzip
  std::string raw_content_encoding;  // send body as is under this Content-Encoding

  static Reply Json(int status, std::string body) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    return r;
  }
  // {"message": msg} with the status.
  static Reply Error(int status, const std::string& message, const std::string& error_code = "");
  // A hostile answer: gzip of `mib` MiB of zeros (about a thousandth of
  // that), sent as is under Content-Encoding gzip.
  static Reply GzipBomb(int status, int mib);
};

// Gzip of `mib` MiB of zeros, made from one small buffer.
std::string GzipOfZeros(int mib);

using Handler = std::function<Reply(const RecordedRequest&)>;

// Prefix under which the service passes calls on to the node agent.
inline constexpr char kAgentPrefix[] = "/quelbyservices/api/v1/pellix";

// How a resource route (FakeMgmtServer::Resource) takes writes.
struct ResourceOptions {
  // Where writes go (PUT replaces the document, PATCH merges into it); empty:
  // the resource's own path.
  std::string write_path;
  // Members of a write's body that are kept; empty: all of them.
  std::vector<std::string> stored_keys;
  // When set, the document's integer member of this name is its version: a
  // write must carry the stored version plus one, else it is refused (409,
  // message naming both versions) and nothing changes.
  std::string version_key;
  // Body of the answer to an accepted write; empty: the new document.
  std::string write_reply;
};

// A user the service knows, and what its session record says.
struct Account {
  std::string username = "admin";
  std::string domain = "LOCAL";
  std::string password;
  bool is_node_in_cluster = true;
  bool force_password_change = false;
  std::optional<std::string> tenant_id;
  bool cluster_mfa_enabled = false;
  std::vector<std::string> mfa_methods;  // e.g. {"totp", "email"}
  bool has_mfa_info = false;
  bool exempt_from_mfa = false;
  bool totp_setup_done = false;
  std::string totp_code;   // code accepted for Totp
  std::string email_code;  // code accepted for Email (after send-email-otp)
  // When false, the session record has no "isNodeInCluster" member at all.
  bool send_is_node_in_cluster = true;
};

class FakeMgmtServer {
 public:
  struct Options {
    std::string host = "127.0.0.1";
    int port = 0;  // 0: ephemeral
    // Certificate to serve; made at start (self-signed, for 127.0.0.1 and
    // localhost) when empty.
    CertPair server_cert;
    // When set, the service asks for a client certificate issued by this CA
    // and refuses the TLS handshake without one.
    std::string client_ca_pem;
    // Message of a refused login (the client asks again when it holds "Password").
    std::string bad_password_message = "Incorrect username or Password.";
    // Bodies up to this size are kept in RecordedRequest::body.
    uint64_t max_kept_body = 64ull << 20;
    // Serve plain HTTP (no certificate, no TLS) instead of HTTPS.
    bool plain_http = false;
  };

  FakeMgmtServer();
  explicit FakeMgmtServer(Options opts);
  ~FakeMgmtServer();
  FakeMgmtServer(const FakeMgmtServer&) = delete;
  FakeMgmtServer& operator=(const FakeMgmtServer&) = delete;

  bool Start(std::string* err);
  void Stop();
  int port() const { return port_; }
  std::string host() const { return opts_.host; }
  const CertPair& server_cert() const { return opts_.server_cert; }

  void AddAccount(const Account& a);

  // Replaces the handler of a route (exact method and path).
  void On(const std::string& method, const std::string& path, Handler h);
  // A handler for every path under prefix (after exact routes and resources);
  // the longest matching prefix wins.
  void OnPrefix(const std::string& method, const std::string& prefix, Handler h);
  // Queues scripted answers for a route; each request takes the next one
  // before any handler runs.
  void Script(const std::string& method, const std::string& path, std::vector<Reply> replies);

  // Resource mode: path holds the JSON document json (a text that is not
  // JSON is refused: false). GET returns it; PUT on the write path replaces
  // it by the body, PATCH merges the body into it (JSON merge patch); a
  // body that is not JSON is refused with 400. Scripts and handlers of the
  // same route come first, so one test can fail a single step of a
  // read-modify-write sequence.
  bool Resource(const std::string& path, const std::string& json, ResourceOptions opts = {});
  // The current document of a resource (empty when there is none).
  std::string ResourceJson(const std::string& path) const;

  // A slow reader: each piece of a request body (a few KiB) is taken only
  // after this pause, so an upload stays in progress; zero (the start) reads
  // at once. A body its client gives up on is recorded as far as it came.
  void SlowBodyReads(std::chrono::microseconds pause) { body_piece_pause_us_ = pause.count(); }

  std::vector<RecordedRequest> Requests() const;
  int Count(const std::string& method, const std::string& path) const;
  void ClearRequests();

  // Whether the request carries the cookie of a live session (for handlers
  // of later routes); fills *user.
  bool SessionOf(const RecordedRequest& r, std::string* user) const;
  // The cookie value the service set last.
  std::string LastCookie() const;
  // Current password of an account (after changes).
  std::string PasswordOf(const std::string& username) const;

 private:
  struct Impl;
  bool StartTls(std::string* err);
  bool Serve(std::string* err);
  Reply Dispatch(const RecordedRequest& r);
  Reply HandleLogin(const RecordedRequest& r);
  Reply HandleLogout(const RecordedRequest& r);
  Reply HandleVerifyOtp(const RecordedRequest& r);
  Reply HandleSendEmailOtp(const RecordedRequest& r);
  Reply HandleUpdateUser(const RecordedRequest& r);
  // The answer of a resource route, if r is one (mu_ held).
  std::optional<Reply> HandleResource(const RecordedRequest& r);
  std::string NewSession(const std::string& user, Reply* reply);
  std::string SessionJson(const Account& a, bool otp_done) const;

  Options opts_;
  std::unique_ptr<Impl> impl_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mu_;
  std::map<std::string, Account> accounts_;
  std::map<std::string, std::string> sessions_;  // cookie value -> user
  std::map<std::string, bool> email_sent_;
  std::string last_cookie_;
  std::map<std::pair<std::string, std::string>, Handler> handlers_;
  std::map<std::pair<std::string, std::string>, std::deque<Reply>> scripts_;
  std::map<std::pair<std::string, std::string>, Handler> prefix_handlers_;  // (method, prefix)
  struct ResourceState {
    std::string json;
    ResourceOptions opts;
  };
  std::map<std::string, ResourceState> resources_;  // by path
  std::vector<RecordedRequest> requests_;
  uint64_t next_session_ = 1;
  std::atomic<int64_t> body_piece_pause_us_{0};
};

}  // namespace fake_mgmt
