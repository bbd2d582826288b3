// The cluster configuration in the coordination service: load, write at
// the expected version, delete, watch, against a scripted key store
// through a started client.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "configs/cluster_config.h"
#include "testing/base/log_capture.h"
#include "zentor/client/testing/client_fixture.h"
#include "zentor/client/testing/cluster_config_proto.h"
#include "zentor/client/testing/key_store.h"

namespace tarvex::configs {
namespace {

using zentor::ErrorProto;
namespace stub = zentor::server::stub;

std::shared_ptr<ClusterConfigProto> Proto(const std::string& name) {
  return zentor::client::testing::TwoNodeClusterConfigProto(name);
}

class ClusterConfigZentorTest : public zentor::client::testing::ClientFixture {
 protected:
  void SetUp() override {
    ClientFixture::SetUp();
    // The store is attached to the service before Start, so it is there for the client's first
    // request.
    store_ = std::make_unique<zentor::client::testing::KeyStore>(service_);
    Start();
  }

  ErrorProto::Type Write(const ClusterConfig& config, bool unique = false) {
    // kRetry stays if no answer comes, which then shows as a mismatch, since no caller expects it.
    // The callback writes to this local by reference, so it has to run before the function
    // returns.
    ErrorProto::Type answer = ErrorProto::kRetry;
    config.WriteToZentor(client_.get(), [&](ErrorProto::Type e) { answer = e; }, unique);
    AdvanceMs(200);
    return answer;
  }
  std::pair<ErrorProto::Type, ClusterConfig::Ptr> Load() {
    std::pair<ErrorProto::Type, ClusterConfig::Ptr> out{ErrorProto::kRetry, nullptr};
    // Runs the static load, which builds a new object; the in-place overload has its own test
    // below.
    ClusterConfig::LoadFromZentor(client_.get(), "cluster_config",
                                  [&](ErrorProto::Type e, ClusterConfig::Ptr c) { out = {e, c}; });
    runner_->RunReady();
    return out;
  }

