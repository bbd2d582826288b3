// The key operations, compound operations and validators against a
// scripted key store on a fake runner.
#include "zentor/client/ops/key_ops.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include "open_util/thread/module.h"
#include "testing/base/log_capture.h"
#include "zentor/client/testing/client_fixture.h"
#include "zentor/client/testing/key_store.h"

namespace tarvex::zentor::client {

// Declared by hand because BlacklistComesFromTheRegisteredModule calls it by name. It has to stay
// outside the unnamed namespace below, where it would be a different function with internal
// linkage.
bool GetModuleInitializerzentor_client_ops_key_ops();

namespace {

using server::stub::UpdateKeyArg;

// Tests call Start() themselves, not through SetUp, so that flags and params_ can be changed
// first. store_ keeps the keys behind service_, so a look-up sees what an earlier update wrote.
class KeyOpsTest : public testing::ClientFixture {
 protected:
  void SetUp() override {
    ClientFixture::SetUp();
    store_ = std::make_unique<testing::KeyStore>(service_);
  }

  // An update's answer and the fake time it took.
  std::pair<ErrorProto::Type, int64_t> Update(const std::string& key, const std::string& value,
                                              int64_t expected,
                                              ClientInterface::CASMode mode = ClientInterface::kDefault) {
    // kRetry and -1 remain if no answer comes; EXPECT_TRUE(done) reports that but lets the test go
    // on.
    ErrorProto::Type answer = ErrorProto::kRetry;
    bool done = false;
    const int64_t start = runner_->now_usecs();
    int64_t took = -1;
    client_->UpdateKey(key, Bytes(value), expected,
                       [&](ErrorProto::Type e) {
                         answer = e;
                         done = true;
                         took = (runner_->now_usecs() - start) / 1000;
                       },
                       mode);
    // At most 100 steps of 10 ms, one second of fake time.
    for (int i = 0; i < 100 && !done; ++i) AdvanceMs(10);
    EXPECT_TRUE(done);
    return {answer, took};
  }

  struct Looked {
    ErrorProto::Type error;
    std::string value;
    int64_t version;
  };
  Looked Lookup(const std::string& key) {
    // These start values differ from the answer for an absent key, kNonExistent with version -1,
    // so a callback that did not run shows.
    Looked out{ErrorProto::kRetry, "", -2};
    client_->LookupKey(key, [&](ErrorProto::Type e, ClientInterface::Buffer v, int64_t version) {
      out = {e, Text(v), version};
    });
    runner_->RunReady();
    return out;
  }

