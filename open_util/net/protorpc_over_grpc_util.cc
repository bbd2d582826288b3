#include "open_util/net/protorpc_over_grpc_util.h"

#include <glog/logging.h>
#include <json/json.h>
#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <unordered_map>

#include "open_util/json/json_reader.h"
#include "open_util/net/protorpc_port_mappings.pb.h"
#include "open_util/net/tls_transport_hooks.h"
#include "open_util/thread/spin_lock.h"
#include "open_util/net/tls_identity.h"

DEFINE_string(grpc_override_sunrpc_file_path,
              "/home/tarvex/data/pellix/service_identity/service_identity.json",
              "Marker file used to override grpc over sunrpc.");
DEFINE_string(grpc_net_server_default_cn, "zentor-server.tarvex.local",
              "Default common name used by client to connect to grpc server"
              "This is used to identify the server CN in server TLS certificate"
              "for authenticating the server");
DEFINE_string(force_transport_mode, "",
              "Whether to force TLS Transport. Possible values are grpc,fizz,sunrpc.");
DEFINE_int32(force_tls_for_port, 0, "Sunrpc port that should be forced to use fizz.");
DEFINE_string(protorpc_tls_nofizz_marker_path, "/home/tarvex/data/pellix/nofizz",
              "When a file exists at this path, TLS transports use gRPC instead of fizz.");

namespace tarvex::net {

namespace {

constexpr uint16_t kZentorPort = 22222;

struct OverrideState {
  thread::SpinLock tls_transport_override_map_sl{""};
  std::unordered_map<int, bool> per_port_tls_transport_override_map;
};

OverrideState* State() {
  static OverrideState* state = new OverrideState();
  return state;
}

uint16_t MappedPort(const char* prefix, const char* missing, uint16_t port) {
  const std::string name = prefix + std::to_string(port);
  const google::protobuf::Descriptor* d = TLSPortConfigProto::descriptor();
  for (int i = 0; i < d->field_count(); ++i) {
    if (d->field(i)->name() == name) return static_cast<uint16_t>(d->field(i)->number());
  }
  LOG(FATAL) << missing << port;
  return 0;
}

// Installed at start-up in every program that links this module.
const bool kHooksInstalled = (ProtoRpcOverTLSUtil::InstallTransportHooks(), true);

}  // namespace

void ProtoRpcOverTLSUtil::InstallTransportHooks() {
  TlsTransportHooks::InstallShouldOverride(&ProtoRpcOverTLSUtil::ShouldOverrideWithTLSTransport);
}

bool ProtoRpcOverTLSUtil::EvaluateOverrideFile(const std::string& path, uint16_t port,
                                               bool* store) {
  *store = true;
  ZeroCopyBuffer::Ptr buf = MaybeReadFile(path, -1, 0);
  if (!buf) {
    VLOG(2) << "Grpc override sunrpc marker file is absent.";
    return false;
  }
  const std::string text = buf->ToString();
  Json::Value root;
  if (text.empty() || !ParseJson(text, &root)) {
    LOG(ERROR) << "Failed to parse TLS override file!." << path;
    return true;
  }
  VLOG(2) << "Parsed Json Value : " << root.toStyledString();
  if (!root.isObject()) {
    LOG(ERROR) << "Parsed json content is not object type. file name : " << path;
    return true;
  }
  try {
    if (!root.get("globalEnabled", false).asBool()) return false;
    if (port == 0) return true;
    const std::string decimal = std::to_string(port);
    const Json::Value& disabled = root["disabledPorts"];
    if (disabled.isArray()) {
      for (const Json::Value& element : disabled) {
        if (element.asString() == decimal) return false;
      }
    }
    return true;
  } catch (const std::exception& e) {
    // A value of a type the decision cannot read: decided again next time.
    LOG(ERROR) << "Cannot read TLS override file " << path << ": " << e.what();
    *store = false;
    return true;
  }
}

bool ProtoRpcOverTLSUtil::ShouldOverrideWithTLSTransport(uint16_t port) {
  if (FLAGS_force_transport_mode == "fizz") return true;
  if (FLAGS_force_transport_mode == "grpc") return true;
  if (FLAGS_force_transport_mode == "sunrpc") return false;
  if (port == kZentorPort) {
    LOG(INFO) << "Skip tls transport override for zentor";
    return false;
  }
  if (FLAGS_force_tls_for_port > 0 && FLAGS_force_tls_for_port == port) return true;
  OverrideState* state = State();
  thread::ScopedSpinLocker l(&state->tls_transport_override_map_sl);
  auto it = state->per_port_tls_transport_override_map.find(port);
  if (it != state->per_port_tls_transport_override_map.end()) return it->second;
  bool store = true;
  const bool answer = EvaluateOverrideFile(FLAGS_grpc_override_sunrpc_file_path, port, &store);
  if (store) state->per_port_tls_transport_override_map.emplace(port, answer);
  return answer;
}

bool ProtoRpcOverTLSUtil::ShouldUseFizzForTLSTransport() {
  static const bool use_fizz = [] {
    struct stat st;
    if (stat(FLAGS_protorpc_tls_nofizz_marker_path.c_str(), &st) == 0) return false;
    LOG(INFO) << "Enabling fizz transport.";
    google::CommandLineFlagInfo info;
    CHECK(google::GetCommandLineFlagInfo("contiguous_buffer_use_iobuf", &info));
    if (info.is_default) {
      google::SetCommandLineOption("contiguous_buffer_use_iobuf", "true");
    } else {
      LOG(INFO) << "Not trying to enable the contiguous buffer "
                << "optimization as the gflag value is already set to: " << info.current_value;
    }
    return true;
  }();
  return use_fizz;
}

uint16_t ProtoRpcOverTLSUtil::GetGrpcPort(uint16_t port) {
  if (!ShouldOverrideWithTLSTransport(port)) return 0;
  if (FLAGS_force_sunrpc_port_for_tls) return port;
  return MappedPort("grpc_port_for_", "Grpc port mapping not found for: ", port);
}

uint16_t ProtoRpcOverTLSUtil::GetFizzPort(uint16_t port) {
  if (!ShouldOverrideWithTLSTransport(port)) return 0;
  if (FLAGS_force_sunrpc_port_for_tls) return port;
  return MappedPort("fizz_port_for_", "Fizz port mapping not found for: ", port);
}

}  // namespace tarvex::net
