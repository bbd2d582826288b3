// The node configuration message for the deployment tool's node libraries:
// the schema defaults (the node layout and port assignments of a cluster
// node), or, for tests, what the file named by
// --testing_read_node_config_from_path sets in protobuf text form. Any
// thread may call; every call makes a new message.
#pragma once

#include <memory>
#include <string>

#include <gflags/gflags_declare.h>

#include "configs/node_config.pb.h"
#include "open_util/net/http_rpc.h"
#include "open_util/net/http_server.h"
#include "open_util/net/ip6_address.h"
#include "open_util/thread/callback_muter.h"

DECLARE_string(testing_read_node_config_from_path);

namespace tarvex::configs {

// A file that cannot be read or parsed ends the process, unless an earlier
// call read that file: then its configuration as read then comes back,
// with an error line (a process out of descriptors goes on).
std::shared_ptr<NodeConfigProto> GetNodeConfigProto();

// The node configuration in the file 'path' (protobuf text form); null when
// the file cannot be opened, read or parsed, with 'error' naming the file
// and why (for a program's one start-up line).
std::shared_ptr<NodeConfigProto> ReadNodeConfigProto(const std::string& path, std::string* error);

// data_dirpath "/" ostrel_nfs_auth_kerberos_relative_path, as given.
std::string GetKerberosConfigDir(const NodeConfigProto& node_config);

// "/portz": one page linking every cluster service's status server on this
// node at the port the node configuration gives for it. The handler runs on
// the server's threads while 'cb_muter' is not muted; after the owner mutes
// it, requests for the page are no longer answered by it.
void ExportPortzHandler(const std::shared_ptr<net::HttpServer>& server,
                        const thread::CallbackMuter* cb_muter, const net::Ip6Address& ip,
                        std::shared_ptr<const NodeConfigProto> node_config_proto);
void PortzHandler(const net::HttpRpc::Ptr& rpc,
                  const std::shared_ptr<const NodeConfigProto>& node_config_proto,
                  const std::string& host);
// The page's HTML for 'host' (a host text, escaped on insertion).
std::string PortzPage(const NodeConfigProto& node_config, const std::string& host);

}  // namespace tarvex::configs
