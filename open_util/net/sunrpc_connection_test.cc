#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include "open_util/net/sunrpc_connection.h"
#include "open_util/net/testing/rpc_test_program.h"

DECLARE_int32(sunrpc_max_message_size);

namespace tarvex::net {
namespace {

using TR = SunRpcConnection::TerminateReason;

std::string Mark(uint32_t v) {
  uint32_t be = htonl(v);
  return std::string(reinterpret_cast<char*>(&be), 4);
}

class SunRpcConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds_), 0);
    auto ep = std::make_shared<const TcpEndpoint>(Ip6Address("127.0.0.1"), 1);
    conn_ = std::make_unique<SunRpcConnection>(
        fds_[0], std::make_shared<TcpConnectionHandle>(1, ep, ep), SunRpcConnection::Params{});
  }
  void TearDown() override {
    if (conn_) conn_->set_terminate_reason(TR::kShuttingDown);
    conn_.reset();
    close(fds_[1]);
  }
  void PeerWrite(const std::string& s) {
    ASSERT_EQ(write(fds_[1], s.data(), s.size()), static_cast<ssize_t>(s.size()));
  }
  std::vector<std::string> Read() {
    std::vector<std::string> out;
    for (auto& m : conn_->read_state()->HandleEpollIn()) out.push_back(m->ToString());
    return out;
  }
  std::string PeerRead() {
    char buf[65536];
    ssize_t n = read(fds_[1], buf, sizeof(buf));
    return n > 0 ? std::string(buf, n) : std::string();
  }

  int fds_[2];
  std::unique_ptr<SunRpcConnection> conn_;
};

TEST_F(SunRpcConnectionTest, RecordMarkingOnInput) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> messages;
  } cases[] = {
      {"empty message", Mark(0x80000000u), {""}},
      {"two at once", Mark(0x80000002u) + "ab" + Mark(0x80000001u) + "c", {"ab", "c"}},
      {"three fragments", Mark(3) + "abc" + Mark(0) + Mark(0x80000002u) + "de", {"abcde"}},
  };
  for (const auto& c : cases) {
    PeerWrite(c.bytes);
    EXPECT_EQ(Read(), c.messages) << c.name;
  }
  // A message split over two reads comes with the second.
  PeerWrite(Mark(0x80000004u) + "wx");
  EXPECT_TRUE(Read().empty());
  PeerWrite("yz");
  EXPECT_EQ(Read(), std::vector<std::string>{"wxyz"});
  EXPECT_EQ(conn_->read_state()->num_messages_read(), 5u);
  close(fds_[1]);
  fds_[1] = socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_TRUE(Read().empty());
  EXPECT_EQ(conn_->terminate_reason(), TR::kTerminatedByPeer);
  EXPECT_EQ(TR::ToString(conn_->terminate_reason()), "Terminated by peer");
}

TEST_F(SunRpcConnectionTest, OversizedMessagesAreSkippedAndNamedByTheirXid) {
  gflags::FlagSaver saver;
  FLAGS_sunrpc_max_message_size = 16;
  const std::string body(16, 'b');
  struct Case {
    const char* name;
    std::vector<std::string> writes;  // each followed by a read
    uint32_t xid;
  } cases[] = {
      {"one fragment", {Mark(0x80000000u | 20) + Mark(0x01020304u) + body}, 0x01020304u},
      {"the second fragment goes over",
       {Mark(10) + Mark(0x0a0b0c0du) + "123456" + Mark(0x80000000u | 10) + "0123456789"},
       0x0a0b0c0du},
      {"the xid split over two reads",
       {Mark(0x80000000u | 20) + Mark(0x11223344u).substr(0, 2),
        Mark(0x11223344u).substr(2) + body},
       0x11223344u},
  };
  uint64_t read = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got;
    for (const std::string& w : c.writes) {
      PeerWrite(w);
      for (auto& m : Read()) got.push_back(m);
    }
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(conn_->read_state()->TakeOversizedXids(), std::vector<uint32_t>{c.xid});
    EXPECT_TRUE(conn_->read_state()->TakeOversizedXids().empty());
    // The next message is read as usual.
    PeerWrite(Mark(0x80000002u) + "ok");
    EXPECT_EQ(Read(), std::vector<std::string>{"ok"});
    EXPECT_EQ(conn_->terminate_reason(), TR::kLive);
    read += 2;
    EXPECT_EQ(conn_->read_state()->num_messages_read(), read);
  }
  // Too short to name its call: a protocol error.
  FLAGS_sunrpc_max_message_size = 2;
  PeerWrite(Mark(0x80000003u) + "abc");
  EXPECT_TRUE(Read().empty());
  EXPECT_EQ(conn_->terminate_reason(), TR::kProtocolError);
}

TEST_F(SunRpcConnectionTest, QueueFramesAndRunsWrittenCallbacksInOrder) {
  auto* ws = conn_->write_state();
  std::vector<int> written;
  for (int i = 0; i < 3; ++i) {
    auto runner = std::make_shared<const SunRpc::Runner>(
        std::function<void()>([&written, i] { written.push_back(i); }));
    ws->Queue(ZeroCopyBuffer::FromString(std::string(i == 1 ? 5 : 0, 'm')), runner, nullptr);
  }
  ws->set_writing(true);
  ws->HandleEpollOut();
  EXPECT_FALSE(ws->writing());
  EXPECT_EQ(written, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(ws->num_messages_written(), 3u);
  EXPECT_EQ(PeerRead(), Mark(0x80000000u) + Mark(0x80000005u) + "mmmmm" + Mark(0x80000000u));
}

TEST_F(SunRpcConnectionTest, PartialWriteRunsOnlyCallbacksOfWrittenMessages) {
  int sndbuf = 4096;
  ASSERT_EQ(setsockopt(fds_[0], SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof(sndbuf)), 0);
  auto* ws = conn_->write_state();
  std::vector<int> written;
  const std::string small(8, 's'), large(4 << 20, 'L');
  for (int i = 0; i < 3; ++i) {
    auto runner = std::make_shared<const SunRpc::Runner>(
        std::function<void()>([&written, i] { written.push_back(i); }));
    ws->Queue(ZeroCopyBuffer::FromString(i == 0 ? small : large), runner, nullptr);
  }
  ws->set_writing(true);
  ws->HandleEpollOut();
  EXPECT_TRUE(ws->writing());
  EXPECT_EQ(written, std::vector<int>{0});
  EXPECT_EQ(ws->num_messages_written(), 0u);
  EXPECT_EQ(conn_->terminate_reason(), TR::kLive);
  // Dropping the connection releases the unwritten messages' runners.
  conn_->set_terminate_reason(TR::kShuttingDown);
  conn_.reset();
  EXPECT_EQ(written, (std::vector<int>{0, 1, 2}));
}

TEST(ConnectionAttributeTrackerTest, ThresholdAndGrowthModes) {
  ConnectionAttributeTracker above(4);
  std::vector<bool> got;
  for (int s : {5, 6, 7, 8, 9, 1, 5}) got.push_back(above.AddSample(s));
  EXPECT_EQ(got, (std::vector<bool>{false, false, false, true, true, false, false}));
  ConnectionAttributeTracker growth(0);
  got.clear();
  for (int s : {3, 3, 4, 4, 4, 2}) got.push_back(growth.AddSample(s));
  EXPECT_EQ(got, (std::vector<bool>{false, false, false, false, true, false}));
}

}  // namespace
}  // namespace tarvex::net
