// The backup engine's gRPC adapter: the pattern that finds the password
// field in the text form of its messages.
#ifndef MORVANE_GO_GRPC_ADAPTER_GRPC_ADAPTER_H_
#define MORVANE_GO_GRPC_ADAPTER_GRPC_ADAPTER_H_

namespace re2 {
class RE2;
}

namespace tarvex::morvane::go::grpc_adapter {

const re2::RE2& passwordRegex();
// Compiles the pattern; once.
void InitGrpcAdapter();

}  // namespace tarvex::morvane::go::grpc_adapter

#endif  // MORVANE_GO_GRPC_ADAPTER_GRPC_ADAPTER_H_
