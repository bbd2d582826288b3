// Stand-ins for the TLS module: client transports and a listener that count
// what they are given, and an identity whose trust chains a test replaces.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "open_util/net/protorpc_tls_hooks.h"

namespace tarvex::net::testing {

// Answers every call with an error that names it.
class FakeTlsClient : public ProtoRpcClient::Transport, public TLSTransportInterface {
 public:
  // The chain is kept as a shared pointer and may be null. kind and endpoint are const, so they
  // can be read without mu_.
  FakeTlsClient(std::string kind, std::string endpoint, TrustChainPtr chain)
      : kind(std::move(kind)), endpoint(std::move(endpoint)), chain_(std::move(chain)) {}
  bool IsLocalServer() override { return false; }
  std::string ServerDescription() const override { return "fake-tls"; }
  bool IsTransportSecure(const std::string&, const std::string&) const override { return true; }
  void SendRequest(ZeroCopyBuffer::Ptr, int, bool, ProtoRpcClient::DoneCb done,
                   ProtoRpcClient::TraceCb, const std::string&, const std::string&) override {
    // Counted before done runs, so a callback that reads calls already sees its own call.
    ++calls;
    // done runs inside SendRequest on the caller's thread, with no lock of this class held. The
    // frame and the timeout are ignored, so a call can never time out here.
    done(ProtoRpcStatus::kTransportError, "sent over fake tls", nullptr, nullptr);
  }
  void ReloadCerts(TrustChainPtr chain) override {
    std::lock_guard<std::mutex> l(mu_);
    chain_ = std::move(chain);
    // Raised while mu_ is still held: a test that sees the new count and then calls chain() gets
    // this chain or a later one, not the one before.
    ++reloads;
  }
  TrustChainPtr chain() const {
    std::lock_guard<std::mutex> l(mu_);
    return chain_;
  }

  const std::string kind;  // "fizz" or "grpc"
  const std::string endpoint;
  std::atomic<int> calls{0};
  std::atomic<int> reloads{0};

 private:
  mutable std::mutex mu_;
  TrustChainPtr chain_;
};

// Opens no socket. It keeps what it was given and counts the handler registrations and certificate
// reloads.
class FakeTlsListener : public ProtoRpcServer::Transport, public TLSTransportInterface {
 public:
  FakeTlsListener(std::string kind, uint16_t port, int num_shards, TrustChainPtr chain)
      : kind(std::move(kind)), num_shards(num_shards), port_(port), chain_(std::move(chain)) {}
  bool IsLocalClient() override { return false; }
  // The number passed to the constructor, unchanged; nothing is bound, so port 0 is reported as 0.
  uint16_t ListenPort() const override { return port_; }
  // The handler is dropped after counting, so no request ever reaches it.
  void RegisterRequestHandler(ProtoRpcServer::RequestHandler) override { ++registrations; }
  void ReloadCerts(TrustChainPtr chain) override {
    std::lock_guard<std::mutex> l(mu_);
    chain_ = std::move(chain);
    ++reloads;
  }
  TrustChainPtr chain() const {
    std::lock_guard<std::mutex> l(mu_);
    return chain_;
  }

  const std::string kind;  // "fizz" or "grpc"
  const int num_shards;      // gRPC only
  std::atomic<int> registrations{0};
  std::atomic<int> reloads{0};

 private:
  // Never changes after construction, which is why ListenPort() reads it without mu_.
  const uint16_t port_;
  mutable std::mutex mu_;
  TrustChainPtr chain_;
};

// Installs the fakes and an identity with replaceable chains; removes them
// all again when destroyed. A plaintext port P maps to fizz port P + 1 and to
// gRPC port P + 2.
class FakeTlsModule {
 public:
  using TrustChain = CertificateTrustChain;

