// zentor_server start-up failures a user meets: each ends with exit status
// 1 and one error line naming what and where, without a stack trace.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "open_util/qa/test_port_allocator.h"
#include "testing/base/scoped_temp_dir.h"
#include "util/misc/process_util.h"
#include "zentor/server/testing/server_process.h"
#include "zentor/server/testing/startup_checks.h"

namespace tarvex::zentor::server::testing {
namespace {

// A socket listening on [::1]:port while it lives.
TEST(StartupTest, FailuresAreOneLineAndExitOne) {
  ::tarvex::testing::ScopedTempDir dir("zentor_server_startup");
  // Three distinct ports. This one is handed to BusyPort below, so a server told to listen on it,
  // for zentor_port or for gRPC, meets "Address already in use".
  const uint16_t port = qa::TestPortAllocator::NextPort();  // taken
  const uint16_t free_port = qa::TestPortAllocator::NextPort();
  // Written to each file that node_file makes. The rows about the gRPC port give their own with
  // --zentor_grpc_port, and their expected lines name the flag's value, not this one.
  const uint16_t grpc_port = qa::TestPortAllocator::NextPort();
  // A node configuration on the port that is taken, or (`free`) on one
  // that is not.
  auto node_file = [&](const std::string& name, const std::string& data_dirpath, bool free = false) {
    const std::string path = dir.Path(name);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed to a server.
    std::ofstream(path) << "zentor_port: " << (free ? free_port : port) << "\nzentor_grpc_port: " << grpc_port
                        << "\ndata_dirpath: \"" << data_dirpath << "\"\n";
    return path;
  };
  // A regular file used as a data_dirpath: making a_file/zentor under it fails with "Not a
  // directory" for root as well, since this does not depend on permissions.
  std::ofstream(dir.Path("a_file")) << "x";
  // Permissions do not stop root: sysfs refuses even root a new file.
  std::string unwritable = "/sys/kernel";
  if (geteuid() != 0) {
    unwritable = dir.Path("read_only");
    // Mode 0555 leaves out the write bit, so creating a file in it fails with "Permission denied",
    // the same reason the expected line gives for the sysfs directory used as root.
    mkdir(unwritable.c_str(), 0555);
  }
  // Must stay in scope until the loop over the rows ends, because the rows that expect a bind
  // failure rely on the port being held while their server runs.
  BusyPort busy(port);
  ASSERT_TRUE(busy.held()) << "port " << port;
  const std::string good = dir.Path("good");
  // A usable data directory, so that the rows about ports, flags and ids do not stop at the data
  // directory instead.
  mkdir(good.c_str(), 0755);

  // One run of the server that must fail. The flags are added after the common ones, and the line
  // is the whole message expected, with the paths and port numbers of this run filled in.
  struct Row {
    const char* what;
    std::vector<std::string> flags;
    std::string line;  // the error line's message
  };
  const std::string missing = dir.Path("missing.txt");
  // A node id file that holds no id, and no --zentor_node_id.
  const std::string bad_id = dir.Path("node_id.json");
  // The id is a string where an integer is needed. The row that uses this file also passes
  // --zentor_node_id=0, which the expected message counts as not set, so neither source gives an
  // id.
  std::ofstream(bad_id) << "{\"id\": \"one\"}";
  const std::string no_id = dir.Path("no_id.txt");
  std::ofstream(no_id) << "zentor_port: " << free_port << "\ndata_dirpath: \"" << good << "\"\nnode_id_filepath: \""
                       << bad_id << "\"\n";
  // This directory is not created, so all three certificate files that the TLS row's message lists
  // are absent.
  const std::string no_certs = dir.Path("no_certs");
  // A data directory another node (of another cluster) was started on.
  const std::string other_node = dir.Path("other_node");
  mkdir(other_node.c_str(), 0755);
  // Written by hand in place of a first start. The servers below run as node 1 of cluster 1, so
  // both ids differ from the recorded 2 and 7, and the message must quote both pairs.
  std::ofstream(other_node + "/identity.json") << "{\"node_id\": 2, \"cluster_id\": 7}";
  const std::string bad_identity = dir.Path("bad_identity");
  mkdir(bad_identity.c_str(), 0755);
  // Valid JSON with a matching node_id but no cluster_id: the start must be refused for the
  // incomplete identity, not accepted on the half that matches.
  std::ofstream(bad_identity + "/identity.json") << "{\"node_id\": 1}";
  const Row rows[] = {
      {"no node configuration file",
       {"--testing_read_node_config_from_path=" + missing, "--zentor_no_paxos"},
       "cannot open the node configuration file " + missing + ": No such file or directory"},
      {"an argument that is not a flag",
       {"--testing_read_node_config_from_path=" + node_file("good.txt", good, /*free=*/true), "--zentor_no_paxos",
        "node.txt"},
       "unexpected argument node.txt (it takes only flags)"},
      {"a new cluster of no node",
       {"--testing_read_node_config_from_path=" + node_file("good.txt", good, /*free=*/true), "--zentor_form_cluster",
        "--zentor_new_cluster_target_view_size=0"},
       "a new cluster needs a view of at least one node (--zentor_new_cluster_target_view_size is 0)"},
      {"no node id",
       {"--testing_read_node_config_from_path=" + no_id, "--zentor_no_paxos", "--zentor_node_id=0"},
       "no node id: --zentor_node_id is not set and " + bad_id +
           " holds no valid id (a JSON object with an integer \"id\" of at least 0)"},
      // The system bus is out of reach (the environment below), so no
      // avahi daemon is, and no master is given.
      {"no avahi daemon without a fixed master",
       {"--testing_read_node_config_from_path=" + node_file("good.txt", good, /*free=*/true), "--zentor_master_ip=",
        "--avahi_daemon_connection_retry_delay_msecs=0"},
       "no avahi daemon to find the master and the peers through (Daemon not running): start avahi-daemon, or "
       "give the master with --zentor_master_ip"},
      {"a data directory that cannot be made",
       {"--testing_read_node_config_from_path=" + node_file("file.txt", dir.Path("a_file")), "--zentor_no_paxos"},
       "cannot create the data directory " + dir.Path("a_file") + "/zentor: Not a directory"},
      {"an unwritable data directory",
       {"--testing_read_node_config_from_path=" + node_file("good.txt", good), "--zentor_no_paxos",
        "--zentor_data_dir=" + unwritable},
       "the data directory " + unwritable + " is not writable: Permission denied"},
      {"the data directory of another node",
       {"--testing_read_node_config_from_path=" + node_file("good.txt", good, /*free=*/true), "--zentor_no_paxos",
        "--zentor_data_dir=" + other_node},
       "the data directory " + other_node + " holds node 2 of cluster 7 (" + other_node +
           "/identity.json), not node 1 of cluster 1: give each node its own data directory, or start this one "
           "with its ids"},
      {"a data directory identity without a cluster id",
       {"--testing_read_node_config_from_path=" + node_file("good.txt", good, /*free=*/true), "--zentor_no_paxos",
        "--zentor_data_dir=" + bad_identity},
       "the data directory's identity file " + bad_identity +
           "/identity.json does not hold a node and a cluster id (a JSON object with integers \"node_id\" and "
           "\"cluster_id\")"},
      {"its port in use",
       {"--testing_read_node_config_from_path=" + node_file("good.txt", good), "--zentor_no_paxos"},
       "cannot listen on [::1]:" + std::to_string(port) + " (bind): Address already in use (zentor_port)"},
      {"its gRPC port in use",
       {"--testing_read_node_config_from_path=" + node_file("grpc.txt", good, /*free=*/true),
        "--zentor_grpc_port=" + std::to_string(port)},
       "cannot listen on [::1]:" + std::to_string(port) + " (bind): Address already in use (the gRPC port)"},
      {"a gRPC port past 65535",
       {"--testing_read_node_config_from_path=" + node_file("grpc.txt", good, /*free=*/true), "--zentor_grpc_port=70000"},
       "the gRPC port 70000 is not a port number"},
      // Checked before the gRPC port (in use here too).
      {"its port moved to TLS without certificates",
       {"--testing_read_node_config_from_path=" + node_file("grpc.txt", good, /*free=*/true),
        "--zentor_grpc_port=" + std::to_string(port), "--force_transport_mode=fizz",
        "--ssl_credentials_dir=" + no_certs},
       "no TLS certificates for zentor_port " + std::to_string(free_port) + " moved to TLS: " + no_certs +
           "/server.key, " + no_certs + "/server.crt and " + no_certs +
           "/ca.crt must exist and not be empty (--ssl_credentials_dir)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A server that starts after all is stopped by the time limit.
    std::vector<std::string> argv = {"/usr/bin/env", "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent",
                                     "/usr/bin/timeout", "-k", "5", "30", ProgramPath("zentor_server"),
                                     "--zentor_node_id=1",
                                     "--zentor_cluster_id=1",
                                     "--zentor_master_ip=::1",
                                     "--allow_program_multiple_instances",
                                     "--connection_multiplexer_bind_address=::1",
                                     "--sunrpc_server_bind_address=::1",
                                     "--http_server_bind_address=::1"};
    // The row's flags come last because a later value of the same flag replaces an earlier one:
    // --zentor_node_id=0 and the empty --zentor_master_ip= must win over the 1 and ::1 given
    // above.
    argv.insert(argv.end(), row.flags.begin(), row.flags.end());
    std::string out, err;
    // timeout passes on the server's own exit status, but gives 124 when the 30 s run out, or 137
    // when it has to kill 5 s later. A server that wrongly keeps running therefore fails the check
    // for 1 instead of hanging the test.
    const int32_t status = util::misc::UncheckedSystemCall(argv, true, "", &out, &err);
    EXPECT_EQ(status, 1) << err;
    ExpectOneStartupError(err, row.line);
    // Stack trace headers such as glog's "*** Check failure stack trace: ***" carry this marker,
    // so a crash that also exits with 1 does not pass as a clean refusal.
    EXPECT_EQ(err.find("*** "), std::string::npos) << err;
  }
}

// A data directory keeps the node and cluster it was first started as: a
// start as another node, or in another cluster, is refused; the same node
// starts again.
TEST(StartupTest, DataDirectoryKeepsItsNodeAndCluster) {
  ::tarvex::testing::ScopedTempDir dir("zentor_server_identity");
  // No node or cluster id is set here. The refusals below expect node 1 of cluster 1 as what the
  // first start recorded.
  ServerProcess::Options options;
  options.binary = ProgramPath("zentor_server");
  options.dir = dir.Path("node");
  options.port = qa::TestPortAllocator::NextPort();
  options.extra_flags = {"--zentor_no_paxos", "--zentor_master_ip=::1"};
  {
    // The block ends the first server before the others run, as they use the same data directory
    // and the same port. Its clean stop is asserted, since the rest means nothing without it.
    ServerProcess first(options);
    ASSERT_TRUE(first.Start()) << first.output();
    ASSERT_TRUE(first.Stop()) << first.output();
  }
  // The server keeps its data in a zentor directory under data_dirpath; identity.json is expected
  // there.
  const std::string data_dir = options.dir + "/zentor";
  struct Row {
    int64_t node_id;
    int64_t cluster_id;
  };
  // Each row changes one id and keeps the other: 1/2 is the same node in another cluster, 2/1
  // another node in the same cluster. A difference in either one must be enough for a refusal.
  for (const Row& row : {Row{1, 2}, Row{2, 1}}) {
    SCOPED_TRACE(std::to_string(row.node_id) + "/" + std::to_string(row.cluster_id));
    // Uses the node_config.txt left in the directory by the first start, so only the ids on the
    // command line set this run apart from it.
    std::vector<std::string> argv = {"/usr/bin/timeout", "-k", "5", "30", ProgramPath("zentor_server"),
                                     "--testing_read_node_config_from_path=" + options.dir + "/node_config.txt",
                                     "--zentor_node_id=" + std::to_string(row.node_id),
                                     "--zentor_cluster_id=" + std::to_string(row.cluster_id),
                                     "--zentor_data_dir=" + data_dir, "--zentor_no_paxos", "--zentor_master_ip=::1",
                                     "--allow_program_multiple_instances", "--connection_multiplexer_bind_address=::1",
                                     "--sunrpc_server_bind_address=::1", "--http_server_bind_address=::1"};
    std::string out, err;
    EXPECT_EQ(util::misc::UncheckedSystemCall(argv, true, "", &out, &err), 1) << err;
    // For the row 1/2 this reads "holds node 1 of cluster 1 (...), not node 1 of cluster 2". It
    // stops before the advice that the first test spells out for the same refusal.
    ExpectOneStartupError(err, "the data directory " + data_dir + " holds node 1 of cluster 1 (" + data_dir +
                                   "/identity.json), not node " + std::to_string(row.node_id) + " of cluster " +
                                   std::to_string(row.cluster_id));
  }
  // Also shows that the refused starts left identity.json alone: had one of them written its own
  // ids, this start as the first node would be refused.
  ServerProcess again(options);
  ASSERT_TRUE(again.Start()) << again.output();
  EXPECT_TRUE(again.Stop()) << again.output();
}

}  // namespace
}  // namespace tarvex::zentor::server::testing
