/*
 * Cuts a server's RPC traffic for tests by wrapping the transports on both sides. A wrapper asks
 * Dropping() on each request and either passes it on or swallows it; questions about the transport
 * go straight to the wrapped one. A swallowed outgoing call gets a delayed time-out, and a
 * swallowed incoming one is forgotten or kept until a delayed empty answer. Both delays are
 * closures on the runner given at wrapping. The setting is read from an atomic that the flag's
 * validator keeps up to date.
 */
#include "zentor/server/rpc_drop_filter.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "open_util/net/protorpc.h"
#include "open_util/net/protorpc.pb.h"
#include "zentor/base/utils.h"

namespace {

// Mirrors the setting for the readers on other threads: /flagz writes it
// while calls read it.
std::atomic<bool> g_drop_all_rpcs{false};

// Used as a validator for its side effect: gflags calls it with the new value, and returning true
// accepts whatever was given. A plain assignment to the FLAGS_ variable would skip it and leave
// the atomic stale.
bool MirrorDropAllRpcs(const char*, bool value) {
  g_drop_all_rpcs.store(value);
  return true;
}

}  // namespace

DEFINE_bool(zentor_test_drop_all_rpcs, false,
            "Test mode only: drop every Paxos and coordination RPC this server sends or gets, as if its network "
            "were cut (its HTTP pages keep working). Read on every call; set it through /flagz.");
DEFINE_validator(zentor_test_drop_all_rpcs, &MirrorDropAllRpcs);

namespace tarvex::zentor::server {

namespace {

using net::ProtoRpcClient;
using net::ProtoRpcServer;

class DroppingServerTransport : public ProtoRpcServer::Transport {
 public:
  DroppingServerTransport(Ptr inner, RpcDropFilter::Release release, std::shared_ptr<thread::ClosureRunner> runner)
      : inner_(std::move(inner)), held_(std::make_shared<Held>()) {
    CHECK(inner_);
    // Held calls need a runner to end them; with kForget it may be null.
    CHECK(release == RpcDropFilter::Release::kForget || runner);
    held_->release = release;
    held_->runner = std::move(runner);
  }

  ~DroppingServerTransport() override {
    std::unordered_map<int64_t, ProtoRpcServer::ResponseSender> senders;
    {
      // Takes the senders out under the lock but destroys them after it is released, as a sender's
      // destructor may run code of its own. This happens before inner_ goes, and a timer that
      // fires later finds no entry.
      std::lock_guard<std::mutex> l(held_->mu);
      senders.swap(held_->senders);
    }
  }

  bool IsLocalClient() override { return inner_->IsLocalClient(); }
  uint16_t ListenPort() const override { return inner_->ListenPort(); }

  // The handler given to inner_ holds the shared state weakly. inner_ may outlive this wrapper and
  // still deliver frames, and a strong reference would let new senders be stored after the
  // destructor has emptied the map.
  void RegisterRequestHandler(ProtoRpcServer::RequestHandler handler) override {
    inner_->RegisterRequestHandler(
        [handler = std::move(handler), weak = std::weak_ptr<Held>(held_)](
            ZeroCopyBuffer::Ptr frame, std::shared_ptr<const net::TcpConnectionHandle> conn,
            ProtoRpcServer::ResponseSender sender, const ProtoRpcServer::RpcFilterInterface* filter) {
          if (!RpcDropFilter::Dropping()) {
            handler(std::move(frame), std::move(conn), std::move(sender), filter);
            return;
          }
          net::ProtoRpcRequestHeader header;
          // A null or unreadable frame is dropped as well; it only loses its method name in the
          // log and its own time-out.
          const bool parsed = frame && net::ProtoRpc::ParseFrameHeader(frame.get(), &header) == 0;
          LOG_EVERY_N(INFO, 100) << "Dropping incoming " << (parsed ? header.method_name() : "request")
                                 << " (--zentor_test_drop_all_rpcs); " << google::COUNTER << " dropped";
          std::shared_ptr<Held> held = weak.lock();
          if (!held || held->release == RpcDropFilter::Release::kForget) return;
          // A time-out of 500 gives 500 + 1000 = 1500 ms; none, zero or an unreadable header gives
          // 60000. The sum is taken in 64 bits, as a time-out near INT_MAX plus the margin would
          // overflow an int; the cap follows below.
          const int64_t hold_msecs = parsed && header.timeout_msecs() > 0
                                         ? int64_t{header.timeout_msecs()} + RpcDropFilter::kHoldMarginMsecs
                                         : RpcDropFilter::kUntimedHoldMsecs;
          held->Hold(std::move(sender), static_cast<int>(std::min<int64_t>(hold_msecs, INT_MAX)));
        });
  }

 private:
  // The senders of dropped calls held until their time is up; the
  // transport's destruction (before the server transport it wraps) destroys
  // those still held, unrun.
  struct Held : std::enable_shared_from_this<Held> {
    RpcDropFilter::Release release = RpcDropFilter::Release::kForget;
    std::shared_ptr<thread::ClosureRunner> runner;
    // Guards next_id and senders; the other two fields are set in the transport's constructor,
    // before a handler is registered.
    std::mutex mu;
    int64_t next_id = 0;
    std::unordered_map<int64_t, ProtoRpcServer::ResponseSender> senders;

