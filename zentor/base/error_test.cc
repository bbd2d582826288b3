#include "zentor/base/error.h"

#include <gtest/gtest.h>

#include "open_util/net/protorpc.h"
#include "open_util/net/transport_endpoint.h"
#include "testing/base/log_capture.h"

namespace tarvex::zentor {
namespace {

TEST(ErrorTest, NamesAndRetryRule) {
  struct Row {
    int value;
    const char* name;
    bool retryable;
  };
  const Row rows[] = {
      {0, "kNoError", false},
      {1, "kTransportError", true},
      {2, "kTimeout", true},
      {3, "kRetry", true},
      {4, "kIncarnationIdMismatch", false},
      {5, "kNotMaster", false},
      {6, "kClientSessionNotFound", false},
      {7, "kStale", true},
      {8, "kNonExistent", false},
      {9, "kStaleKeepAlive", false},
      {10, "kSessionToCloseNotFound", false},
      {11, "kNotificationIdAlreadyExists", false},
      {12, "kRequestIdNotFound", false},
      {13, "kCriticalError", false},
      {14, "kClusterIdMismatch", false},
      {15, "kMethodError", false},
      {17, "kUnauthorized", false},
      {18, "kEncryptionRequired", false},
      {19, "kAuthenticationError", false},
  };
  for (const Row& row : rows) {
    const auto type = static_cast<ErrorProto::Type>(row.value);
    EXPECT_TRUE(ErrorProto::Type_IsValid(row.value)) << row.value;
    EXPECT_STREQ(Error::ToString(type), row.name);
    EXPECT_EQ(Error::IsRetryable(type), row.retryable) << row.name;
  }
  EXPECT_FALSE(ErrorProto::Type_IsValid(16));
  EXPECT_FALSE(ErrorProto::Type_IsValid(20));
  EXPECT_EQ(ErrorProto::Type_MIN, 0);
  EXPECT_EQ(ErrorProto::Type_MAX, 19);
  EXPECT_FALSE(Error::IsRetryable(static_cast<ErrorProto::Type>(16)));
}

TEST(ErrorTest, ToStringWithDetail) {
  EXPECT_EQ(Error::ToString(ErrorProto::kRetry, nullptr), "kRetry, Detail: ");
  EXPECT_EQ(Error::ToString(ErrorProto::kStale, std::make_shared<std::string>("v 3")),
            "kStale, Detail: v 3");
}

TEST(ErrorDeathTest, ToStringOfAnUndefinedValueStops) {
  EXPECT_DEATH(Error::ToString(static_cast<ErrorProto::Type>(16)), "Invalid error");
  EXPECT_DEATH(Error::ToString(static_cast<ErrorProto::Type>(-1)), "Invalid error");
}

// A finished client call with the given response header fields.
net::ProtoRpc::Ptr Finished(int status, int32_t app_error, const char* detail, bool remote) {
  auto rpc = net::ProtoRpc::CreatePtr(false);
  rpc->mutable_request()->mutable_header()->set_service_name("tarvex.zentor.server.stub.RpcService");
  rpc->mutable_request()->mutable_header()->set_method_name("LookupKey");
  auto* header = rpc->mutable_response()->mutable_header();
  header->set_status(static_cast<net::ProtoRpcStatus::Type>(status));
  if (app_error) header->set_app_error(app_error);
  if (detail) header->set_error_detail(detail);
  if (remote) {
    rpc->set_connection(std::make_shared<net::TcpConnectionHandle>(
        1, nullptr, std::make_shared<net::TcpEndpoint>(net::Ip6Address(std::string("10.1.2.3")), 2020)));
  }
  return rpc;
}

TEST(ErrorTest, ConversionOfFinishedCalls) {
  struct Row {
    net::ProtoRpcStatus::Type status;
    int32_t app_error;
    const char* detail;
    bool remote;
    ErrorProto::Type want;
    const char* want_detail;
    const char* want_log;     // a line that must be logged, or null
    const char* absent_log;   // a text that must not be logged, or null
  };
  const Row rows[] = {
      {net::ProtoRpcStatus::kNoError, 0, "ignored", true, ErrorProto::kNoError, "", nullptr,
       "RPC to peer"},
      {net::ProtoRpcStatus::kTimeout, 0, nullptr, true, ErrorProto::kTimeout, "",
       "RPC to peer=10.1.2.3:2020 service=tarvex.zentor.server.stub.RpcService method=LookupKey "
       "returned error=kTimeout. ",
       nullptr},
      {net::ProtoRpcStatus::kTransportError, 0, "reset", false, ErrorProto::kTransportError,
       "reset", "RPC to peer=self service=", nullptr},
      {net::ProtoRpcStatus::kServiceError, 0, "Service x not found.", true, ErrorProto::kRetry,
       "Service x not found.",
       "Peer reported that service is not implemented, detail: Service x not found.", nullptr},
      {net::ProtoRpcStatus::kServiceError, 0, "", true, ErrorProto::kRetry, "",
       "Peer reported that service is not implemented", ", detail:"},
      {net::ProtoRpcStatus::kMethodError, 0, nullptr, true, ErrorProto::kMethodError, "",
       "Peer reported that method is not implemented", ", detail:"},
      {net::ProtoRpcStatus::kAppError, 7, "CAS Error on key k.", true, ErrorProto::kStale,
       "CAS Error on key k.", "returned error=kStale. CAS Error on key k.", nullptr},
      // Not coordination answers: errors of the call, never a crash.
      {net::ProtoRpcStatus::kAppError, 16, nullptr, true, ErrorProto::kTransportError,
       "Malformed answer: application error 16", nullptr, nullptr},
      {net::ProtoRpcStatus::kAppError, 0, "x", true, ErrorProto::kTransportError,
       "Malformed answer: application error 0. x", nullptr, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.status) + "/" + std::to_string(row.app_error));
    tarvex::testing::LogCapture logs;
    auto rpc = Finished(row.status, row.app_error, row.detail, row.remote);
    const auto [type, detail] = Error::ProtoRpcErrorConverter(rpc.get());
    EXPECT_EQ(type, row.want);
    EXPECT_EQ(detail, row.want_detail);
    if (row.want_log) {
      EXPECT_NE(logs.text().find(row.want_log), std::string::npos) << logs.text();
    }
    if (row.absent_log) {
      EXPECT_EQ(logs.text().find(row.absent_log), std::string::npos) << logs.text();
    }
  }
}

}  // namespace
}  // namespace tarvex::zentor
