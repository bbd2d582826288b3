#include "zentor/server/zentor_server_program.h"

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "configs/node_config.h"
#include "open_util/misc/program.h"
#include "open_util/net/net_utils.h"
#include "open_util/net/protorpc_over_grpc_util.h"
#include "open_util/net/protorpc_port_mappings.pb.h"
#include "open_util/net/tls_transport_install.h"
#include "open_util/thread/event_driver.h"
#include "util/misc/cert_util.h"
#include "util/base/json_util.h"
#include "util/misc/protorpc_tls_identity.h"
#include "util/net/zeroconf.h"
#include "zentor/base/utils.h"
#include "zentor/server/controller.h"
#include "zentor/server/zentor_server.h"

DECLARE_string(connection_multiplexer_bind_address);
DECLARE_string(sunrpc_server_bind_address);
DECLARE_string(ca_cert_file_name);
DECLARE_bool(zentor_no_paxos);
DECLARE_int64(zentor_node_id);
DECLARE_int64(zentor_cluster_id);
DECLARE_string(zentor_master_ip);
DECLARE_bool(zeroconf_use_in_memory_impl);
DECLARE_bool(zentor_form_cluster);
DECLARE_int32(zentor_new_cluster_target_view_size);

DEFINE_int32(zentor_server_num_threads, 4, "Worker threads of the server's event driver (at least 2).");

