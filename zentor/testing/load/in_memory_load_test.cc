// Several coordination clients in one process against the in-process
// server (--zentor_use_in_memory_impl): each runs the seeded load mix, and
// the histories of all of them, with a final read of every key after they
// stopped, must hold for a linearizable store with exclusive locks.
#include <cstdlib>
#include <future>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include "open_util/thread/module.h"
#include "zentor/client/client_interface.h"
#include "zentor/testing/history.h"
#include "zentor/testing/load/load_driver.h"
#include "zentor/testing/load/zentor_target.h"

namespace tarvex::zentor::testing {
namespace {

using client::ClientInterface;

// The session callback keeps its own share of the promise, so a session that comes after the 30 s
// wait has given up still finds it alive. On timeout the test is marked failed and the caller gets
// null, which it must check.
ClientInterface::Ptr NewClient() {
  ClientInterface::Params params;
  auto session = std::make_shared<std::promise<int64_t>>();
  params.session_established_cb = [session](int64_t id) { session->set_value(id); };
  ClientInterface::Ptr c = ClientInterface::CreatePtr(std::move(params));
  if (session->get_future().wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "no session in 30 s";
    return nullptr;
  }
  return c;
}

// Takes a decimal seed from the environment to repeat a run's choices; without it each run draws a
// new one.
uint64_t Seed() {
  const char* env = getenv("IN_MEMORY_LOAD_TEST_SEED");
  return env ? std::strtoull(env, nullptr, 10) : std::random_device()();
}

TEST(InMemoryLoadTest, MixedLoadOfSeveralClientsHolds) {
  if (!thread::ModuleRegistry::HaveAllInitializersRun()) thread::ModuleRegistry::RunAllInitializers();
  // Puts the flags back when the test ends, so the in-process setting does not leak into other
  // tests of the binary.
  gflags::FlagSaver saver;
  FLAGS_zentor_use_in_memory_impl = true;
  const uint64_t seed = Seed();
  SCOPED_TRACE("IN_MEMORY_LOAD_TEST_SEED=" + std::to_string(seed));
  constexpr int kClients = 4;
  // One stream per driver, the last for the final reader: a driver locks only its own writes, so
  // two must not share a stream.
  std::vector<std::ostringstream> out(kClients + 1);
  std::vector<LoadCounts> counts(kClients);
  {
    std::vector<ClientInterface::Ptr> clients;
    for (int c = 0; c < kClients; ++c) clients.push_back(NewClient());
    // Must come before any thread starts: a failed ASSERT returns from the test, and destroying a
    // joinable thread would terminate the process.
    for (const auto& c : clients) ASSERT_TRUE(c);
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; ++c) {
      threads.emplace_back([&, c] {
        ZentorTarget target(clients[c], /*constituent_id=*/c + 1);
        LoadOptions o;
        o.client_id = "c" + std::to_string(c);
        o.seed = seed + c;
        o.ops = 300;
        o.keys = 4;
        o.locks = 1;
        o.max_hold_ms = 5;
        o.op_timeout_ms = 20000;
        o.acquire_timeout_ms = 5000;
        LoadDriver driver(o, &target, &out[c]);
        counts[c] = driver.Run();
      });
    }
    for (auto& t : threads) t.join();
    // The final chain, read after every writer stopped.
    ZentorTarget reader(clients[0], 99);
    LoadOptions f;
    f.client_id = "final";
    f.ops = 0;
    // Has to match the writers' key count, so that the final pass reads k0 to k3.
    f.keys = 4;
    f.final_pass = true;
    LoadDriver(f, &reader, &out[kClients]).Run();
  }
  std::vector<HistoryEvent> events;
  for (int c = 0; c <= kClients; ++c) {
    std::string error;
    ASSERT_TRUE(ParseHistory(out[c].str(), "c" + std::to_string(c), &events, &error)) << error;
  }
  HistoryVerdict verdict = CheckHistory(events);
  for (const Violation& v : verdict.violations) ADD_FAILURE() << ViolationKindName(v.kind) << ": " << v.message;
  EXPECT_TRUE(verdict.has_final);
  int64_t ok = 0, grants = 0;
  for (const LoadCounts& c : counts) {
    ok += c.ok;
    grants += c.grants;
  }
  // The four clients take 1200 turns between them. This low bar catches a store that hardly
  // answers, whose thin history would give the checker little to refute.
  EXPECT_GT(ok, 100) << "the store answered";
  EXPECT_GT(grants, 0) << "the lock was granted";
}

}  // namespace
}  // namespace tarvex::zentor::testing
