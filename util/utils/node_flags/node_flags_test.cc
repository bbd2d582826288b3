/*
 * Checks that a single registration call makes flags from across the library known to the
 * process-wide flag set.
 */
#include "util/utils/node_flags/node_flags.h"

#include <gtest/gtest.h>

#include "util/goflag/goflag.h"

TEST(NodeFlagsTest, EveryAreaRegisters) {
  util::utils::node_flags::RegisterNodeLibraryFlags();
  // The repeat is deliberate: registering twice must be harmless.
  util::utils::node_flags::RegisterNodeLibraryFlags();
  // Lookup goes by name, so renaming or dropping a listed flag fails here, and the message shows
  // which one.
  for (const char* name :
       {"log_dir", "v", "version", "max_log_size", "context_logger_debug_keys", "post_execute_cmd_delay_duration",
        "ping_timeout_secs", "pellix_hosts_disallowed_names", "vlan_migration_to_ovs", "default_cluster_username",
        "max_num_concurrent_ssh_cmds", "self_signed_cert_validity_duration_days", "use_socks_proxy",
        "add_https_port_to_replication_profile", "time_tracking_service_disabled", "alerts_cli_tool_path",
        "kubernetes_apiserver_ip", "test_dev_firewall_enabled", "ipv6_enabled", "min_mtu",
        "duplicate_ip_checking_timeout_secs"}) {
    EXPECT_NE(goflag::CommandLine().Lookup(name), nullptr) << name;
  }
}
