// Runs an operation to its end for a test.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_TESTING_RUN_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_TESTING_RUN_OP_H_

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include "open_util/misc/base_op.h"

namespace tarvex::pellix::cloud::aws {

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

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_TESTING_RUN_OP_H_
