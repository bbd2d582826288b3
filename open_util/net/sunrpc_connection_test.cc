/*
 * Drives one end of a local socket pair through SunRpcConnection while the test writes and reads
 * raw bytes at the other end, so framing, limits and callbacks are checked on exact byte strings.
 * Input goes from PeerWrite through HandleEpollIn to a list of complete messages; output goes from
 * Queue through HandleEpollOut to PeerRead. No event loop runs: the tests call the handlers
 * themselves and set writing before HandleEpollOut, as the server's loop does. Connections get a
 * terminate reason other than kLive before they are destroyed.
 */
#include <arpa/inet.h>
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include "open_util/net/sunrpc_connection.h"
#include "open_util/net/testing/rpc_test_program.h"
#include "testing/base/log_capture.h"

DECLARE_int32(sunrpc_max_message_size);

namespace tarvex::net {
namespace {

using TR = SunRpcConnection::TerminateReason;

// Builds the four-byte mark that precedes a fragment, in network byte order. The top bit says that
// the fragment is the message's last and the low 31 bits give its length: 0x80000002 is a last
// fragment of two bytes, 3 a three-byte fragment with more to follow.
std::string Mark(uint32_t v) {
  uint32_t be = htonl(v);
  return std::string(reinterpret_cast<char*>(&be), 4);
}

std::unique_ptr<SunRpcConnection> MakeConnection(int fd, SunRpcConnection::Params params = {}) {
  auto ep = std::make_shared<const TcpEndpoint>(Ip6Address("127.0.0.1"), 1);
  return std::make_unique<SunRpcConnection>(fd, std::make_shared<TcpConnectionHandle>(1, ep, ep),
                                            params);
}

class SunRpcConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Non-blocking, so a read on a drained socket returns at once instead of hanging the test, and
    // PeerRead gives an empty string when nothing has arrived.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds_), 0);
    conn_ = MakeConnection(fds_[0]);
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

// The connection is kept across the cases, so its count adds up: one, two and one message from the
// table and one split message make the 5 expected below. In the third case the empty middle
// fragment neither ends the message nor adds to it.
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
  // Gives TearDown a descriptor to close, because the peer's end is closed just above to make the
  // next read find end of file.
  fds_[1] = socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_TRUE(Read().empty());
  EXPECT_EQ(conn_->terminate_reason(), TR::kTerminatedByPeer);
  EXPECT_EQ(TR::ToString(conn_->terminate_reason()), "Terminated by peer");
}

// TCP options cannot be set on a local socket pair: each failure is named.
TEST_F(SunRpcConnectionTest, SocketOptionFailuresAreLoggedAndPassed) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
  ::tarvex::testing::LogCapture log;
  SunRpcConnection::Params params;
  params.tcp_user_timeout_msecs = 5;
  SunRpcConnection::SetSocketOptions(pair[0], params);
  for (const char* text : {"Could not set TCP keepalive idle time on ", "Could not set TCP keepalive interval on ",
                           "Could not set TCP keepalive count on ", "Could not disable Nagle's algorithm on ",
                           "Could not disable delayed acks on ", "Could not set tcp user timeout on "}) {
    EXPECT_NE(log.text().find(text + std::to_string(pair[0])), std::string::npos) << text << "\n" << log.text();
  }
  close(pair[0]);
  close(pair[1]);
}

// With a limit of 16, the first case's 20 bytes are a 4-byte xid and a 16-byte body, so the xid
// counts towards the size. In the second case 10 bytes fit and the next 10 go over, after the xid
// has been read. The skipped bytes must be consumed exactly, or the "ok" message that follows
// would be misframed.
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
    // The skipped message counts as read too, so a case adds two. The server relies on this: its
    // refusal is then the answer to a counted call.
    read += 2;
    EXPECT_EQ(conn_->read_state()->num_messages_read(), read);
  }
  // Too short to name its call: a protocol error.
  FLAGS_sunrpc_max_message_size = 2;
  PeerWrite(Mark(0x80000003u) + "abc");
  EXPECT_TRUE(Read().empty());
  EXPECT_EQ(conn_->terminate_reason(), TR::kProtocolError);
}

