// ZeroconfClientInterface::GetInstance, the one place that knows both
// implementations, so that the interface's own file includes neither.
#include <gflags/gflags.h>

#include "util/net/qa/in_memory_zeroconf.h"
#include "util/net/zeroconf.h"
#include "util/net/zeroconf_interface.h"

DEFINE_bool(zeroconf_use_in_memory_impl, false,
            "If set to true, a test in memory implementation of the zeroconf client is returned. "
            "If set to false, the real zeroconf client is returned");

namespace tarvex::net {

ZeroconfClientInterface* ZeroconfClientInterface::GetInstance() {
  if (FLAGS_zeroconf_use_in_memory_impl) return qa::InMemoryZeroconfClient::GetInstance();
  return ZeroconfClient::GetInstance();
}

}  // namespace tarvex::net