  // The installed functions capture this, so the module must stay at one address until its
  // destructor replaces them. The chains are set first so that the identity functions have
  // credentials from their first call.
  FakeTlsModule() {
    SetChains("client-1", "server-1");
    ProtoRpcTlsHooks::Transports t;
    // The flags are read at each call, not at installation, so a later SetMapping also affects
    // these functions.
    t.should_use_fizz = [this]() {
      std::lock_guard<std::mutex> l(mu_);
      return use_fizz_;
    };
    t.get_fizz_port = [this](uint16_t port) -> uint16_t {
      std::lock_guard<std::mutex> l(mu_);
      // 0 stands for no TLS port. With the mapping on, 8080 gives 8081 here and 8082 from the gRPC
      // function.
      return fizz_mapped_ ? port + 1 : 0;
    };
    t.get_grpc_port = [this](uint16_t port) -> uint16_t {
      std::lock_guard<std::mutex> l(mu_);
      return grpc_mapped_ ? port + 2 : 0;
    };
    // The connection parameters and the driver are ignored; only the endpoint and the chain reach
    // the fake.
    t.make_fizz_client = [this](const std::string& endpoint, const SunRpcConnection::Params&,
                                const TLSTransportInterface::TrustChainPtr& chain,
                                std::shared_ptr<thread::EventDriver>) {
      return AddClient(std::make_shared<FakeTlsClient>("fizz", endpoint, chain));
    };
    t.make_grpc_client = [this](const std::string& endpoint,
                                const TLSTransportInterface::TrustChainPtr& chain) {
      return AddClient(std::make_shared<FakeTlsClient>("grpc", endpoint, chain));
    };
    t.make_fizz_server = [this](uint16_t port, const SunRpcServer::Params&,
                                const SunRpcConnection::Params&,
                                const TLSTransportInterface::TrustChainPtr& chain,
                                std::shared_ptr<thread::EventDriver>) {
      // This hook receives no shard count, so num_shards is 0 for a fizz listener.
      return AddListener(std::make_shared<FakeTlsListener>("fizz", port, 0, chain));
    };
    t.make_grpc_server = [this](uint16_t port, int num_shards,
                                const TLSTransportInterface::TrustChainPtr& chain) {
      return AddListener(std::make_shared<FakeTlsListener>("grpc", port, num_shards, chain));
    };
    ProtoRpcTlsHooks::InstallTransports(std::move(t));
    ProtoRpcTlsHooks::IdentityFns fns;
    // The flag is ignored: both values get the same client chain, or null when SetChains was given
    // an empty name.
    fns.get_client_params = [this](bool) -> TLSTransportInterface::TrustChainPtr {
      std::lock_guard<std::mutex> l(mu_);
      return client_chain_;
    };
    fns.get_server_params = [this]() -> TLSTransportInterface::TrustChainPtr {
      std::lock_guard<std::mutex> l(mu_);
      return server_chain_;
    };
    fns.register_cert_file_changes = [this](const std::string& path, std::function<void()> cb) {
      std::lock_guard<std::mutex> l(mu_);
      watched_paths_.push_back(path);
      watches_.push_back(std::move(cb));
      // The id is the slot number plus one: the first watch is stored at index 0 and gets id 1, so
      // 0 is never a valid id.
      return static_cast<int64_t>(watches_.size());
    };
    fns.cancel_cert_file_watch = [this](int64_t id) {
      std::lock_guard<std::mutex> l(mu_);
      // An unknown id and a watch that is already cancelled both give false, so only the first
      // cancel of an id succeeds.
      if (id < 1 || id > static_cast<int64_t>(watches_.size()) || !watches_[id - 1]) return false;
      // The slot is emptied rather than erased. Erasing it would shift the later entries and make
      // their ids point at the wrong watch.
      watches_[id - 1] = nullptr;
      return true;
    };
    ProtoRpcTlsHooks::InstallIdentity(std::move(fns));
  }
  // Empty sets replace the functions that hold this, so the hooks do not keep pointers into a
  // destroyed module. Transports that callers still share live on.
  ~FakeTlsModule() {
    ProtoRpcTlsHooks::InstallTransports({});
    ProtoRpcTlsHooks::InstallIdentity({});
  }

