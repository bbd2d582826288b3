// The APIs that stay on native SunRPC on ports whose traffic moves to TLS,
// read once from a ProtoRpcApiList text file; and the server-side filter
// built on it.
#pragma once

#include <gflags/gflags.h>

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "open_util/net/protorpc_server.h"

DECLARE_string(protorpc_api_whitelist_for_native_sunrpc_file_path);

namespace tarvex::net {

class NativeSunrpcWhitelist {
 public:
  static NativeSunrpcWhitelist* GetOrCreateSingleton();
  // Reads `path`; an empty, missing or bad file gives an empty whitelist.
  explicit NativeSunrpcWhitelist(const std::string& path);

  bool ShouldForceSunRpcForPerformance(const std::string& service, const std::string& method,
                                       uint16_t port) const;

 private:
  using ServiceMap =
      std::unordered_map<std::string, std::pair<bool, std::unordered_set<std::string>>>;
  std::unordered_map<uint16_t, ServiceMap> map_;
};

class AllowedSunrpcFilterForSplitPort : public ProtoRpcServer::RpcFilterInterface {
 public:
  AllowedSunrpcFilterForSplitPort(uint16_t port, const NativeSunrpcWhitelist* whitelist);
  bool IsApiAllowed(const std::string& service, const std::string& method) const override;

 private:
  const uint16_t port_;
  const NativeSunrpcWhitelist* const whitelist_;
};

}  // namespace tarvex::net
