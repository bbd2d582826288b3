/*
 * Carries record-marked RPC messages over one established TCP socket and keeps per-connection
 * state for input, output and TCP health. On input, bytes go from the socket into a buffer, are
 * charged to an optional shared budget, and leave as complete messages. On output, queued messages
 * are framed into a buffer that is drained when the socket is writable. Failures are reported by
 * setting the connection's terminate reason, which callers have to look at after each read or
 * write step. That reason must also be set before the connection is destroyed. Connections enter a
 * process-wide registry, through which the status page lists them.
 */
#include "open_util/net/sunrpc_connection.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <malloc.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "open_util/net/http_default_handlers.h"

DECLARE_int32(zero_copy_buffer_page_size);

DEFINE_int32(sunrpc_connection_send_buffer_size, 0,
             "SO_SNDBUF request for SunRPC sockets when > 0.");
DEFINE_int32(sunrpc_connection_receive_buffer_size, 0,
             "SO_RCVBUF request for SunRPC sockets when > 0 and the parameters give none.");
DEFINE_int32(sunrpc_max_message_size, 134217728, "Largest SunRPC message read.");
DEFINE_int32(sunrpc_connection_keepalive_idle_time_secs, 120, "TCP_KEEPIDLE when > 0.");
DEFINE_int32(sunrpc_connection_keepalive_interval_secs, 15, "TCP_KEEPINTVL when > 0.");
DEFINE_int32(sunrpc_connection_keepalive_count, 4, "TCP_KEEPCNT when > 0.");
DEFINE_int32(sunrpc_connection_tcp_user_timeout_msecs, 0,
             "TCP_USER_TIMEOUT when > 0 and the parameters give none.");
DEFINE_bool(sunrpc_connection_allow_enable_tcp_quick_ack_after_read, true,
            "When false, no quick-ack after reads.");
DEFINE_bool(sunrpc_connection_enable_so_reuseaddr_option, true,
            "Set SO_REUSEADDR on every connection socket.");
DEFINE_int32(sunrpc_connection_socket_read_granularity_bytes, 0,
             "Upper bound of one read when > 0.");
DEFINE_int32(sunrpc_connection_exception_detection_threshold, 4,
             "Successive anomalous samples that make a tracker report an exception.");
DEFINE_int32(sunrpc_connection_health_check_interval_msecs, 1000,
             "Period of the connection health check while calls are outstanding; 0 disables it.");
DEFINE_int32(sunrpc_connection_timer_exception_threshold_secs, 10,
             "Threshold of the timer tracker.");
DEFINE_int32(sunrpc_connection_backoff_exception_threshold, 4,
             "Threshold of the backoff tracker.");