// A fragment after the message's first is charged kFragmentOverheadBytes on top of its payload, so
// the mix, with 1 + 100 + 1 = 102 fragments, carries 101 overheads. In the last case 16 fragments
// come to 19 + 15 * 64 = 979, under the limit of 1000, and the 17th makes 20 + 16 * 64 = 1044, the
// figure in the expected log text.
TEST_F(SunRpcConnectionTest, FragmentsAreJoinedAndTheirOverheadCounts) {
  gflags::FlagSaver saver;
  constexpr int64_t kOverhead = SunRpcConnection::ReadState::kFragmentOverheadBytes;
  const std::string big(8192, 'B');
  auto tiny = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += Mark(1) + "t";
    return s;
  };
  struct Case {
    const char* name;
    int64_t limit;
    std::string bytes;  // no last fragment yet
    int64_t accounted;
    int64_t buffered;
    // The 3000 tiny fragments are 15000 bytes with their marks and arrive in 60 reads, yet the
    // message may have at most two buckets. That holds only if small payloads are joined rather
    // than kept as slices of the blocks they were read into.
    int64_t max_buckets;  // of the message when it is complete
    std::string last;     // the last fragment's bytes; empty: the message is skipped
    std::string error;
  } cases[] = {
      {"tiny fragments", 134217728, tiny(3000), 3000 + 2999 * kOverhead, 3000, 2, "end", ""},
      {"a mix", 134217728, Mark(8192) + big + tiny(100) + Mark(8192) + big,
       8192 * 2 + 100 + 101 * kOverhead, 8192 * 2 + 100, 8, "end", ""},
      {"exactly the limit in one fragment", 4096, "", 0, 0, 2, std::string(4096, 'x'), ""},
      // 20 bytes of payload, but the overhead of the 17th fragment goes over.
      {"tiny fragments over the limit", 1000, Mark(4) + Mark(0x01020304u) + tiny(15),
       19 + 15 * kOverhead, 19, 0, "", "Sun RPC message size is too long: 1044"},
  };
  uint64_t read = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::tarvex::testing::LogCapture log;
    FLAGS_sunrpc_max_message_size = static_cast<int32_t>(c.limit);
    // In small writes, each read on its own: every fragment lands in a
    // block of its own read.
    for (size_t i = 0; i < c.bytes.size(); i += 250) {
      PeerWrite(c.bytes.substr(i, 250));
      EXPECT_TRUE(Read().empty());
    }
    auto* rs = conn_->read_state();
    EXPECT_EQ(rs->message_accounted_bytes(), c.accounted);
    EXPECT_EQ(rs->buffered_bytes(), c.buffered);
    if (c.last.empty()) {
      PeerWrite(Mark(0x80000001u) + "t");
      EXPECT_TRUE(Read().empty());
      EXPECT_EQ(rs->TakeOversizedXids(), std::vector<uint32_t>{0x01020304u});
    } else {
      PeerWrite(Mark(0x80000000u | c.last.size()) + c.last);
      auto msgs = rs->HandleEpollIn();
      ASSERT_EQ(msgs.size(), 1u);
      EXPECT_EQ(msgs[0]->size(), c.buffered + static_cast<int64_t>(c.last.size()));
      EXPECT_TRUE(msgs[0]->ToString().ends_with(c.last));
      EXPECT_LE(msgs[0]->num_buckets(), c.max_buckets);
    }
    EXPECT_EQ(rs->message_accounted_bytes(), 0);
    EXPECT_EQ(rs->buffered_bytes(), 0);
    EXPECT_EQ(conn_->terminate_reason(), TR::kLive);
    EXPECT_EQ(rs->num_messages_read(), ++read);
    if (c.error.empty()) {
      EXPECT_EQ(log.text().find("too long"), std::string::npos) << log.text();
    } else {
      EXPECT_NE(log.text().find(c.error), std::string::npos) << log.text();
    }
  }
}

