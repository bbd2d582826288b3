/*
 * Fetches the SHA-1 fingerprint of the certificate a TLS server presents. GetSHA1ThumbPrint parses
 * and resolves the endpoint, connects a blocking TCP socket, runs the handshake on it and hashes
 * the peer's certificate. With a positive timeout the handshake goes through
 * SslConnectWithTimeout, which switches the socket to non-blocking and waits with epoll; otherwise
 * one blocking SSL_connect does it. Both functions leave through a small lambda that releases what
 * has been acquired so far, so new exits must use it too.
 */
#include "util/net/openssl_utils.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <glog/logging.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "open_util/net/transport_endpoint.h"
#include "util/net/dns_resolver.h"

namespace tarvex::net {

namespace {

// Reads errno when called, so call it straight after the failing call. Gives, for example, "2 :No
// such file or directory".
std::string ErrnoText() { return std::to_string(errno) + " :" + std::strerror(errno); }

std::string Hex(long v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%lx", v);
  return buf;
}

// Returns 1 once the handshake is complete and -1 otherwise. The caller keeps ownership of ssl and
// fd; only the two epoll descriptors belong to this function.
int SslConnectWithTimeout(SSL* ssl, int fd, int timeout_secs, std::string* error_msg) {
  int rd = -1, wr = -1;
  // Error texts are built before this runs, because close may itself change errno.
  auto done = [&](int r) {
    if (rd >= 0) close(rd);
    if (wr >= 0) close(wr);
    return r;
  };
  rd = epoll_create1(0);
  if (rd < 0) {
    *error_msg = "epoll_create failed. Error Code " + std::to_string(errno) + " : " +
                 std::strerror(errno);
    return done(-1);
  }
  // Reading and writing get separate epoll sets, so a wait for data isn't woken by a socket that
  // is merely writable. Edge triggering suits the loop because OpenSSL asks for a wait only after
  // the socket would have blocked; readiness arriving between that moment and epoll_wait is still
  // reported.
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLET;
  ev.data.fd = fd;
  if (epoll_ctl(rd, EPOLL_CTL_ADD, fd, &ev) != 0) {
    *error_msg = "epoll_ctl failed. Error Code " + ErrnoText();
    return done(-1);
  }
  wr = epoll_create1(0);
  if (wr < 0) {
    *error_msg = "epoll_create failed. Error Code " + ErrnoText();
    return done(-1);
  }
  ev.events = EPOLLOUT | EPOLLET;
  if (epoll_ctl(wr, EPOLL_CTL_ADD, fd, &ev) != 0) {
    *error_msg = "epoll_ctl failed. Error Code " + ErrnoText();
    return done(-1);
  }
  const int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0) {
    *error_msg = "Could not get the socket properties. Error code " + ErrnoText();
    return done(-1);
  }
  // Without O_NONBLOCK, SSL_connect would block inside the read and the limit could not take
  // effect. The flag stays set on return; the caller does no further I/O on the socket before
  // closing it.
  if (fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    *error_msg = "Could not set the socket properties. Existing properties: " + Hex(flags) +
                 " New properties: " + Hex(flags | O_NONBLOCK) + "Error code " + ErrnoText();
    return done(-1);
  }
  // One limit covers the whole handshake, not each wait. With timeout_secs 5 the limit is 5000 ms,
  // so a round that starts 1200 ms in waits at most 3800 ms. The steady clock keeps changes of the
  // system time out of this.
  const auto start = std::chrono::steady_clock::now();
  const int64_t limit = static_cast<int64_t>(timeout_secs) * 1000;
  for (;;) {
    const int64_t elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count();
    if (elapsed > limit) return done(-1);
    // Each call resumes the handshake where the previous one stopped, and the result tells which
    // direction to wait for.
    const int r = SSL_connect(ssl);
    if (r == 1) return done(1);
    const int kind = SSL_get_error(ssl, r);
    const int remaining = static_cast<int>(std::max<int64_t>(0, limit - elapsed));
    epoll_event got{};
    if (kind == SSL_ERROR_WANT_READ) {
      const int n = epoll_wait(rd, &got, 1, remaining);
      if (n == 0) {
        *error_msg = "Reading from socket timed out. Error code " + ErrnoText();
        return done(-1);
      }
      if (n < 0) {
        *error_msg = "Socket read failed. Error code " + std::to_string(errno) + " : " +
                     std::strerror(errno);
        return done(-1);
      }
    } else if (kind == SSL_ERROR_WANT_WRITE) {
      const int n = epoll_wait(wr, &got, 1, remaining);
      if (n == 0) {
        *error_msg = "Writing to socket timed out. Error code " + ErrnoText();
        return done(-1);
      }
      if (n < 0) {
        *error_msg = "Socket write error. Error code " + ErrnoText();
        return done(-1);
      }
    } else {
      *error_msg = "SSL handshake was not successful. Error code " + std::to_string(kind) + ". ";
      return done(-1);
    }
  }
}

}  // namespace