namespace tarvex::net {

using TR = SunRpcConnection::TerminateReason;

// The switch has no default, so a value outside the enum falls through to the fatal log instead of
// getting a made-up name.
std::string TR::ToString(Type type) {
  switch (type) {
    case kLive: return "Is live";
    case kTerminatedByPeer: return "Terminated by peer";
    case kIdleTooLong: return "Idle too long";
    case kShuttingDown: return "Shutting down";
    case kProtocolError: return "Protocol error";
    case kConnectionRefused: return "Connection refused";
    case kConnectionTimeout: return "Connection timeout";
    case kSystemCallError: return "System call error";
  }
  LOG(FATAL) << "Unknown reason " << static_cast<int>(type);
  return std::string();
}

// Counts anomalous samples in a row; one normal sample puts the count back to 0. With a positive
// threshold, a sample is anomalous when it is above it: for threshold 4 and the default run length
// of 4, the samples 5, 6, 5, 7 report on the fourth. Otherwise a sample is anomalous when it has
// not dropped below a positive predecessor: 100, 100, 120, 130, 130 give counts 0, 1, 2, 3, 4 and
// report on the fifth.
bool ConnectionAttributeTracker::AddSample(int32_t sample) {
  if (threshold_ > 0) {
    count_ = sample > threshold_ ? count_ + 1 : 0;
  } else {
    count_ = (last_sample_ > 0 && sample >= last_sample_) ? count_ + 1 : 0;
    last_sample_ = sample;
  }
  return count_ >= FLAGS_sunrpc_connection_exception_detection_threshold;
}

namespace {
// A failed option is logged and otherwise ignored, so the connection goes on without it. The
// descriptor is printed straight after 'what', which therefore ends in a space.
void SetOpt(int fd, int level, int name, int value, const char* what) {
  if (setsockopt(fd, level, name, &value, sizeof(value)) != 0) {
    PLOG(WARNING) << what << fd;
  }
}

// One row per live connection on the /connectionz page; returns the number
// of connections and the bytes waiting to be sent.
std::pair<int, int64_t> ConnectionRows(w3::HtmlTable* table) {
  const auto Num = [](int64_t value) { return StringPrintf("%ld", value); };
  // Row 0 is left alone and connections start at row 1, which is why the count returned is row -
  // 1.
  int row = 1;
  int64_t pending = 0;
  // The visit runs under the registry lock, and a connection's destructor begins by taking that
  // lock to remove itself, so the pointers stay valid while the cells are filled.
  SunRpcConnectionRegistry::Singleton()->Visit([&](const SunRpcConnection* c) {
    const auto& h = c->connection_handle();
    const auto& local = h->local_endpoint();
    const auto& remote = h->remote_endpoint();
    table->SetCell(row, 0, local->ip().IpAddrStr(false));
    table->SetCell(row, 1, StringPrintf("%u", local->port()));
    table->SetCell(row, 2, remote->ip().IpAddrStr(false));
    table->SetCell(row, 3, StringPrintf("%u", remote->port()));
    table->SetCell(row, 4, StringPrintf("%d", c->fd()));
    table->SetCell(row, 5, (c->registered_events() & EPOLLIN) ? "Yes" : "No");
    table->SetCell(row, 6, (c->registered_events() & EPOLLOUT) ? "Yes" : "No");
    table->SetCell(row, 7, SunRpcConnection::TerminateReason::ToString(c->terminate_reason()));
    table->SetCell(row, 8, Num(c->read_state()->num_messages_read()));
    table->SetCell(row, 9, Num(c->read_state()->num_bytes_read()));
    table->SetCell(row, 10, Num(c->write_state()->num_messages_written()));
    table->SetCell(row, 11, Num(c->write_state()->num_bytes_written()));
    table->SetCell(row, 12, Num(c->write_state()->pending_bytes()));
    pending += c->write_state()->pending_bytes();
    ++row;
  });
  return {row - 1, pending};
}

// Freed input and partial messages go back to the allocator, which keeps
// free chunks inside its arenas (only free space at an arena's top is
// handed back): bytes of closed connections would stay resident. Once this
// many have been released, the free pages go back to the system.
constexpr int64_t kTrimAfterReleasedBytes = 32 << 20;
std::atomic<int64_t> g_released_since_trim{0};

// Adds to a process-wide total and trims once it reaches 32 MiB; for example, 20 MiB followed by
// 15 MiB trims on the second call. Buffers have to be freed before this is called, or the trim
// cannot return their pages.
void NoteReleased(int64_t bytes) {
  if (bytes <= 0) return;
  // fetch_add returns the value before the addition, so 'bytes' is added again to get the new
  // total.
  if (g_released_since_trim.fetch_add(bytes) + bytes < kTrimAfterReleasedBytes) return;
  // Several threads can pass the test above together. The exchange hands the accumulated total to
  // one of them, and the others see a small remainder and skip the costly trim.
  if (g_released_since_trim.exchange(0) >= kTrimAfterReleasedBytes) malloc_trim(0);
}
}  // namespace

SunRpcReadBudget::SunRpcReadBudget(int64_t limit_bytes) : limit_(limit_bytes) {
  CHECK_GE(limit_bytes, 1);
}

// A partial grant is normal: with a limit of 100 and 90 used, a request for 30 gets 10. The caller
// must give back what it does not use.
int64_t SunRpcReadBudget::TakeUpTo(int64_t want) {
  int64_t used = used_.load();
  int64_t take;
  do {
    // Charge() adds without checking the limit, so 'used' can exceed it and the difference can be
    // negative; that counts as used up.
    take = std::min(want, limit_ - used);
    if (take <= 0) return 0;
  } while (!used_.compare_exchange_weak(used, used + take));
  return take;
}

SunRpcConnection::SunRpcConnection(int fd, std::shared_ptr<TcpConnectionHandle> handle,
                                   const Params& params)
    : fd_(fd),
      handle_(std::move(handle)),
      read_state_(std::make_shared<ReadState>(this, params.read_budget)),
      write_state_(std::make_shared<WriteState>(this)),
      health_state_(std::make_shared<HealthState>(this)),
      quick_ack_(params.enable_tcp_quick_ack_after_read) {
  SetSocketOptions(fd_, params);
  if (FLAGS_sunrpc_connection_enable_so_reuseaddr_option) {
    SetOpt(fd_, SOL_SOCKET, SO_REUSEADDR, 1, "Could not set SO_REUSEADDR on ");
  }
  // Registration comes after the three state objects exist, because a visitor on another thread
  // may read them as soon as the connection is in the set.
  SunRpcConnectionRegistry::Singleton()->Add(this);
  HttpServer::HttpDefaultHandlers::g_connectionz_rows.store(&ConnectionRows);
}

// The connection owns its descriptor and closes it here. Whoever destroys it must have set a
// terminate reason first; a connection still marked live aborts the process.
SunRpcConnection::~SunRpcConnection() {
  // Leaving the registry comes first, so that no visitor can reach a connection that is being torn
  // down.
  SunRpcConnectionRegistry::Singleton()->Remove(this);
  CHECK(terminate_reason_ != TerminateReason::kLive)
      << "terminate_reason_ != TerminateReason::kLive";
  if (TEMP_FAILURE_RETRY(close(fd_)) != 0) LOG(FATAL) << "Closing socket " << fd_ << " failed";
  fd_ = -1;
  handle_->set_alive(false);
}

// Needs only a descriptor, so it can be applied to a socket that has no connection object yet.
// With the default flags a silent, idle peer is given up after about 120 + 4 * 15 = 180 seconds.
void SunRpcConnection::SetSocketOptions(int fd, const Params& params) {
  SetOpt(fd, SOL_SOCKET, SO_KEEPALIVE, 1, "Could not enable TCP keepalives on ");
  if (FLAGS_sunrpc_connection_keepalive_idle_time_secs > 0) {
    SetOpt(fd, IPPROTO_TCP, TCP_KEEPIDLE, FLAGS_sunrpc_connection_keepalive_idle_time_secs,
           "Could not set TCP keepalive idle time on ");
  }
  if (FLAGS_sunrpc_connection_keepalive_interval_secs > 0) {
    SetOpt(fd, IPPROTO_TCP, TCP_KEEPINTVL, FLAGS_sunrpc_connection_keepalive_interval_secs,
           "Could not set TCP keepalive interval on ");
  }
  if (FLAGS_sunrpc_connection_keepalive_count > 0) {
    SetOpt(fd, IPPROTO_TCP, TCP_KEEPCNT, FLAGS_sunrpc_connection_keepalive_count,
           "Could not set TCP keepalive count on ");
  }
  SetOpt(fd, IPPROTO_TCP, TCP_NODELAY, 1, "Could not disable Nagle's algorithm on ");
  SetOpt(fd, IPPROTO_TCP, TCP_QUICKACK, 1, "Could not disable delayed acks on ");
  if (FLAGS_sunrpc_connection_send_buffer_size > 0) {
    // Linux doubles the value passed for SO_SNDBUF and SO_RCVBUF to leave room for its
    // bookkeeping, so half is passed to end up near the configured size; 65536 is requested as
    // 32768.
    SetOpt(fd, SOL_SOCKET, SO_SNDBUF, FLAGS_sunrpc_connection_send_buffer_size / 2,
           "Could not set the send buffer size on ");
  }
  // A positive value in the parameters wins over the flag. The user timeout below is chosen the
  // same way.
  int32_t rcv = params.receive_buffer_size > 0 ? params.receive_buffer_size
                                               : FLAGS_sunrpc_connection_receive_buffer_size;
  if (rcv > 0) {
    SetOpt(fd, SOL_SOCKET, SO_RCVBUF, std::max(rcv, 256) / 2,
           "Could not set the receive buffer size on ");
  }
  int32_t uto = params.tcp_user_timeout_msecs > 0 ? params.tcp_user_timeout_msecs
                                                  : FLAGS_sunrpc_connection_tcp_user_timeout_msecs;
  if (uto > 0) SetOpt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, uto, "Could not set tcp user timeout on ");
}

