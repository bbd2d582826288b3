/*
 * Runs an in-process HTTP or HTTPS server that records requests and answers them from scripted
 * replies, registered handlers, stored JSON resources or a built-in login service. The library's
 * routes all lead into one handler in Serve, which records the request, asks Dispatch for a Reply
 * and turns it into the response. Requests are served on library threads while a test adds routes
 * or reads records, so the shared maps and the request list are guarded by mu_. That mutex is not
 * recursive: methods that lock it must not be called with it held, and registered handlers run
 * after it is released.
 */
#include "testing/fake_mgmt/fake_mgmt.h"

#include <strings.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <zlib.h>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "quelby/server/data/public/users.rec.h"
#include "util/record/json.h"

namespace fake_mgmt {

namespace pub = quelby::server::data::public_;

// Names compare without regard to case and the first match wins. An absent header and an empty one
// both give "", which HasHeader tells apart.
std::string RecordedRequest::Header(const std::string& name) const {
  for (auto& [k, v] : headers)
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  return "";
}

bool RecordedRequest::HasHeader(const std::string& name) const {
  for (auto& [k, v] : headers)
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return true;
  return false;
}

// The body is a JSON object with "message", plus "errorCode" when one is given.
Reply Reply::Error(int status, const std::string& message, const std::string& error_code) {
  record::Map<std::string> m{{"message", message}};
  if (!error_code.empty()) m["errorCode"] = error_code;
  return Json(status, record::ToJsonString(m));
}

namespace {

std::string Gzip(const std::string& in) {
  z_stream zs{};
  // Adding 16 to the window size of 15 bits makes zlib write a gzip header and trailer instead of
  // its own format.
  deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  std::string out;
  char buf[4096];
  int rc;
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = deflate(&zs, Z_FINISH);
    out.append(buf, sizeof buf - zs.avail_out);
  } while (rc == Z_OK);
  // With Z_FINISH, deflate answers Z_OK while it still needs output space and Z_STREAM_END when
  // done, so the loop drains the result 4096 bytes at a time.
  deflateEnd(&zs);
  return out;
}

}  // namespace

// Compresses mib MiB of zeros without ever holding them at once: the same 1 MiB block is fed in
// repeatedly, and just the small compressed text grows.
std::string GzipOfZeros(int mib) {
  const std::string zeros(1 << 20, '\0');
  z_stream zs{};
  deflateInit2(&zs, 6, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  std::string out;
  char buf[1 << 16];
  // There is one pass more than mib: for 10, passes 0 to 9 feed a block each and pass 10 feeds
  // nothing but finishes the stream.
  for (int i = 0; i <= mib; ++i) {
    const bool last = i == mib;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    zs.avail_in = last ? 0 : static_cast<uInt>(zeros.size());
    do {
      zs.next_out = reinterpret_cast<Bytef*>(buf);
      zs.avail_out = sizeof buf;
      deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
      // A full output buffer means deflate may hold more, so it is called again until it leaves
      // space over.
      out.append(buf, sizeof buf - zs.avail_out);
    } while (zs.avail_out == 0);
  }
  deflateEnd(&zs);
  return out;
}

// The body is compressed already, so it is labelled through raw_content_encoding; setting the gzip
// flag would compress it a second time.
Reply Reply::GzipBomb(int status, int mib) {
  Reply r = Json(status, GzipOfZeros(mib));
  r.raw_content_encoding = "gzip";
  return r;
}

namespace {

// Splits Cookie headers into name and value: "a=1; b=x=y" gives a → "1" and b → "x=y". Items
// without "=" are dropped, and a repeated name keeps its last value.
std::map<std::string, std::string> RequestCookies(const RecordedRequest& r) {
  std::map<std::string, std::string> out;
  for (auto& [k, v] : r.headers) {
    if (strcasecmp(k.c_str(), "Cookie") != 0) continue;
    size_t pos = 0;
    while (pos < v.size()) {
      size_t end = v.find(';', pos);
      if (end == std::string::npos) end = v.size();
      std::string item = v.substr(pos, end - pos);
      size_t b = item.find_first_not_of(' ');
      if (b != std::string::npos) item = item.substr(b);
      size_t eq = item.find('=');
      if (eq != std::string::npos) out[item.substr(0, eq)] = item.substr(eq + 1);
      pos = end + 1;
    }
  }
  return out;
}

// The HTTP library reads no body of a GET. Over TLS the body follows the
// headers on the connection unbuffered, so it is read here up to its
// Content-Length; false when one was declared but cannot be read (plain
// HTTP, where the library has buffered it already).
bool ReadGetBody(const httplib::Request& req, std::string* body) {
  // A missing header converts to 0, which counts as success with an empty body.
  const uint64_t length = std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10);
  if (length == 0) return true;
  if (!req.ssl) return false;
  SSL* ssl = const_cast<SSL*>(req.ssl);
  char buf[4096];
  while (body->size() < length) {
    // Asking for no more than the remaining length keeps the read from swallowing the start of the
    // next request on a kept-alive connection.
    int n = SSL_read(ssl, buf, static_cast<int>(std::min<uint64_t>(sizeof buf, length - body->size())));
    if (n <= 0) return false;
    body->append(buf, static_cast<size_t>(n));
  }
  return true;
}

constexpr char kCookieName[] = "session_id";

}  // namespace

