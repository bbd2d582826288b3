// Drivers that run a connector operation to its end in a test: on a real
// event driver, or on a virtual-time runner across real HTTP exchanges.

#ifndef PELLIX_CLOUD_CONNECTORS_COMMON_TESTING_RUN_OP_H_
#define PELLIX_CLOUD_CONNECTORS_COMMON_TESTING_RUN_OP_H_

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include "open_util/misc/base_op.h"
#include "open_util/misc/testing/fake_runner.h"
#include "open_util/thread/event_driver.h"
#include "pellix/cloud/connectors/common/curl_rpc_retry_helper.h"

namespace tarvex::pellix::cloud::connectors {

// Starts 'op' on 'runner', waits for its done callback and then for the
// closure that reported to return, so the caller may free the op at once.
// 'runner' runs one closure at a time. Gives the op's error type and detail.
inline std::pair<int32_t, std::string> RunOpToEnd(
    const std::shared_ptr<misc::BaseOp>& op, const std::shared_ptr<thread::ClosureRunner>& runner,
    int wait_secs = 40) {
  auto done = std::make_shared<std::promise<void>>();
  auto ended = done->get_future();
  runner->Add([op, done] { op->Start([done] { done->set_value(); }); });
  EXPECT_EQ(std::future_status::ready, ended.wait_for(std::chrono::seconds(wait_secs)));
  auto idle = std::make_shared<std::promise<void>>();
  auto drained = idle->get_future();
  runner->Add([idle] { idle->set_value(); });
  EXPECT_EQ(std::future_status::ready, drained.wait_for(std::chrono::seconds(wait_secs)));
  return {op->error(), op->error_detail()};
}

// Starts 'op' on the virtual-time 'runner' and runs it until its done
// callback ran; the clock moves only while no curl exchange is in flight.
// False (with the op's state in the failure) when 'real_limit' passes first.
inline bool RunOpToEndInVirtualTime(const std::shared_ptr<misc::BaseOp>& op,
                                    misc::testing::FakeRunner* runner,
                                    std::chrono::milliseconds real_limit = std::chrono::seconds(120)) {
  bool done = false;
  runner->Add([op, &done] { op->Start([&done] { done = true; }); });
  const bool ended = runner->RunUntil(
      [&done] { return done; }, [] { return CurlRPCRetryHelper::InFlightExchanges() > 0; },
      real_limit);
  EXPECT_TRUE(ended) << "op did not end; pending closures: " << runner->pending()
                     << ", exchanges in flight: " << CurlRPCRetryHelper::InFlightExchanges();
  return ended;
}

// The binary's one event driver. Never freed: a finished operation may drop
// the last reference to its runner on a worker thread, where the driver must
// not be destroyed.
inline const std::shared_ptr<thread::EventDriver>& TestEventDriver() {
  static auto* const driver = new std::shared_ptr<thread::EventDriver>(
      std::make_shared<thread::EventDriver>(2, "op_test"));
  return *driver;
}

// An operation context whose runner is a new one-at-a-time component of the
// binary's driver.
inline std::shared_ptr<misc::BaseOp::Context> MakeOpContext(const std::string& tracer) {
  const auto& driver = TestEventDriver();
  auto ctx = std::make_shared<misc::BaseOp::Context>();
  ctx->closure_runner = thread::EventDriver::EncapsulateComponent(
      driver, driver->CreateComponent(1, false, "ops"), true);
  ctx->mem_tracer_component = tracer;
  return ctx;
}

// An operation context on the virtual-time 'runner': its clock is the
// runner's, and it hands out increasing operation ids.
inline std::shared_ptr<misc::BaseOp::Context> MakeVirtualTimeOpContext(
    const std::shared_ptr<misc::testing::FakeRunner>& runner, const std::string& tracer) {
  auto ctx = std::make_shared<misc::BaseOp::Context>();
  ctx->closure_runner = runner;
  ctx->mem_tracer_component = tracer;
  auto* raw = runner.get();
  ctx->clock = [raw] { return raw->now_usecs(); };
  ctx->op_id_func = [](bool alive, int64_t* id) {
    static std::atomic<int64_t> next{1};
    if (alive) *id = next++;
  };
  return ctx;
}

}  // namespace tarvex::pellix::cloud::connectors

#endif  // PELLIX_CLOUD_CONNECTORS_COMMON_TESTING_RUN_OP_H_
