/*
 * Checks the schedule on its own, then the transport over an inner one that echoes, then the seed
 * variable and the text form. A fake runner drives delays and drop waits, so tests move the clock
 * by hand; Advance counts microseconds while the faults count milliseconds, hence the factors of
 * 1000. The schedules get fixed seeds, so their draws repeat from run to run.
 */
#include "zentor/server/paxos/testing/fault_transport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "open_util/misc/testing/fake_runner.h"

namespace tarvex::zentor::server_paxos::testing {
namespace {

using misc::testing::FakeRunner;
using net::ProtoRpcStatus;

// Records each frame and answers it at once with kNoError and the frame.
class EchoTransport : public net::ProtoRpcClient::Transport {
 public:
  bool IsLocalServer() override { return false; }
  std::string ServerDescription() const override { return "echo"; }
  bool IsTransportSecure(const std::string&, const std::string&) const override { return false; }
  void SendRequest(ZeroCopyBuffer::Ptr frame, int, bool, net::ProtoRpcClient::DoneCb done,
                   net::ProtoRpcClient::TraceCb, const std::string&, const std::string&) override {
    frames.push_back(frame->ToString());
    // Answers before SendRequest returns, so a duplicated frame calls back twice in a row and puts
    // the first-answer rule to work.
    done(ProtoRpcStatus::kNoError, "", nullptr, frame);
  }
  std::vector<std::string> frames;
};

// status starts at a value no test expects, so an answer that never came cannot pass for a
// time-out or a success; calls catches a second one.
struct Answer {
  int calls = 0;
  ProtoRpcStatus::Type status = ProtoRpcStatus::kServiceError;
  std::string body;
};

class FaultTransportTest : public ::testing::Test {
 protected:
  // The callback keeps the raw answer pointer, so the Answer must live until the runner has run
  // every closure queued for the call.
  void Send(FaultTransport* t, const std::string& body, Answer* answer, int timeout_msecs = 1000) {
    t->SendRequest(
        ZeroCopyBuffer::FromString(body), timeout_msecs, false,
        [answer](ProtoRpcStatus::Type status, const std::string&, std::shared_ptr<const net::TcpConnectionHandle>,
                 ZeroCopyBuffer::Ptr response) {
          ++answer->calls;
          answer->status = status;
          answer->body = response ? response->ToString() : "";
        },
        nullptr, "PaxosRpcService", "Prepare");
  }