void SunRpcConnection::RegisterDescriptor(uint32_t events, std::function<void(uint32_t)> handler,
                                          thread::EventDriverInterface* component) {
  // A null component only records that nothing is registered any more.
  if (component) component->RegisterDescriptor(fd_, events, std::move(handler));
  registered_events_ = events;
}

SunRpcConnection::ReadState::~ReadState() {
  // Returns the amount charged, not the amount buffered, because the budget only knows the former.
  if (budget_) budget_->Give(budget_charged_);
  // The size has to be taken while the buffers still exist, and is reported only after both
  // references are dropped.
  const int64_t held = buffered_bytes();
  zcbuf_.reset();
  message_.reset();
  NoteReleased(held);
}

void SunRpcConnection::ReadState::AppendInput(const std::string& bytes) {
  if (!zcbuf_) zcbuf_ = std::make_shared<ZeroCopyBuffer>();
  zcbuf_->Append(bytes);
  SettleBudget();
}

// Must run after each change to the buffered bytes. Moving bytes from input to message leaves the
// sum unchanged, while handing out a message or skipping bytes lowers it and returns the
// difference. If 65536 bytes were taken for a read and 10000 arrived, 55536 go back here.
void SunRpcConnection::ReadState::SettleBudget() {
  if (!budget_) return;
  const int64_t held = buffered_bytes();
  if (held > budget_charged_) {
    budget_->Charge(held - budget_charged_);
  } else if (held < budget_charged_) {
    budget_->Give(budget_charged_ - held);
  }
  budget_charged_ = held;
}