// The first connection holds 56 of the 300 bytes (its 4-byte mark is not charged), which leaves
// 244 for the second. That one needs 296, so it cannot finish and is closed when it finds the
// budget empty, while the first stays live.
TEST_F(SunRpcConnectionTest, ReadBudgetIsSharedAndClosesTheReaderThatFindsNoneLeft) {
  auto budget = std::make_shared<SunRpcReadBudget>(300);
  SunRpcConnection::Params params;
  params.read_budget = budget;
  conn_->set_terminate_reason(TR::kShuttingDown);
  // The dup() is made before the assignment destroys the old connection, so the socket stays open
  // whatever becomes of the old descriptor.
  conn_ = MakeConnection(dup(fds_[0]), params);
  int other[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, other), 0);
  auto second = MakeConnection(other[0], params);
  // 56 bytes of a 200-byte message on the first connection.
  PeerWrite(Mark(0x80000000u | 200) + std::string(56, 'a'));
  EXPECT_TRUE(Read().empty());
  EXPECT_EQ(conn_->read_state()->buffered_bytes(), 56);
  EXPECT_EQ(budget->used(), 56);
  // The second reads what is left, then finds nothing left: it is closed.
  const std::string call = Mark(0x80000000u | 296) + std::string(296, 'b');
  ASSERT_EQ(write(other[1], call.data(), call.size()), 300);
  for (int i = 0; i < 10 && second->terminate_reason() == TR::kLive; ++i) {
    EXPECT_TRUE(second->read_state()->HandleEpollIn().empty());
  }
  EXPECT_EQ(second->terminate_reason(), TR::kProtocolError);
  EXPECT_EQ(second->read_state()->buffered_bytes(), 244);
  EXPECT_EQ(budget->used(), 300);
  second.reset();
  EXPECT_EQ(budget->used(), 56);
  // A complete message leaves the budget.
  PeerWrite(std::string(144, 'a'));
  EXPECT_EQ(Read(), std::vector<std::string>{std::string(200, 'a')});
  EXPECT_EQ(budget->used(), 0);
  EXPECT_EQ(conn_->terminate_reason(), TR::kLive);
  close(other[1]);
}

// The bytes of a closed connection go back to the system, not only to the
// allocator. Automatic trimming is off here, as it is in effect in a server
// whose heap has live blocks above the freed ones.
TEST_F(SunRpcConnectionTest, ClosingReleasesTheBufferedMemory) {
  auto resident_mib = [] {
    long pages = 0, resident = 0;
    FILE* f = fopen("/proc/self/statm", "r");
    EXPECT_EQ(fscanf(f, "%ld %ld", &pages, &resident), 2);
    fclose(f);
    return resident * sysconf(_SC_PAGESIZE) / (1 << 20);
  };
  ASSERT_EQ(mallopt(M_TRIM_THRESHOLD, 1 << 30), 1);
  auto budget = std::make_shared<SunRpcReadBudget>(1 << 30);
  SunRpcConnection::Params params;
  params.read_budget = budget;
  conn_->set_terminate_reason(TR::kShuttingDown);
  conn_ = MakeConnection(dup(fds_[0]), params);
  const int64_t before = resident_mib();
  PeerWrite(Mark(100 << 20));
  const std::string chunk(64 << 10, 'p');
  for (int i = 0; i < 640; ++i) {
    PeerWrite(chunk);
    EXPECT_TRUE(Read().empty());
  }
  EXPECT_EQ(budget->used(), 640 * static_cast<int64_t>(chunk.size()));
  EXPECT_GE(resident_mib() - before, 35);
  conn_->set_terminate_reason(TR::kTerminatedByPeer);
  conn_.reset();
  EXPECT_EQ(budget->used(), 0);
  EXPECT_LE(resident_mib() - before, 10);
  mallopt(M_TRIM_THRESHOLD, 128 << 10);
}

// The loop drops its own reference to the runner at the end of each pass, so the connection holds
// the last one and the callback runs when the connection lets it go. An empty message still goes
// out, as a bare mark of 0x80000000.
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

// The 4 MiB messages cannot fit in the small send buffer and nothing reads the other end, so
// writing stops after the 8-byte message has gone out whole.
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
  // The count is still 0 although the callback of message 0 has run, so after a partial write it
  // does not tell which callbacks have run.
  EXPECT_EQ(ws->num_messages_written(), 0u);
  EXPECT_EQ(conn_->terminate_reason(), TR::kLive);
  // Dropping the connection releases the unwritten messages' runners.
  conn_->set_terminate_reason(TR::kShuttingDown);
  conn_.reset();
  EXPECT_EQ(written, (std::vector<int>{0, 1, 2}));
}

// With 4, the result turns true at 8, the fourth sample in a row above 4, and stays true at 9; the
// 1 ends the run and the next 5 starts over. With 0, samples are compared with the one before: 3,
// 3, 4, 4, 4 gives four steps without a fall, so the last 4 yields true and the 2 ends it.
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