OpenSSLApiWrapper* OpenSSLUtils::Init() { return OpenSSLApiWrapper::Singleton(); }

bool OpenSSLUtils::GetSHA1ThumbPrint(const std::string& url, std::string* sha1_thumbprint,
                                     std::string* error_msg, int timeout_secs) {
  CHECK(!url.empty());
  CHECK(sha1_thumbprint);
  CHECK(error_msg);
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) {
    *error_msg = "Unable to create a new SSL context structure";
    return false;
  }
  SSL* ssl = SSL_new(ctx);
  int fd = -1;
  X509* cert = nullptr;
  // ssl goes before its context, and fd comes last: SSL_set_fd doesn't hand over ownership of the
  // socket, so SSL_free leaves it open.
  auto finish = [&](bool ok) {
    if (cert) X509_free(cert);
    if (ssl) SSL_free(ssl);
    SSL_CTX_free(ctx);
    if (fd >= 0) close(fd);
    return ok;
  };
  if (!ssl) {
    *error_msg = "Unable to create a new SSL context structure";
    return finish(false);
  }
  std::string lowered = url;
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lowered.rfind("https://", 0) == 0) lowered = lowered.substr(8);
  auto [host, port_text] = ParseEndpoint(lowered);
  int port = 443;
  bool valid = !host.empty();
  if (valid && !port_text.empty()) {
    // The order matters: the digit and length checks come first, so std::stoi can neither throw
    // nor overflow. "99999" passes both and is then rejected for exceeding 65535.
    valid = port_text.find_first_not_of("0123456789") == std::string::npos &&
            port_text.size() <= 5 && std::stoi(port_text) <= 65535;
    if (valid) port = std::stoi(port_text);
  }
  if (!valid) {
    *error_msg = "Error while parsing the hostname and port number from the URL: " + url;
    return finish(false);
  }
  std::shared_ptr<Ip6Address> ip = DnsResolver::MaybeResolve(host);
  if (!ip) {
    *error_msg = "Cannot resolve hostname " + host;
    return finish(false);
  }
  int rc;
  // An IPv4 address held in mapped IPv6 form is dialled over a plain IPv4 socket. In both branches
  // a failed socket() gives rc -1 and shares the connect error below.
  if (ip->IsV4MappedAddress()) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, ip->Ip4AddrStr().c_str(), &sa.sin_addr);
    rc = fd < 0 ? -1 : connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  } else {
    fd = socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_port = htons(static_cast<uint16_t>(port));
    sa.sin6_addr = ip->in6();
    rc = fd < 0 ? -1 : connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  }
  if (rc != 0) {
    *error_msg = "Error: Cannot connect to host " + host + ":" + std::to_string(port) +
                 " ip: " + ip->ToString();
    return finish(false);
  }
  SSL_set_fd(ssl, fd);
  const int hs = timeout_secs > 0 ? SslConnectWithTimeout(ssl, fd, timeout_secs, error_msg)
                                  : SSL_connect(ssl);
  // Appended, not assigned, so the reason SslConnectWithTimeout wrote stays in front.
  if (hs != 1) {
    *error_msg += "Could not SSL connect to " + url + ", error: " + std::to_string(hs);
    return finish(false);
  }
  // Takes a reference of its own, which finish releases.
  cert = SSL_get1_peer_certificate(ssl);
  if (!cert) {
    *error_msg = "Could not get certificate from " + url;
    return finish(false);
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!X509_digest(cert, EVP_sha1(), md, &len)) {
    *error_msg = "Could not get extract the digest from the certificate";
    return finish(false);
  }
  // Each byte becomes two lower-case hex digits, with a colon before all but the first: 20 bytes
  // give 40 + 19 = 59 characters. Text already in *sha1_thumbprint is kept.
  for (unsigned int i = 0; i < len; ++i) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02x", md[i]);
    if (i) *sha1_thumbprint += ":";
    *sha1_thumbprint += buf;
  }
  return finish(true);
}

}  // namespace tarvex::net