  std::unique_ptr<testing::KeyStore> store_;
};

TEST_F(KeyOpsTest, CompareAndSetOnVersions) {
  // A key never written has version -1. The write expecting -1 creates version 0, the one
  // expecting 0 makes version 1, and the second one expecting 0 is then stale, so the value stays
  // "b" at version 1.
  Start();
  EXPECT_EQ(Lookup("k").error, ErrorProto::kNonExistent);
  EXPECT_EQ(Lookup("k").version, -1);
  EXPECT_EQ(Update("k", "a", -1).first, ErrorProto::kNoError);
  EXPECT_EQ(Update("k", "b", 0).first, ErrorProto::kNoError);
  EXPECT_EQ(Update("k", "c", 0).first, ErrorProto::kStale);
  Looked l = Lookup("k");
  EXPECT_EQ(l.error, ErrorProto::kNoError);
  EXPECT_EQ(l.value, "b");
  EXPECT_EQ(l.version, 1);

  std::vector<ErrorProto::Type> deletes;
  auto del = [&](int64_t v) {
    client_->DeleteKey("k", v, [&](ErrorProto::Type e) { deletes.push_back(e); });
    runner_->RunReady();
  };
  // With the key at version 1, deleting at 0 is stale and deleting at 1 succeeds, which itself
  // moves the version to 2. Deleting at 2 names the right version but finds no value.
  del(0);
  del(1);
  del(2);
  EXPECT_EQ(deletes, (std::vector<ErrorProto::Type>{ErrorProto::kStale, ErrorProto::kNoError,
                                                    ErrorProto::kNonExistent}));
  l = Lookup("k");
  EXPECT_EQ(l.error, ErrorProto::kNonExistent);
  EXPECT_EQ(l.value, "<null>");
  EXPECT_EQ(l.version, 2) << "a deleted key keeps its version";
  EXPECT_EQ(Update("k", "", 2).first, ErrorProto::kNoError);
  l = Lookup("k");
  EXPECT_EQ(l.value, "") << "an empty value is a value";
}

// A writer that keeps losing the race on one key waits longer each time;
// a success clears the count.
TEST_F(KeyOpsTest, ContentionBacksOff) {
  Start();
  ASSERT_EQ(Update("k", "a", -1).first, ErrorProto::kNoError);
  // Shortest and longest wait in milliseconds after the first, second and third loss in a row: 25
  // and 50 times the number of losses.
  const std::vector<std::pair<int64_t, int64_t>> bounds = {{25, 50}, {50, 100}, {75, 150}};
  for (const auto& [lo, hi] : bounds) {
    auto [error, took] = Update("k", "x", 7);
    EXPECT_EQ(error, ErrorProto::kStale);
    // The fake clock moves in 10 ms steps.
    EXPECT_GE(took, lo - 10);
    EXPECT_LE(took, hi + 10);
  }
  // The lost writes left version 0 in place, so this one applies. It clears the count, and the
  // next loss waits 25 to 50 ms again, tested as 15 to 60 with one clock step allowed on either
  // side.
  auto [error, took] = Update("k", "b", 0);
  EXPECT_EQ(error, ErrorProto::kNoError);
  EXPECT_LE(took, 10);
  std::tie(error, took) = Update("k", "x", 7);
  EXPECT_GE(took, 15);
  EXPECT_LE(took, 60);

  // Unique data already at the server counts as written, at once.
  std::tie(error, took) = Update("k", "b", 0, ClientInterface::kWriterWritesUniqueData);
  EXPECT_EQ(error, ErrorProto::kNoError);
  EXPECT_LE(took, 10);
  // The same call in the default mode: the key has been at version 1 since "b" was written, so
  // expecting 0 is stale although the value matches.
  std::tie(error, took) = Update("k", "b", 0, ClientInterface::kDefault);
  EXPECT_EQ(error, ErrorProto::kStale);
}

TEST_F(KeyOpsTest, RefusalsWithoutARequest) {
  FLAGS_zentor_client_max_key_size_bytes = 4;
  Start();
  EXPECT_EQ(Update("k", "1234", -1).first, ErrorProto::kNoError);
  // The limit is on the value: "1234" just fits into 4 bytes, "12345" does not. The answer is a
  // plain kStale although version 0 is right, so it takes the request count to show that nothing
  // was sent.
  EXPECT_EQ(Update("k", "12345", 0).first, ErrorProto::kStale);
  EXPECT_EQ(Calls("UpdateKey").size(), 1u);
  // The flag is global and would carry over into later tests of the process. The checks above are
  // EXPECTs, which do not leave the test, so this line is reached even when they fail.
  FLAGS_zentor_client_max_key_size_bytes = 5242880;
}

TEST_F(KeyOpsTest, TenantClientMayNotWrite) {
  params_.tenant_id = "t1";
  Start();
  EXPECT_EQ(Update("k", "a", -1).first, ErrorProto::kUnauthorized);
  // The client itself refuses, with no request. Reading stays open: the look-up below gets the
  // ordinary answer for an absent key.
  EXPECT_TRUE(Calls("UpdateKey").empty());
  EXPECT_EQ(Lookup("k").error, ErrorProto::kNonExistent);
}

TEST_F(KeyOpsTest, BlacklistedKeyIsFatal) {
  Start();
  // EXPECT_DEATH runs the write in a child process, so the client of this process survives it.
  EXPECT_DEATH(Update("cluster_create_status", "a", -1), "Cannot write to a blacklisted key");
}

// The set is made by the module's initialiser, run with all the others at
// program initialisation; other operations on those keys pass.
TEST_F(KeyOpsTest, BlacklistComesFromTheRegisteredModule) {
  EXPECT_TRUE(GetModuleInitializerzentor_client_ops_key_ops());
  if (!thread::ModuleRegistry::HaveAllInitializersRun()) thread::ModuleRegistry::RunAllInitializers();
  Start();
  for (const char* key : {"cluster_create_status", "wendle_cluster_config", "wendle_table_metadata"}) {
    EXPECT_DEATH(Update(key, "a", -1), std::string("Cannot write to a blacklisted key ") + key) << key;
    EXPECT_EQ(Lookup(key).error, ErrorProto::kNonExistent) << key;
  }
  // The match is on the whole key: one that merely begins with a blacklisted name can be written.
  EXPECT_EQ(Update("wendle_cluster_config_2", "a", -1).first, ErrorProto::kNoError);
}

// A validator's refusal reaches the caller as kUnauthorized with its text
// logged, and nothing is sent; it is asked only when the write would apply.
TEST_F(KeyOpsTest, ValidatorRefusesWithoutSending) {
  Start();
  std::vector<std::pair<std::string, std::string>> asked;
  client_->RegisterUpdateKeyValidator(
      "v", [&](const ClientInterface::Buffer& current, const ClientInterface::Buffer& proposed) {
        asked.push_back({Text(current), Text(proposed)});
        // An empty string accepts the write; other text refuses it and is the reason that gets
        // logged.
        return Text(proposed) == "bad" ? std::string("rule 7 broken") : std::string();
      });
  EXPECT_EQ(Update("v", "good", -1).first, ErrorProto::kNoError);
  tarvex::testing::LogCapture log;
  EXPECT_EQ(Update("v", "bad", 0).first, ErrorProto::kUnauthorized);
  EXPECT_NE(log.text().find("rule 7 broken"), std::string::npos);
  EXPECT_EQ(Update("v", "bad", 5).first, ErrorProto::kStale) << "stale: not asked";
  EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{{"<null>", "good"},
                                                                      {"good", "bad"}}));
  // The good write and the stale one were sent, the refused one was not.
  EXPECT_EQ(Calls("UpdateKey").size(), 2u);
  EXPECT_EQ(store_->Get("v").value, "good");
  EXPECT_DEATH(client_->RegisterUpdateKeyValidator(
                   "v", [](const ClientInterface::Buffer&, const ClientInterface::Buffer&) {
                     return std::string();
                   }),
               "Validator already registered for key v");
}

