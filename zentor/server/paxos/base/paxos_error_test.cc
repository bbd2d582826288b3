/*
 * Checks the error names against the generated enum descriptor, and the RPC conversion against a
 * table of responses. Each table case builds a fresh RPC, runs the converter under a log capture
 * and compares the type, the detail and the logged text. The enum has a gap at 16, which both
 * tests use as an undefined number lying between defined ones.
 */
#include "zentor/server/paxos/base/paxos_error.h"

#include <gtest/gtest.h>

#include "open_util/net/protorpc.h"
#include "open_util/net/transport_endpoint.h"
#include "testing/base/log_capture.h"

namespace tarvex::zentor::server_paxos {
namespace {

// Walking the descriptor ties the names in ToString to the schema, so an enumerator added there
// without a matching case is noticed here.
TEST(PaxosErrorTest, NamesEveryType) {
  const google::protobuf::EnumDescriptor* desc = PaxosErrorProto_Type_descriptor();
  // Adding or removing an enumerator fails here first and ends the test before the loop.
  ASSERT_EQ(desc->value_count(), 17);
  for (int i = 0; i < desc->value_count(); ++i) {
    // The position i is not the enum number: positions run from 0 to 16, while 16 is no valid
    // number, so the cast must use number().
    const auto type = static_cast<PaxosError::Type>(desc->value(i)->number());
    EXPECT_EQ(PaxosError::ToString(type), desc->value(i)->name());
  }
  EXPECT_FALSE(PaxosError::IsValid(16));
  // The statement runs in a child process, so the fatal log ends that child and the test goes on.
  EXPECT_DEATH(PaxosError::ToString(static_cast<PaxosError::Type>(16)), "Invalid error kErrorCount");
  EXPECT_DEATH(PaxosError::ToString(static_cast<PaxosError::Type>(-1)), "Invalid error kErrorCount");
}

struct ConverterCase {
  const char* name;
  net::ProtoRpcStatus::Type status;
  // Used when status is kAppError; the other rows leave it at 0.
  int32_t app_error;
  const char* detail;  // nullptr: none
  bool with_peer;
  PaxosError::Type want;
  // Searched for as a substring. A trailing newline in the text pins the end of the line, which
  // proves that no detail suffix follows when the response has none.
  const char* want_log;  // a line the log must hold; nullptr: nothing logged
};

// The application errors sit on both sides of the rule: 9 and 17 are defined and pass through,
// while 0, 16, 18 and -3 become kTransportError.
const ConverterCase kCases[] = {
    {"success", net::ProtoRpcStatus::kNoError, 0, nullptr, true, PaxosError::kNoError, nullptr},
    {"time-out without peer", net::ProtoRpcStatus::kTimeout, 0, nullptr, false, PaxosError::kTimeout,
     "RPC to peer=self (or timeout) service=tarvex.zentor.server_paxos.PaxosRpcService method=Prepare "
     "returned error=kTimeout Error Detail: \n"},
    {"transport", net::ProtoRpcStatus::kTransportError, 0, "reset", true, PaxosError::kTransportError,
     "RPC to peer=127.0.0.1:2020 service=tarvex.zentor.server_paxos.PaxosRpcService method=Prepare "
     "returned error=kTransportError Error Detail: reset\n"},
    {"service missing", net::ProtoRpcStatus::kServiceError, 0, nullptr, true, PaxosError::kRetry,
     "Peer reported that service is not implemented\n"},
    {"method missing", net::ProtoRpcStatus::kMethodError, 0, "no Prepare", true, PaxosError::kRetry,
     "Peer reported that method is not implemented, detail: no Prepare\n"},
    {"leased", net::ProtoRpcStatus::kAppError, 9, "leased to 3", true, PaxosError::kLeasedToAnotherNode,
     "returned error=kLeasedToAnotherNode Error Detail: leased to 3\n"},
    {"encryption", net::ProtoRpcStatus::kAppError, 17, nullptr, true, PaxosError::kEncryptionRequired,
     "returned error=kEncryptionRequired"},
    // A peer that breaks the protocol fails the call, never the process.
    {"app error 0", net::ProtoRpcStatus::kAppError, 0, nullptr, true, PaxosError::kTransportError,
     "Peer returned the undefined application error 0\n"},
    {"app error 16", net::ProtoRpcStatus::kAppError, 16, nullptr, true, PaxosError::kTransportError,
     "Peer returned the undefined application error 16\n"},
    {"app error 18", net::ProtoRpcStatus::kAppError, 18, "x", true, PaxosError::kTransportError,
     "Peer returned the undefined application error 18, detail: x\n"},
    {"app error -3", net::ProtoRpcStatus::kAppError, -3, nullptr, true, PaxosError::kTransportError,
     "Peer returned the undefined application error -3\n"},
    {"status 9", static_cast<net::ProtoRpcStatus::Type>(9), 0, nullptr, true, PaxosError::kTransportError,
     "Unrecognized status 9\n"},
};

TEST(PaxosErrorTest, ProtoRpcErrorConverter) {
  for (const ConverterCase& c : kCases) {
    SCOPED_TRACE(c.name);
    auto rpc = net::ProtoRpc::CreatePtr(false);
    rpc->mutable_request()->mutable_header()->set_service_name("tarvex.zentor.server_paxos.PaxosRpcService");
    rpc->mutable_request()->mutable_header()->set_method_name("Prepare");
    // An application error is set through its own call; SetStatus covers the remaining rows,
    // including the undefined status 9.
    if (c.status == net::ProtoRpcStatus::kAppError) {
      rpc->mutable_response()->SetAppError(c.app_error);
    } else {
      rpc->mutable_response()->SetStatus(c.status);
    }
    if (c.detail) rpc->mutable_response()->SetErrorDetail(c.detail);
    if (c.with_peer) {
      // The converter reads nothing but the remote endpoint from the connection, so the other
      // arguments are mere fillers.
      rpc->set_connection(std::make_shared<net::TcpConnectionHandle>(
          1, nullptr, net::TcpEndpoint::Create("127.0.0.1:2020")));
    }
    // Created after the RPC is built and inside the loop, so the text belongs to this case's
    // conversion.
    testing::LogCapture log;
    const auto [type, detail] = PaxosError::ProtoRpcErrorConverter(*rpc);
    EXPECT_EQ(type, c.want);
    EXPECT_EQ(detail, c.detail ? c.detail : "");
    if (c.want_log) {
      // A search rather than an equality, because log lines carry a prefix and some failures write
      // two lines.
      EXPECT_NE(log.text().find(c.want_log), std::string::npos) << log.text();
    } else {
      // Success must log nothing at all.
      EXPECT_EQ(log.text(), "");
    }
  }
}

}  // namespace
}  // namespace tarvex::zentor::server_paxos
