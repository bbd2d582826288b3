/*
 * Keeps one process-wide table from server pointer to port behind an atomic pointer, with a spin
 * lock around the map itself; the server pointer is only a key and is not dereferenced here.
 */
#include "open_util/net/sunrpc_listen_ports.h"

#include <glog/logging.h>

#include <atomic>
#include <mutex>
#include <unordered_map>

#include "open_util/thread/spin_lock.h"

namespace tarvex::net {

namespace {

struct PortMap {
  thread::SpinLock lock;
  std::unordered_map<const SunRpcServer*, uint16_t> ports;
};
std::atomic<PortMap*> sunrpc_server_listen_port_map{nullptr};

}  // namespace

void MakeSunRpcListenPortMap() {
  static std::once_flag once;
  std::call_once(once, [] { sunrpc_server_listen_port_map.store(new PortMap()); });
}

void RecordSunRpcListenPort(const SunRpcServer* server, uint16_t port) {
  PortMap* m = sunrpc_server_listen_port_map.load();
  // Recording before the table exists aborts the process, whereas forgetting and reading treat a
  // missing table as an empty one.
  CHECK(m) << "sunrpc_server_listen_port_map";
  thread::ScopedSpinLocker l(&m->lock);
  m->ports[server] = port;
}

void ForgetSunRpcListenPort(const SunRpcServer* server) {
  PortMap* m = sunrpc_server_listen_port_map.load();
  if (!m) return;
  thread::ScopedSpinLocker l(&m->lock);
  m->ports.erase(server);
}

uint16_t RecordedSunRpcListenPort(const SunRpcServer* server) {
  PortMap* m = sunrpc_server_listen_port_map.load();
  if (!m) return 0;
  thread::ScopedSpinLocker l(&m->lock);
  auto it = m->ports.find(server);
  return it == m->ports.end() ? 0 : it->second;
}

}  // namespace tarvex::net