// The caller guarantees that the input holds at least 'n' bytes and that message_ exists. Each
// pass handles at most the front block, since the choice between sharing and copying depends on
// that block's size.
void SunRpcConnection::ReadState::MoveToMessage(int64_t n) {
  while (n > 0) {
    const ZeroCopyBuffer::Bucket& front = zcbuf_->bucket_list().front();
    const int64_t k = std::min(n, front.cbuf_region.second);
    // For a 4096-byte block, a piece of 2048 bytes is shared but one of 2047 is copied. For a
    // 1024-byte block the fixed minimum decides, and only the full 1024 bytes are shared.
    if (k >= kSmallPieceBytes && 2 * k >= front.cbuf->size()) {
      zcbuf_->Erase(0, k, message_.get());
    } else {
      message_->Insert(message_->size(), front.cbuf_region.first, k);
      zcbuf_->Erase(0, k);
    }
    n -= k;
  }
}

// Returns false once the connection has ended, with the terminate reason set. True does not
// promise new bytes, since a read that would block also counts as success.
bool SunRpcConnection::ReadState::IssueSocketRead() {
  if (!zcbuf_) zcbuf_ = std::make_shared<ZeroCopyBuffer>();
  int available = 0;
  if (ioctl(conn_->fd_, FIONREAD, &available) != 0) {
    PLOG(WARNING) << "Unable to find the amount of data that can be read from " << conn_->fd_;
    available = 0;
  }
  // Zero available bytes can mean that the peer has closed, so a read is still issued with a
  // page-sized length; only the read itself can tell end of stream from no data.
  int64_t len = available > 0 ? available : FLAGS_zero_copy_buffer_page_size;
  if (FLAGS_sunrpc_connection_socket_read_granularity_bytes > 0) {
    len = std::min<int64_t>(len, FLAGS_sunrpc_connection_socket_read_granularity_bytes);
  }
  if (budget_) {
    // The budget is taken before the read, so that connections reading at the same time cannot
    // jointly pass the limit. SettleBudget() below returns what the read did not fill.
    len = budget_->TakeUpTo(len);
    if (len == 0) {
      LOG_EVERY_N(ERROR, 100) << "SunRPC read budget of " << budget_->limit()
                              << " bytes is used up; closing a connection from "
                              << conn_->handle_->remote_endpoint()->ToString();
      conn_->terminate_reason_ = TR::kProtocolError;
      return false;
    }
    budget_charged_ += len;
  }
  const int64_t before = zcbuf_->size();
  // Cleared so that an EAGAIN left by an earlier call is not taken for the outcome of this read.
  errno = 0;
  const bool ok = zcbuf_->ReadFromDescriptor(conn_->fd_, len);
  const int64_t n = zcbuf_->size() - before;
  num_bytes_read_ += n;
  SettleBudget();
  if (!ok) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    if (errno == ECONNRESET) {
      conn_->terminate_reason_ = TR::kTerminatedByPeer;
      return false;
    }
    PLOG(ERROR) << "Failed to read from socket " << conn_->fd_;
    conn_->terminate_reason_ = TR::kSystemCallError;
    return false;
  }
  // A successful read of no bytes is end of stream.
  if (n == 0) {
    conn_->terminate_reason_ = TR::kTerminatedByPeer;
    return false;
  }
  if (conn_->quick_ack_ && FLAGS_sunrpc_connection_allow_enable_tcp_quick_ack_after_read) {
    // Linux does not keep quick-ack mode permanently, so it is requested again after each read
    // that brought data.
    SetOpt(conn_->fd_, IPPROTO_TCP, TCP_QUICKACK, 1, "Could not disable delayed acks on ");
  }
  return true;
}

