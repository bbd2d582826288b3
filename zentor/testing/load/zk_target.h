// The load target over a ZooKeeper ensemble (libzookeeper-mt), the peer of
// the coordination benchmark. Keys are znodes "/<key with '/' as '_'>";
// a key's first write creates its znode, later ones are setData with the
// expected version, so versions count as the coordination service's do (an
// absent znode reads as -1). A read is linearizable when `sync_reads` is set
// (sync, then getData), else a plain getData of the connected server.
// Deletes, locks and watches are not used against this peer: they are
// refused ("unsupported").
//
// Threads: the calls are ZooKeeper's synchronous calls, safe from several
// threads at once over the one handle.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <zookeeper/zookeeper.h>

#include "zentor/testing/load/load_target.h"

namespace tarvex::zentor::testing {

class ZkTarget : public LoadTarget {
 public:
  // Connects to "host:port,host:port,..."; Connected() tells whether the
  // session came up within timeout_ms.
  ZkTarget(const std::string& hosts, int64_t timeout_ms);
  ~ZkTarget() override;
  ZkTarget(const ZkTarget&) = delete;
  ZkTarget& operator=(const ZkTarget&) = delete;

  bool Connected() const { return connected_; }
  void set_sync_reads(bool on) { sync_reads_ = on; }

  KeyAnswer Lookup(const std::string& key, int64_t timeout_ms) override;
  KeyAnswer Update(const std::string& key, const std::string& value, int64_t expected_version,
                   int64_t timeout_ms) override;
  KeyAnswer Delete(const std::string& key, int64_t expected_version, int64_t timeout_ms) override;
  LockAnswer Acquire(const std::string& lock, int64_t timeout_ms) override;
  void Release(const std::string& lock) override {}
  bool Watch(const std::string& key) override { return false; }

  static std::string Path(const std::string& key);

 private:
  struct Connect;
  std::unique_ptr<Connect> connect_;
  zhandle_t* zh_ = nullptr;
  bool connected_ = false;
  bool sync_reads_ = true;
};

}  // namespace tarvex::zentor::testing