TEST_F(KeyOpsTest, IncrementAndTransformAtTheServerAndByFallback) {
  Start();
  std::vector<int64_t> incremented;
  std::vector<int64_t> transformed;
  auto inc = [&](int64_t by) {
    client_->AtomicIncrement("n", by, [&](int64_t v) { incremented.push_back(v); });
  };
  auto floor = [&](int64_t f) {
    auto buf = std::make_shared<ZeroCopyBuffer>(0);
    Utils::StoreInt64(f, buf);
    client_->TransformKey("n", TransformKeyOperation::kSetGreaterThanOrEqualTo, buf,
                          [&](ClientInterface::Buffer v) {
                            int64_t x = 0;
                            Utils::ExtractInt64(v, &x);
                            transformed.push_back(x);
                          });
  };
  // Run one at a time to fix the order: the absent key becomes 5, then the larger of 5 and 10,
  // then stays 10 because 3 is below it.
  inc(5);
  runner_->RunReady();
  floor(10);
  runner_->RunReady();
  floor(3);
  runner_->RunReady();
  EXPECT_EQ(incremented, std::vector<int64_t>{5});
  EXPECT_EQ(transformed, (std::vector<int64_t>{10, 10}));

  // A server without the calls: the look-up and compare-and-set fallback.
  service_->QueueErrors("AtomicIncrement", {ErrorProto::kMethodError, ErrorProto::kMethodError});
  service_->QueueErrors("TransformKey", {ErrorProto::kMethodError});
  const size_t updates = Calls("UpdateKey").size();
  // Both increments start before either has run, so both can read 10. The one by -3 writes 7; the
  // other has to try again, adds 1 to that and gets 8.
  inc(-3);
  inc(1);
  AdvanceMs(500);  // past the loser's back-off
  floor(20);
  runner_->RunReady();
  // The two answers may come in either order; the sort leaves the earlier 5 in front.
  std::sort(incremented.begin() + 1, incremented.end());
  EXPECT_EQ(incremented, (std::vector<int64_t>{5, 7, 8})) << "the loser of the race retried";
  EXPECT_EQ(transformed.back(), 20);
  EXPECT_EQ(store_->Get("n").value.size(), 8u);
  // One applied write for each increment and one for floor(20); a lost attempt can only add to
  // these.
  EXPECT_GE(Calls("UpdateKey").size(), updates + 3);
}

TEST_F(KeyOpsTest, PerformSetGreaterThanOrEqualTo) {
  auto counter = [](int64_t v) {
    auto buf = std::make_shared<ZeroCopyBuffer>(0);
    Utils::StoreInt64(v, buf);
    return ClientInterface::Buffer(buf);
  };
  auto value = [](const ClientInterface::Buffer& b) {
    int64_t v = 0;
    Utils::ExtractInt64(b, &v);
    return v;
  };
  EXPECT_EQ(value(ClientInterface::PerformSetGreaterThanOrEqualTo(counter(15), counter(10))), 15);
  EXPECT_EQ(value(ClientInterface::PerformSetGreaterThanOrEqualTo(counter(7), counter(10))), 10);
  // A null current value gives the floor itself. Counting null as 0 would give 0 here, not -4.
  EXPECT_EQ(value(ClientInterface::PerformSetGreaterThanOrEqualTo(nullptr, counter(-4))), -4);
}

}  // namespace
}  // namespace tarvex::zentor::client