// An empty result can mean an incomplete message, oversized messages only, or a dead connection;
// callers tell them apart with terminate_reason() and TakeOversizedXids().
std::vector<ZeroCopyBuffer::Ptr> SunRpcConnection::ReadState::HandleEpollIn() {
  if (conn_->terminate_reason_ != TR::kLive) return {};
  if (!IssueSocketRead()) return {};
  return MaybeFetchMessages();
}

std::vector<uint32_t> SunRpcConnection::ReadState::TakeOversizedXids() {
  std::vector<uint32_t> out;
  out.swap(oversized_xids_);
  return out;
}

// Runs a two-state machine, record mark then fragment body, until the input runs out. Its position
// lives in members, so a mark or body split over several reads resumes where it stopped.
std::vector<ZeroCopyBuffer::Ptr> SunRpcConnection::ReadState::MaybeFetchMessages() {
  std::vector<ZeroCopyBuffer::Ptr> out;
  if (!zcbuf_) return out;
  for (;;) {
    if (reading_fragment_header_) {
      if (zcbuf_->size() < 4) break;
      uint32_t mark;
      zcbuf_->CopyToBuffer(&mark, 0, 4);
      // The mark is big-endian: the top bit flags the last fragment and the low 31 bits give the
      // length. 0x80000010 is a last fragment of 16 bytes.
      mark = ntohl(mark);
      const int64_t len = mark & 0x7fffffffu;
      const int64_t so_far = message_ ? message_->size() : 0;
      // Fragments of 100 and 50 bytes count as 100, then 100 + 64 + 50 = 214. The overhead makes
      // even empty fragments use up the limit, so a message cannot go on forever in them.
      const int64_t accounted =
          message_accounted_bytes_ + (message_fragments_ > 0 ? kFragmentOverheadBytes : 0) + len;
      // The test uses the announced length, so an oversized fragment is refused before its body is
      // collected.
      if (!skipping_ && accounted > FLAGS_sunrpc_max_message_size) {
        LOG(ERROR) << "Sun RPC message size is too long: " << accounted
                   << "; skipping the message";
        skipping_ = true;
        // The transaction id is the first four bytes of the message and may already have arrived
        // in earlier fragments, so it is saved before the partial message is dropped.
        skipped_prefix_ = message_ ? message_->MakeClone(int64_t{0}, std::min<int64_t>(so_far, 4))
                                         ->ToString()
                                   : std::string();
        message_.reset();
        message_fragments_ = 0;
        message_accounted_bytes_ = 0;
      }
      zcbuf_->Erase(0, 4);
      if (!skipping_) {
        message_accounted_bytes_ = accounted;
        ++message_fragments_;
      }
      // Created even for a zero-length fragment, so that an empty message is handed out as an
      // empty buffer and not as null.
      if (!skipping_ && !message_) message_ = std::make_shared<ZeroCopyBuffer>();
      fragment_bytes_left_ = static_cast<int32_t>(len);
      last_fragment_ = (mark & 0x80000000u) != 0;
      reading_fragment_header_ = false;
    }
    const int64_t n = std::min<int64_t>(fragment_bytes_left_, zcbuf_->size());
    if (n > 0) {
      if (skipping_) {
        // Tops the saved prefix up to four bytes. If two were kept from an earlier fragment, two
        // more are taken here; once four are held, 'want' is 0 or less and the bytes are just
        // dropped.
        const int64_t want = std::min<int64_t>(n, 4 - static_cast<int64_t>(skipped_prefix_.size()));
        if (want > 0) skipped_prefix_ += zcbuf_->MakeClone(int64_t{0}, want)->ToString();
        zcbuf_->Erase(0, n);
      } else {
        MoveToMessage(n);
      }
      fragment_bytes_left_ -= n;
    }
    // The fragment is incomplete, so wait for more input. A zero-length fragment does not stop
    // here and is finished at once.
    if (fragment_bytes_left_ > 0) break;
    reading_fragment_header_ = true;
    if (!last_fragment_) continue;
    message_fragments_ = 0;
    message_accounted_bytes_ = 0;
    if (skipping_) {
      skipping_ = false;
      // Without a full id nobody can be told which call failed, so the connection ends. Messages
      // completed earlier in this call are not returned.
      if (skipped_prefix_.size() < 4) {
        LOG(ERROR) << "Oversized Sun RPC message without a transaction id";
        conn_->terminate_reason_ = TR::kProtocolError;
        SettleBudget();
        return {};
      }
      uint32_t xid;
      memcpy(&xid, skipped_prefix_.data(), 4);
      oversized_xids_.push_back(ntohl(xid));
      skipped_prefix_.clear();
      num_messages_read_.fetch_add(1);
      continue;
    }
    out.push_back(std::move(message_));
    message_.reset();
    num_messages_read_.fetch_add(1);
  }
  // Messages in 'out' no longer count as buffered, so their bytes return to the budget here.
  SettleBudget();
  return out;
}

