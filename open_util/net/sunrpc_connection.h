// One established TCP connection carrying record-marked ONC RPC messages,
// with its TCP health tracking and the registry of live connections.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "open_util/net/sunrpc.h"
#include "open_util/thread/event_driver.h"
#include "open_util/thread/spin_lock.h"

namespace tarvex::net {

// Successive anomalous samples of one TCP statistic.
class ConnectionAttributeTracker {
 public:
  explicit ConnectionAttributeTracker(int32_t threshold) : threshold_(threshold) {}
  bool AddSample(int32_t sample);
  void Clear() {
    last_sample_ = 0;
    count_ = 0;
  }

 private:
  int32_t last_sample_ = 0;
  int32_t threshold_;
  int32_t count_ = 0;
};

// What the readers of a group of connections (one server's) may hold at
// once: input read but not yet consumed, and the bytes of messages not yet
// complete. A complete message leaves it when it is handed out. Any thread.
class SunRpcReadBudget {
 public:
  // 'limit_bytes' >= 1.
  explicit SunRpcReadBudget(int64_t limit_bytes);
  // Takes up to 'want' bytes and returns how many it took; 0 once used up.
  int64_t TakeUpTo(int64_t want);
  void Give(int64_t bytes) { used_.fetch_sub(bytes); }
  // Bytes added without asking (input not read from the socket).
  void Charge(int64_t bytes) { used_.fetch_add(bytes); }
  int64_t used() const { return used_.load(); }
  int64_t limit() const { return limit_; }

 private:
  const int64_t limit_;
  std::atomic<int64_t> used_{0};
};

// One established TCP connection carrying record-marked ONC RPC messages.
class SunRpcConnection {
 public:
  struct Params {
    int32_t tcp_user_timeout_msecs = 0;
    bool enable_tcp_quick_ack_after_read = true;
    int32_t receive_buffer_size = 0;
    // Shared by the connections of one server; none: reads are not bounded.
    std::shared_ptr<SunRpcReadBudget> read_budget;
  };

  struct TerminateReason {
    enum Type : int32_t {
      kLive = 0,
      kTerminatedByPeer = 1,
      kIdleTooLong = 2,
      kShuttingDown = 3,
      kProtocolError = 4,
      kConnectionRefused = 5,
      kConnectionTimeout = 6,
      kSystemCallError = 7,
    };
    static std::string ToString(Type type);
  };

  // Reassembles messages. Every fragment after a message's first counts
  // kFragmentOverheadBytes towards --sunrpc_max_message_size besides its
  // bytes. A piece of input shorter than kSmallPieceBytes or than half its
  // block is copied into the message's own pages, larger ones are shared,
  // so a message holds no input block for a few of its bytes.
  class ReadState {
   public:
    static constexpr int64_t kFragmentOverheadBytes = 64;
    static constexpr int64_t kSmallPieceBytes = 1024;

    explicit ReadState(SunRpcConnection* conn,
                       std::shared_ptr<SunRpcReadBudget> budget = nullptr)
        : conn_(conn), budget_(std::move(budget)) {}
    // Gives its bytes back to the budget, and their memory to the system
    // once enough has gone.
    ~ReadState();
    // One read, no larger than what the budget has left; a read that finds
    // it used up ends the connection with kProtocolError.
    std::vector<ZeroCopyBuffer::Ptr> HandleEpollIn();
    // Consumes bytes already in the input buffer (also used by tests).
    std::vector<ZeroCopyBuffer::Ptr> MaybeFetchMessages();
    // Transaction ids of the messages over --sunrpc_max_message_size read
    // since the last call. Their bytes are skipped, not kept, and the
    // connection stays usable; each counts as one message read.
    std::vector<uint32_t> TakeOversizedXids();
    // True while part of a message (or of its record mark) has been read.
    bool in_message() const {
      return !reading_fragment_header_ || message_ || skipping_ || (zcbuf_ && zcbuf_->size() > 0);
    }
    void AppendInput(const std::string& bytes);
    uint64_t num_messages_read() const { return num_messages_read_.load(); }
    int64_t num_bytes_read() const { return num_bytes_read_; }
    // Input not yet consumed plus the bytes of the message being assembled.
    int64_t buffered_bytes() const {
      return (zcbuf_ ? zcbuf_->size() : 0) + (message_ ? message_->size() : 0);
    }
    // The message being assembled as the size limit sees it: the lengths
    // of its fragments so far and their overhead.
    int64_t message_accounted_bytes() const { return message_accounted_bytes_; }

