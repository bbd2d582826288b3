// Record-marked ONC RPC bytes from a peer: split into messages, each decoded
// as a call and as a reply.
#include <sys/socket.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "open_util/net/sunrpc.h"
#include "open_util/net/sunrpc_connection.h"
#include "open_util/net/transport_endpoint.h"

// Puts the input straight into a connection's read state, so no byte crosses the socket, and takes
// out the messages it yields. Each is parsed on its own as a call by a server object and as a
// reply by a client object.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tarvex::net::SunRpc;
  using tarvex::net::SunRpcConnection;
  int fds[2];
  // Gives the connection a real descriptor to hold.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  {
    auto handle = std::make_shared<tarvex::net::TcpConnectionHandle>(1, nullptr, nullptr);
    SunRpcConnection::Params params;
    params.enable_tcp_quick_ack_after_read = false;
    SunRpcConnection conn(fds[0], handle, params);
    conn.read_state()->AppendInput(std::string(reinterpret_cast<const char*>(data), size));
    for (auto& msg : conn.read_state()->MaybeFetchMessages()) {
      auto server = SunRpc::CreatePtr(/*is_server=*/true, 1);
      SunRpc::Request req(server.get());
      if (req.Parse(msg)) req.Args();
      auto client = SunRpc::CreatePtr(/*is_server=*/false, 1);
      SunRpc::Response resp(client.get());
      // As the client prepares a reply: results decoded by xdr_void.
      resp.header_body_.reset(static_cast<rpc_msg*>(calloc(1, sizeof(rpc_msg))), [](rpc_msg* m) {
        // xdr_free calls through proc for a successful reply, and decoding can overwrite it
        // because it sits in a union. It is therefore set again before the release.
        m->acpted_rply.ar_results.proc = reinterpret_cast<xdrproc_t>(xdr_void);
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_replymsg), reinterpret_cast<char*>(m));
        free(m);
      });
      // Needed before Parse, as calloc left the pointer null.
      resp.header_body_->acpted_rply.ar_results.proc = reinterpret_cast<xdrproc_t>(xdr_void);
      resp.Parse(msg);
    }
    conn.set_terminate_reason(SunRpcConnection::TerminateReason::kTerminatedByPeer);
  }
  // Only the peer end is closed here; conn was given the other.
  close(fds[1]);
  return 0;
}
