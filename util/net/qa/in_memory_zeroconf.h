// A zeroconf client that keeps publications in process memory and touches no
// network: every instance resolves to 127.0.0.1 on interface -1.
#pragma once

#include <gflags/gflags.h>

#include <unordered_map>

#include "open_util/base/random.h"
#include "open_util/thread/spin_lock.h"
#include "util/net/zeroconf_interface.h"

DECLARE_int32(in_memory_zeroconf_resolve_fail_percentage);

namespace tarvex::net::qa {

class InMemoryZeroconfClient : public ZeroconfClientInterface {
 public:
  InMemoryZeroconfClient();
  ~InMemoryZeroconfClient() override = default;

  static InMemoryZeroconfClient* GetInstance();

  // Ends the process for a negative id or a repeated publish.
  void Publish(const std::string& service_name, int64_t instance_id, uint16_t port,
               const TxtRecords& txt_records) override;
  bool Revoke(const std::string& service_name, int64_t instance_id) override;
  // Empty, without looking, in --in_memory_zeroconf_resolve_fail_percentage of
  // the calls.
  ResolveAllResult ResolveAll(const std::string& service_name, bool skip_link_local) override;
  ResolveResult Resolve(const std::string& service_name, int64_t instance_id,
                        bool skip_link_local) override;
  void Disconnect() override {}
  void Reconnect() override {}

 private:
  bool SimulatedFailure();

  ACMRandom random_;
  thread::SpinLock lock_;
  std::unordered_map<std::string, std::pair<uint16_t, TxtRecords>> publish_data_;
};

}  // namespace tarvex::net::qa
