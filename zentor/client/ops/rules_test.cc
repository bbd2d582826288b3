// The client's timing and naming rules as tables.
#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include "zentor/base/utils.h"
#include "zentor/client/ops/client_base_op.h"
#include "zentor/client/ops/establish_session_op.h"
#include "zentor/client/ops/keepalive_op.h"

namespace tarvex::zentor::client {
namespace {

// The hold time is half of the time left, capped by the flag when the flag is positive: 30000
// gives 15000, or 5000 under a cap of 5000, while 8000 gives 4000, already below that cap. Half of
// 1 rounds down to 0, and a passed deadline (-20) gives 0, not a negative hold.
TEST(KeepAliveRulesTest, HoldTimeFollowsTheTimeLeft) {
  struct Row {
    int64_t remaining_ms;
    int64_t max_hold_flag;
    int64_t hold_ms;
  } rows[] = {
      {30000, 0, 15000}, {30000, -5, 15000}, {30000, 5000, 5000}, {8000, 5000, 4000},
      {1, 0, 0},         {0, 0, 0},          {-20, 0, 0},
  };
  for (const Row& row : rows) {
    FLAGS_zentor_client_max_keepalive_hold_time_ms = row.max_hold_flag;
    EXPECT_EQ(Client::KeepAliveOp::HoldTimeMs(row.remaining_ms), row.hold_ms)
        << row.remaining_ms << " left, flag " << row.max_hold_flag;
  }
  // Flags are global to the process; 0 means no cap, so later tests do not inherit the last row's
  // value.
  FLAGS_zentor_client_max_keepalive_hold_time_ms = 0;
}

TEST(KeepAliveRulesTest, TimeoutAndRetryDelay) {
  // T = 30000: the call's time-out is max(T/10, 3/4 of the time left).
  EXPECT_EQ(Client::KeepAliveOp::RpcTimeoutMs(30000, 30000), 22500);
  // Three quarters of 2000 is 1500, so the floor of 30000 / 10 = 3000 wins.
  EXPECT_EQ(Client::KeepAliveOp::RpcTimeoutMs(30000, 2000), 3000);
  struct Row {
    ErrorProto::Type error;
    int64_t remaining_ms;
    int64_t delay_ms;
  } rows[] = {
      {ErrorProto::kTimeout, 20000, 0},
      {ErrorProto::kEncryptionRequired, 20000, 100},
      {ErrorProto::kAuthenticationError, 20000, 100},
      {ErrorProto::kTransportError, 7500, 3000},
      {ErrorProto::kStaleKeepAlive, 20000, 5000},
      {ErrorProto::kNotMaster, -4000, 3000},
  };
  // A time-out is retried at once; a deadline already passed (-4000) still waits 3000, so retries
  // never spin.
  for (const Row& row : rows) {
    EXPECT_EQ(Client::KeepAliveOp::RetryDelayMs(row.error, 30000, row.remaining_ms), row.delay_ms)
        << ErrorProto::Type_Name(row.error);
  }
}

TEST(ClientBaseOpRulesTest, RetryDelay) {
  EXPECT_EQ(Client::ClientBaseOp::RetryDelayMs(ErrorProto::kRetry, 1000), 1000);
  EXPECT_EQ(Client::ClientBaseOp::RetryDelayMs(ErrorProto::kTransportError, 1000), 1000);
  EXPECT_EQ(Client::ClientBaseOp::RetryDelayMs(ErrorProto::kEncryptionRequired, 1000), 0);
  // From here on both errors wait 100, whatever delay is passed in.
  Utils::SetZentorInTestMode();
  EXPECT_EQ(Client::ClientBaseOp::RetryDelayMs(ErrorProto::kRetry, 1000), 100);
  EXPECT_EQ(Client::ClientBaseOp::RetryDelayMs(ErrorProto::kEncryptionRequired, 1000), 100);
  FLAGS_zentor_in_test_mode = false;
}

TEST(EstablishSessionRulesTest, ClientName) {
  EXPECT_EQ(Client::EstablishSessionOp::ClientName("svc-", "tool", "10.1.2.3", 8080),
            "svc-tool:10.1.2.3:8080");
  EXPECT_EQ(Client::EstablishSessionOp::ClientName("", "tool", "[fd00::5]", 0), "tool:[fd00::5]");
  // An empty host falls back to the IPv6 loopback "::1", written without brackets; port 0 is left
  // out.
  EXPECT_EQ(Client::EstablishSessionOp::ClientName("", "tool", "", 0), "tool:::1");
}

}  // namespace
}  // namespace tarvex::zentor::client
