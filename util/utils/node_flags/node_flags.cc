/*
 * Adds the flags of the node utility library's areas to the process-wide set through one call, by
 * handing over to the registration function of each area in turn.
 */
#include "util/utils/node_flags/node_flags.h"

#include "util/kube/kube_flags.h"
#include "util/hal/network_config.h"
#include "util/ipmiutils/ipmiutils.h"
#include "util/netutils/validation.h"
#include "util/utils/aes_util.h"
#include "util/utils/context-logger/context_logger.h"
#include "util/utils/exec_util.h"
#include "util/utils/firewall_profiles.h"
#include "util/utils/hosts.h"
#include "util/utils/http_util.h"
#include "util/utils/lan_util.h"
#include "util/utils/net/cluster_ssh_util/cluster_ssh_util.h"
#include "util/utils/net_util.h"
#include "util/utils/node_switches.h"
#include "util/utils/setup.h"
#include "util/utils/version_util.h"

namespace util::utils::node_flags {

// No guard against a second call exists here, so the promise that repeating is harmless rests on
// each function called below. An area added to the library needs its own line here, or programs
// relying on this call will not get its flags.
void RegisterNodeLibraryFlags() {
  RegisterUtilsFlags();
  ctxlogger::RegisterContextLoggerFlags();
  RegisterExecFlags();
  RegisterNetFlags();
  RegisterHostsFlags();
  RegisterLanFlags();
  net::cluster_ssh_util::RegisterClusterSshFlags();
  RegisterCertFlags();
  RegisterHttpFlags();
  RegisterFirewallFlags();
  RegisterVersionFlags();
  RegisterNodeSwitchFlags();
  util::kube::RegisterKubeFlags();
  util::netutils::RegisterNetutilsFlags();
  util::hal::RegisterNetworkConfigFlags();
  util::ipmiutils::RegisterIpmiFlags();
}

}  // namespace util::utils::node_flags
