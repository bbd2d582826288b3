// Test fixtures for the coordination service's gRPC transports: a node's
// credential directory made from openssl-issued certificates, and a gRPC
// server on a loopback port carrying ProtoRpcOverGrpcServerTransport with a
// scriptable frame handler. For tests only; any thread may send to the
// server, the handler runs on the server's completion-queue threads.
#pragma once

#include <grpcpp/grpcpp.h>
#include <grpcpp/security/server_credentials.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "open_util/net/testing/tls_test_certs.h"
#include "open_util/thread/cq_tpool.h"
#include "zentor/base/grpc_transport.h"

namespace tarvex::zentor::testing {

using ::tarvex::testing::TestCertificates;

// Writes a node's three TLS files into 'dir' (renamed into place, so a
// watch sees one event per file).
inline void InstallNodeCredentials(const std::string& dir, const std::string& ca_pem,
                                   const TestCertificates::Pair& pair) {
  const std::pair<const char*, std::string> files[] = {
      {"ca.crt", ca_pem}, {"server.key", pair.key_pem}, {"server.crt", pair.cert_pem}};
  for (const auto& [name, text] : files) {
    const std::string path = dir + "/" + name;
    std::ofstream(path + ".tmp") << text;
    std::rename((path + ".tmp").c_str(), path.c_str());
  }
}

// A gRPC server on 127.0.0.1 with our server transport. The handler answers
// "re:" + the request unless 'hold' is set; then it keeps the respond
// function in held().
class GrpcTlsServer {
 public:
  // Null credentials: a server without TLS.
  GrpcTlsServer(const std::shared_ptr<grpc::ServerCredentials>& credentials, int threads = 2) {
    grpc::ServerBuilder builder;
    builder.AddListeningPort("127.0.0.1:0",
                             credentials ? credentials : grpc::InsecureServerCredentials(), &port_);
    builder.RegisterService(&service_);
    auto cq = builder.AddCompletionQueue(true);
    server_ = builder.BuildAndStart();
    pool_ = std::make_shared<thread::ServerCqThreadPool>(std::move(cq), threads, "");
    transport_ = std::make_shared<ProtoRpcOverGrpcServerTransport>(pool_, &service_, port_);
    transport_->RegisterRequestHandler([this](ZeroCopyBuffer::Ptr request,
                                              std::shared_ptr<const net::TcpConnectionHandle> conn,
                                              net::ProtoRpcServer::ResponseSender respond,
                                              const net::ProtoRpcServer::RpcFilterInterface*) {
      std::unique_lock<std::mutex> l(mu_);
      ++handled_;
      last_connection_ = conn;
      if (hold_) {
        held_.push_back(std::move(respond));
        cv_.notify_all();
        return;
      }
      cv_.notify_all();
      l.unlock();
      respond(ZeroCopyBuffer::FromString("re:" + request->ToString()), nullptr);
    });
  }
  ~GrpcTlsServer() {
    DestroyTransport();
    server_->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(5));
    pool_.reset();
    server_.reset();
  }
  // Mutual TLS: the node's pair, peers verified against 'ca_pem'.
  static std::shared_ptr<grpc::ServerCredentials> Tls(const std::string& ca_pem,
                                                      const TestCertificates::Pair& pair,
                                                      bool require_client_certificate = true) {
    grpc::SslServerCredentialsOptions options(
        require_client_certificate ? GRPC_SSL_REQUEST_AND_REQUIRE_CLIENT_CERTIFICATE_AND_VERIFY
                                   : GRPC_SSL_DONT_REQUEST_CLIENT_CERTIFICATE);
    options.pem_root_certs = ca_pem;
    options.pem_key_cert_pairs.push_back({pair.key_pem, pair.cert_pem});
    return grpc::SslServerCredentials(options);
  }

  void DestroyTransport() { transport_.reset(); }
  int port() const { return port_; }
  void set_hold(bool hold) {
    std::lock_guard<std::mutex> l(mu_);
    hold_ = hold;
  }
  int handled() {
    std::lock_guard<std::mutex> l(mu_);
    return handled_;
  }
  bool WaitHeld(size_t n) {
    std::unique_lock<std::mutex> l(mu_);
    return cv_.wait_for(l, std::chrono::seconds(30), [&] { return held_.size() >= n; });
  }
  std::vector<net::ProtoRpcServer::ResponseSender> TakeHeld() {
    std::lock_guard<std::mutex> l(mu_);
    return std::move(held_);
  }
  std::shared_ptr<const net::TcpConnectionHandle> last_connection() {
    std::lock_guard<std::mutex> l(mu_);
    return last_connection_;
  }

 private:
  int port_ = 0;
  ProtoRpcOverGrpcServerTransport::GrpcService service_;
  std::unique_ptr<grpc::Server> server_;
  std::shared_ptr<thread::ServerCqThreadPool> pool_;
  std::shared_ptr<ProtoRpcOverGrpcServerTransport> transport_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool hold_ = false;
  int handled_ = 0;
  std::shared_ptr<const net::TcpConnectionHandle> last_connection_;
  std::vector<net::ProtoRpcServer::ResponseSender> held_;
};

// The outcomes of frames sent on a client transport, by index.
class Outcomes {
 public:
  struct Outcome {
    net::ProtoRpcStatus::Type status = net::ProtoRpcStatus::kNoError;
    std::string error;
    bool has_response = false;
    std::string response;
    int calls = 0;
  };
  net::ProtoRpcClient::DoneCb Done(int i) {
    return [this, i](net::ProtoRpcStatus::Type status, const std::string& error,
                     std::shared_ptr<const net::TcpConnectionHandle>, ZeroCopyBuffer::Ptr response) {
      std::lock_guard<std::mutex> l(mu_);
      Outcome& o = outcomes_[i];
      o.status = status;
      o.error = error;
      o.has_response = response != nullptr;
      if (response) o.response = response->ToString();
      ++o.calls;
      cv_.notify_all();
    };
  }
  bool Wait(int i) {
    std::unique_lock<std::mutex> l(mu_);
    return cv_.wait_for(l, std::chrono::seconds(30), [&] { return outcomes_[i].calls > 0; });
  }
  Outcome Get(int i) {
    std::lock_guard<std::mutex> l(mu_);
    return outcomes_[i];
  }
  int TotalCalls() {
    std::lock_guard<std::mutex> l(mu_);
    int n = 0;
    for (const auto& [i, o] : outcomes_) n += o.calls;
    return n;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<int, Outcome> outcomes_;
};

}  // namespace tarvex::zentor::testing
