// The backup engine's gRPC adapter: the pattern that finds the password
// field in the text form of its messages.
#ifndef MORVANE_GO_GRPC_ADAPTER_GRPC_ADAPTER_H_
#define MORVANE_GO_GRPC_ADAPTER_GRPC_ADAPTER_H_

namespace re2 {
class RE2;
}

namespace tarvex::morvane::go::grpc_adapter {

// Compiled on first use.
const re2::RE2& passwordRegex();
// The adapter's start-up: nothing to set up before first use.
void InitGrpcAdapter();

}  // namespace tarvex::morvane::go::grpc_adapter

#endif  // MORVANE_GO_GRPC_ADAPTER_GRPC_ADAPTER_H_
