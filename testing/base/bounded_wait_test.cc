/*
 * Checks both outcomes of AwaitOrAbort: a value set by another thread, and a wait that runs out.
 */
#include "testing/base/bounded_wait.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace tarvex::testing {
namespace {

TEST(AwaitOrAbortTest, AnAnswerFromAnotherThreadIsReturned) {
  std::promise<int> p;
  std::thread t([&p] { p.set_value(7); });
  EXPECT_EQ(AwaitOrAbort(p.get_future()), 7);
  t.join();
}

TEST(AwaitOrAbortDeathTest, AMissingAnswerEndsTheProcessNamingTheWait) {
  // Must outlive the wait: destroying an unset promise would make its future ready with an error.
  std::promise<void> never;
  EXPECT_DEATH(AwaitOrAbort(never.get_future(), std::chrono::milliseconds(20)),
               "bounded_wait_test.cc:[0-9]+: no answer within 20 ms");
}

}  // namespace
}  // namespace tarvex::testing
