// Transport endpoints (IP address and port, parsed from and printed as
// "addr:port") and the connection handles of the RPC layers.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "open_util/net/ip6_address.h"

namespace tarvex::net {

class TransportEndpoint {
 public:
  explicit TransportEndpoint(uint16_t port = 0) : port_(port) {}
  virtual ~TransportEndpoint() = default;
  virtual std::string ToString() const { return std::to_string(port_); }
  uint16_t port() const { return port_; }

 protected:
  uint16_t port_;
};

class IpTransportEndpoint : public TransportEndpoint {
 public:
  IpTransportEndpoint(const Ip6Address& ip, uint16_t port) : TransportEndpoint(port), ip_(ip) {}
  // Endpoint text "addr:port" or "[v6addr]:port". Invalid text is logged as
  // "Invalid input <text>" and leaves the all-zero address and port 0; use
  // Parse() to find out.
  explicit IpTransportEndpoint(const std::string& ip_port_str);
  ~IpTransportEndpoint() override = default;

  std::string ToString() const override;
  bool IsEqual(const IpTransportEndpoint& other) const {
    return ip_ == other.ip_ && port_ == other.port_;
  }
  const Ip6Address& ip() const { return ip_; }

  // The fallible form: false (and the log line) for invalid text.
  static bool Parse(const std::string& ip_port_str, Ip6Address* ip, uint16_t* port);

 protected:
  Ip6Address ip_;
};

class TcpEndpoint : public IpTransportEndpoint {
 public:
  using Ptr = std::shared_ptr<TcpEndpoint>;
  using PtrConst = std::shared_ptr<const TcpEndpoint>;
  TcpEndpoint(const Ip6Address& ip, uint16_t port) : IpTransportEndpoint(ip, port) {}
  ~TcpEndpoint() override = default;
  // Null for invalid endpoint text.
  static PtrConst Create(const std::string& ip_port_str);
};

// Splits endpoint text into host and port text. Text starting with '[' and
// without ']' yields {"", ""} with the "Invalid input" log line.
std::pair<std::string, std::string> ParseEndpoint(const std::string& text);

class ConnectionHandle {
 public:
  virtual ~ConnectionHandle() = default;
};

class TcpConnectionHandle : public ConnectionHandle {
 public:
  using Ptr = std::shared_ptr<TcpConnectionHandle>;
  TcpConnectionHandle(int64_t id, TcpEndpoint::PtrConst local, TcpEndpoint::PtrConst remote)
      : id_(id), local_(std::move(local)), remote_(std::move(remote)) {}
  ~TcpConnectionHandle() override = default;
  virtual TcpEndpoint::PtrConst local_endpoint() const { return local_; }
  virtual TcpEndpoint::PtrConst remote_endpoint() const { return remote_; }
  int64_t id() const { return id_; }
  bool alive() const { return alive_.load(); }
  void set_alive(bool v) { alive_.store(v); }

 private:
  int64_t id_;
  std::atomic<bool> alive_{true};
  TcpEndpoint::PtrConst local_;
  TcpEndpoint::PtrConst remote_;
};

}  // namespace tarvex::net