struct FakeMgmtServer::Impl {
  std::unique_ptr<httplib::Server> server;  // an SSLServer unless plain_http
};

FakeMgmtServer::FakeMgmtServer() : FakeMgmtServer(Options()) {}
FakeMgmtServer::FakeMgmtServer(Options opts) : opts_(std::move(opts)), impl_(new Impl) {}
// The serving thread and the route lambdas use this object, so they must have ended before its
// members are destroyed.
FakeMgmtServer::~FakeMgmtServer() { Stop(); }

bool FakeMgmtServer::Start(std::string* err) {
  // A TLS write to a client that has gone raises SIGPIPE; it must fail the
  // write, not end the process that hosts the server.
  ::signal(SIGPIPE, SIG_IGN);
  if (opts_.plain_http) {
    impl_->server.reset(new httplib::Server());
  } else if (!StartTls(err)) {
    return false;
  }
  return Serve(err);
}

bool FakeMgmtServer::StartTls(std::string* err) {
  // Without a configured certificate a self-signed one for localhost is made and kept in opts_, so
  // it is the one served.
  if (opts_.server_cert.cert_pem.empty()) {
    opts_.server_cert = MakeCert(CertSpec(), nullptr, err);
    if (opts_.server_cert.cert_pem.empty()) return false;
  }
  BIO* cb = BIO_new_mem_buf(opts_.server_cert.cert_pem.data(), -1);
  X509* cert = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
  BIO_free(cb);
  BIO* kb = BIO_new_mem_buf(opts_.server_cert.key_pem.data(), -1);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
  BIO_free(kb);
  if (!cert || !key) {
    *err = "unreadable server certificate or key";
    return false;
  }
  X509_STORE* store = nullptr;
  // Given a client CA, the library demands a client certificate that chains to it; with a null
  // store it asks for none.
  if (!opts_.client_ca_pem.empty()) {
    store = X509_STORE_new();
    BIO* ab = BIO_new_mem_buf(opts_.client_ca_pem.data(), -1);
    X509* ca = PEM_read_bio_X509(ab, nullptr, nullptr, nullptr);
    BIO_free(ab);
    if (!ca) {
      *err = "unreadable client CA";
      return false;
    }
    X509_STORE_add_cert(store, ca);
    X509_free(ca);
  }
  impl_->server.reset(new httplib::SSLServer(cert, key, store));
  // The TLS context holds its own references to the certificate and key, so these two are released
  // here.
  X509_free(cert);
  EVP_PKEY_free(key);
  if (!impl_->server->is_valid()) {
    *err = "TLS server set-up failed";
    return false;
  }
  return true;
}

