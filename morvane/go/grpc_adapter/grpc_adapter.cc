/*
 * Holds the adapter's password pattern, compiled once on first call and never freed.
 */
#include "morvane/go/grpc_adapter/grpc_adapter.h"

#include <re2/re2.h>

namespace tarvex::morvane::go::grpc_adapter {

const re2::RE2& passwordRegex() {
  static const re2::RE2* rx = new re2::RE2(R"(password:".*")");
  return *rx;
}

void InitGrpcAdapter() {}

}  // namespace tarvex::morvane::go::grpc_adapter
