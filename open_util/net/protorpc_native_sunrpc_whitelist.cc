/*
 * Loads from a text proto the protorpc APIs that stay on native SunRPC and answers, per call,
 * whether one is listed. The constructor reads the whole file, parses it and fills map_, which
 * goes from port to service name to an all-methods flag plus a set of method names. Nothing
 * changes map_ afterwards, so lookups take no lock. The per-port filter passes its fixed port to
 * that lookup, after two cases it decides itself.
 */
#include "open_util/net/protorpc_native_sunrpc_whitelist.h"

#include <fcntl.h>
#include <glog/logging.h>
#include <google/protobuf/text_format.h>
#include <unistd.h>

#include "open_util/net/protorpc.pb.h"

DEFINE_string(protorpc_api_whitelist_for_native_sunrpc_file_path,
              "/home/tarvex/bin/sunrpc_api_whitelist.proto.txt",
              "Absolute file path where to read a user supplied whitelist of protorpc apis to use "
              "with native sunrpc. Such apis continue to use sunrpc even when grpc override is "
              "enabled. The file should contain the ProtoRpcApiList in text format.");

namespace tarvex::net {

NativeSunrpcWhitelist* NativeSunrpcWhitelist::GetOrCreateSingleton() {
  // The flag is read on the first call only, so changing it later has no effect. The object is
  // never deleted, which keeps the returned pointer valid until the process exits.
  static NativeSunrpcWhitelist* whitelist =
      new NativeSunrpcWhitelist(FLAGS_protorpc_api_whitelist_for_native_sunrpc_file_path);
  return whitelist;
}

NativeSunrpcWhitelist::NativeSunrpcWhitelist(const std::string& path) {
  if (path.empty()) return;
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENOENT) {
      LOG(INFO) << "Whitelist file " << path << " doesn't exist.";
    } else {
      LOG(ERROR) << "Could not open sunprc api whitelist for reading: " << path
                 << ", errno: " << errno;
    }
    return;
  }
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, n);
  }
  int rc;
  do {
    rc = close(fd);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) LOG(ERROR) << "Could not close file: " << path << ", errno: " << errno;
  ProtoRpcApiList list;
  // A parse failure returns before map_ is touched, so a malformed file never leaves a partly
  // filled whitelist.
  if (!google::protobuf::TextFormat::ParseFromString(text, &list)) {
    LOG(ERROR) << "Failed to parse file " << path;
    return;
  }
  for (const auto& port : list.port_vec()) {
    for (const auto& svc : port.svc_vec()) {
      // A name without a package is not a service name; only that entry goes.
      if (svc.svc_full_name().find('.') == std::string::npos) {
        LOG(ERROR) << "Invalid service name: " << svc.svc_full_name() << ", input file: " << path;
        continue;
      }
      if (!svc.all_methods() && svc.method_name_vec_size() == 0) continue;
      // Repeated entries for one port and service merge: one listing A and another listing B allow
      // both. Once set, the all-methods flag stays set whatever follows. The cast keeps the low 16
      // bits of the port, so 65537 would be stored under 1.
      auto& entry = map_[static_cast<uint16_t>(port.server_port())][svc.svc_full_name()];
      if (svc.all_methods()) {
        entry.first = true;
      } else {
        entry.second.insert(svc.method_name_vec().begin(), svc.method_name_vec().end());
      }
    }
  }
}

bool NativeSunrpcWhitelist::ShouldForceSunRpcForPerformance(const std::string& service,
                                                            const std::string& method,
                                                            uint16_t port) const {
  VLOG(2) << "Checking allowed api on port: " << port << ", svc_name: " << service
          << ", method_name: " << method;
  auto p = map_.find(port);
  if (p == map_.end()) return false;
  VLOG(2) << "Found in whitelist, port: " << port;
  auto s = p->second.find(service);
  if (s == p->second.end()) return false;
  VLOG(2) << "Found in whitelist, svc_name: " << service;
  // The flag decides first; the method set may be empty when it is true.
  return s->second.first || s->second.second.count(method) > 0;
}

AllowedSunrpcFilterForSplitPort::AllowedSunrpcFilterForSplitPort(
    uint16_t port, const NativeSunrpcWhitelist* whitelist)
    : port_(port), whitelist_(whitelist) {
  LOG(INFO) << "Creating rpc filter for server port: " << port;
}

bool AllowedSunrpcFilterForSplitPort::IsApiAllowed(const std::string& service,
                                                   const std::string& method) const {
  VLOG(2) << "Checking allowed api on port: " << port_ << ", svc_name: " << service
          << ", method_name: " << method;
  // This service passes on every port, even when the whitelist doesn't list it.
  if (service == "tarvex.vantor.stub.RpcService") return true;
  // A null whitelist allows everything, whereas an empty one refuses every service but the one
  // above.
  if (!whitelist_) return true;
  return whitelist_->ShouldForceSunRpcForPerformance(service, method, port_);
}

}  // namespace tarvex::net