bool FakeMgmtServer::Serve(std::string* err) {
  // Reads the body as raw bytes whatever its type (the library would parse
  // a multipart one), keeping it up to the limit and hashing all of it.
  auto read_body = [this](const httplib::Request& req, const httplib::ContentReader& reader, RecordedRequest* r) {
    bool chunked = false;
    for (auto& [k, v] : req.headers)
      if (strcasecmp(k.c_str(), "Transfer-Encoding") == 0 && strcasecmp(v.c_str(), "chunked") == 0) chunked = true;
    // Without chunked coding or a positive length there is no body to read, and the size and hash
    // fields stay as they were.
    if (!chunked && std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10) == 0) return;
    auto& hdrs = const_cast<httplib::Request&>(req).headers;
    auto type = hdrs.find("Content-Type");
    std::string saved;
    bool had_type = type != hdrs.end();
    // The library picks its multipart parser by this header, so it is taken out during the read
    // and put back afterwards. The value is saved first because erasing destroys it.
    if (had_type) {
      saved = type->second;
      hdrs.erase(type);
    }
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    EVP_DigestInit_ex(md, EVP_sha256(), nullptr);
    const uint64_t limit = opts_.max_kept_body;
    reader([&](const char* data, size_t n) {
      // The pause is loaded anew for each piece, so changing it affects an upload already under
      // way.
      if (int64_t pause = body_piece_pause_us_.load(); pause > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(pause));
      EVP_DigestUpdate(md, data, n);
      r->body_size += n;
      if (r->body_kept) {
        // A body of exactly the limit is kept. With limit 10 and two pieces of 6 bytes, the second
        // brings the size to 12: the kept text is dropped, while size and hash go on covering
        // everything.
        if (r->body_size > limit) {
          r->body_kept = false;
          r->body.clear();
          r->body.shrink_to_fit();
        } else {
          r->body.append(data, n);
        }
      }
      return true;
    });
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(md, digest, &len);
    EVP_MD_CTX_free(md);
    static const char kHex[] = "0123456789abcdef";
    r->body_sha256.clear();
    // Two lower-case digits per byte, high half first: 0xAF becomes "af", and a SHA-256 digest
    // gives 64 characters.
    for (unsigned int i = 0; i < len; ++i) {
      r->body_sha256 += kHex[digest[i] >> 4];
      r->body_sha256 += kHex[digest[i] & 15];
    }
    if (had_type) hdrs.emplace("Content-Type", saved);
  };
  // Shared by all routes. A null reader means the library has dealt with the body itself, as for
  // GET and OPTIONS; otherwise the body is streamed through read_body.
  auto handler = [this, read_body](const httplib::Request& req, httplib::Response& res,
                                   const httplib::ContentReader* reader) {
    RecordedRequest r;
    r.method = req.method;
    r.path = req.path;
    // For the target "/a?b=1" the query is "b=1"; target keeps the whole text as it was sent.
    size_t q = req.target.find('?');
    r.target = req.target;
    if (q != std::string::npos) r.query = req.target.substr(q + 1);
    for (auto& [k, v] : req.headers) {
      // The library adds these four entries itself; the client did not send them.
      if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
      r.headers.push_back({k, v});
    }
    bool body_unread = false;
    if (reader) {
      read_body(req, *reader, &r);
    } else {
      r.body = req.body;
      if (r.body.empty() && req.method == "GET") body_unread = !ReadGetBody(req, &r.body);
      r.body_size = r.body.size();
    }
    if (req.ssl) {
      // This call returns a counted reference, hence the X509_free below. A CN longer than 255
      // characters is cut to fit the buffer.
      X509* peer = SSL_get1_peer_certificate(req.ssl);
      if (peer) {
        char cn[256] = {0};
        X509_NAME_get_text_by_NID(X509_get_subject_name(peer), NID_commonName, cn, sizeof cn);
        r.client_cert_cn = cn;
        X509_free(peer);
      }
    }
    {
      // Recording comes before dispatch, so a handler, or a test waiting on a delayed reply,
      // already finds the request in the list. The lock ends with this block because Dispatch
      // takes it again.
      std::lock_guard<std::mutex> l(mu_);
      requests_.push_back(r);
    }
    Reply reply = body_unread ? Reply::Error(400, "the body of this GET could not be read") : Dispatch(r);
    // The delay holds up just this request's thread: no lock is held, so others are still served.
    if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
    res.status = reply.status;
    for (auto& [k, v] : reply.headers) res.headers.emplace(k, v);
    std::string body = reply.body;
    std::string type = reply.content_type;
    // The gzip flag compresses the body here and takes precedence; raw_content_encoding merely
    // labels the body, which goes out unchanged.
    if (reply.gzip || !reply.raw_content_encoding.empty()) {
      if (reply.gzip) body = Gzip(body);
      res.set_header("Content-Encoding", reply.gzip ? "gzip" : reply.raw_content_encoding);
      type = "application/json; charset=utf-8";  // keeps the server from compressing again
    }
    // With a content provider the status and headers go out first and the sleep comes before the
    // body bytes, so a client sees a prompt response whose body is late.
    if (reply.body_delay.count() > 0) {
      auto delay = reply.body_delay;
      res.set_content_provider(body.size(), type,
                               [body, delay](size_t offset, size_t length, httplib::DataSink& sink) {
                                 std::this_thread::sleep_for(delay);
                                 sink.write(body.data() + offset, length);
                                 return true;
                               });
    } else if (!body.empty() || reply.status != 204) {
      res.set_content(body, type);
    }
  };
  auto& s = *impl_->server;
  auto plain = [handler](const httplib::Request& req, httplib::Response& res) { handler(req, res, nullptr); };
  auto with_body = [handler](const httplib::Request& req, httplib::Response& res,
                             const httplib::ContentReader& reader) { handler(req, res, &reader); };
  // The patterns match any path, which leaves the choice of reply to Dispatch.
  s.Get(".*", plain);
  s.Post(".*", with_body);
  s.Put(".*", with_body);
  s.Patch(".*", with_body);
  s.Delete(".*", with_body);
  s.Options(".*", plain);
  s.set_keep_alive_timeout(5);
  s.set_keep_alive_max_count(1000);
  s.set_tcp_nodelay(true);
  // Port 0 lets the system pick a free port. A failed bind leaves port_ at -1 in either case.
  if (opts_.port == 0) {
    port_ = s.bind_to_any_port(opts_.host);
  } else {
    port_ = s.bind_to_port(opts_.host, opts_.port) ? opts_.port : -1;
  }
  if (port_ <= 0) {
    *err = "cannot bind " + opts_.host;
    return false;
  }
  thread_ = std::thread([this] { impl_->server->listen_after_bind(); });
  // Polls up to 2000 times, a millisecond apart, so that Start normally returns with the accept
  // loop already running.
  for (int i = 0; i < 2000 && !impl_->server->is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

// The server must be told to stop before the join, which would otherwise wait on the accept loop.
// Calling this again, or after a Start that failed, does nothing further.
void FakeMgmtServer::Stop() {
  if (impl_ && impl_->server) impl_->server->stop();
  if (thread_.joinable()) thread_.join();
}

// An account with the same username is replaced, password included.
void FakeMgmtServer::AddAccount(const Account& a) {
  std::lock_guard<std::mutex> l(mu_);
  accounts_[a.username] = a;
}

// A second handler for the same method and path replaces the first.
void FakeMgmtServer::On(const std::string& method, const std::string& path, Handler h) {
  std::lock_guard<std::mutex> l(mu_);
  handlers_[{method, path}] = std::move(h);
}

void FakeMgmtServer::OnPrefix(const std::string& method, const std::string& prefix, Handler h) {
  std::lock_guard<std::mutex> l(mu_);
  prefix_handlers_[{method, prefix}] = std::move(h);
}

// Replies are appended to those still queued. Dispatch uses up one per matching request, ahead of
// any other route, and falls back to the other routes when the queue is empty.
void FakeMgmtServer::Script(const std::string& method, const std::string& path, std::vector<Reply> replies) {
  std::lock_guard<std::mutex> l(mu_);
  auto& q = scripts_[{method, path}];
  for (auto& r : replies) q.push_back(std::move(r));
}

// Text that is not JSON is refused and changes nothing. Valid text is stored as given, so a GET
// returns its exact bytes until the first write.
bool FakeMgmtServer::Resource(const std::string& path, const std::string& json, ResourceOptions opts) {
  if (nlohmann::ordered_json::parse(json, nullptr, false).is_discarded()) return false;
  std::lock_guard<std::mutex> l(mu_);
  resources_[path] = ResourceState{json, std::move(opts)};
  return true;
}

std::string FakeMgmtServer::ResourceJson(const std::string& path) const {
  std::lock_guard<std::mutex> l(mu_);
  auto it = resources_.find(path);
  return it == resources_.end() ? "" : it->second.json;
}

// Answers reads and writes of stored resources, or nullopt when none matches. It changes
// resources_ without locking, so the caller must hold mu_, as Dispatch does.
std::optional<Reply> FakeMgmtServer::HandleResource(const RecordedRequest& r) {
  using Json = nlohmann::ordered_json;
  for (auto& [path, res] : resources_) {
    // Writes may go to a different path than reads; without a write_path both use the resource's
    // own.
    const std::string& write_path = res.opts.write_path.empty() ? path : res.opts.write_path;
    if (r.method == "GET" && r.path == path) return Reply::Json(200, res.json);
    bool put = r.method == "PUT" && r.path == write_path;
    bool patch = r.method == "PATCH" && r.path == write_path;
    if (!put && !patch) continue;
    Json body = Json::parse(r.body, nullptr, false);
    if (body.is_discarded()) return Reply::Error(400, "The request body is not JSON.");
    // Keys outside stored_keys are dropped before the version check, so a version_key that is not
    // among them counts as not sent.
    if (!res.opts.stored_keys.empty() && body.is_object()) {
      Json kept = Json::object();
      for (auto& k : res.opts.stored_keys)
        if (body.contains(k)) kept[k] = body[k];
      body = kept;
    }
    Json doc = Json::parse(res.json, nullptr, false);
    Json next = body;
    if (patch) {
      next = doc;
      // A merge patch overlays the stored document, and null removes a key: {"a":1,"b":2} patched
      // with {"b":null,"c":3} becomes {"a":1,"c":3}. A PUT replaces the document whole.
      next.merge_patch(body);
    }
    const std::string& vk = res.opts.version_key;
    if (!vk.empty()) {
      auto version_of = [&vk](const Json& j) -> std::optional<int64_t> {
        if (!j.is_object() || !j.contains(vk) || !j[vk].is_number_integer()) return std::nullopt;
        return j[vk].get<int64_t>();
      };
      auto stored = version_of(doc), sent = version_of(body);
      // A write must carry the stored version plus one: with 4 stored, 5 is accepted and 4 or 6
      // gets a 409. A document without an integer version counts as 0, so its first write carries
      // 1.
      int64_t want = stored.value_or(0) + 1;
      if (!sent || *sent != want)
        return Reply::Error(409, "Version conflict: the write carries version " +
                                     (sent ? std::to_string(*sent) : std::string("none")) +
                                     ", the next version is " + std::to_string(want) + ".");
    }
    // Storing comes after all checks, so a refused write leaves the document untouched.
    res.json = next.dump();
    return Reply::Json(200, res.opts.write_reply.empty() ? res.json : res.opts.write_reply);
  }
  return std::nullopt;
}

std::vector<RecordedRequest> FakeMgmtServer::Requests() const {
  std::lock_guard<std::mutex> l(mu_);
  return requests_;
}

int FakeMgmtServer::Count(const std::string& method, const std::string& path) const {
  std::lock_guard<std::mutex> l(mu_);
  int n = 0;
  for (auto& r : requests_) n += r.method == method && r.path == path;
  return n;
}

void FakeMgmtServer::ClearRequests() {
  std::lock_guard<std::mutex> l(mu_);
  requests_.clear();
}

// Gives the bare id of the newest session, without the cookie name or attributes.
std::string FakeMgmtServer::LastCookie() const {
  std::lock_guard<std::mutex> l(mu_);
  return last_cookie_;
}

// Reflects changes made through HandleUpdateUser; an unknown user gives "".
std::string FakeMgmtServer::PasswordOf(const std::string& username) const {
  std::lock_guard<std::mutex> l(mu_);
  auto it = accounts_.find(username);
  return it == accounts_.end() ? "" : it->second.password;
}

// Maps the request's session cookie to a username; user may be null when just the check matters.
// It locks mu_ itself, so callers take the lock afterwards.
bool FakeMgmtServer::SessionOf(const RecordedRequest& r, std::string* user) const {
  auto cookies = RequestCookies(r);
  auto c = cookies.find(kCookieName);
  if (c == cookies.end()) return false;
  std::lock_guard<std::mutex> l(mu_);
  auto it = sessions_.find(c->second);
  if (it == sessions_.end()) return false;
  if (user) *user = it->second;
  return true;
}

// Tries the sources in a fixed order: queued scripts, exact handlers, resources, built-in routes,
// prefix handlers, then a 404. An exact handler can therefore replace even the login route.
Reply FakeMgmtServer::Dispatch(const RecordedRequest& r) {
  Handler h;
  {
    std::lock_guard<std::mutex> l(mu_);
    auto s = scripts_.find({r.method, r.path});
    if (s != scripts_.end() && !s->second.empty()) {
      Reply reply = s->second.front();
      s->second.pop_front();
      return reply;
    }
    auto it = handlers_.find({r.method, r.path});
    if (it != handlers_.end()) {
      // The handler is copied and called once the lock is gone, so it may call this server's
      // locking methods and a slow one blocks nobody else.
      h = it->second;
    } else if (auto reply = HandleResource(r)) {
      return *reply;
    }
  }
  if (h) return h(r);
  // The built-in routes are exact routes too: a prefix route never takes
  // the login road.
  if (r.method == "POST" && r.path == kLoginPath) return HandleLogin(r);
  if (r.method == "POST" && r.path == kLogoutPath) return HandleLogout(r);
  if (r.method == "POST" && r.path == kVerifyOtpPath) return HandleVerifyOtp(r);
  if (r.method == "POST" && r.path == kSendEmailOtpPath) return HandleSendEmailOtp(r);
  if (r.method == "PUT" && r.path == kUsersPath) return HandleUpdateUser(r);
  {
    std::lock_guard<std::mutex> l(mu_);
    // The longest matching prefix wins: for "/a/b/c", "/a/b" beats "/a". Comparing with >= lets an
    // empty prefix match while best is still 0.
    size_t best = 0;
    for (const auto& [key, handler] : prefix_handlers_)
      if (key.first == r.method && r.path.rfind(key.second, 0) == 0 && key.second.size() >= best) {
        best = key.second.size();
        h = handler;
      }
  }
  if (h) return h(r);
  return Reply::Error(404, "Not found: " + r.method + " " + r.path, "KNotFound");
}

// Opens a session and adds its Set-Cookie header to the reply. The id is a counter, a dash and 32
// random hex digits; the counter keeps ids distinct.
std::string FakeMgmtServer::NewSession(const std::string& user, Reply* reply) {
  unsigned char rnd[16];
  RAND_bytes(rnd, sizeof rnd);
  static const char kHex[] = "0123456789abcdef";
  std::string id;
  for (unsigned char c : rnd) {
    id += kHex[c >> 4];
    id += kHex[c & 15];
  }
  {
    std::lock_guard<std::mutex> l(mu_);
    id = std::to_string(next_session_++) + "-" + id;
    sessions_[id] = user;
    last_cookie_ = id;
  }
  reply->headers.push_back({"Set-Cookie", std::string(kCookieName) + "=" + id + "; Path=/; Secure; HttpOnly"});
  return id;
}

// Builds the session answer shared by login and OTP verification. Optional members are filled in
// just when the account asks for them, so tests can vary what a client receives.
std::string FakeMgmtServer::SessionJson(const Account& a, bool otp_done) const {
  pub::SessionUser s;
  auto& u = s.User.emplace();
  u.UserParameters.Username = a.username;
  u.UserParameters.Domain = a.domain;
  u.UserParameters.Roles = {"Admin"};
  // Derived from the length of the name, so a five-letter user gets "S-1-100-21-5" and names of
  // equal length share a value.
  u.Sid = "S-1-100-21-" + std::to_string(a.username.size());
  if (a.tenant_id) u.TenantId = *a.tenant_id;
  if (a.cluster_mfa_enabled) u.IsClusterMfaEnabled = true;
  for (auto& m : a.mfa_methods) u.MfaMethods.push_back(m);
  if (a.has_mfa_info) {
    auto& mi = u.MfaInfo.emplace();
    mi.IsUserExemptFromMfa = a.exempt_from_mfa;
    mi.IsTotpSetupDone = a.totp_setup_done;
  }
  if (a.force_password_change) u.ForcePasswordChange = true;
  s.Privileges = {"CLUSTER_VIEW", "CLUSTER_MODIFY"};
  if (a.send_is_node_in_cluster) s.IsNodeInCluster = a.is_node_in_cluster;
  std::string out = record::ToJsonString(s);
  if (!a.send_is_node_in_cluster) {
    // An unset field is written as null, so the member is cut from the text to make it truly
    // absent. The match relies on the compact form and on another member standing before it.
    const std::string member = ",\"isNodeInCluster\":null";
    size_t p = out.find(member);
    if (p != std::string::npos) out.erase(p, member.size());
  }
  (void)otp_done;
  return out;
}

Reply FakeMgmtServer::HandleLogin(const RecordedRequest& r) {
  pub::UserParameters req;
  std::string err;
  if (!record::FromJson(r.body, &req, &err)) return Reply::Error(400, "Bad login request: " + err);
  Account a;
  {
    std::lock_guard<std::mutex> l(mu_);
    auto it = accounts_.find(req.Username.value_or(""));
    // An unknown user, a wrong domain and a wrong password all give the same 401. Fields missing
    // from the request compare as empty strings.
    if (it == accounts_.end() || it->second.domain != req.Domain.value_or("") ||
        it->second.password != req.Password.value_or("")) {
      return Reply::Error(401, opts_.bad_password_message);
    }
    a = it->second;
  }
  Reply reply = Reply::Json(200, SessionJson(a, false));
  // The session is opened even if a second factor is still due, because the OTP routes identify
  // the user by this cookie. The account was copied so that mu_ is free here.
  NewSession(a.username, &reply);
  return reply;
}

Reply FakeMgmtServer::HandleLogout(const RecordedRequest& r) {
  auto cookies = RequestCookies(r);
  std::lock_guard<std::mutex> l(mu_);
  auto c = cookies.find(kCookieName);
  // erase returns the number of sessions removed, so an unknown or already closed session gets a
  // 401 as a missing cookie does.
  if (c == cookies.end() || !sessions_.erase(c->second)) return Reply::Error(401, "Not logged in.");
  return Reply::Json(200, "");
}

Reply FakeMgmtServer::HandleVerifyOtp(const RecordedRequest& r) {
  std::string user;
  if (!SessionOf(r, &user)) return Reply::Error(401, "Session expired or not logged in.");
  pub::VerifyOtpCodeParams p;
  std::string err;
  if (!record::FromJson(r.body, &p, &err)) return Reply::Error(400, err);
  Account a;
  bool email_sent;
  {
    std::lock_guard<std::mutex> l(mu_);
    a = accounts_[user];
    email_sent = email_sent_[user];
  }
  // An empty code on the account matches nothing, and an email code counts only after
  // HandleSendEmailOtp has been called for that user.
  bool ok = p.OtpType == pub::OtpCodeType::Totp ? !a.totp_code.empty() && p.OtpCode == a.totp_code
                                                : email_sent && !a.email_code.empty() && p.OtpCode == a.email_code;
  if (!ok) return Reply::Error(401, "Invalid OTP code.");
  Reply reply = Reply::Json(200, SessionJson(a, true));
  NewSession(user, &reply);  // a fresh cookie after the second factor
  return reply;
}

Reply FakeMgmtServer::HandleSendEmailOtp(const RecordedRequest& r) {
  std::string user;
  if (!SessionOf(r, &user)) return Reply::Error(401, "Session expired or not logged in.");
  std::lock_guard<std::mutex> l(mu_);
  // No mail goes out; the flag just lets HandleVerifyOtp accept the account's preset email code.
  email_sent_[user] = true;
  return Reply::Json(200, "");
}

// Changes a password. All checks come before the first assignment, so a refused request leaves the
// account as it was.
Reply FakeMgmtServer::HandleUpdateUser(const RecordedRequest& r) {
  std::string user;
  if (!SessionOf(r, &user)) return Reply::Error(401, "Session expired or not logged in.");
  pub::User u;
  std::string err;
  if (!record::FromJson(r.body, &u, &err)) return Reply::Error(400, err);
  std::lock_guard<std::mutex> l(mu_);
  auto it = accounts_.find(u.UserParameters.Username.value_or(""));
  if (it == accounts_.end()) return Reply::Error(404, "User not found.");
  if (u.CurrentPassword.value_or("") != it->second.password)
    return Reply::Error(403, "Current password is incorrect.");
  if (!u.UserParameters.Password || u.UserParameters.Password->empty())
    return Reply::Error(400, "New password is missing.");
  it->second.password = *u.UserParameters.Password;
  it->second.force_password_change = false;
  // The reply echoes the sent user without either password. Of that record, just the new password
  // was stored; the other fields are returned but not kept.
  u.UserParameters.Password.reset();
  u.CurrentPassword.reset();
  u.ForcePasswordChange = false;
  return Reply::Json(200, record::ToJsonString(u));
}

}  // namespace fake_mgmt