namespace tarvex::zentor::server {

namespace {

// What a new server would stop on with a stack trace: its data directory
// (made when missing, as the controller would) is a directory it can
// write in. Empty when it is; else one line naming it and why.
std::string CheckDataDirectory(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    LOG(INFO) << "Creating the data directory " << path << " because it doesn't already exist.";
    if (mkdir(path.c_str(), 0755) != 0) {
      return "cannot create the data directory " + path + ": " + strerror(errno);
    }
  } else if (!S_ISDIR(st.st_mode)) {
    return "the data directory " + path + " is not a directory";
  }
  std::string probe = path + "/.zentor_write_check.XXXXXX";
  const int fd = mkstemp(probe.data());
  if (fd < 0) return "the data directory " + path + " is not writable: " + strerror(errno);
  close(fd);
  unlink(probe.c_str());
  return "";
}

// What the controller would stop on with a stack trace: an id neither
// given by its flag nor readable from its file. Empty when there is one.
std::string CheckId(int64_t flag_value, const char* flag, const std::string& path, const char* what) {
  if (flag_value > 0 || Controller::ReadIdFromJsonFile(path) >= 0) return "";
  return std::string("no ") + what + ": --" + flag + " is not set and " + path +
         " holds no valid id (a JSON object with an integer \"id\" of at least 0)";
}

// The node and cluster a data directory was first started as, in its
// "identity.json". A directory of another node or cluster (a swapped
// configuration, a copied or reused directory) would bring that node's
// log and promises into this cluster.
std::string IdentityPath(const std::string& data_dir) { return data_dir + "/identity.json"; }

// Empty when the data directory has no identity yet or the one of this
// node; else one line naming both and what to do.
std::string CheckDataDirectoryIdentity(const std::string& data_dir, int64_t node_id, int64_t cluster_id) {
  const std::string path = IdentityPath(data_dir);
  if (access(path.c_str(), F_OK) != 0) return "";
  Json::Value value;
  if (!JsonUtil::ReadFile(path, &value) || !value.isObject() || !value["node_id"].isIntegral() ||
      !value["cluster_id"].isIntegral()) {
    return "the data directory's identity file " + path +
           " does not hold a node and a cluster id (a JSON object with integers \"node_id\" and \"cluster_id\")";
  }
  const int64_t held_node = value["node_id"].asInt64();
  const int64_t held_cluster = value["cluster_id"].asInt64();
  if (held_node == node_id && held_cluster == cluster_id) return "";
  return "the data directory " + data_dir + " holds node " + std::to_string(held_node) + " of cluster " +
         std::to_string(held_cluster) + " (" + path + "), not node " + std::to_string(node_id) + " of cluster " +
         std::to_string(cluster_id) + ": give each node its own data directory, or start this one with its ids";
}

// Empty when `bind`:`port` can be listened on now; else one line naming
// the port's setting, the address and why.
std::string CheckPort(const std::string& bind, int32_t port, const char* setting) {
  if (port <= 0 || port > 65535) return std::string(setting) + " " + std::to_string(port) + " is not a port number";
  std::string error;
  const int fd = net::NetUtils::TryStartListening(static_cast<uint16_t>(port), 1, false, bind, &error);
  if (fd < 0) return error + " (" + setting + ")";
  close(fd);
  return "";
}

// With zentor_port moved to TLS (--force_transport_mode, --force_tls_for_port
// or the TLS override file), what its TLS listener would stop on, or fail at
// while the server reports itself ready: the node's certificates, the TLS
// port mapped to zentor_port, that port being free. Empty when zentor_port
// stays plaintext or all hold.
std::string CheckTlsTransport(uint16_t port) {
  if (!net::ProtoRpcOverTLSUtil::ShouldOverrideWithTLSTransport(port)) return "";
  const std::string port_text = std::to_string(port);
  if (!util::misc::Identity::GetGrpcServerParams()) {
    const util::misc::NodeIdentity* node = util::misc::NodeIdentity::Singleton();
    const std::string dir = node->ssl_credentials_dir() + "/";
    return "no TLS certificates for zentor_port " + port_text + " moved to TLS: " + dir +
           node->ssl_key_file_name() + ", " + dir + node->ssl_cert_file_name() + " and " + dir +
           FLAGS_ca_cert_file_name + " must exist and not be empty (--ssl_credentials_dir)";
  }
  if (FLAGS_force_sunrpc_port_for_tls) {
    return "the TLS listener cannot take zentor_port " + port_text +
           " (--force_sunrpc_port_for_tls): its status pages and SunRPC listen there";
  }
  const bool fizz = net::ProtoRpcOverTLSUtil::ShouldUseFizzForTLSTransport();
  const std::string field = (fizz ? "fizz_port_for_" : "grpc_port_for_") + port_text;
  const google::protobuf::FieldDescriptor* mapped =
      net::TLSPortConfigProto::descriptor()->FindFieldByName(field);
  if (!mapped) {
    return std::string("zentor_port ") + port_text + " moved to TLS has no " + (fizz ? "fizz" : "gRPC") +
           " TLS port (" + field + ")";
  }
  // The fizz listener binds where SunRPC does; gRPC on every address.
  return CheckPort(fizz ? FLAGS_sunrpc_server_bind_address : "", mapped->number(), "the TLS port");
}

// The start-up failures a user meets, each as one line (no stack trace)
// and exit status 1: the node configuration, the view size of a new
// cluster, the node and cluster ids, the avahi daemon (without a fixed
// master), the data directory and the node it belongs to, the ports and, when zentor_port moves to
// TLS, its certificates and TLS port.
std::string CheckStartup(std::shared_ptr<configs::NodeConfigProto>* node_config) {
  std::string error;
  if (!FLAGS_testing_read_node_config_from_path.empty() &&
      !configs::ReadNodeConfigProto(FLAGS_testing_read_node_config_from_path, &error)) {
    return error;
  }
  *node_config = configs::GetNodeConfigProto();
  // The Paxos log of a new cluster checks it with a stack trace.
  if (FLAGS_zentor_form_cluster && !FLAGS_zentor_no_paxos && FLAGS_zentor_new_cluster_target_view_size < 1) {
    return "a new cluster needs a view of at least one node (--zentor_new_cluster_target_view_size is " +
           std::to_string(FLAGS_zentor_new_cluster_target_view_size) + ")";
  }
  error = CheckId(FLAGS_zentor_node_id, "zentor_node_id", (*node_config)->node_id_filepath(), "node id");
  if (!error.empty()) return error;
  error = CheckId(FLAGS_zentor_cluster_id, "zentor_cluster_id", (*node_config)->cluster_id_filepath(), "cluster id");
  if (!error.empty()) return error;
  // Without a fixed master the controller finds it and the peers through
  // avahi, and its client's failure would end the process.
  if (FLAGS_zentor_master_ip.empty() && !FLAGS_zeroconf_use_in_memory_impl) {
    if (const std::string why = net::ZeroconfClient::DaemonUnreachable(); !why.empty()) {
      return "no avahi daemon to find the master and the peers through (" + why +
             "): start avahi-daemon, or give the master with --zentor_master_ip";
    }
  }
  const std::string data_dir = Controller::DataDirPath(**node_config);
  error = CheckDataDirectory(data_dir);
  if (!error.empty()) return error;
  const int64_t node_id = FLAGS_zentor_node_id > 0 ? FLAGS_zentor_node_id
                                                   : Controller::ReadIdFromJsonFile((*node_config)->node_id_filepath());
  const int64_t cluster_id = FLAGS_zentor_cluster_id > 0
                                 ? FLAGS_zentor_cluster_id
                                 : Controller::ReadIdFromJsonFile((*node_config)->cluster_id_filepath());
  error = CheckDataDirectoryIdentity(data_dir, node_id, cluster_id);
  if (!error.empty()) return error;
  error = CheckPort(FLAGS_connection_multiplexer_bind_address, (*node_config)->zentor_port(), "zentor_port");
  if (!error.empty()) return error;
  error = CheckTlsTransport(static_cast<uint16_t>((*node_config)->zentor_port()));
  if (!error.empty()) return error;
  if (!FLAGS_zentor_no_paxos) {
    error = CheckPort(ZentorServer::GrpcBindAddress(), ZentorServer::GrpcPort(**node_config), "the gRPC port");
    if (!error.empty()) return error;
  }
  // Kept from the first start that passed every check on.
  const std::string identity = IdentityPath(data_dir);
  if (access(identity.c_str(), F_OK) != 0) {
    Json::Value value(Json::objectValue);
    value["node_id"] = Json::Int64(node_id);
    value["cluster_id"] = Json::Int64(cluster_id);
    if (!JsonUtil::WriteFile(identity, value)) return "cannot write the data directory's identity file " + identity;
  }
  return "";
}

}  // namespace

