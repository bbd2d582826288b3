// The node-removal acknowledgement over a real coordination client and a
// scripted cluster-configuration key on the fake runner.
#include "zentor/server/ack_for_removal_op.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "testing/base/log_capture.h"
#include "zentor/client/testing/client_fixture.h"

namespace tarvex::zentor::server {
namespace {

using configs::ClusterConfigProto;
using Message = google::protobuf::Message;

constexpr int32_t kZentorAck = ClusterConfigProto::RemovalState::kZentor;

class AckForRemovalOpTest : public client::testing::ClientFixture {
 protected:
  void SetUp() override {
    ClientFixture::SetUp();
    ClusterConfigProto config;
    config.set_cluster_id(1);
    config.set_cluster_incarnation_id(2);
    for (int64_t id : {11, 12, 13}) {
      auto* node = config.add_node_vec();
      node->set_id(id);
      node->set_node_incarnation_id(1);
    }
    value_ = config.SerializeAsString();
    service_->SetHandler("LookupKey", [this](const Message& m, Message* r, int64_t*) {
      auto* result = dynamic_cast<server::stub::LookupKeyResult*>(r);
      EXPECT_EQ(dynamic_cast<const server::stub::LookupKeyArg&>(m).key(), "cluster_config");
      result->set_current_version(version_);
      if (value_.empty()) return ErrorProto::kNonExistent;
      result->set_data(value_);
      return ErrorProto::kNoError;
    });
    service_->SetHandler("UpdateKey", [this](const Message& m, Message* r, int64_t*) {
      const auto& arg = dynamic_cast<const server::stub::UpdateKeyArg&>(m);
      if (before_update_) std::exchange(before_update_, nullptr)();
      auto* result = dynamic_cast<server::stub::UpdateKeyResult*>(r);
      if (arg.expected_version() != version_) {
        result->set_value_at_server(value_);
        return ErrorProto::kStale;
      }
      value_ = arg.data();
      ++version_;
      if (lose_reply_) {
        // The write was applied; the client's re-send sees it as stale.
        lose_reply_ = false;
        result->set_value_at_server(value_);
        return ErrorProto::kStale;
      }
      return ErrorProto::kNoError;
    });
    Start();
    context_->closure_runner = runner_;
  }

  // Acknowledges, for the coordination service, the removal of the nodes
  // in 'ids'; unchanged when all are acknowledged already.
  static AckForRemovalOp::UpdateFn AckNodes(std::vector<int64_t> ids) {
    return [ids](const std::shared_ptr<ClusterConfigProto>& config) {
      bool changed = false;
      for (auto& node : *config->mutable_node_vec()) {
        if (std::find(ids.begin(), ids.end(), node.id()) == ids.end()) continue;
        auto* state = node.mutable_removal_state();
        if (state->ack() & kZentorAck) continue;
        state->set_ack(state->ack() | kZentorAck);
        changed = true;
      }
      return changed;
    };
  }

  // Starts an op; 'rounds_' counts the configurations it read.
  AckForRemovalOp::Ptr Run(AckForRemovalOp::UpdateFn fn) {
    auto counted = [this, fn = std::move(fn)](const std::shared_ptr<ClusterConfigProto>& config) {
      ++rounds_;
      return fn(config);
    };
    auto op = AckForRemovalOp::CreatePtr(context_, client_.get(), "cluster_config", std::move(counted));
    op->Start();
    return op;
  }

  // Runs everything due, past the client's delay of a stale answer.
  void Drive() {
    runner_->RunReady();
    AdvanceMs(2000);
  }

  // The nodes whose removal the coordination service acknowledged.
  std::vector<int64_t> Acked() const {
    ClusterConfigProto config;
    EXPECT_TRUE(config.ParseFromString(value_));
    std::vector<int64_t> out;
    for (const auto& node : config.node_vec()) {
      if (node.removal_state().ack() & kZentorAck) out.push_back(node.id());
    }
    return out;
  }

