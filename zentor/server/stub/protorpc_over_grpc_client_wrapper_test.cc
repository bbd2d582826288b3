// The client wrapper's mode switch as one table over events, modes and
// settings (no server: the wrapper sees finished calls made up by the test
// and transports whose authentication flags the test sets), then the reset
// hold time on a fake runner.
#include "zentor/server/stub/protorpc_over_grpc_client_wrapper.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include "open_util/misc/testing/fake_runner.h"
#include "open_util/thread/event_driver.h"
#include "testing/base/scoped_temp_dir.h"
#include "zentor/base/grpc_transport.h"
#include "zentor/base/utils.h"

DECLARE_string(zentor_grpc_credentials_dir);
DECLARE_string(zentor_enforce_secure_grpc_marker_file);
DECLARE_bool(zentor_test_secure_grpc_enable);

namespace tarvex::zentor::server::stub {
namespace {

using W = ProtoRpcOverGrpcClientWrapper;
using net::ProtoRpcStatus;

// kUnreadable differs from kAbsent in that the files exist but the certificate is empty. The table
// expects the first to hold the peer on gRPC and the second to let it fall back to SunRPC.
enum class Creds { kAbsent, kReadable, kUnreadable };

// The defaults describe a node with no TLS, no marker and no test mode, which is also the state
// the fixture returns to.
struct Settings {
  bool test_mode = false;
  bool secure_test_mode = false;
  bool marker = false;
  Creds creds = Creds::kAbsent;
};

class WrapperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The paths must point into the temporary directory before Apply runs, because Apply deletes
    // and writes files at them.
    FLAGS_zentor_grpc_credentials_dir = dir_.Path("tls");
    FLAGS_zentor_enforce_secure_grpc_marker_file = dir_.Path("marker");
    FLAGS_zentor_grpc_stub_reset_hold_time_ms = 0;
    Apply(Settings());
  }
  // The flags are global to the process, so they are put back for whatever test runs next.
  void TearDown() override { Apply(Settings()); }

  void Apply(const Settings& s) {
    FLAGS_zentor_in_test_mode = s.test_mode;
    FLAGS_zentor_test_secure_grpc_enable = s.secure_test_mode;
    // Removes what an earlier call left, so that each table row starts from its own settings
    // alone. Removing a missing file merely fails, and the result is ignored.
    std::remove(FLAGS_zentor_enforce_secure_grpc_marker_file.c_str());
    if (s.marker) Utils::SetEnforceSecureGrpc();
    const std::string tls = FLAGS_zentor_grpc_credentials_dir;
    for (const char* f : {"ca.crt", "server.crt", "server.key"}) std::remove((tls + "/" + f).c_str());
    // The three files go first because a directory that is not empty cannot be removed this way.
    std::remove(tls.c_str());
    if (s.creds == Creds::kAbsent) return;
    mkdir(tls.c_str(), 0755);
    std::ofstream(tls + "/ca.crt") << "CA";
    std::ofstream(tls + "/server.key") << "KEY";
    // An empty certificate beside a filled key and CA file is what makes the credentials
    // unreadable.
    std::ofstream(tls + "/server.crt") << (s.creds == Creds::kReadable ? "CERT" : "");
  }

