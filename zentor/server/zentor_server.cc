/*
 * Builds, rebuilds and tears down the endpoints of a coordination server. The constructor sets up
 * the main ProtoRpc server first, then the gRPC stack, then the controller, and exports the
 * controller's service last; the destructor undoes this with the controller going before the
 * servers. A gRPC stack is made by one creation routine, both at start and on a reset, and that
 * routine records digests of the credentials it used so that a later check can tell whether the
 * files differ. Services must be taken off the gRPC-fed server before its stack is destroyed,
 * because the teardown checks that nobody else still holds its parts.
 */
#include "zentor/server/zentor_server.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "configs/node_config.pb.h"
#include "open_util/base/md5.h"
#include "open_util/base/walltime.h"
#include "open_util/base/zero_copy_buffer.h"
#include "open_util/misc/program.h"
#include "open_util/net/connection_multiplexer.h"
#include "open_util/net/http_server.h"
#include "open_util/net/protorpc_server.h"
#include "open_util/net/protorpc_transport_local.h"
#include "open_util/net/protorpc_transport_sunrpc.h"
#include "open_util/net/sunrpc_server.h"
#include "zentor/base/grpc_transport.h"
#include "zentor/base/utils.h"
#include "zentor/server/rpc_drop_filter.h"
#include "open_util/thread/cq_tpool.h"
#include "zentor/server/controller.h"
#include "zentor/server/paxos/paxos_controller.h"

#include <grpc/grpc_security_constants.h>
#include <grpcpp/grpcpp.h>

// Read each time a ProtoRpc server is built, so a changed value reaches the gRPC side at its next
// reset but not the main server, which is built once.
DEFINE_int64(zentor_server_duplicate_request_window_msecs, 60000,
             "A request re-sent with the same call id within this many milliseconds of the first one's answer (or "
             "while the first one runs) gets that answer and is not run again. 0 or less: off.");

DEFINE_string(zentor_grpc_server_bind_address, "",
              "Address on which the coordination server's gRPC server listens (\"::\" for every address); empty: "
              "the SunRPC server's bind address.");
DECLARE_int32(zentor_grpc_port);
DECLARE_string(sunrpc_server_bind_address);
DECLARE_bool(zentor_no_paxos);

