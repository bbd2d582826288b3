/*
 * Checks that the done closure runs at most once across copies of a SharedDone and is freed
 * whether or not it ran.
 */
#include "open_util/net/function_closure.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tarvex::net {
namespace {

// A closure whose captured state shows whether it ran and whether it is
// still alive.
struct Probe {
  int runs = 0;
  std::weak_ptr<int> alive;
  google::protobuf::Closure* Make() {
    auto token = std::make_shared<int>(0);
    // Only a weak reference stays here, so once Make returns the closure's capture is the token's
    // sole owner and expired() means the closure is gone.
    alive = token;
    return new FunctionClosure([this, token] { ++runs; });
  }
};

TEST(SharedDoneTest, CopiesRunTheClosureOnce) {
  Probe probe;
  std::function<void()> first = SharedDone(probe.Make());
  std::function<void()> second = first;
  first();
  second();
  first();
  EXPECT_EQ(probe.runs, 1);
  EXPECT_TRUE(probe.alive.expired());
}

TEST(SharedDoneTest, DroppedUnrunDeletesTheClosureWithTheLastCopy) {
  Probe probe;
  {
    std::function<void()> first = SharedDone(probe.Make());
    {
      std::function<void()> second = first;
    }
    EXPECT_FALSE(probe.alive.expired());
  }
  EXPECT_EQ(probe.runs, 0);
  EXPECT_TRUE(probe.alive.expired());
}

}  // namespace
}  // namespace tarvex::net
