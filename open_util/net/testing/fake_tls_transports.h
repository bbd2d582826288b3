#pragma once

// Stand-ins for the TLS module: client transports and a listener that count
// what they are given, and an identity whose trust chains a test replaces.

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
  explicit FakeTlsClient(TrustChainPtr chain) : chain_(std::move(chain)) {}
  bool IsLocalServer() override { return false; }
  std::string ServerDescription() const override { return "fake-tls"; }
  bool IsTransportSecure(const std::string&, const std::string&) const override { return true; }
  void SendRequest(ZeroCopyBuffer::Ptr, int, bool, ProtoRpcClient::DoneCb done,
                   ProtoRpcClient::TraceCb, const std::string&, const std::string&) override {
    ++calls;
    done(ProtoRpcStatus::kTransportError, "sent over fake tls", nullptr, nullptr);
  }
  void ReloadCerts(TrustChainPtr chain) override {
    std::lock_guard<std::mutex> l(mu_);
    chain_ = std::move(chain);
    ++reloads;
  }
  TrustChainPtr chain() const {
    std::lock_guard<std::mutex> l(mu_);
    return chain_;
  }

  std::atomic<int> calls{0};
  std::atomic<int> reloads{0};

 private:
  mutable std::mutex mu_;
  TrustChainPtr chain_;
};

class FakeTlsListener : public ProtoRpcServer::Transport, public TLSTransportInterface {
 public:
  FakeTlsListener(uint16_t port, TrustChainPtr chain) : port_(port), chain_(std::move(chain)) {}
  bool IsLocalClient() override { return false; }
  uint16_t ListenPort() const override { return port_; }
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

  std::atomic<int> registrations{0};
  std::atomic<int> reloads{0};

 private:
  const uint16_t port_;
  mutable std::mutex mu_;
  TrustChainPtr chain_;
};

// Installs factories of the fakes and an identity with replaceable chains;
// removes them all again when destroyed.
class FakeTlsModule {
 public:
  using TrustChain = util::misc::Identity::CertificateTrustChain;

  FakeTlsModule() {
    SetChains("client-1", "server-1");
    ProtoRpcTlsHooks::InstallClientFactory([this](const SunRpcClient&, uint16_t port,
                                                  const TLSTransportInterface::TrustChainPtr& chain,
                                                  int64_t count) {
      std::vector<std::shared_ptr<ProtoRpcClient::Transport>> out;
      std::lock_guard<std::mutex> l(mu_);
      client_ports_.push_back(port);
      for (int64_t i = 0; i < count; ++i) {
        auto c = std::make_shared<FakeTlsClient>(chain);
        clients_.push_back(c);
        out.push_back(c);
      }
      return out;
    });
    ProtoRpcTlsHooks::InstallServerFactory(
        [this](SunRpcServer*, uint16_t port, const TLSTransportInterface::TrustChainPtr& chain)
            -> std::shared_ptr<ProtoRpcServer::Transport> {
          std::lock_guard<std::mutex> l(mu_);
          if (no_listener_) return nullptr;
          auto listener = std::make_shared<FakeTlsListener>(port, chain);
          listeners_.push_back(listener);
          return listener;
        });
    ProtoRpcTlsHooks::IdentityFns fns;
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
      return static_cast<int64_t>(watches_.size());
    };
    fns.cancel_cert_file_watch = [this](int64_t id) {
      std::lock_guard<std::mutex> l(mu_);
      if (id < 1 || id > static_cast<int64_t>(watches_.size()) || !watches_[id - 1]) return false;
      watches_[id - 1] = nullptr;
      return true;
    };
    ProtoRpcTlsHooks::InstallIdentity(std::move(fns));
  }
  ~FakeTlsModule() {
    ProtoRpcTlsHooks::InstallClientFactory(nullptr);
    ProtoRpcTlsHooks::InstallServerFactory(nullptr);
    ProtoRpcTlsHooks::InstallIdentity({});
  }

  // Credentials from now on, named by their root certificate text; an empty
  // name means none.
  void SetChains(const std::string& client_root, const std::string& server_root) {
    std::lock_guard<std::mutex> l(mu_);
    client_chain_ = Make(client_root, "/certs/client.key");
    server_chain_ = Make(server_root, "/certs/server.key");
  }
  void set_no_listener(bool v) {
    std::lock_guard<std::mutex> l(mu_);
    no_listener_ = v;
  }
  // Runs the callbacks of the watches that are still registered.
  void FireCertChange() {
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
  std::vector<std::shared_ptr<FakeTlsClient>> clients() const {
    std::lock_guard<std::mutex> l(mu_);
    return clients_;
  }
  std::vector<std::shared_ptr<FakeTlsListener>> listeners() const {
    std::lock_guard<std::mutex> l(mu_);
    return listeners_;
  }
  std::vector<std::string> watched_paths() const {
    std::lock_guard<std::mutex> l(mu_);
    return watched_paths_;
  }

 private:
  static std::shared_ptr<TrustChain> Make(const std::string& root, const std::string& watch) {
    if (root.empty()) return nullptr;
    auto chain = std::make_shared<TrustChain>();
    chain->pem_root_certs = root;
    chain->filepath_to_watch = watch;
    return chain;
  }

  mutable std::mutex mu_;
  std::shared_ptr<TrustChain> client_chain_;
  std::shared_ptr<TrustChain> server_chain_;
  bool no_listener_ = false;
  std::vector<uint16_t> client_ports_;
  std::vector<std::shared_ptr<FakeTlsClient>> clients_;
  std::vector<std::shared_ptr<FakeTlsListener>> listeners_;
  std::vector<std::string> watched_paths_;
  std::vector<std::function<void()>> watches_;
};

}  // namespace tarvex::net::testing
