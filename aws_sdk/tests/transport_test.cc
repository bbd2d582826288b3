// The curl transport against loopback servers that misbehave: an answer that
// trickles in forever and one that never ends growing.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "aws/core/client/RetryStrategy.h"
#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/DescribeVpcsRequest.h"
#include "aws/ec2/model/DescribeVpcsResponse.h"

namespace {

// Accepts connections on a loopback port; for each, reads the request head
// and answers with 'head' followed by 'chunk' every 'every' until stopped.
class BadServer {
 public:
  // The port is left at 0 so that the kernel picks a free one, and getsockname reads it back for
  // port(). The socket listens before the thread starts, so a client may connect as soon as the
  // constructor returns.
  BadServer(std::string head, std::string chunk, std::chrono::milliseconds every)
      : head_(std::move(head)), chunk_(std::move(chunk)), every_(every) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    socklen_t len = sizeof(a);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    EXPECT_EQ(listen(fd_, 8), 0);
    thread_ = std::thread([this] { Serve(); });
  }
  // The flag ends the sending loop, and the shutdown wakes a Serve blocked in accept4, which then
  // returns. Without both, the join could wait forever.
  ~BadServer() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  int port() const { return port_; }

 private:
  // Serves one connection at a time; others wait in the listen backlog.
  void Serve() {
    while (!stop_) {
      const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      std::string in;
      char buf[4096];
      // The blank line that ends the request head may be split across two reads, so the search
      // covers all the bytes gathered so far.
      while (in.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = read(c, buf, sizeof(buf));
        if (n <= 0) break;
        in.append(buf, n);
      }
      // A client that gives up closes its end while the server still sends. MSG_NOSIGNAL turns
      // that into a failed send, which ends the loop, instead of a SIGPIPE that would kill the
      // test process.
      bool ok = send(c, head_.data(), head_.size(), MSG_NOSIGNAL) >= 0;
      while (ok && !stop_) {
        ok = send(c, chunk_.data(), chunk_.size(), MSG_NOSIGNAL) >= 0;
        std::this_thread::sleep_for(every_);
      }
      close(c);
    }
  }

  std::string head_, chunk_;
  std::chrono::milliseconds every_;
  int fd_ = -1;
  int port_ = 0;
  // Atomic because the destructor sets it on the test's thread while Serve reads it on its own.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

Aws::Client::ClientConfiguration Config(int port) {
  Aws::Client::ClientConfiguration c;
  c.endpointOverride = "http://127.0.0.1:" + std::to_string(port);
  // No retries, so the time and the error measured belong to a single attempt.
  c.retryStrategy = std::make_shared<Aws::Client::DefaultRetryStrategy>(0, 0);
  c.requestTimeoutMs = 10000;  // the trickle always makes progress
  return c;
}

// At one byte every 50 ms the promised 100000 bytes would take about 5000 seconds, so only the
// limit of 1000 ms can end the call in time.
TEST(Transport, TricklingAnswerEndsAtTheWholeRequestTimeout) {
  BadServer server("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 100000\r\n\r\n",
                   "<", std::chrono::milliseconds(50));
  Aws::Client::ClientConfiguration c = Config(server.port());
  c.httpRequestTimeoutMs = 1000;
  Aws::EC2::EC2Client ec2(Aws::Auth::AWSCredentials("AKID", "secret"), c);
  const auto start = std::chrono::steady_clock::now();
  auto out = ec2.DescribeVpcs({});
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(out.IsSuccess());
  // The upper bound lies well under the 10 seconds of requestTimeoutMs, so ending by that limit
  // would fail. The lower one rules out an early failure such as a refused connection.
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_GE(took, std::chrono::milliseconds(900));
  EXPECT_NE(out.GetError().GetMessage().find("imeout"), std::string::npos)
      << out.GetError().GetMessage();
}

// The head gives no Content-Length, so the size shows only as the body arrives. Sixteen chunks of
// 65536 bytes make exactly 1048576, the cap; the next byte exceeds it.
TEST(Transport, ResponseBeyondTheCapFailsTheCall) {
  BadServer server("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n", std::string(65536, 'x'),
                   std::chrono::milliseconds(0));
  Aws::Client::ClientConfiguration c = Config(server.port());
  c.maxResponseBytes = 1 << 20;
  Aws::EC2::EC2Client ec2(Aws::Auth::AWSCredentials("AKID", "secret"), c);
  auto out = ec2.DescribeVpcs({});
  ASSERT_FALSE(out.IsSuccess());
  EXPECT_EQ(out.GetError().GetMessage(), "The response body exceeds the limit of 1048576 bytes");
}

}  // namespace