  // A repository whose transports go nowhere until a call is made; it
  // records the expected-name choice of every transport it builds.
  std::shared_ptr<net::ProtoRpcClientRepository> Repository() {
    // Each wrapper gets a repository of its own, so no client carries over from one table row to
    // the next.
    return std::make_shared<net::ProtoRpcClientRepository>(
        ed_, -1, nullptr, -1, nullptr, -1, nullptr, nullptr,
        [this](std::shared_ptr<thread::EventDriver>, const net::TcpEndpoint&,
               const net::TcpEndpoint& server, void* arg) -> net::ProtoRpcClient::Transport::Ptr {
          // Copies the value at once, since the pointer leads to a local variable of the wrapper's
          // constructor or reset. A null argument counts as the default name.
          use_default_cn_.push_back(arg ? *static_cast<bool*>(arg) : true);
          return std::make_shared<ZentorGrpcClientTransport>(
              server.ToString(), 1, grpc::InsecureChannelCredentials(), grpc::ChannelArguments());
        });
  }
  // Every client handed over is appended, so the first entry is the constructor's and the last is
  // the current one. The list also keeps replaced clients alive, so a new client cannot reuse an
  // old one's address and look equal to it.
  W::Ptr Make(W::ZentorStubServiceType type, bool use_grpc) {
    return W::CreatePtr(
        [this](const net::ProtoRpcClient::Ptr& client) { clients_.push_back(client); },
        net::Ip6Address("127.0.0.1"), Repository(), 1, "tarvex.zentor.server.stub.RpcService",
        type, use_grpc, runner_);
  }
  static ZentorGrpcClientTransport* TransportOf(const net::ProtoRpcClient::Ptr& client) {
    return dynamic_cast<ZentorGrpcClientTransport*>(client->GetTransport().get());
  }
  // A finished call with 'status' (and the application error, for kAppError).
  static net::ProtoRpc::Ptr Finished(ProtoRpcStatus::Type status, int32_t app_error = 0) {
    net::ProtoRpc::Ptr rpc = net::ProtoRpc::CreatePtr(false);
    rpc->mutable_request()->mutable_header()->set_service_name("svc");
    rpc->mutable_request()->mutable_header()->set_method_name("m");
    // The application error has its own setter, so the status is set directly just for the other
    // results.
    if (status == ProtoRpcStatus::kAppError) {
      rpc->mutable_response()->SetAppError(app_error);
    } else {
      rpc->mutable_response()->SetStatus(status);
    }
    if (status != ProtoRpcStatus::kNoError) rpc->mutable_response()->SetErrorDetail("why");
    return rpc;
  }

  ::tarvex::testing::ScopedTempDir dir_{"grpc_wrapper"};
  thread::EventDriver::Ptr ed_ = std::make_shared<thread::EventDriver>(1, "wrapper_test");
  // Stands in for the wrapper's event driver, so a reset completion runs when the test advances or
  // drains the runner and not on another thread.
  std::shared_ptr<misc::testing::FakeRunner> runner_ = std::make_shared<misc::testing::FakeRunner>();
  std::vector<bool> use_default_cn_;
  std::vector<net::ProtoRpcClient::Ptr> clients_;
};