  std::shared_ptr<FakeRunner> runner_ = std::make_shared<FakeRunner>();
  std::shared_ptr<EchoTransport> echo_ = std::make_shared<EchoTransport>();
};

// Every call moves the link's counter on, so two results compare only if both start at the same
// number.
std::vector<bool> Drops(FaultSchedule* s, const std::string& from, const std::string& to, int n) {
  std::vector<bool> out;
  for (int i = 0; i < n; ++i) out.push_back(s->Decide(from, to).drop_request);
  return out;
}

TEST_F(FaultTransportTest, SameSeedSameFatePerLinkWhateverTheInterleaving) {
  LinkFaults faults;
  faults.drop_request = 0.5;
  FaultSchedule a(42), b(42), c(43);
  for (auto* s : {&a, &b, &c}) s->SetDefault(faults);
  // a: link 1 then link 2; b: interleaved.
  auto a1 = Drops(&a, "n1", "n2", 64);
  auto a2 = Drops(&a, "n2", "n1", 64);
  std::vector<bool> b1, b2;
  // Asks link 2 first in each round, unlike a, so a counter or generator shared between links
  // would show as a difference.
  for (int i = 0; i < 64; ++i) {
    b2.push_back(b.Decide("n2", "n1").drop_request);
    b1.push_back(b.Decide("n1", "n2").drop_request);
  }
  EXPECT_EQ(a1, b1);
  EXPECT_EQ(a2, b2);
  EXPECT_NE(a1, a2);
  // Only the seed differs from a here; with 64 draws at 0.5, unrelated streams would agree with
  // odds of one in 2^64.
  EXPECT_NE(a1, Drops(&c, "n1", "n2", 64));
}

TEST_F(FaultTransportTest, RatesFollowTheLinksFaults) {
  FaultSchedule s(7);
  LinkFaults faults;
  faults.drop_request = 0.3;
  faults.duplicate = 0.5;
  faults.delay = 1;
  faults.max_delay_msecs = 10;
  s.SetLink("n1", "n2", faults);
  int dropped = 0, duplicated = 0;
  for (int i = 0; i < 2000; ++i) {
    FaultDecision d = s.Decide("n1", "n2");
    dropped += d.drop_request;
    duplicated += d.duplicate;
    if (!d.drop_request) {
      EXPECT_GE(d.delay_msecs, 1);
      EXPECT_LE(d.delay_msecs, 10);
    }
    // Other links keep the default: nothing.
    FaultDecision other = s.Decide("n2", "n1");
    EXPECT_FALSE(other.drop_request || other.duplicate || other.drop_response || other.delay_msecs);
  }
  // One standard deviation is about 0.01 for 2000 draws at 0.3, which makes 0.05 a wide margin.
  EXPECT_NEAR(dropped / 2000.0, 0.3, 0.05);
  // Only delivered requests can be marked duplicated, so the dropped ones leave the divisor: about
  // 1400 remain of 2000.
  EXPECT_NEAR(duplicated / (2000.0 - dropped), 0.5, 0.05);
  EXPECT_EQ(s.counts().requests, 4000);
  EXPECT_EQ(s.counts().dropped_requests, dropped);
}

TEST_F(FaultTransportTest, TransportAppliesEachFate) {
  // Probabilities of 0 and 1 make the outcome of these cases independent of the seed.
  struct Case {
    const char* name;
    LinkFaults faults;
    int inner_frames;
    ProtoRpcStatus::Type status;
  } cases[] = {
      {"clean", {}, 1, ProtoRpcStatus::kNoError},
      {"dropped request", {1, 0, 0, 0, 0, false}, 0, ProtoRpcStatus::kTimeout},
      {"dropped answer", {0, 1, 0, 0, 0, false}, 1, ProtoRpcStatus::kTimeout},
      {"duplicated", {0, 0, 1, 0, 0, false}, 2, ProtoRpcStatus::kNoError},
      {"delayed", {0, 0, 0, 1, 50, false}, 1, ProtoRpcStatus::kNoError},
      {"cut", {0, 0, 0, 0, 0, true}, 0, ProtoRpcStatus::kTimeout},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto schedule = std::make_shared<FaultSchedule>(1);
    schedule->SetDefault(c.faults);
    echo_->frames.clear();
    FaultTransport t(echo_, schedule, runner_, "n1", "n2");
    Answer answer;
    Send(&t, "frame", &answer);
    // 100 ms outlasts the longest wait here, a 50 ms delay or the default 20 ms drop wait.
    runner_->Advance(100 * 1000);
    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.status, c.status);
    // A dropped answer still counts one frame, and a duplicate two frames for one call of done.
    EXPECT_EQ(static_cast<int>(echo_->frames.size()), c.inner_frames);
    for (const auto& f : echo_->frames) EXPECT_EQ(f, "frame");
    if (c.status == ProtoRpcStatus::kNoError) {
      EXPECT_EQ(answer.body, "frame");
    }
  }
}

TEST_F(FaultTransportTest, DelayHoldsDeliveryAndDropWaitsBoundedByTimeout) {
  auto schedule = std::make_shared<FaultSchedule>(1);
  schedule->SetDefault({0, 0, 0, 1, 50, false});
  FaultTransport t(echo_, schedule, runner_, "n1", "n2");
  Answer answer;
  Send(&t, "late", &answer);
  runner_->RunReady();
  EXPECT_EQ(answer.calls, 0);
  EXPECT_TRUE(echo_->frames.empty());
  runner_->Advance(50 * 1000);
  EXPECT_EQ(answer.calls, 1);

  schedule->SetDefault({});
  schedule->CutNode("n2", true);
  // The 5 ms time-out caps this 1000 ms wait, so the drop is still unanswered after 4 ms and
  // answered after 1 more.
  schedule->set_drop_wait_msecs(1000);
  Answer dropped;
  Send(&t, "lost", &dropped, /*timeout_msecs=*/5);
  runner_->Advance(4 * 1000);
  EXPECT_EQ(dropped.calls, 0);
  runner_->Advance(1 * 1000);
  EXPECT_EQ(dropped.calls, 1);
  EXPECT_EQ(dropped.status, ProtoRpcStatus::kTimeout);

  schedule->CutNode("n2", false);
  Answer back;
  Send(&t, "back", &back);
  // No Advance is needed: without a delay the frame goes out inside Send.
  EXPECT_EQ(back.calls, 1);
  EXPECT_EQ(back.status, ProtoRpcStatus::kNoError);
}

TEST_F(FaultTransportTest, SeedComesFromTheReplayVariable) {
  const char* old = std::getenv(FaultSchedule::kSeedEnv);
  // Copied because setenv may invalidate the pointer getenv gave; old serves afterwards only to
  // tell unset from set.
  const std::string saved = old ? old : "";
  setenv(FaultSchedule::kSeedEnv, "12345", 1);
  EXPECT_EQ(FaultSchedule::SeedFromEnvOrClock(), 12345u);
  if (old) {
    setenv(FaultSchedule::kSeedEnv, saved.c_str(), 1);
  } else {
    unsetenv(FaultSchedule::kSeedEnv);
  }
}

// A forked node gets its faults as text: what Encode writes decodes to the
// same faults, and anything else is refused.
TEST(LinkFaultsTextTest, EncodeDecodesBackAndOddTextIsRefused) {
  for (const LinkFaults& f : {LinkFaults(), LinkFaults::Light(), LinkFaults::Reordering(),
                              LinkFaults{0.1, 0.2, 0.3, 0.4, 7, true}}) {
    LinkFaults back;
    ASSERT_TRUE(LinkFaults::Decode(f.Encode(), &back)) << f.Encode();
    EXPECT_EQ(back.drop_request, f.drop_request);
    EXPECT_EQ(back.drop_response, f.drop_response);
    EXPECT_EQ(back.duplicate, f.duplicate);
    EXPECT_EQ(back.delay, f.delay);
    EXPECT_EQ(back.max_delay_msecs, f.max_delay_msecs);
    EXPECT_EQ(back.cut, f.cut);
  }
  // The texts reach different checks: "0,0,0,0,0" runs out of input, "1.5,0,0,0,0,0" parses but is
  // out of range, and the last leaves an x unread.
  for (const char* bad : {"", "0,0,0,0,0", "0,0,0,0,0,0,0", "0;0;0;0;0;0", "1.5,0,0,0,0,0", "-0.1,0,0,0,0,0",
                          "0,0,0,0,-1,0", "0,0,0,0,0,2", "nan,0,0,0,0,0", "0,0,0,0,0,0x"}) {
    LinkFaults out;
    EXPECT_FALSE(LinkFaults::Decode(bad, &out)) << bad;
  }
}

}  // namespace
}  // namespace tarvex::zentor::server_paxos::testing