int ZentorServerProgramMain(int argc, char** argv) {
  // Blocked before any thread starts, so every thread inherits the mask and
  // only the sigwait below takes these signals.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  gflags::SetUsageMessage("zentor_server [flags]");
  misc::Program::Init(&argc, &argv);
  if (argc > 1) {
    LOG(ERROR) << "zentor_server cannot start: unexpected argument " << argv[1] << " (it takes only flags)";
    return 1;
  }
  if (FLAGS_zentor_server_num_threads < 2) {
    LOG(ERROR) << "--zentor_server_num_threads must be at least 2, got " << FLAGS_zentor_server_num_threads;
    return 2;
  }

  // The cluster configuration's answers about this node (its own address)
  // come from the server's view of it.
  Utils::InstallNodeIdentity();
  // Ports moved to TLS are served and reached through our TLS transports,
  // with the node's certificates.
  net::InstallTlsTransports();
  util::misc::InstallIdentityForProtoRpcTransports();
  std::shared_ptr<configs::NodeConfigProto> node_config;
  if (const std::string error = CheckStartup(&node_config); !error.empty()) {
    LOG(ERROR) << "zentor_server cannot start: " << error;
    return 1;
  }
  auto ed = std::make_shared<thread::EventDriver>(FLAGS_zentor_server_num_threads, "zentor_server");
  auto server = std::make_unique<ZentorServer>(
      ed, node_config, [] { LOG(INFO) << "This server is now the advertised master."; }, /*in_memory=*/false);

  std::printf("zentor_server ready on %s:%u\n", FLAGS_connection_multiplexer_bind_address.c_str(),
              static_cast<unsigned>(server->port()));
  std::fflush(stdout);

  int sig = 0;
  while (sigwait(&stop_signals, &sig) != 0) {
  }
  LOG(INFO) << "Stopping on signal " << sig << ".";
  server.reset();
  ed.reset();
  LOG(INFO) << "Stopped.";
  return 0;
}

}  // namespace tarvex::zentor::server