// Only frames and buffers the message. The writing flag has to be set separately before
// HandleEpollOut() runs, which insists on it.
void SunRpcConnection::WriteState::Queue(ZeroCopyBuffer::PtrConst message,
                                         std::shared_ptr<const SunRpc::Runner> runner,
                                         std::function<void(const char*)> trace) {
  if (!zcbuf_) zcbuf_ = std::make_shared<ZeroCopyBuffer>();
  int64_t left = message->size();
  int64_t offset = 0;
  // The body runs at least once, so an empty message still sends a mark, 0x80000000. A message of
  // 3000000000 bytes becomes a fragment of 2147483647 bytes and a last one of 852516353.
  do {
    const int64_t len = std::min<int64_t>(left, 0x7fffffff);
    uint32_t mark = static_cast<uint32_t>(len);
    if (len == left) mark |= 0x80000000u;
    mark = htonl(mark);
    zcbuf_->Append(std::string(reinterpret_cast<const char*>(&mark), 4));
    if (len > 0) zcbuf_->Append(*message, offset, len);
    bytes_queued_ += 4 + len;
    offset += len;
    left -= len;
  } while (left > 0);
  if (runner || trace) {
    // The callback is keyed by the stream position where this message ends, counted over all bytes
    // ever queued. It holds the runner reference until that position has been written.
    written_cbs_.emplace_back(bytes_queued_, [runner = std::move(runner),
                                              trace = std::move(trace)]() mutable {
      if (trace) trace("SunRpc: written to connection");
      runner.reset();
    });
  }
  ++num_queued_messages_;
}

// Call only while writing with data queued; the checks abort otherwise. Afterwards writing() still
// being true means that output remains and the next writable event is needed.
void SunRpcConnection::WriteState::HandleEpollOut() {
  CHECK(writing_) << "writing_";
  CHECK(zcbuf_) << "zcbuf_";
  CHECK_GT(zcbuf_->size(), 0);
  CHECK_GT(num_queued_messages_, 0);
  errno = 0;
  auto [all, n] = zcbuf_->WriteToDescriptor(conn_->fd_);
  // Saved at once, because the callbacks below may change errno before it is examined.
  const int saved_errno = errno;
  if (n > 0) {
    CHECK_LE(n, zcbuf_->size());
    // Stream position reached by this write, computed before the erase shrinks the buffer. With
    // 1000 bytes queued so far, 300 still buffered and 100 written, it is 800, so callbacks keyed
    // at 800 or less run.
    const int64_t written_total = bytes_queued_ - zcbuf_->size() + n;
    zcbuf_->Erase(0, n);
    num_bytes_written_ += n;
    while (!written_cbs_.empty() && written_cbs_.front().first <= written_total) {
      auto cb = std::move(written_cbs_.front().second);
      written_cbs_.pop_front();
      cb();
    }
  }
  if (zcbuf_->size() == 0) {
    // Messages are counted as written in one batch when the buffer drains, so the counter lags
    // during partial writes even if some messages are fully out.
    num_messages_written_.fetch_add(num_queued_messages_);
    num_queued_messages_ = 0;
    writing_ = false;
    zcbuf_->Clear();
  }
  if (all) {
    SetOpt(conn_->fd_, IPPROTO_TCP, TCP_QUICKACK, 1, "Could not disable delayed acks on ");
    return;
  }
  if (saved_errno == EAGAIN || saved_errno == EWOULDBLOCK) return;
  writing_ = false;
  if (saved_errno == EPIPE || saved_errno == ECONNRESET) {
    conn_->terminate_reason_ = TR::kTerminatedByPeer;
  } else {
    // PLOG prints the current errno, so the value from the write is put back first.
    errno = saved_errno;
    PLOG(WARNING) << "Error writing to " << conn_->fd_;
    conn_->terminate_reason_ = TR::kSystemCallError;
  }
}