  // Credentials from now on, named by their root certificate text; an empty
  // name means none.
  void SetChains(const std::string& client_root, const std::string& server_root) {
    // Builds new chain objects instead of editing the old ones, so a transport keeps the chain it
    // holds until its ReloadCerts is called. No watch fires from here; call FireCertChange
    // afterwards to announce the change.
    std::lock_guard<std::mutex> l(mu_);
    client_chain_ = Make(client_root, "/certs/client.key");
    server_chain_ = Make(server_root, "/certs/server.key");
  }
  // Which TLS transports the ports get.
  void SetMapping(bool use_fizz, bool fizz_mapped, bool grpc_mapped) {
    // Affects only later port lookups; transports that were already made stay as they are.
    std::lock_guard<std::mutex> l(mu_);
    use_fizz_ = use_fizz;
    fizz_mapped_ = fizz_mapped;
    grpc_mapped_ = grpc_mapped;
  }
  // Runs the callbacks of the watches that are still registered.
  void FireCertChange() {
    // The callbacks are copied under the lock and run after it is released. One that asks for the
    // new chain or cancels its watch takes mu_ again, which would deadlock if it were still held.
    // A watch cancelled during the round may still run once from the copy.
    std::vector<std::function<void()>> cbs;
    {
      std::lock_guard<std::mutex> l(mu_);
      for (auto& cb : watches_) {
        if (cb) cbs.push_back(cb);
      }
    }
    for (auto& cb : cbs) cb();
  }
  int active_watches() const {
    std::lock_guard<std::mutex> l(mu_);
    int n = 0;
    for (auto& cb : watches_) n += cb ? 1 : 0;
    return n;
  }
  // The vector is a copy, but its entries are the live fakes, in the order they were made.
  std::vector<std::shared_ptr<FakeTlsClient>> clients() const {
    std::lock_guard<std::mutex> l(mu_);
    return clients_;
  }
  std::vector<std::shared_ptr<FakeTlsListener>> listeners() const {
    std::lock_guard<std::mutex> l(mu_);
    return listeners_;
  }
  // Holds one entry per registration, including duplicates and watches cancelled since.
  std::vector<std::string> watched_paths() const {
    std::lock_guard<std::mutex> l(mu_);
    return watched_paths_;
  }

 private:
  static std::shared_ptr<TrustChain> Make(const std::string& root, const std::string& watch) {
    // A null chain is how the identity functions report that there are no credentials.
    if (root.empty()) return nullptr;
    auto chain = std::make_shared<TrustChain>();
    chain->pem_root_certs = root;
    chain->filepath_to_watch = watch;
    return chain;
  }

  // Keeps a second reference, so tests can inspect a client even after the code under test has
  // dropped it.
  std::shared_ptr<ProtoRpcClient::Transport> AddClient(std::shared_ptr<FakeTlsClient> c) {
    std::lock_guard<std::mutex> l(mu_);
    clients_.push_back(c);
    return c;
  }
  std::shared_ptr<ProtoRpcServer::Transport> AddListener(std::shared_ptr<FakeTlsListener> t) {
    std::lock_guard<std::mutex> l(mu_);
    listeners_.push_back(t);
    return t;
  }

  // Guards every member below. The hooks may be called while a test changes the chains or the
  // mapping.
  mutable std::mutex mu_;
  std::shared_ptr<TrustChain> client_chain_;
  std::shared_ptr<TrustChain> server_chain_;
  // By default fizz is not preferred, although both TLS ports are mapped.
  bool use_fizz_ = false;
  bool fizz_mapped_ = true;
  bool grpc_mapped_ = true;
  std::vector<std::shared_ptr<FakeTlsClient>> clients_;
  std::vector<std::shared_ptr<FakeTlsListener>> listeners_;
  std::vector<std::string> watched_paths_;
  // Indexed by watch id minus one; an empty function marks a cancelled watch. It never shrinks, so
  // ids are not reused.
  std::vector<std::function<void()>> watches_;
};

}  // namespace tarvex::net::testing