  std::shared_ptr<misc::BaseOp::Context> context_ = std::make_shared<misc::BaseOp::Context>();
  std::string value_;
  int64_t version_ = 4;
  std::function<void()> before_update_;
  bool lose_reply_ = false;
  int rounds_ = 0;
};

TEST_F(AckForRemovalOpTest, WritesOnTheVersionRead) {
  auto op = Run(AckNodes({12}));
  Drive();
  EXPECT_TRUE(op->finished());
  EXPECT_EQ(op->error(), 0);
  ASSERT_EQ(Calls("UpdateKey").size(), 1u);
  EXPECT_EQ(LastArg<server::stub::UpdateKeyArg>("UpdateKey").expected_version(), 4);
  EXPECT_EQ(version_, 5);
  EXPECT_EQ(Acked(), std::vector<int64_t>{12});
}

TEST_F(AckForRemovalOpTest, NothingToAcknowledgeWritesNothing) {
  auto op = Run([](const std::shared_ptr<ClusterConfigProto>&) { return false; });
  Drive();
  EXPECT_TRUE(op->finished());
  EXPECT_EQ(rounds_, 1);
  EXPECT_TRUE(Calls("UpdateKey").empty());
}

// Two ops on the key at once: the one that loses re-reads, finds the other's
// acknowledgement and adds its own.
TEST_F(AckForRemovalOpTest, StaleWriteStartsOver) {
  testing::LogCapture log;
  auto first = Run(AckNodes({11}));
  auto second = Run(AckNodes({13}));
  Drive();
  EXPECT_TRUE(first->finished());
  EXPECT_TRUE(second->finished());
  EXPECT_EQ(Acked(), (std::vector<int64_t>{11, 13}));
  EXPECT_EQ(rounds_, 3);
  EXPECT_EQ(Calls("UpdateKey").size(), 3u);
  EXPECT_EQ(version_, 6);
  EXPECT_NE(log.text().find("Received kStale error while acking components for removal from zentor. Retrying."),
            std::string::npos);
}

// Another writer acknowledged the same node meanwhile (and changed more):
// the fresh read leaves nothing to change, and the op ends without a second
// write.
TEST_F(AckForRemovalOpTest, StaleThenNothingLeft) {
  before_update_ = [this] {
    ClusterConfigProto config;
    ASSERT_TRUE(config.ParseFromString(value_));
    config.mutable_node_vec(1)->mutable_removal_state()->set_ack(kZentorAck);
    config.set_cluster_name("renamed");
    value_ = config.SerializeAsString();
    ++version_;
  };
  auto op = Run(AckNodes({12}));
  Drive();
  EXPECT_TRUE(op->finished());
  EXPECT_EQ(op->error(), 0);
  EXPECT_EQ(rounds_, 2);
  EXPECT_EQ(Calls("UpdateKey").size(), 1u);
  EXPECT_EQ(Acked(), std::vector<int64_t>{12});
}

// A write applied whose answer was lost: the re-sent write is stale against
// its own data, which the client's compare-and-set mode reports as done.
TEST_F(AckForRemovalOpTest, AppliedWriteAnsweredStaleIsDone) {
  lose_reply_ = true;
  auto op = Run(AckNodes({11, 12}));
  Drive();
  EXPECT_TRUE(op->finished());
  EXPECT_EQ(op->error(), 0);
  EXPECT_EQ(rounds_, 1);
  EXPECT_EQ(Calls("UpdateKey").size(), 1u);
  EXPECT_EQ(Acked(), (std::vector<int64_t>{11, 12}));
}

// Nothing to read, or nothing readable: the op ends, writes nothing and the
// server goes on.
TEST_F(AckForRemovalOpTest, MissingOrDamagedConfigurationWritesNothing) {
  for (const std::string& stored : {std::string(), std::string("\xff\x01", 2)}) {
    value_ = stored;
    bool called = false;
    auto op = Run([&called](const std::shared_ptr<ClusterConfigProto>&) { return called = true; });
    Drive();
    EXPECT_TRUE(op->finished());
    EXPECT_NE(op->error(), 0);
    EXPECT_FALSE(called);
  }
  EXPECT_TRUE(Calls("UpdateKey").empty());
}

// The client's cluster-configuration validator refuses the write (here:
// another cluster id): nothing is sent.
TEST_F(AckForRemovalOpTest, RefusedUpdateEndsTheOp) {
  auto op = Run([](const std::shared_ptr<ClusterConfigProto>& config) {
    config->set_cluster_id(99);
    return true;
  });
  Drive();
  EXPECT_TRUE(op->finished());
  EXPECT_EQ(op->error(), ErrorProto::kUnauthorized);
  EXPECT_TRUE(Calls("UpdateKey").empty());
  EXPECT_EQ(version_, 4);
}

// The op lives until it finishes though the caller dropped it at once.
TEST_F(AckForRemovalOpTest, HoldsItselfUntilFinished) {
  std::weak_ptr<AckForRemovalOp> weak = Run(AckNodes({13}));
  EXPECT_FALSE(weak.expired());
  Drive();
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(Acked(), std::vector<int64_t>{13});
}

}  // namespace
}  // namespace tarvex::zentor::server
