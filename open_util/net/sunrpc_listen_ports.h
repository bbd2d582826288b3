// The ports of SunRPC servers that listen through a shared port (the
// connection multiplexer) and move to TLS: the multiplexer records them, the
// server's ProtoRpc transport reads them to start its TLS listener. The table
// is made once by the multiplexer's module initializer and never destroyed;
// before that, nothing is recorded and every port reads 0. Any thread may
// call these.
#pragma once

#include <cstdint>

namespace tarvex::net {

class SunRpcServer;

// Makes the table; later calls do nothing.
void MakeSunRpcListenPortMap();
// Records 'port' for 'server', replacing an earlier one (the table must exist).
void RecordSunRpcListenPort(const SunRpcServer* server, uint16_t port);
// Forgets the port of 'server'; nothing when none was recorded.
void ForgetSunRpcListenPort(const SunRpcServer* server);
// The recorded port of 'server'; 0 when none.
uint16_t RecordedSunRpcListenPort(const SunRpcServer* server);

}  // namespace tarvex::net