namespace tarvex::zentor::server {

namespace {

// Used for the node key; the digests of the two certificates come ready with the credentials.
// Comparing digests means the key text itself need not be kept in a member.
std::string Md5Of(const std::string& text) {
  MD5 md5;
  md5.Accumulate(std::shared_ptr<const ZeroCopyBuffer>(ZeroCopyBuffer::FromString(text)));
  return md5.Checksum(true);
}

}  // namespace

std::string ZentorServer::CallerAddress(const std::string& peer) {
  // Both accepted prefixes are five characters long, which is why the next step can cut at 5 for
  // either.
  if (peer.rfind("ipv4:", 0) != 0 && peer.rfind("ipv6:", 0) != 0) return "";
  const std::string rest = peer.substr(5);
  std::string host;
  if (!rest.empty() && rest[0] == '[') {
    const size_t end = rest.find(']');
    if (end == std::string::npos) return "";
    // The length is end - 1 because the opening bracket is skipped: in "[fe80::1]:5000" the
    // closing bracket is at 8, so seven characters are taken, "fe80::1".
    host = rest.substr(1, end - 1);
  } else {
    const size_t colon = rest.rfind(':');
    host = colon == std::string::npos ? rest : rest.substr(0, colon);
  }
  // A zone ("fe80::1%25eth0") is not part of the address.
  const size_t zone = host.find('%');
  if (zone != std::string::npos) host.resize(zone);
  static const std::string kMappedPrefix = "::ffff:";
  // The dot is required so that only the dotted form is rewritten; "::ffff:7f00:1" stays as it is,
  // and so does "::ffff", which is too short to hold the prefix.
  if (host.size() > kMappedPrefix.size() && host.compare(0, kMappedPrefix.size(), kMappedPrefix) == 0 &&
      host.find('.') != std::string::npos) {
    host = host.substr(kMappedPrefix.size());
  }
  return host;
}

// Runs as the peer check that CreateGrpcServer installs. A mapped address needs a match, so a
// caller with no authentication context or no common name is refused like one with a wrong name.
bool ZentorServer::CallerMatchesNameMap(const Utils::IpToCommonNameMap& map, const grpc::ServerContext& context) {
  const std::string peer = context.peer();
  const auto it = map.find(CallerAddress(peer));
  if (it == map.end()) return true;
  const std::shared_ptr<const grpc::AuthContext> auth = context.auth_context();
  if (auth) {
    // A certificate may carry several common names, and one match is enough. The string_ref is not
    // guaranteed to be null-terminated, so the copy uses its explicit size.
    for (const grpc::string_ref& name : auth->FindPropertyValues(GRPC_X509_CN_PROPERTY_NAME)) {
      if (std::string(name.data(), name.size()) == it->second) return true;
    }
  }
  LOG(WARNING) << "Refusing the gRPC caller " << peer << ": its certificate is not of the name " << it->second
               << " the address-to-name map gives its address.";
  return false;
}

// The flag wins only when positive. If it is 0 and the configuration also gives 0, the result is
// 0, which asks the system to choose a port.
int32_t ZentorServer::GrpcPort(const configs::NodeConfigProto& node_config) {
  return FLAGS_zentor_grpc_port > 0 ? FLAGS_zentor_grpc_port : node_config.zentor_grpc_port();
}

std::string ZentorServer::GrpcBindAddress() {
  return FLAGS_zentor_grpc_server_bind_address.empty() ? FLAGS_sunrpc_server_bind_address
                                                       : FLAGS_zentor_grpc_server_bind_address;
}

std::string ZentorServer::LocalServerName() { return misc::Program::ProgramName() + "_ZentorServer"; }

ZentorServer::ZentorServer(std::shared_ptr<thread::EventDriver> ed, std::shared_ptr<configs::NodeConfigProto> node_config,
                           std::function<void()> master_advertised_callback, bool in_memory) {
  CHECK(node_config);
  // Keeps its own reference because `ed` is moved into the controller below, while every later
  // rebuild of the gRPC stack needs the runner again.
  drop_runner_ = ed;
  const uint16_t zentor_port = static_cast<uint16_t>(node_config->zentor_port());
  if (in_memory) {
    LOG(INFO) << "Starting in-memory zentor server.";
    local_transport_ = std::make_shared<net::ServerProtoRpcTransportLocal>(LocalServerName());
    protorpc_server_ = std::make_shared<net::ProtoRpcServer>(local_transport_);
  } else {
    auto network_ed = std::make_shared<thread::EventDriver>(2, "");
    sunrpc_server_ = std::make_shared<net::SunRpcServer>(network_ed, 0, 2, net::SunRpcServer::Params());
    http_server_ = std::make_shared<net::HttpServer>(network_ed, 0, 1, net::HttpServer::Params());
    // Takes both servers, so they must exist first. Only network mode creates it, which is how
    // port() tells the modes apart.
    connection_multiplexer_ =
        std::make_shared<net::ConnectionMultiplexer>(network_ed, zentor_port, http_server_, sunrpc_server_);
    sunrpc_transport_ = std::make_shared<net::ServerProtoRpcTransportSunRpc>(sunrpc_server_);
    protorpc_server_ = std::make_shared<net::ProtoRpcServer>(
        RpcDropFilter::WrapServerTransport(sunrpc_transport_, RpcDropFilter::Release::kForget, nullptr));
  }
  protorpc_server_->set_duplicate_request_window_msecs(FLAGS_zentor_server_duplicate_request_window_msecs);

  // The in-process server opens no port at all; a server on the local file
  // log has no peers, and its clients use the SunRPC port.
  if (!in_memory && !FLAGS_zentor_no_paxos) {
    bool secure = Utils::IsSecureGrpcEnabled();
    // Test mode overrides the general setting: secure gRPC is then used only if the test asks for
    // it as well.
    if (Utils::IsZentorInTestMode() && !Utils::IsZentorUsingSecureGrpcInTestMode()) {
      LOG(INFO) << "using insecure mode in test mode";
      secure = false;
    }
    grpc_port_ = GrpcPort(*node_config);
    // The slash is added even to an empty path, so the directory is non-empty whenever this branch
    // ran. ResetGrpcServer relies on that to recognise a server without gRPC.
    grpc_credentials_dir_ =
        (!FLAGS_zentor_grpc_credentials_dir.empty() ? FLAGS_zentor_grpc_credentials_dir : node_config->data_dirpath()) +
        "/";
    LOG(INFO) << "Reading Grpc TLS credentials from " << grpc_credentials_dir_;
    // Closed for want of credentials in secure mode is no reason to stop:
    // the certificate watches open the port once the files are there.
    const GrpcStart start = CreateGrpcServer(grpc_port_, secure);
    // Only a failed listen, such as a port already in use, ends the process here.
    CHECK(start != GrpcStart::kListenFailed) << "Failed to start Grpc server for zentor.";
    if (start == GrpcStart::kListening) LOG(INFO) << "Grpc server for zentor created successfully!";
  }

  // Must follow CreateGrpcServer: the controller is given grpc_port_, and if port 0 was requested
  // the real number is known only after listening. `node_config` and `ed` are moved from here and
  // must not be used below.
  controller_ = std::make_shared<Controller>(this, std::move(node_config), std::move(ed), protorpc_server_.get(),
                                             http_server_.get(), grpc_port_, std::move(master_advertised_callback), in_memory);
  controller_->set_using_secure_grpc_getter([this] { return using_secure_grpc(); });
  if (http_server_) http_server_->RegisterInitializedzHandler();

  LOG(INFO) << "Exporting zentor service.";
  protorpc_server_->ExportService(controller_, &muter_);
  // Needs controller_, so it cannot happen inside CreateGrpcServer, which first runs before the
  // controller exists.
  ExportOnGrpcServer();
  if (local_transport_) local_transport_->Start();
}

// The order matters. Resets stop first, so none can rebuild the stack during teardown; the muter
// then keeps calls out of the controller; and the services are unexported while controller_ still
// exists, since UnexportFromGrpcServer reaches the Paxos and address-manager services through it.
ZentorServer::~ZentorServer() {
  controller_->StopGrpcResets();
  muter_.MuteCallbacks();
  protorpc_server_->UnexportService(stub::RpcService::descriptor()->full_name());
  UnexportFromGrpcServer();
  controller_.reset();
  // Nothing answers a call any more: what is in flight gets a second.
  DestroyGrpcServer(1000 * 1000);
  // The multiplexer was built on the HTTP and SunRPC servers, so it goes before them.
  connection_multiplexer_.reset();
  if (sunrpc_server_) sunrpc_server_->Stop();
  protorpc_server_.reset();
  local_transport_.reset();
  sunrpc_transport_.reset();
  http_server_.reset();
}

// The files decide the transport and the mode decides what their absence means. Readable files
// give mutual TLS in either mode; without them secure mode returns with the port closed and
// insecure mode listens in clear. Members of the stack are assigned only after listening succeeds,
// so callers must have destroyed any earlier stack first.
ZentorServer::GrpcStart ZentorServer::CreateGrpcServer(int32_t port, bool is_secure_mode) {
  const Utils::GrpcCredentialContent credentials = ReadCredentials();
  auto ip_cn_map = std::make_shared<Utils::IpToCommonNameMap>();
  // The map is read once per build, so an edit to it takes effect at the next rebuild. An
  // unreadable map leaves the pointer null and no peer check is installed.
  if (!Utils::ReadIpToServerCommonNameMap(FLAGS_zentor_node_ip_cn_map_json_file_name, ip_cn_map)) {
    LOG(INFO) << "Failed to read ip to cn mapping from file : " << FLAGS_zentor_node_ip_cn_map_json_file_name;
    ip_cn_map.reset();
  }
  // Starts from the requested mode and is cleared below when the stack ends up closed or in clear.
  // With files outside secure mode it stays false although the listener uses TLS.
  using_secure_grpc_ = is_secure_mode;
  LOG(INFO) << "Starting Grpc server on port : " << port << " is_zentor_secure_mode : " << is_secure_mode
            << " using_secure_grpc_ : " << using_secure_grpc_.load();
  std::shared_ptr<grpc::ServerCredentials> server_credentials;
  if (credentials) {
    // Every client must present a certificate that verifies against ca_cert, otherwise the
    // handshake fails.
    grpc::SslServerCredentialsOptions options(GRPC_SSL_REQUEST_AND_REQUIRE_CLIENT_CERTIFICATE_AND_VERIFY);
    options.pem_root_certs = credentials->ca_cert;
    options.pem_key_cert_pairs.push_back({credentials->node_key, credentials->node_cert});
    server_credentials = grpc::SslServerCredentials(options);
  } else if (is_secure_mode) {
    using_secure_grpc_ = false;
    RememberCredentials(nullptr);
    LOG(ERROR) << "Secure gRPC is required but the TLS credential files in " << grpc_credentials_dir_
               << " cannot be read: the gRPC port " << port << " stays closed.";
    return GrpcStart::kClosedWithoutCredentials;
  } else {
    using_secure_grpc_ = false;
    server_credentials = grpc::InsecureServerCredentials();
  }

  const std::string bind = GrpcBindAddress();
  const std::string address = bind.find(':') == std::string::npos ? bind : "[" + bind + "]";
  grpc::ServerBuilder builder;
  int selected_port = 0;
  builder.AddListeningPort(address + ":" + std::to_string(port), server_credentials, &selected_port);
  // The builder and server keep only a raw pointer to the service, so it has to outlive the
  // server. That is why grpc_service_ holds it and DestroyGrpcServer releases it last.
  auto service = std::make_shared<ProtoRpcOverGrpcServerTransport::GrpcService>();
  builder.RegisterService(service.get());
  std::unique_ptr<grpc::ServerCompletionQueue> cq = builder.AddCompletionQueue();
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  LOG(INFO) << " Grpc Listen port : " << selected_port << " using_secure_grpc = " << using_secure_grpc_.load();
  if (!server || selected_port <= 0) {
    LOG(ERROR) << "Grpc listen failed : " << selected_port;
    using_secure_grpc_ = false;
    RememberCredentials(nullptr);
    // gRPC requires a completion queue to be shut down and drained before it is destroyed, and no
    // pool has taken this one over yet.
    cq->Shutdown();
    void* tag = nullptr;
    bool ok = false;
    while (cq->Next(&tag, &ok)) {
    }
    return GrpcStart::kListenFailed;
  }
  grpc_server_ = std::move(server);
  // Port 0 asked for any port: later builds keep the one chosen now.
  if (grpc_port_ <= 0) grpc_port_ = selected_port;
  grpc_server_cq_tpool_ = std::make_shared<thread::ServerCqThreadPool>(std::move(cq), 2, "");
  grpc_server_transport_ =
      std::make_shared<ProtoRpcOverGrpcServerTransport>(grpc_server_cq_tpool_, service.get(), selected_port);
  // The check needs both parts: the map says which name to expect, and only a TLS caller has a
  // certificate to compare. The lambda shares ownership of the map, so it lives as long as the
  // check does.
  if (credentials && ip_cn_map) {
    grpc_server_transport_->set_peer_check(
        [map = std::shared_ptr<const Utils::IpToCommonNameMap>(std::move(ip_cn_map))](
            const grpc::ServerContext& context) { return CallerMatchesNameMap(*map, context); });
  }
  grpc_service_ = std::move(service);
  protorpc_grpc_server_ = std::make_shared<net::ProtoRpcServer>(
      RpcDropFilter::WrapServerTransport(grpc_server_transport_, RpcDropFilter::Release::kFinishLate, drop_runner_));
  protorpc_grpc_server_->set_duplicate_request_window_msecs(FLAGS_zentor_server_duplicate_request_window_msecs);
  // Null credentials store empty digests, which CheckGrpcCredentialsChanged treats as changed as
  // soon as files can be read.
  RememberCredentials(credentials);
  return GrpcStart::kListening;
}

// Releases the stack in the reverse order of its construction, from the ProtoRpc server down to
// the service. Call UnexportFromGrpcServer first. Safe to call with nothing running, as each step
// then does nothing.
void ZentorServer::DestroyGrpcServer(int64_t deadline_usecs) {
  if (grpc_server_) {
    // Blocks until calls have finished or the deadline passes, then cancels the rest. The unit is
    // microseconds: 1000 * 1000 is one second, 100 is practically at once.
    grpc_server_->Shutdown(std::chrono::system_clock::now() + std::chrono::microseconds(deadline_usecs));
    WallTime::SleepMsecs(100);
    CHECK(grpc_server_cq_tpool_) << "grpc_server_cq_tpool_ ";
    // gRPC requires the server to be shut down before its completion queue, so the pool stops only
    // after Shutdown has returned.
    grpc_server_cq_tpool_->ShutDown();
  }
  // A count above one means someone still holds the server, and it would survive the reset below
  // while the parts under it are torn down. The checks further down guard the transport and the
  // pool in the same way.
  CHECK(!protorpc_grpc_server_ || protorpc_grpc_server_.use_count() == 1) << "protorpc_grpc_server_.use_count() == 1";
  protorpc_grpc_server_.reset();
  CHECK(!grpc_server_transport_ || grpc_server_transport_.use_count() == 1)
      << "grpc_server_transport_.use_count() == 1";
  grpc_server_transport_.reset();
  CHECK(!grpc_server_cq_tpool_ || grpc_server_cq_tpool_.use_count() == 1)
      << "grpc_server_cq_tpool_.use_count() == 1";
  grpc_server_cq_tpool_.reset();
  grpc_server_.reset();
  grpc_service_.reset();
}

void ZentorServer::ResetGrpcServer(bool is_secure_mode) {
  const int64_t node_id = controller_ ? controller_->node_id() : -1;
  LOG(INFO) << "Reset Grpc Server Reading Grpc TLS credentials from " << grpc_credentials_dir_
            << " is_zentor_secure_mode : " << is_secure_mode << "node id : " << node_id;
  if (grpc_credentials_dir_.empty()) {
    LOG(WARNING) << "This server runs no gRPC server: nothing to reset.";
    return;
  }
  // Tested before anything is torn down, so unreadable files do not cost a working insecure-mode
  // listener. CreateGrpcServer reads the files again for the build itself.
  if (!ReadCredentials()) {
    if (!is_secure_mode || !grpc_server_) {
      LOG(WARNING) << "Failed to read grpc security credentials . Not restarting grpc server! ";
      return;
    }
    // Secure mode never keeps a listener in clear.
    LOG(ERROR) << "Secure gRPC is required but the TLS credential files in " << grpc_credentials_dir_
               << " cannot be read: closing the gRPC port " << grpc_port_ << " of node id : " << node_id;
    UnexportFromGrpcServer();
    DestroyGrpcServer(100);
    using_secure_grpc_ = false;
    RememberCredentials(nullptr);
    return;
  }
  VLOG(2) << "Restarting Grpc server for Node Id: " << node_id;
  UnexportFromGrpcServer();
  // Calls in flight are cancelled at once.
  DestroyGrpcServer(100);
  LOG(INFO) << "Grpc server shutdown node id : " << node_id;
  // grpc_port_ holds the port actually chosen, so a rebuild returns to the same number and peers
  // can reconnect.
  if (CreateGrpcServer(grpc_port_, is_secure_mode) == GrpcStart::kListening) {
    LOG(INFO) << "Grpc server restarted successfully for node id : " << node_id;
  } else {
    LOG(ERROR) << "Failed to restart Grpc server for node id : " << node_id;
  }
  // Does nothing if the build failed, because protorpc_grpc_server_ is then empty.
  ExportOnGrpcServer();
  // Raised after the export, so whoever sees the new count after a successful rebuild finds the
  // services already in place.
  ++grpc_reset_count_;
}

bool ZentorServer::CheckGrpcCredentialsChanged() {
  const Utils::GrpcCredentialContent credentials = ReadCredentials();
  // Unreadable files count as unchanged, so a file that is briefly missing during a replacement
  // does not by itself call for a reset.
  if (!credentials) {
    LOG(WARNING) << "Failed to read grpc security credentials ";
    return false;
  }
  const std::string key_md5 = Md5Of(credentials->node_key);
  std::lock_guard<std::mutex> l(credentials_mu_);
  // The key is compared too, since it can change while both certificates stay the same. An empty
  // certificate digest means the last build had no credentials, so any readable set is new.
  if (ca_cert_md5_.empty() || ca_cert_md5_ != credentials->ca_cert_md5sum || node_cert_md5_.empty() ||
      node_cert_md5_ != credentials->node_cert_md5sum || node_key_md5_ != key_md5) {
    return true;
  }
  LOG(INFO) << "Reset Grpc Server skipped as no change in cert md5 checksum";
  return false;
}

Utils::GrpcCredentialContent ZentorServer::ReadCredentials() const {
  return Utils::ReadGrpcCredentialsFromFiles(grpc_credentials_dir_, FLAGS_zentor_ca_cert_file_name,
                                             FLAGS_zentor_node_cert_file_name, FLAGS_zentor_node_key_file_name);
}

void ZentorServer::RememberCredentials(const Utils::GrpcCredentialContent& credentials) {
  // The lock makes the three digests change together, as CheckGrpcCredentialsChanged may be
  // comparing them on another thread.
  std::lock_guard<std::mutex> l(credentials_mu_);
  ca_cert_md5_ = credentials ? credentials->ca_cert_md5sum : "";
  node_cert_md5_ = credentials ? credentials->node_cert_md5sum : "";
  node_key_md5_ = credentials ? Md5Of(credentials->node_key) : "";
}

// Called after every build, because a new ProtoRpc server starts with no services. The Paxos part
// is skipped when the controller has no Paxos controller.
void ZentorServer::ExportOnGrpcServer() {
  if (!protorpc_grpc_server_) return;
  controller_->ExportAddressManagerServiceInterface(protorpc_grpc_server_);
  if (controller_->paxos_controller()) controller_->paxos_controller()->ExportPaxosServiceInterface(protorpc_grpc_server_);
  protorpc_grpc_server_->ExportService(controller_, &muter_);
}

// Withdraws the services in the reverse order of ExportOnGrpcServer and must run before
// DestroyGrpcServer, whose use-count checks expect the controller side to have let go of the
// server.
void ZentorServer::UnexportFromGrpcServer() {
  if (!protorpc_grpc_server_) return;
  protorpc_grpc_server_->UnexportService(stub::RpcService::descriptor()->full_name());
  if (controller_ && controller_->paxos_controller()) {
    controller_->paxos_controller()->UnExportPaxosServiceInterface(protorpc_grpc_server_);
  }
  if (controller_) controller_->UnExportAddressManagerServiceInterface(protorpc_grpc_server_);
}

uint16_t ZentorServer::port() const { return connection_multiplexer_ ? connection_multiplexer_->port() : 0; }

}  // namespace tarvex::zentor::server
