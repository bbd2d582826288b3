// quelby_cli's handling of what the management service answers: the raw
// bytes of an HTTP response (status line, headers, gzip or chunked bodies)
// sent by a loopback server to the real client, then the outcome decoding
// (error bodies, gunzip, JSON) the commands use. The first byte picks the
// path: even, through the client; odd, straight to the decoder with the
// next two bytes as the status and a gzip flag. Nothing may crash or hang.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "fuzz/fuzz_support.h"
#include "quelby/server/utils/errors.h"
#include "quelby/server/utils/http_client.h"
#include "quelby/server/utils/records.rec.h"

namespace su = quelby::server::utils;

namespace {

// Answers each connection with the current reply, then closes it.
class ReplyServer {
 public:
  ReplyServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      std::abort();
    port_ = ntohs(a.sin_port);
    std::thread([this] { Serve(); }).detach();
  }
  int port() const { return port_; }
  void Set(std::string reply) {
    std::lock_guard<std::mutex> l(mu_);
    reply_ = std::move(reply);
  }

 private:
  void Serve() {
    for (;;) {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      // The request's head, for at most a second.
      std::string head;
      char buf[4096];
      while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        pollfd p{c, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) break;
        ssize_t n = ::read(c, buf, sizeof(buf));
        if (n <= 0) break;
        head.append(buf, n);
      }
      std::string reply;
      {
        std::lock_guard<std::mutex> l(mu_);
        reply = reply_;
      }
      for (size_t off = 0; off < reply.size();) {
        ssize_t n = ::send(c, reply.data() + off, reply.size() - off, MSG_NOSIGNAL);
        if (n <= 0) break;
        off += n;
      }
      ::shutdown(c, SHUT_WR);
      ::close(c);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::mutex mu_;
  std::string reply_;
};

void Decode(const su::HttpResponse& resp) {
  auto [body, err] = su::HandleResponse(&resp, nullptr);
  if (err) return;
  su::CommandError rec;
  std::string derr;
  su::ConvertJsonResponseBody(&body, &rec, &derr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  fuzz::QuietStderr quiet;
  if (data[0] % 2 == 0) {
    static ReplyServer* server = new ReplyServer;
    static su::HttpClient* client = [] {
      su::HttpClientOptions o;
      o.response_header_timeout = std::chrono::milliseconds(2000);
      return new su::HttpClient(o);
    }();
    server->Set(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    su::HttpRequest req;
    req.method = "GET";
    req.url = "http://127.0.0.1:" + std::to_string(server->port()) + "/api/v1/clusters";
    req.timeout = std::chrono::milliseconds(3000);
    su::HttpResponse resp;
    std::string err;
    if (client->Do(req, &resp, &err)) Decode(resp);
    return 0;
  }
  su::HttpResponse resp;
  resp.status_code = 100 + (data[1] | (data[2] << 8)) % 500;
  if (data[0] & 2) resp.headers["Content-Encoding"] = {"gzip"};
  resp.body.assign(reinterpret_cast<const char*>(data) + 3, size - 3);
  Decode(resp);
  std::string plain, err;
  su::Gunzip(resp.body, &plain, &err, su::kDefaultMaxResponseBytes);
  return 0;
}
