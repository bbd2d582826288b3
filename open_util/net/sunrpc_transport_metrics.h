// Checksum failures of the ProtoRpc SunRPC transport, for the metrics page.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace tarvex::net {

// Counts checksum failures found by servers and by clients.
class SunRpcTransportMetricsRegistry {
 public:
  static SunRpcTransportMetricsRegistry* Singleton();
  // Null until Singleton() has made it: the metrics page shows the counters
  // of processes that use the transport.
  static SunRpcTransportMetricsRegistry* SingletonIfCreated();
  void IncrementServerErrorCount() { server_errors_.fetch_add(1); }
  void IncrementClientErrorCount() { client_errors_.fetch_add(1); }
  int64_t server_errors() const { return server_errors_.load(); }
  int64_t client_errors() const { return client_errors_.load(); }
  // Prometheus text of the counters.
  std::string ExportText() const;

 private:
  std::atomic<int64_t> server_errors_{0};
  std::atomic<int64_t> client_errors_{0};
};

}  // namespace tarvex::net
