// Paths of node files read by the node library; settings so that tests and
// other layouts can point them elsewhere.
#ifndef UTIL_UTILS_NODE_PATHS_H_
#define UTIL_UTILS_NODE_PATHS_H_

#include <string>

namespace util::utils {

// Defaults that the node configuration declares.
std::string DefaultNodeIdFile();
std::string DefaultFreeNodeAlertFile();

struct NodePaths {
  std::string node_id_file = DefaultNodeIdFile();
  std::string cached_cluster_config = "/home/tarvex/data/zentor/cached_cluster_config.protobin";
  std::string dump_tool = "/home/tarvex/software/sprall/bin/gt.sh";
  std::string dump_dir = "/tmp/";
  std::string service_identity_file = "/home/tarvex/data/pellix/service_identity/service_identity.json";
  std::string free_node_alert_file = DefaultFreeNodeAlertFile();
  std::string ovs_disabled_marker = "/home/tarvex/data/pellix/OvsDisabled";
  std::string network_scripts_dir = "/etc/sysconfig/network-scripts";
  std::string customer_managed_baseos_marker = "/home/tarvex/data/pellix/customer_managed_baseos";
  std::string hostname_file = "/etc/hostname";
  std::string fips_file = "/proc/sys/crypto/fips_enabled";
  // Directory holding the node files of the hardware inventory (disk lists,
  // disk location map, product model and hardware files).
  std::string database_dir = "/home/tarvex/data/pellix";
  // Root under which the /sys, /proc and /dev entries read by the hardware
  // inventory are found; empty for the real root.
  std::string root_dir;
  // The health-check scripts: portable, staged upgrade and installed.
  std::string hc_cli_portable = "/home/tarvex/data/pellix/upgrade_check/support-toolbox/bin/hc_cli_portable.sh";
  std::string hc_cli_staged = "/home/tarvex/data/pellix/upgrade_check/support-toolbox/bin/hc_cli.sh";
  std::string hc_cli = "/home/tarvex/bin/support-toolbox/bin/hc_cli.sh";
  // The proxy VM: the package a software update leaves and the directory it
  // is installed in (disk images and the executable list).
  std::string proxy_vm_package = "/home/tarvex/software/proxyvm/proxyvm.tar.gz";
  std::string proxy_vm_dir = "/home_tarvex_data/proxy_vm";
  // The parallel gzip that unpacks gzip tarballs when it is there.
  std::string pigz = "/usr/bin/pigz";
  // The node network files: the global network file (default gateway keys)
  // and the kernel settings applied at boot.
  std::string sysconfig_network_file = "/etc/sysconfig/network";
  std::string sysctl_conf = "/etc/sysctl.conf";
  // Interface restart checkpoints: a file named after the interface.
  std::string interface_checkpoint_dir = "/home/tarvex/data/pellix";
};
NodePaths& Paths();

// path (absolute) under the root directory setting.
std::string RootPath(const std::string& path);

}  // namespace util::utils

#endif  // UTIL_UTILS_NODE_PATHS_H_
