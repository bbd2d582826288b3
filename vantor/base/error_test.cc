#include "vantor/base/error.h"

#include <gtest/gtest.h>

#include "open_util/net/protorpc.h"
#include "testing/base/log_capture.h"

namespace tarvex::vantor {
namespace {

using E = ErrorProto;

TEST(VantorErrorTest, NamesTextAndCheck) {
  EXPECT_EQ(Error(E::kKmsNotFound, "k1").ToString(), "[kKmsNotFound]: k1");
  EXPECT_EQ(Error(E::kNoError, "k1").ToString(), "kNoError");
  // The name table is by number, the enumeration in another order.
  for (int t = 0; t <= E::Type_MAX; ++t) {
    EXPECT_EQ(Error::ToString(static_cast<E::Type>(t)), E::Type_Name(static_cast<E::Type>(t)));
  }
  EXPECT_DEATH(Error::ToString(static_cast<E::Type>(21)), "Unknown error 21");
  EXPECT_DEATH(Error(E::kTimeout, "no reply").CheckOk(),
               "Check failed: type\\(\\) == kNoError \\(kTimeout vs. kNoError\\) \\[kTimeout\\]: "
               "no reply");
  Error().CheckOk();
}

TEST(VantorErrorTest, ProtoRpcOutcomes) {
  using S = net::ProtoRpcStatus;
  struct Row {
    S::Type status;
    int app_error;
    int retry;  // -1: no test; else what it answers
    E::Type type;
  } rows[] = {
      {S::kTimeout, 0, -1, E::kTimeout},          {S::kTimeout, 0, 0, E::kTimeout},
      {S::kTimeout, 0, 1, E::kRetry},             {S::kTransportError, 0, -1, E::kTransportError},
      {S::kTransportError, 0, 1, E::kRetry},      {S::kServiceError, 0, 1, E::kRetry},
      {S::kMethodError, 0, -1, E::kInternalError}, {S::kAppError, 17, -1, E::kPermissionDenied},
      {S::kAppError, 20, -1, E::kKmsNotFound},    {S::kAppError, 0, -1, E::kInternalError},
      {S::kAppError, 21, -1, E::kInternalError},  {S::kAppError, -3, -1, E::kInternalError},
  };
  for (const Row& r : rows) {
    auto rpc = net::ProtoRpc::CreatePtr(false);
    rpc->mutable_response()->SetStatus(r.status);
    if (r.app_error) rpc->mutable_response()->SetAppError(r.app_error);
    rpc->mutable_response()->SetErrorDetail("no access");
    int calls = 0;
    std::function<bool()> retry;
    if (r.retry >= 0) retry = [&] { ++calls; return r.retry == 1; };
    ::tarvex::util::misc::testing::LogCapture log;
    auto [type, detail] = Error::ProtoRpcErrorConverter(rpc.get(), retry);
    EXPECT_EQ(type, r.type) << r.status << " " << r.app_error;
    EXPECT_EQ(detail, "no access");
    EXPECT_LE(calls, 1);
    EXPECT_NE(log.text().find("RPC to peer=self service="), std::string::npos);
    EXPECT_NE(log.text().find(std::string(" returned error=") + Error::ToString(r.type) +
                              ". no access"),
              std::string::npos)
        << log.text();
    if (r.status == S::kServiceError) {
      EXPECT_NE(log.text().find("Peer reported that service is not implemented, detail: no access"),
                std::string::npos);
    }
  }
  ::tarvex::util::misc::testing::LogCapture log;
  auto ok = net::ProtoRpc::CreatePtr(false);
  ok->mutable_response()->SetStatus(S::kNoError);
  ok->mutable_response()->SetErrorDetail("ignored");
  const auto [type, detail] = Error::ProtoRpcErrorConverter(ok.get(), nullptr);
  EXPECT_EQ(type, E::kNoError);
  EXPECT_EQ(detail, "");
  EXPECT_EQ(log.text(), "");
}

}  // namespace
}  // namespace tarvex::vantor
