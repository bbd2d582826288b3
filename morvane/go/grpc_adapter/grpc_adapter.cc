#include "morvane/go/grpc_adapter/grpc_adapter.h"

#include <re2/re2.h>

namespace tarvex::morvane::go::grpc_adapter {

namespace {
re2::RE2* rx = nullptr;
}  // namespace

const re2::RE2& passwordRegex() {
  InitGrpcAdapter();
  return *rx;
}

void InitGrpcAdapter() {
  if (rx == nullptr) rx = new re2::RE2(R"(password:".*")");
}

}  // namespace tarvex::morvane::go::grpc_adapter
