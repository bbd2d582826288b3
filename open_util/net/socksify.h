// The interface of relays that carry connections through a SOCKS proxy.
#pragma once

#include <memory>

#include "open_util/net/transport_endpoint.h"
#include "open_util/thread/spin_lock.h"

namespace tarvex::thread {
class EventDriver;
}  // namespace tarvex::thread

namespace tarvex::net {

// Carries one client's connections to its destination through a SOCKS
// proxy: the client connects to the endpoint it gives instead of the
// destination.
class Socksifier {
 public:
  virtual ~Socksifier() = default;
  virtual TcpEndpoint::PtrConst GetConnectEndpoint() const = 0;
};

// Made by a library linked into the program, which points
// socksify_factory_singleton at it.
class SocksifyFactory {
 public:
  virtual ~SocksifyFactory() = default;
  virtual std::shared_ptr<Socksifier> CreateSocksifier(
      std::shared_ptr<thread::EventDriver> ed, TcpEndpoint::PtrConst proxy,
      TcpEndpoint::PtrConst destination) = 0;
};

// Null unless a library provides a factory; read under socksify_factory_sl().
extern SocksifyFactory* socksify_factory_singleton;
thread::SpinLock* socksify_factory_sl();

}  // namespace tarvex::net