  std::unique_ptr<zentor::client::testing::KeyStore> store_;
};

TEST_F(ClusterConfigZentorTest, LoadWriteAtTheExpectedVersionAndDelete) {
  auto [error, config] = Load();
  EXPECT_EQ(error, ErrorProto::kNonExistent);
  EXPECT_EQ(config, nullptr);

  ClusterConfig first("cluster_config", Proto("a"), 0);
  EXPECT_EQ(Write(first), ErrorProto::kNoError);
  // Version 0 less one: the write expects that the key does not exist.
  EXPECT_EQ(LastArg<stub::UpdateKeyArg>("UpdateKey").expected_version(), -1);
  std::tie(error, config) = Load();
  ASSERT_EQ(error, ErrorProto::kNoError);
  EXPECT_EQ(config->zentor_version(), 0);
  EXPECT_EQ(config->cluster_config_proto()->cluster_name(), "a");
  EXPECT_EQ(config->GetNodeCount(false), 2);

  // Version 1 expects the stored 0, which the first write left behind.
  ClusterConfig next("cluster_config", Proto("b"), 1);
  EXPECT_EQ(Write(next), ErrorProto::kNoError);
  // The object's own version is not advanced by a write, so it expects 0 again while the store is
  // at 1.
  EXPECT_EQ(Write(next), ErrorProto::kStale) << "the version has moved on";
  // A resent write the service already holds counts as done when the
  // writer writes unique data.
  EXPECT_EQ(Write(next, true), ErrorProto::kNoError);

  ErrorProto::Type deleted = ErrorProto::kRetry;
  // The first object still has version 0 and the store is at 1, so its delete is refused and the
  // key remains for the next one.
  first.DeleteFromZentor(client_.get(), [&](ErrorProto::Type e) { deleted = e; });
  runner_->RunReady();
  EXPECT_EQ(deleted, ErrorProto::kStale);
  next.DeleteFromZentor(client_.get(), [&](ErrorProto::Type e) { deleted = e; });
  runner_->RunReady();
  EXPECT_EQ(deleted, ErrorProto::kNoError);
  EXPECT_EQ(LastArg<stub::DeleteKeyArg>("DeleteKey").expected_version(), 1);
  EXPECT_EQ(Load().first, ErrorProto::kNonExistent);
}

TEST_F(ClusterConfigZentorTest, InPlaceLoad) {
  // Version 3 matches nothing in the store, so the change to -1 below can only come from the
  // lookup.
  ClusterConfig config("cluster_config", Proto("old"), 3);
  ErrorProto::Type answer = ErrorProto::kRetry;
  config.LoadFromZentor(client_.get(), [&](ErrorProto::Type e) { answer = e; });
  runner_->RunReady();
  EXPECT_EQ(answer, ErrorProto::kNonExistent);
  EXPECT_EQ(config.zentor_version(), -1) << "the stored version, whatever the answer";
  // The message survives a lookup that finds nothing; only the version changed.
  EXPECT_EQ(config.cluster_config_proto()->cluster_name(), "old");

  store_->Write("cluster_config", Proto("new")->SerializeAsString());
  // Two writes take the key through versions 0 and 1, so the load must return the second.
  store_->Write("cluster_config", Proto("newer")->SerializeAsString());
  config.LoadFromZentor(client_.get(), [&](ErrorProto::Type e) { answer = e; });
  runner_->RunReady();
  EXPECT_EQ(answer, ErrorProto::kNoError);
  EXPECT_EQ(config.zentor_version(), 1);
  EXPECT_EQ(config.cluster_config_proto()->cluster_name(), "newer");
  EXPECT_EQ(config.GetNodeCount(false), 2);

  // Destroyed before the answer: the caller is told once, with kRetry.
  std::vector<ErrorProto::Type> answers;
  auto doomed = std::make_unique<ClusterConfig>("cluster_config", Proto("x"), 0);
  doomed->LoadFromZentor(client_.get(), [&](ErrorProto::Type e) { answers.push_back(e); });
  // Destroyed while the lookup is still unanswered; RunReady delivers the answer afterwards.
  doomed.reset();
  // Has to exist before RunReady, during which the message is logged.
  tarvex::testing::LogCapture log;
  runner_->RunReady();
  // Comparing the whole list also proves that the callback ran exactly once.
  EXPECT_EQ(answers, std::vector<ErrorProto::Type>{ErrorProto::kRetry});
  EXPECT_NE(log.text().find("destroyed even before  lookup"), std::string::npos);
}

TEST_F(ClusterConfigZentorTest, Watch) {
  store_->Write("cluster_config", Proto("a")->SerializeAsString());
  std::vector<std::string> seen;
  auto record = [&seen](ClusterConfig::PtrConst c) {
    seen.push_back((c->cluster_config_proto() ? c->cluster_config_proto()->cluster_name()
                                              : std::string("<none>")) +
                   "@" + std::to_string(c->zentor_version()));
  };
  // Known version -1 is older than the stored 0, so the present value is reported without waiting
  // for a write.
  const int64_t from_start = ClusterConfig::WatchZentor(client_.get(), record, "cluster_config", -1);
  runner_->RunReady();
  EXPECT_EQ(seen, std::vector<std::string>{"a@0"});
  const int64_t from_now = ClusterConfig::WatchZentor(client_.get(), record, "cluster_config", 0);
  runner_->RunReady();
  EXPECT_EQ(seen.size(), 1u) << "the stored version is known";

  store_->Write("cluster_config", Proto("b")->SerializeAsString());
  runner_->RunReady();
  // The write reaches both watches, hence b@1 twice; the first entry came from the watch that
  // started at -1.
  EXPECT_EQ(seen, (std::vector<std::string>{"a@0", "b@1", "b@1"}));
  // Sent through the store directly to reach the branch in which the watcher's object has no
  // message.
  store_->Notify("cluster_config", {2, false, ""});
  runner_->RunReady();
  EXPECT_EQ(seen.back(), "<none>@2") << "a valueless key gives an object without a message";

  ClusterConfig::CancelZentorWatch(client_.get(), from_start);
  ClusterConfig::CancelZentorWatch(client_.get(), from_now);
  runner_->RunReady();
  // Both watches must be cancelled for the list to be empty; each id ends just its own.
  EXPECT_TRUE(store_->Watches("cluster_config").empty());
}

// A damaged stored value is absent for every reader, and can be replaced.
TEST_F(ClusterConfigZentorTest, DamagedValueIsAbsent) {
  // As the first write it gets version 0, which the repair below depends on.
  store_->Write("cluster_config", "\xff\xff\xff");
  tarvex::testing::LogCapture log;
  EXPECT_EQ(Load().first, ErrorProto::kNonExistent);
  EXPECT_NE(log.text().find("taking it as absent"), std::string::npos);
  // Must outlive the write further down, since the watch is still open and its callback holds this
  // by reference.
  std::vector<bool> has_message;
  ClusterConfig::WatchZentor(
      client_.get(),
      [&](ClusterConfig::PtrConst c) { has_message.push_back(c->cluster_config_proto() != nullptr); },
      "cluster_config", -1);
  runner_->RunReady();
  // The watcher is called even for a damaged value, with an object whose message is null. Checked
  // before the repair, which may add another entry.
  EXPECT_EQ(has_message, std::vector<bool>{false});

  // Although readers see no configuration, the damaged bytes still occupy version 0. The repair
  // therefore carries version 1 and expects 0; an object with version 0 would expect a missing
  // key.
  ClusterConfig repair("cluster_config", Proto("fixed"), 1);
  EXPECT_EQ(Write(repair), ErrorProto::kNoError);
  EXPECT_EQ(Load().second->cluster_config_proto()->cluster_name(), "fixed");
}

}  // namespace
}  // namespace tarvex::configs