    void Hold(ProtoRpcServer::ResponseSender sender, int msecs) {
      int64_t id;
      {
        // Stored before the timer is added, so the timer cannot come first and miss its entry. The
        // closure carries the id instead of the sender, so destroying the transport releases the
        // sender at once without waiting for the timer.
        std::lock_guard<std::mutex> l(mu);
        id = next_id++;
        senders.emplace(id, std::move(sender));
      }
      runner->Add(
          [weak = weak_from_this(), id] {
            std::shared_ptr<Held> self = weak.lock();
            if (!self) return;
            ProtoRpcServer::ResponseSender sender;
            {
              std::lock_guard<std::mutex> l(self->mu);
              auto it = self->senders.find(id);
              if (it == self->senders.end()) return;
              sender = std::move(it->second);
              self->senders.erase(it);
            }
            // Run with the lock released, as the sender is foreign code that may take its time or
            // lead back to Hold().
            sender(std::make_shared<ZeroCopyBuffer>(0), nullptr);
          },
          msecs);
    }
  };

  const Ptr inner_;
  const std::shared_ptr<Held> held_;
};

class DroppingClientTransport : public ProtoRpcClient::Transport {
 public:
  DroppingClientTransport(Ptr inner, std::shared_ptr<thread::ClosureRunner> runner)
      : inner_(std::move(inner)), runner_(std::move(runner)) {
    CHECK(inner_);
    CHECK(runner_);
  }

  // Looks through the wrapper, so code that asks for the real transport gets the same object as
  // without it.
  Transport* Innermost() override { return inner_->Innermost(); }
  bool IsLocalServer() override { return inner_->IsLocalServer(); }
  std::string ServerDescription() const override { return inner_->ServerDescription(); }
  bool IsTransportSecure(const std::string& service_name, const std::string& method_name) const override {
    return inner_->IsTransportSecure(service_name, method_name);
  }

  void SendRequest(ZeroCopyBuffer::Ptr frame, int timeout_msecs, bool retry_on_connection_termination,
                   ProtoRpcClient::DoneCb done, ProtoRpcClient::TraceCb trace, const std::string& service_name,
                   const std::string& method_name) override {
    // Decided once per call: clearing the setting later does not revive a call already dropped.
    if (!RpcDropFilter::Dropping()) {
      inner_->SendRequest(std::move(frame), timeout_msecs, retry_on_connection_termination, std::move(done),
                          std::move(trace), service_name, method_name);
      return;
    }
    LOG_EVERY_N(INFO, 100) << "Dropping outgoing " << method_name << " to " << inner_->ServerDescription()
                           << " (--zentor_test_drop_all_rpcs); " << google::COUNTER << " dropped";
    // A time-out, as a cut link gives: a transport error would also switch
    // a gRPC peer's stub to its other transport.
    runner_->Add(
        [done = std::move(done)] {
          // There is neither a connection nor a response frame, so both are null, and the callback
          // must cope with that.
          done(net::ProtoRpcStatus::kTimeout, "Dropped by --zentor_test_drop_all_rpcs.", nullptr, nullptr);
        },
        timeout_msecs > 0 ? timeout_msecs : RpcDropFilter::kUntimedFailMsecs);
  }

 private:
  const Ptr inner_;
  const std::shared_ptr<thread::ClosureRunner> runner_;
};

}  // namespace

bool RpcDropFilter::Dropping() { return g_drop_all_rpcs.load() && Utils::IsZentorInTestMode(); }

ProtoRpcServer::Transport::Ptr RpcDropFilter::WrapServerTransport(ProtoRpcServer::Transport::Ptr inner,
                                                                  Release release,
                                                                  std::shared_ptr<thread::ClosureRunner> runner) {
  return std::make_shared<DroppingServerTransport>(std::move(inner), release, std::move(runner));
}

ProtoRpcClient::Transport::Ptr RpcDropFilter::WrapClientTransport(ProtoRpcClient::Transport::Ptr inner,
                                                                  std::shared_ptr<thread::ClosureRunner> runner) {
  return std::make_shared<DroppingClientTransport>(std::move(inner), std::move(runner));
}

net::ProtoRpcClientRepository::TransportWrapper RpcDropFilter::ClientTransportWrapper() {
  return [](const std::shared_ptr<thread::EventDriver>& ed, ProtoRpcClient::Transport::Ptr inner) {
    return WrapClientTransport(std::move(inner), ed);
  };
}

net::ProtoRpcClientRepository::TransportCreator RpcDropFilter::WrapCreator(
    net::ProtoRpcClientRepository::TransportCreator inner) {
  // Replaced before the capture, so the lambda below holds a callable creator.
  if (!inner) inner = &net::ProtoRpcClientRepository::SunRpcTransportCreator;
  return [inner = std::move(inner)](std::shared_ptr<thread::EventDriver> ed, const net::TcpEndpoint& local,
                                    const net::TcpEndpoint& server) {
    // A creator that returns null ends the process in the wrapper's CHECK.
    return WrapClientTransport(inner(ed, local, server), ed);
  };
}

}  // namespace tarvex::zentor::server