SunRpcConnection::HealthState::HealthState(SunRpcConnection* conn)
    : conn_(conn),
      backoff_tracker_(FLAGS_sunrpc_connection_backoff_exception_threshold),
      timer_tracker_(FLAGS_sunrpc_connection_timer_exception_threshold_secs) {}

// Evidence builds in stages: backoff, then timer, then send queue. With default flags and each
// sample anomalous, backoff reports on check 4, the timer on check 7, and the send queue on check
// 11, which fails the connection. Nothing sets health_ back to 0.
int32_t SunRpcConnection::HealthState::Check() {
  if (check_in_progress_.exchange(true)) return health_;
  const Ip6Address& local = conn_->handle_->local_endpoint()->ip();
  if (!local.IsV4MappedAddress() && !local.IsV4CompatibleAddress()) return health_;
  tcp_info info{};
  socklen_t len = sizeof(info);
  if (getsockopt(conn_->fd_, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) {
    LOG(WARNING) << "Couldn't get TCP_INFO data from getsockopt";
    return health_;
  }
  if (backoff_tracker_.AddSample(info.tcpi_backoff)) {
    LOG(WARNING) << "Backoff exception triggered for the connection, checking timer and send-q "
                    "state...";
    LOG(WARNING) << "State= " << static_cast<int>(info.tcpi_state)
                 << " RTT(ms)= " << info.tcpi_rtt / 1000.0
                 << " RTT_Var(ms)= " << info.tcpi_rttvar / 1000.0
                 << " Recv RTT(ms)= " << info.tcpi_rcv_rtt / 1000.0
                 << " Unacked= " << info.tcpi_unacked << " Send CWND= " << info.tcpi_snd_cwnd
                 << " rto(ms)= " << info.tcpi_rto / 1000.0
                 << " backoff= " << static_cast<int>(info.tcpi_backoff)
                 << " retrans= " << static_cast<int>(info.tcpi_retrans);
    auto [timer, send_q] = DoSockDiag();
    // The short-circuit matters: the send queue gets no sample until the timer tracker reports,
    // and its first sample only sets the baseline.
    if (timer_tracker_.AddSample(timer) && send_queue_tracker_.AddSample(send_q)) {
      LOG(WARNING) << "Socket send-q hang detected, failing connection";
      health_ = 1;
    }
  } else {
    // Normal backoff voids the later stages, so a new stall has to prove itself from the start.
    timer_tracker_.Clear();
    send_queue_tracker_.Clear();
  }
  check_in_progress_.store(false);
  return health_;
}

// Asks the kernel through netlink for this socket's timer expiry and unsent byte count, returned
// in that order. Failures give {0, 0}, which the trackers treat as normal, so a failed query
// breaks a run and cannot push a connection towards failure.
std::pair<int32_t, int32_t> SunRpcConnection::HealthState::DoSockDiag() {
  int sock = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (sock < 0) {
    LOG(WARNING) << "Could not create net link monitoring socket";
    return {0, 0};
  }
  struct {
    nlmsghdr nlh;
    inet_diag_req_v2 req;
  } msg{};
  msg.nlh.nlmsg_len = sizeof(msg);
  msg.nlh.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  msg.nlh.nlmsg_flags = NLM_F_REQUEST | NLM_F_MATCH;
  msg.req.sdiag_family = AF_INET6;
  msg.req.sdiag_protocol = IPPROTO_TCP;
  // Extensions are requested as bits numbered from 0 for attribute 1 upwards. The result is filled
  // in only when this attribute is found in the reply.
  msg.req.idiag_ext = 1 << (INET_DIAG_SKMEMINFO - 1);
  msg.req.idiag_states = 0x1F37;
  const auto& local = conn_->handle_->local_endpoint();
  const auto& remote = conn_->handle_->remote_endpoint();
  // The kernel expects ports in network byte order, while the endpoints give them in host order.
  msg.req.id.idiag_sport = htons(local->port());
  msg.req.id.idiag_dport = htons(remote->port());
  in6_addr l = local->ip().in6(), r = remote->ip().in6();
  memcpy(msg.req.id.idiag_src, &l, 16);
  memcpy(msg.req.id.idiag_dst, &r, 16);
  sockaddr_nl sa{};
  sa.nl_family = AF_NETLINK;
  std::pair<int32_t, int32_t> result{0, 0};
  if (sendto(sock, &msg, sizeof(msg), 0, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) < 0) {
    close(sock);
    return result;
  }
  alignas(nlmsghdr) char buf[8192];
  ssize_t n = recv(sock, buf, sizeof(buf), 0);
  close(sock);
  if (n < 112) {
    LOG(WARNING) << "recvmsg failed to retrieve data";
    return result;
  }
  auto* h = reinterpret_cast<nlmsghdr*>(buf);
  // The message length must fit in what was received, because the attribute loop uses it as its
  // bound.
  if (h->nlmsg_len < 16 || h->nlmsg_len > static_cast<uint32_t>(n)) return result;
  if (h->nlmsg_type == NLMSG_DONE) return result;
  if (h->nlmsg_type == NLMSG_ERROR) {
    auto* err = static_cast<nlmsgerr*>(NLMSG_DATA(h));
    LOG(WARNING) << "Error in netlink message, errno=" << strerror(-err->error);
    return result;
  }
  auto* diag = static_cast<inet_diag_msg*>(NLMSG_DATA(h));
  // Attributes follow the 16-byte netlink header and the 72-byte inet_diag_msg.
  size_t pos = 88;
  while (pos + 4 <= h->nlmsg_len) {
    uint16_t alen, atype;
    memcpy(&alen, buf + pos, 2);
    memcpy(&atype, buf + pos + 2, 2);
    // A length under 4 cannot cover the attribute's own header, and a length of 0 would keep the
    // loop at the same position forever.
    if (alen < 4 || pos + alen > h->nlmsg_len) break;
    if (atype == INET_DIAG_SKMEMINFO) {
      const uint32_t* mem = reinterpret_cast<const uint32_t*>(buf + pos + 4);
      // Other timer kinds are reported as 0, so an unrelated long timer does not count as a stall.
      result.first = (diag->idiag_timer == 1 || diag->idiag_timer == 4) ? diag->idiag_expires : 0;
      result.second = diag->idiag_wqueue;
      LOG(WARNING) << "Recv-Q= " << diag->idiag_rqueue << " Send-Q= " << diag->idiag_wqueue
                   << " Timer= " << static_cast<int>(diag->idiag_timer)
                   << " TimerExpires= " << diag->idiag_expires
                   << " sk_meminfo_rcvbuf= " << mem[SK_MEMINFO_RCVBUF]
                   << " sk_meminfo_rmem_alloc= " << mem[SK_MEMINFO_RMEM_ALLOC]
                   << " sk_meminfo_sndbuf= " << mem[SK_MEMINFO_SNDBUF]
                   << " sk_meminfo_wmem_alloc= " << mem[SK_MEMINFO_WMEM_ALLOC]
                   << " sk_meminfo_fwd_alloc= " << mem[SK_MEMINFO_FWD_ALLOC]
                   << " sk_meminfo_wmem_queued= " << mem[SK_MEMINFO_WMEM_QUEUED]
                   << " sk_meminfo_optmem= " << mem[SK_MEMINFO_OPTMEM]
                   << " sk_meminfo_backlog= " << mem[SK_MEMINFO_BACKLOG];
      break;
    }
    // Attributes are padded to 4 bytes: a length of 5 advances by 8, a length of 40 by 40.
    pos += (alen + 3) & ~3u;
  }
  return result;
}

SunRpcConnectionRegistry* SunRpcConnectionRegistry::Singleton() {
  // Allocated once and never deleted, so connections destroyed during process exit can still
  // remove themselves.
  static SunRpcConnectionRegistry* registry = new SunRpcConnectionRegistry();
  return registry;
}

void SunRpcConnectionRegistry::Add(const SunRpcConnection* conn) {
  thread::ScopedSpinLocker l(&lock_);
  // Adding the same connection twice, or removing one that is absent, aborts the process.
  CHECK(connection_set_.emplace(conn).second);
}

void SunRpcConnectionRegistry::Remove(const SunRpcConnection* conn) {
  thread::ScopedSpinLocker l(&lock_);
  CHECK(connection_set_.erase(conn));
}

// The lock is held for the whole walk, so visitors should be short and must not create or destroy
// connections, which take the same lock.
void SunRpcConnectionRegistry::Visit(
    const std::function<void(const SunRpcConnection*)>& visitor) const {
  thread::ScopedSpinLocker l(&lock_, true);
  for (const auto* c : connection_set_) visitor(c);
}

}  // namespace tarvex::net