TEST_F(WrapperTest, ModeSwitchTable) {
  constexpr auto G = W::GrpcMode;
  constexpr auto S = W::SunrpcMode;
  constexpr auto kCoord = W::kCoordinationStub;
  constexpr auto kPaxos = W::kPaxosStub;
  const Settings none;
  const Settings readable{false, false, false, Creds::kReadable};
  const Settings unreadable{false, false, false, Creds::kUnreadable};
  // The marker without credentials shows that enforcement alone is enough to keep a peer off
  // plaintext.
  const Settings enforced{false, false, true, Creds::kAbsent};
  const Settings test_mode{true, false, false, Creds::kAbsent};
  const Settings secure_test_mode{true, true, false, Creds::kReadable};
  // Each row gives the node's settings, the wrapper's arguments and one finished call, then the
  // state expected after that single call. The last field matters just for rows that expect a
  // reset.
  struct Row {
    const char* name;
    Settings settings;
    W::ZentorStubServiceType type;
    bool use_grpc;
    W::RpcMode start;
    ProtoRpcStatus::Type status;
    int32_t app_error;
    bool auth_failed, cn_mismatch;  // the gRPC transport's flags
    ErrorProto::Type error;
    W::RpcMode mode;
    bool requires_grpc;
    bool had_auth_error;
    int resets;
    bool reset_use_default_cn;  // of the transport the reset built
  } rows[] = {
      {"no TLS: a transport error leaves gRPC", none, kCoord, true, G,
       ProtoRpcStatus::kTransportError, 0, false, false, ErrorProto::kTransportError, S, false,
       false, 0, true},
      {"no TLS: over SunRPC it stays there", none, kCoord, false, S,
       ProtoRpcStatus::kTransportError, 0, false, false, ErrorProto::kTransportError, S, false,
       false, 0, true},
      {"no TLS: a service error counts as a transport error", none, kCoord, true, G,
       ProtoRpcStatus::kServiceError, 0, false, false, ErrorProto::kTransportError, S, false,
       false, 0, true},
      {"plaintext not allowed", enforced, kCoord, true, G, ProtoRpcStatus::kTransportError, 0,
       false, false, ErrorProto::kTransportError, G, true, false, 0, true},
      {"plaintext not allowed: SunRPC mode still uses gRPC", enforced, kCoord, false, S,
       ProtoRpcStatus::kTimeout, 0, false, false, ErrorProto::kTimeout, S, true, false, 0, true},
      {"credentials unreadable", unreadable, kCoord, true, G, ProtoRpcStatus::kTransportError, 0,
       false, false, ErrorProto::kTransportError, G, true, false, 0, true},
      {"credentials unreadable, server refuses plaintext", unreadable, kCoord, false, S,
       ProtoRpcStatus::kAppError, 18, false, false, ErrorProto::kEncryptionRequired, G, true,
       false, 1, true},
      {"credentials readable: a transport error stays on gRPC", readable, kCoord, true, G,
       ProtoRpcStatus::kTransportError, 0, false, false, ErrorProto::kTransportError, G, true,
       false, 0, true},
      {"test mode without secure gRPC starts and stays on SunRPC", test_mode, kCoord, true, S,
       ProtoRpcStatus::kTransportError, 0, false, false, ErrorProto::kTransportError, S, false,
       false, 0, true},
      {"secure gRPC in test mode starts on gRPC", secure_test_mode, kCoord, true, G,
       ProtoRpcStatus::kTransportError, 0, false, false, ErrorProto::kTransportError, G, true,
       false, 0, true},
      {"encryption required over SunRPC switches and resets", readable, kCoord, false, S,
       ProtoRpcStatus::kAppError, 18, false, false, ErrorProto::kEncryptionRequired, G, true,
       false, 1, true},
      {"encryption required over gRPC only logs", readable, kCoord, true, G,
       ProtoRpcStatus::kAppError, 18, false, false, ErrorProto::kEncryptionRequired, G, true,
       false, 0, true},
      {"Paxos: 17 is encryption required", readable, kPaxos, false, S, ProtoRpcStatus::kAppError,
       17, false, false, ErrorProto::kEncryptionRequired, G, true, false, 1, true},
      {"Paxos: 18 is an application error", readable, kPaxos, false, S, ProtoRpcStatus::kAppError,
       18, false, false, ErrorProto::kEncryptionRequired, S, false, false, 0, true},
      {"coordination: 17 is an application error", readable, kCoord, false, S,
       ProtoRpcStatus::kAppError, 17, false, false, ErrorProto::kUnauthorized, S, false, false, 0,
       true},
      {"authentication failure resets with the default name", readable, kCoord, true, G,
       ProtoRpcStatus::kTransportError, 0, true, false, ErrorProto::kAuthenticationError, G, true,
       true, 1, true},
      {"name mismatch resets with the mapped name", readable, kCoord, true, G,
       ProtoRpcStatus::kTransportError, 0, true, true, ErrorProto::kAuthenticationError, G, true,
       true, 1, false},
      {"authentication flags over SunRPC are a transport error", readable, kCoord, false, S,
       ProtoRpcStatus::kTransportError, 0, true, true, ErrorProto::kTransportError, G, true, false,
       0, true},
      {"authentication failure without TLS on the node", none, kCoord, true, G,
       ProtoRpcStatus::kTransportError, 0, true, false, ErrorProto::kTransportError, S, false,
       false, 0, true},
      {"time-out leaves the mode", readable, kCoord, true, G, ProtoRpcStatus::kTimeout, 0, true,
       true, ErrorProto::kTimeout, G, true, false, 0, true},
      {"method error leaves the mode", none, kCoord, true, G, ProtoRpcStatus::kMethodError, 0,
       false, false, ErrorProto::kMethodError, G, true, false, 0, true},
      {"success leaves the mode", none, kCoord, false, S, ProtoRpcStatus::kNoError, 0, true, true,
       ErrorProto::kNoError, S, false, false, 0, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Must come before the wrapper is made, because the constructor reads the test-mode settings
    // to choose the starting mode.
    Apply(r.settings);
    use_default_cn_.clear();
    clients_.clear();
    W::Ptr w = Make(r.type, r.use_grpc);
    ASSERT_EQ(clients_.size(), 1u);
    // One transport with the default name is built at construction, also for rows that start on
    // SunRPC.
    ASSERT_EQ(use_default_cn_, std::vector<bool>{true});
    EXPECT_EQ(w->mode(), r.start);
    // The converter reads these flags from the current client and not from the call, so they have
    // to be set before the conversion.
    TransportOf(clients_[0])->SetAuthFlagsForTesting(r.auth_failed, r.cn_mismatch);
    const auto [error, detail] = w->ProtoRpcErrorConverter(Finished(r.status, r.app_error).get());
    EXPECT_EQ(error, r.error) << ErrorProto::Type_Name(error);
    EXPECT_EQ(detail, r.status == ProtoRpcStatus::kNoError ? "" : "why");
    EXPECT_EQ(w->mode(), r.mode) << W::ModeName(w->mode());
    // Checked apart from the mode because the two can differ: under enforcement a wrapper in
    // SunrpcMode still requires gRPC.
    EXPECT_EQ(w->RequiresGrpc(), r.requires_grpc);
    EXPECT_EQ(w->had_auth_error(), r.had_auth_error);
    EXPECT_EQ(w->num_resets(), r.resets);
    // A reset hands over exactly one new client, so one reset makes two entries, and a row that
    // only switches mode keeps one.
    EXPECT_EQ(clients_.size(), 1u + r.resets);
    if (r.resets > 0) {
      ASSERT_EQ(use_default_cn_.size(), 2u);
      EXPECT_EQ(use_default_cn_[1], r.reset_use_default_cn);
      EXPECT_NE(clients_[1], clients_[0]);
    }
    // The hold time is 0 here, so this runs any completion while its wrapper still exists and
    // leaves none queued on the shared runner for the next row.
    runner_->RunReady();
  }
}

// Failures within the hold time make one reset; once the hold has passed
// on the wrapper's runner the next failure resets again.
TEST_F(WrapperTest, ResetsOncePerHoldTime) {
  Apply({false, false, false, Creds::kReadable});
  FLAGS_zentor_grpc_stub_reset_hold_time_ms = 5000;
  W::Ptr w = Make(W::kCoordinationStub, true);
  // The second round shows that the hold really ended: if the pending flag stayed set, the count
  // would remain at 1.
  for (int round = 1; round <= 2; ++round) {
    for (int i = 0; i < 3; ++i) {
      // Set again for each call because the first failure of a round replaces the client, and the
      // new transport starts without the flags. Unflagged, the next call would be a plain
      // transport error and would not test the folding.
      TransportOf(clients_.back())->SetAuthFlagsForTesting(true, true);
      EXPECT_EQ(w->ProtoRpcErrorConverter(Finished(ProtoRpcStatus::kTransportError).get()).first,
                ErrorProto::kAuthenticationError);
    }
    // Three failures give one reset: round 1 ends with 1 reset and 2 clients, round 2 with 2
    // resets and 3 clients.
    EXPECT_EQ(w->num_resets(), round);
    EXPECT_EQ(clients_.size(), 1u + round);
    // The runner counts in microseconds, so this stops 1 ms short of the 5000 ms hold. The failure
    // that follows, though of the other authentication kind, must still be folded.
    runner_->Advance(4999 * 1000);
    TransportOf(clients_.back())->SetAuthFlagsForTesting(true, false);
    w->ProtoRpcErrorConverter(Finished(ProtoRpcStatus::kTransportError).get());
    EXPECT_EQ(w->num_resets(), round);
    // The last millisecond completes the hold; the queued completion runs and clears the pending
    // flag for the next round.
    runner_->Advance(1000);
  }
  EXPECT_TRUE(w->had_auth_error());
  // A later plain transport error keeps the flag.
  TransportOf(clients_.back())->SetAuthFlagsForTesting(false, false);
  w->ProtoRpcErrorConverter(Finished(ProtoRpcStatus::kTransportError).get());
  EXPECT_TRUE(w->had_auth_error());
}

// A reset completion still queued when the wrapper goes does nothing, and
// the wrapper gives its client back.
TEST_F(WrapperTest, DestructionMutesThePendingCompletion) {
  Apply({false, false, false, Creds::kReadable});
  FLAGS_zentor_grpc_stub_reset_hold_time_ms = 1000;
  W::Ptr w = Make(W::kCoordinationStub, true);
  TransportOf(clients_.back())->SetAuthFlagsForTesting(true, false);
  w->ProtoRpcErrorConverter(Finished(ProtoRpcStatus::kTransportError).get());
  ASSERT_EQ(w->num_resets(), 1);
  // Held weakly, so the test can see whether the wrapper gave up the client without keeping it
  // alive itself.
  std::weak_ptr<net::ProtoRpcClient> last = clients_.back();
  // The completion is still queued with its 1000 ms delay, so the runner outlives the object that
  // the closure points to.
  w.reset();
  // Passes the due time with the wrapper already gone. Had the closure not been muted, it would
  // touch freed memory here.
  runner_->Advance(2000 * 1000);
  // The fixture's own references have to go first; after that, an expired pointer proves that
  // neither the wrapper nor its repository still holds the client.
  clients_.clear();
  EXPECT_TRUE(last.expired());
}

}  // namespace
}  // namespace tarvex::zentor::server::stub