   private:
    bool IssueSocketRead();
    // Moves the first 'n' input bytes to the end of the message.
    void MoveToMessage(int64_t n);
    // Makes the budget's share of this reader its buffered bytes.
    void SettleBudget();
    SunRpcConnection* conn_;
    std::shared_ptr<SunRpcReadBudget> budget_;
    int64_t budget_charged_ = 0;
    std::atomic<uint64_t> num_messages_read_{0};
    int64_t num_bytes_read_ = 0;
    bool reading_fragment_header_ = true;
    ZeroCopyBuffer::Ptr message_;
    int32_t fragment_bytes_left_ = 0;
    bool last_fragment_ = false;
    int64_t message_fragments_ = 0;
    int64_t message_accounted_bytes_ = 0;
    ZeroCopyBuffer::Ptr zcbuf_;
    // Skipping an oversized message: its first bytes (the xid) are kept.
    bool skipping_ = false;
    std::string skipped_prefix_;
    std::vector<uint32_t> oversized_xids_;
  };

  class WriteState {
   public:
    explicit WriteState(SunRpcConnection* conn)
        : conn_(conn), zcbuf_(std::make_shared<ZeroCopyBuffer>()) {}
    void Queue(ZeroCopyBuffer::PtrConst message, std::shared_ptr<const SunRpc::Runner> runner,
               std::function<void(const char*)> trace);
    void HandleEpollOut();
    bool writing() const { return writing_; }
    void set_writing(bool w) { writing_ = w; }
    uint64_t num_messages_written() const { return num_messages_written_.load(); }
    void AddMessagesWritten(uint64_t n) { num_messages_written_.fetch_add(n); }
    int64_t num_bytes_written() const { return num_bytes_written_; }
    int64_t pending_bytes() const { return zcbuf_ ? zcbuf_->size() : 0; }
    int64_t num_queued_messages() const { return num_queued_messages_; }

   private:
    SunRpcConnection* conn_;
    std::atomic<uint64_t> num_messages_written_{0};
    int64_t num_bytes_written_ = 0;
    int64_t num_queued_messages_ = 0;
    bool writing_ = false;
    ZeroCopyBuffer::Ptr zcbuf_;
    int64_t bytes_queued_ = 0;
    std::list<std::pair<int64_t, std::function<void()>>> written_cbs_;
  };

  class HealthState {
   public:
    explicit HealthState(SunRpcConnection* conn);
    // 0 healthy, 1 failed (for good).
    int32_t Check();

   private:
    std::pair<int32_t, int32_t> DoSockDiag();
    SunRpcConnection* conn_;
    int32_t health_ = 0;
    std::atomic<bool> check_in_progress_{false};
    ConnectionAttributeTracker backoff_tracker_;
    ConnectionAttributeTracker timer_tracker_;
    ConnectionAttributeTracker send_queue_tracker_{0};
  };

  SunRpcConnection(int fd, std::shared_ptr<TcpConnectionHandle> handle, const Params& params);
  ~SunRpcConnection();

  static void SetSocketOptions(int fd, const Params& params);
  void RegisterDescriptor(uint32_t events, std::function<void(uint32_t)> handler,
                          thread::EventDriverInterface* component);

  int fd() const { return fd_; }
  uint32_t registered_events() const { return registered_events_; }
  const std::shared_ptr<TcpConnectionHandle>& connection_handle() const { return handle_; }
  ReadState* read_state() const { return read_state_.get(); }
  WriteState* write_state() const { return write_state_.get(); }
  HealthState* health_state() const { return health_state_.get(); }
  TerminateReason::Type terminate_reason() const { return terminate_reason_; }
  void set_terminate_reason(TerminateReason::Type r) { terminate_reason_ = r; }
  bool input_paused() const { return input_paused_; }
  void set_input_paused(bool p) { input_paused_ = p; }

 private:
  int fd_;
  uint32_t registered_events_ = 0;
  std::shared_ptr<TcpConnectionHandle> handle_;
  std::shared_ptr<ReadState> read_state_;
  std::shared_ptr<WriteState> write_state_;
  std::shared_ptr<HealthState> health_state_;
  TerminateReason::Type terminate_reason_ = TerminateReason::kLive;
  bool input_paused_ = false;
  bool quick_ack_;
};

// Every live SunRPC connection of the process.
class SunRpcConnectionRegistry {
 public:
  static SunRpcConnectionRegistry* Singleton();
  void Add(const SunRpcConnection* conn);
  void Remove(const SunRpcConnection* conn);
  void Visit(const std::function<void(const SunRpcConnection*)>& visitor) const;

 private:
  mutable thread::SpinLock lock_;
  std::unordered_set<const SunRpcConnection*> connection_set_;
};

}  // namespace tarvex::net
