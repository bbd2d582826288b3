// The HTTP proxy through which the storage service reaches its vaults: from
// the ostrel_http_proxy_* flags, and into the curl client's parameters.
// Works on values the caller owns; flags are read at each call.
#pragma once

#include <cstdint>
#include <memory>

#include <gflags/gflags_declare.h>

#include "configs/cluster_config.pb.h"
#include "util/net/curl/curl_http_client_interface.h"

DECLARE_string(ostrel_http_proxy_ip);
DECLARE_int32(ostrel_http_proxy_port);
DECLARE_string(ostrel_http_proxy_username);
DECLARE_string(ostrel_http_proxy_password);

namespace tarvex::ostrel::vault::util {

using ProxyServerConfig = configs::ClusterConfigProto::ProxyServerConfig;

// Null when ostrel_http_proxy_ip is empty. The flag password is kept as it
// is (encryption_type stays kDes), so it reaches the client unchanged.
std::shared_ptr<ProxyServerConfig> MaybeGetHttpProxyServerConfig();

// Host, port and, with a user name, the user and password (decrypted with
// the cluster's key for kAes) into 'params'; nothing for a null proxy.
void MaybeUpdateCurlClientParamsWithProxyConfig(const ProxyServerConfig* proxy, int64_t cluster_id,
                                                ::tarvex::util::net::CurlHttpClientInterface::Params* params);

}  // namespace tarvex::ostrel::vault::util
